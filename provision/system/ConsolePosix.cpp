/*
 * Prompts for a secret and reads lines through termios and the C++ streams. Piped input and
 * terminal answers share one line reader, with echo switched off around it for a secret.
 */
#include "provision/system/Console.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readStandardInputLine()
{
    std::string line;
    // An empty line comes back as an empty string; only input that ends before any character is
    // absent.
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> readSecretFromTerminal(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // The Enter key's newline still shows, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards what was typed before the prompt and not yet read.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = readStandardInputLine();
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

std::vector<std::string> consoleArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}
