#pragma once

// A child program of a Windows test, started with its standard output (and,
// when asked, its standard error) on a pipe that the test reads.

#include <windows.h>

#include <string>

class PipedChild {
public:
    // COMMAND_LINE names the program again, as Windows programs expect;
    // FOLDER, when given, is its working folder.
    PipedChild(const std::wstring& program, std::wstring commandLine, const wchar_t* folder, bool errorsToo)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, &inherit, 0)) {
            error_ = GetLastError();
            readEnd_ = nullptr;
            return;
        }
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = writeEnd;
        start.hStdError = errorsToo ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
        start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &start,
                            &child_)) {
            error_ = GetLastError();
            child_ = {};
        }
        // The child's copy alone keeps the pipe open: reading ends with it.
        CloseHandle(writeEnd);
    }
    ~PipedChild()
    {
        if (child_.hProcess) {
            CloseHandle(child_.hThread);
            CloseHandle(child_.hProcess);
        }
        if (readEnd_)
            CloseHandle(readEnd_);
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool started() const { return child_.hProcess != nullptr; }
    DWORD startError() const { return error_; }

    // All it writes, until it closes its end.
    std::string readAll()
    {
        std::string output;
        char buffer[4096];
        DWORD got = 0;
        while (readEnd_ && ReadFile(readEnd_, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output.append(buffer, got);
        return output;
    }

    // Its next line with the line feed and without carriage returns; what
    // there is when it closes its end first.
    std::string readLine()
    {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (line.find('\n') == std::string::npos && readEnd_ && ReadFile(readEnd_, &c, 1, &got, nullptr) && got == 1)
            if (c != '\r')
                line += c;
        return line;
    }

    void wait()
    {
        if (child_.hProcess)
            WaitForSingleObject(child_.hProcess, INFINITE);
    }

    // Ended from outside, as the task manager ends a program.
    void terminate()
    {
        if (child_.hProcess)
            TerminateProcess(child_.hProcess, 9);
        wait();
    }

private:
    HANDLE readEnd_ = nullptr;
    PROCESS_INFORMATION child_{};
    DWORD error_ = ERROR_SUCCESS;
};
