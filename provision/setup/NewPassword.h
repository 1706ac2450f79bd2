#pragma once
#include <string>

// 32 letters and digits from the system's generator: nothing that SQL or a
// NAME=value file would have to escape.
std::string newPassword();
