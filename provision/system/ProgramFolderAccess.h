#pragma once
// The folder that this setup and the station load their code from. Only
// the administrators (root; SYSTEM and the Administrators on Windows) may
// change what is in it: anyone else could put a library there that the
// station of every operator, or an administrator's run of this setup,
// would load.
#include <string>
#include <vector>

// Every way in which someone else may change the folder, a folder in it or
// a file in it, a line each naming the path and who; the files in `exempt`
// (the station's data, which have promises of their own) and links are
// passed over. Empty when there is none.
std::vector<std::string> accessProblemsUnder(const std::string& folder, const std::vector<std::string>& exempt);

// The first few of them, for one line, with how many more there are.
std::string accessProblemsSummary(const std::vector<std::string>& problems);

// One path's: why others may change it, or empty. Each system's own.
std::vector<std::string> othersMayChange(const std::string& path);
