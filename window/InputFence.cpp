#include "window/InputFence.h"

#include <QEvent>
#include <QInputEvent>

namespace inputfence {

namespace {

// The input event being delivered: its stamp and when it first reached the
// dispatch (a window hands its event on to a control as a copy with the same
// stamp, inside its own delivery).
struct Delivered {
    quint64 stamp;
    Clock::time_point arrival;
};

// Everything here runs on the user-interface thread.
std::optional<Delivered> current;
std::optional<std::pair<quint64, quint64>> lastPress; // stamps from its start to its end, both included

bool actsOnTheWindow(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Zero is what events made by code rather than by a window system carry:
// no time at all, so nothing can be anchored to it or judged by it.
std::optional<quint64> stampOf(const QEvent* event)
{
    if (!event || !actsOnTheWindow(event->type()))
        return std::nullopt;
    const quint64 stamp = static_cast<const QInputEvent*>(event)->timestamp();
    if (stamp == 0)
        return std::nullopt;
    return stamp;
}

} // namespace

bool isStale(const QEvent* event)
{
    if (!lastPress)
        return false;
    const auto stamp = stampOf(event);
    return stamp && *stamp >= lastPress->first && *stamp <= lastPress->second;
}

Delivery::Delivery(const QEvent* event)
{
    const auto stamp = stampOf(event);
    if (!stamp)
        return;
    input_ = true;
    hadOuter_ = current.has_value();
    if (hadOuter_) {
        outerStamp_ = current->stamp;
        outerArrival_ = current->arrival;
    }
    const bool handedOn = hadOuter_ && current->stamp == *stamp;
    current = Delivered{*stamp, handedOn ? current->arrival : Clock::now()};
}

Delivery::~Delivery()
{
    if (!input_)
        return;
    if (hadOuter_)
        current = Delivered{outerStamp_, outerArrival_};
    else
        current.reset();
}

Press::Press()
{
    if (current) {
        startStamp_ = current->stamp;
        startArrival_ = current->arrival;
    }
}

Press::~Press()
{
    if (!startStamp_)
        return;
    // Rounded up: a millisecond begun is one the press ran in.
    const auto ran = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - startArrival_);
    lastPress = {*startStamp_, *startStamp_ + static_cast<quint64>(ran.count())};
}

} // namespace inputfence
