#pragma once
// The folder that this setup and the station load their code from. Only
// the administrators (root; SYSTEM and the Administrators on Windows) may
// change what is in it, or any folder above it: anyone else could put a
// library there that the station of every operator, or an administrator's
// run of this setup, would load, or put a folder of his own in its place.
#include <functional>
#include <string>
#include <vector>

// Every way in which someone else may change the folder, a folder in it or
// a file in it, or take the folder away from any folder above it up to the
// root, a line each naming the path and who; the files in `exempt` (the
// station's data, which have promises of their own) and links below the
// folder are passed over. Empty when there is none.
std::vector<std::string> accessProblemsUnder(const std::string& folder, const std::vector<std::string>& exempt);

// The first few of them, for one line, with how many more there are.
std::string accessProblemsSummary(const std::vector<std::string>& problems);

// The folders above `path`, the nearest first, the root last.
std::vector<std::string> foldersAbove(const std::string& path);

// Each system's own:
// One path's, not followed: why others may change it, or empty.
std::vector<std::string> othersMayChange(const std::string& path);
// A folder above the program's, not followed: why others may take away or
// rename what it holds (the program's folder or a folder on the way to
// it), or the folder itself, or change who may; empty when none may. A
// link there is one too: what it leads to is not what was looked at.
std::vector<std::string> othersMayReplaceIn(const std::string& folder);
// Everything the folder holds, and what its folders hold, each given to
// `visit` with whether it is a link (never followed); the system's words
// when it cannot be looked through, else empty.
std::string walkBelow(const std::string& folder, const std::function<void(const std::string& path, bool link)>& visit);
// Whether two paths name the same place as the system compares names
// (without regard to case on Windows).
bool samePath(const std::string& a, const std::string& b);
