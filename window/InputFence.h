#pragma once
#include <QtGlobal>

#include <chrono>
#include <optional>

class QEvent;

// Input that reached the program while a press was running must not act
// once the press has ended. The press blocks the event loop, so the second
// click of a double click (or a key, or the space bar on the focused button)
// waits in the window system's queue and would otherwise start a second
// press, whose "0" counters replace the result just shown.
//
// What lies in that queue is told apart by the window system's own time
// stamp on each input event. The press is anchored to the input event that
// started it (stamp T0, delivered at a moment of the steady clock); when it
// ends after D milliseconds, it ended at T0 + D in the window system's clock,
// and input stamped from T0 to T0 + D was made while it ran. Window systems
// stamp input in milliseconds, so only the stamps' origin has to be learned,
// and the starting event gives it for each press. The estimate errs only
// towards keeping input (by the time the starting event took to arrive),
// never towards dropping input made after the press.
namespace inputfence {

using Clock = std::chrono::steady_clock;

// An input event as delivered: its window-system stamp and when it first
// reached the dispatch (a window hands its event on to a control as a copy
// with the same stamp, inside its own delivery).
struct Delivered {
    quint64 stamp;
    Clock::time_point arrival;
};

// Whether the event dispatch should drop this event unseen: a press, release
// or double click of a mouse button, a key, a wheel turn or a touch, stamped
// while the last press ran.
bool isStale(const QEvent* event);

// Held by the event dispatch while it delivers an event; for input events it
// records what a press started from inside it is anchored to.
class Delivery {
public:
    explicit Delivery(const QEvent* event);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    bool input_ = false;
    std::optional<Delivered> outer_; // the delivery this one is nested in
};

// One press, from its construction to its destruction. A press that no input
// event started (called from code) leaves the fence as it was.
class Press {
public:
    Press();
    ~Press();
    Press(const Press&) = delete;
    Press& operator=(const Press&) = delete;

private:
    std::optional<Delivered> start_; // the input event that started it
};

} // namespace inputfence
