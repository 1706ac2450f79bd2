#pragma once
#include <optional>
#include <string>
#include <vector>

// The console of the setup command: where the administrator's password is
// asked for, and standard input when it comes from elsewhere. Texts are
// UTF-8 whatever the console's own code page.

bool standardInputIsTerminal();

// One line of standard input without its line end (LF or CR LF); absent at
// the end of input with nothing read.
std::optional<std::string> readStandardInputLine();

// Asks on the terminal with echo off: the prompt goes to standard error and
// the answer is never shown. Absent when the terminal gives nothing.
std::optional<std::string> readSecretFromTerminal(const std::string& prompt);

// The program's arguments in UTF-8 (on Windows from the wide command line,
// so that a path outside the ANSI code page arrives whole), and the console
// set to show UTF-8 output until the program ends; its own code page is
// then put back, for whatever runs in that console next.
std::vector<std::string> consoleArguments(int argc, char** argv);
