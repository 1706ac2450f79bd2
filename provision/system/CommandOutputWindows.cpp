#include "provision/system/CommandOutput.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <algorithm>
#include <thread>

#include <windows.h>

namespace {

struct Handle {
    HANDLE handle = nullptr;
    ~Handle()
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// One argument as CommandLineToArgvW reads it back: as it is when nothing
// in it needs quotes (cmd.exe reads its own command line, and takes a
// quoted "/c" for a file's name), otherwise quoted, a quote escaped, the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

CommandOutput runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    CommandOutput result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle readEnd, writeEnd, input;
    if (!CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0)) {
        result.problem = systemMessage(GetLastError());
        return result;
    }
    SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
    input.handle =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // Whatever it starts is ended with it.
    Handle job{CreateJobObjectW(nullptr, nullptr)};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION kill{};
    kill.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job.handle)
        SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &kill, sizeof kill);

    std::wstring commandLine;
    for (const auto& arg : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(utf16Of(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = writeEnd.handle;
    startup.hStdError = writeEnd.handle;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(utf16Of(argv.at(0)).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
        result.problem = systemMessage(GetLastError());
        return result;
    }
    Handle process{started.hProcess}, thread{started.hThread};
    if (job.handle)
        AssignProcessToJobObject(job.handle, process.handle);
    ResumeThread(thread.handle);
    CloseHandle(writeEnd.handle);
    writeEnd.handle = nullptr;

    // Read on a thread of its own, so that the wait below keeps the limit.
    std::thread reader([&] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(readEnd.handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            const std::size_t room = kCommandOutputLimit - std::min(kCommandOutputLimit, result.output.size());
            result.output.append(buffer, std::min<std::size_t>(room, got));
            result.cut = result.cut || got > room;
        }
    });
    const DWORD waited = WaitForSingleObject(process.handle, static_cast<DWORD>(limit.count()));
    if (waited != WAIT_OBJECT_0) {
        if (job.handle)
            TerminateJobObject(job.handle, 1);
        else
            TerminateProcess(process.handle, 1);
        WaitForSingleObject(process.handle, INFINITE);
    }
    // What it started may still hold the pipe: ended with the job.
    if (job.handle)
        TerminateJobObject(job.handle, 1);
    CancelIoEx(readEnd.handle, nullptr);
    reader.join();
    if (waited != WAIT_OBJECT_0) {
        result.outcome = CommandOutput::Outcome::TimedOut;
        return result;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.handle, &status);
    result.outcome = CommandOutput::Outcome::Ended;
    result.status = static_cast<int>(status);
    return result;
}
