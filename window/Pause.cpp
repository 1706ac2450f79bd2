/*
 * Sends each wait through one replaceable function, which sleeps the calling thread until setPause
 * installs another.
 */
#include "window/Pause.h"

#include <thread>

namespace {

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

PauseFunction& current()
{
    static PauseFunction pause = sleepFor;
    return pause;
}

} // namespace

void pauseFor(std::chrono::milliseconds duration) { current()(duration); }

PauseFunction setPause(PauseFunction replacement)
{
    PauseFunction previous = std::move(current());
    // Calling an empty std::function throws, so sleepFor takes its place.
    current() = replacement ? std::move(replacement) : PauseFunction(sleepFor);
    return previous;
}
