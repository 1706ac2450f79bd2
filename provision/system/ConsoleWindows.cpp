/*
 * Reads standard input and the console through Win32 calls and hands everything on as UTF-8. A
 * secret is read as wide characters from a real console, and through the byte-wise line reader
 * when input is redirected. consoleArguments keeps the console's output code page in a file-level
 * variable for the exit handler, so it should run once: a second call would record UTF-8 as the
 * page to go back to.
 */
#include "provision/system/Console.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

#include <cstdlib>
#include <shellapi.h>

#include <iostream>

bool standardInputIsTerminal()
{
    DWORD mode = 0;
    // The call succeeds on a console handle only, so a pipe or a file counts as no terminal.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> readStandardInputLine()
{
    // Bytes, taken as UTF-8: a pipe has no code page of its own.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        // One byte at a time, so that nothing after the line end is taken and the next call starts
        // on the next line.
        if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> readSecretFromTerminal(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved))
        return readStandardInputLine();
    // Line input is forced on so that the console handles Backspace itself and the read waits for
    // Enter.
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    // The console's own wide characters, so that a password outside the
    // console's code page arrives whole.
    std::wstring line;
    bool any = false;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0)
            break;
        any = true;
        if (c == L'\n')
            break;
        // Enter arrives as CR LF; the CR is dropped here and the LF ends the loop.
        if (c != L'\r')
            line += c;
    }
    SetConsoleMode(input, saved);
    std::cerr << std::endl;
    if (!any)
        return std::nullopt;
    return utf8Of(line);
}

namespace {

UINT outputCodePage = 0;

void putCodePageBack()
{
    if (outputCodePage != 0)
        SetConsoleOutputCP(outputCodePage);
}

} // namespace

std::vector<std::string> consoleArguments(int, char**)
{
    outputCodePage = GetConsoleOutputCP();
    // Zero means the page could not be read, as without a console; nothing is then changed or put
    // back.
    if (outputCodePage != 0 && outputCodePage != CP_UTF8) {
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(putCodePageBack);
    }
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name; a failed split leaves `wide` null and the list
    // empty.
    for (int i = 1; wide && i < count; ++i)
        args.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    return args;
}
