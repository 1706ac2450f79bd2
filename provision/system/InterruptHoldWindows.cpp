#include "provision/system/InterruptHold.h"
#include "provision/system/InterruptHoldWindows.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace {

std::atomic<DWORD> arrived{0};
std::atomic<bool> holding{false};
HANDLE released = nullptr;
// When the system said it would end the program (steady clock's ticks).
std::atomic<std::chrono::steady_clock::rep> closingSince{0};

// The system ends a program five seconds after it told it of the console's
// closing, a sign-out or a shutdown; the handler lets go half a second
// before that, and the move into place gives up a second before.
constexpr auto kClosingGrace = std::chrono::milliseconds(5000);
constexpr DWORD kHandlerWait = 4500;

} // namespace

BOOL WINAPI interruptHoldConsoleEvent(DWORD event)
{
    if (!holding)
        return FALSE; // the system's own handling: the program ends
    // Kept as the event plus one: Ctrl+C's is 0.
    DWORD none = 0;
    arrived.compare_exchange_strong(none, event + 1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console closing, a sign-out or a shutdown: the system ends the
    // program once this returns, or some seconds later; until then the
    // password change goes on, and its file is put in place.
    std::chrono::steady_clock::rep unset = 0;
    closingSince.compare_exchange_strong(unset, std::chrono::steady_clock::now().time_since_epoch().count());
    if (released)
        WaitForSingleObject(released, kHandlerWait);
    return FALSE;
}

std::optional<std::chrono::steady_clock::time_point> interruptDeadline()
{
    const auto since = closingSince.load();
    if (since == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since)) + kClosingGrace;
}

InterruptHold::InterruptHold()
{
    arrived = 0;
    closingSince = 0;
    if (!released)
        released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(released);
    holding = true;
    SetConsoleCtrlHandler(interruptHoldConsoleEvent, TRUE);
}

InterruptHold::~InterruptHold()
{
    if (held_)
        release([](const std::string&) {});
}

void InterruptHold::release(const std::function<void(const std::string&)>& say)
{
    held_ = false;
    holding = false;
    if (released)
        SetEvent(released);
    const DWORD event = arrived.load();
    if (event == 0) {
        SetConsoleCtrlHandler(interruptHoldConsoleEvent, FALSE);
        return;
    }
    const bool key = event == CTRL_C_EVENT + 1 || event == CTRL_BREAK_EVENT + 1;
    say(std::string("stopped by ") + (key ? "Ctrl+C" : "the console's closing") +
        " once the new password was in place");
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The client sets up no console handler of its own on Windows.
void endOnInterrupt() {}
