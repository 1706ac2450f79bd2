// Interrupts held on Windows while a password changes, driven through the
// console handler the hold registers, as the system calls it (wine sends no
// console event): Ctrl+C waits for the release and then ends the program by
// it; the console's closing holds the system's end off until the release;
// and a login file's move that meets a reader gives up in time to say so,
// before the end the system gave the closing console. Each case runs in a
// child, which the hold ends.
#include "provision/system/InterruptHold.h"
#include "provision/system/InterruptHoldWindows.h"
#include "provision/system/SecureFile.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char kChildFlag[] = "--interrupt-hold-child";

void say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The child's cases; each ends the process, as the hold does.
int child(const std::string& which, const std::string& folder)
{
    InterruptHold hold;
    if (which == "ctrl-c") {
        say(interruptHoldConsoleEvent(CTRL_C_EVENT) ? "Ctrl+C held" : "Ctrl+C not held");
        say(interruptDeadline() ? "a deadline" : "no deadline");
        hold.release(say);
        say("still running after the release");
        return 0;
    }
    // The console closes: the system's handler thread waits in the hold's
    // handler until the release.
    std::thread closing([] { interruptHoldConsoleEvent(CTRL_CLOSE_EVENT); });
    Sleep(200);
    const auto deadline = interruptDeadline();
    const auto left =
        deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
                       .count()
                 : -1;
    say(left > 4000 && left <= 5000 ? "the system's end about five seconds after the close" : "no deadline");
    if (which == "move") {
        // Well into the system's five seconds, which the move's own four
        // seconds of tries would pass; a reader that never lets the old
        // file be deleted.
        Sleep(1300);
        const fs::path file = fs::path(folder) / "credentials", staged = fs::path(folder) / "credentials.new-00";
        std::ofstream(file) << "old";
        std::ofstream(staged) << "new";
        const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        const auto start = std::chrono::steady_clock::now();
        try {
            replaceFile(staged.string(), file.string());
            say("moved");
        } catch (const std::system_error&) {
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            const auto beforeEnd = std::chrono::duration_cast<std::chrono::milliseconds>(
                *interruptDeadline() - std::chrono::steady_clock::now());
            say(beforeEnd.count() >= 800 ? "gave up a second before the system's end"
                                         : "gave up too late: " + std::to_string(beforeEnd.count()) +
                                               " ms left after " + std::to_string(took.count()) + " ms");
        }
        CloseHandle(reader);
    }
    say("released");
    hold.release(say);
    closing.join();
    return 0;
}

struct Ended {
    DWORD code;
    std::string out;
};

Ended runChild(const std::string& which, const std::string& folder)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + fs::path(kChildFlag).wstring() + L" " +
                        fs::path(which).wstring() + L" \"" + fs::path(folder).wstring() + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {~0UL, "no pipe"};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return {~0UL, "not started"};
    }
    CloseHandle(writeEnd);
    std::string out;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::string text;
    for (const char c : out)
        if (c != '\r')
            text += c;
    return {code, text};
}

TEST(InterruptHoldOnWindows, CtrlCWhileHeldEndsTheProgramOnceReleased)
{
    const Ended ended = runChild("ctrl-c", ".");
    EXPECT_EQ(ended.out, "Ctrl+C held\nno deadline\nstopped by Ctrl+C once the new password was in place\n");
    EXPECT_EQ(ended.code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
}

TEST(InterruptHoldOnWindows, TheConsolesCloseWaitsForTheRelease)
{
    const Ended ended = runChild("close", ".");
    EXPECT_EQ(ended.out, "the system's end about five seconds after the close\nreleased\n"
                         "stopped by the console's closing once the new password was in place\n");
    EXPECT_EQ(ended.code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
}

TEST(InterruptHoldOnWindows, AMoveMeetingAReaderGivesUpBeforeTheClosingConsolesEnd)
{
    const std::string folder = newPrivateFolder("interrupt-hold");
    const Ended ended = runChild("move", folder);
    EXPECT_EQ(ended.out, "the system's end about five seconds after the close\n"
                         "gave up a second before the system's end\nreleased\n"
                         "stopped by the console's closing once the new password was in place\n");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(InterruptHoldOnWindows, WithNothingHeldTheProgramGoesOn)
{
    {
        InterruptHold hold;
        hold.release([](const std::string& text) { ADD_FAILURE() << "said: " << text; });
    }
    EXPECT_FALSE(interruptDeadline());
    // Out of a hold, the system's own handling: the handler takes nothing.
    EXPECT_FALSE(interruptHoldConsoleEvent(CTRL_C_EVENT));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == kChildFlag)
        return child(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
