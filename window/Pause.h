#pragma once
#include <chrono>
#include <functional>

// The press's wait before it shows the counts: the user-interface thread
// sleeps that long. Replaceable in this one place, so that tests can see the
// pause that was asked for instead of timing a whole press.
using PauseFunction = std::function<void(std::chrono::milliseconds)>;

void pauseFor(std::chrono::milliseconds duration);

// Installs another way of pausing and returns the one it replaces; an empty
// function brings back the sleep.
PauseFunction setPause(PauseFunction replacement);
