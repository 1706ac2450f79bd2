#pragma once
#include <string>

// The full path of a file as the system would open it: made absolute against
// the working directory and normalised ("." and ".." resolved), in UTF-8.
// A path the system could not open for its length (a name or the whole path
// too long) is refused with std::system_error (filename_too_long), so that
// nothing is ever pointed at a file that cannot be opened; one the system
// cannot make absolute, or that holds a character no file name may have
// (on Windows: <>"|?* and the control characters), is refused the same way
// with the system's reason.
std::string systemFullPath(const std::string& path);
