#include "window/InputFence.h"

#include <QEvent>
#include <QInputEvent>

namespace inputfence {

namespace {

// Everything here runs on the user-interface thread.
std::optional<Delivered> current; // the input event being delivered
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
    outer_ = current;
    const bool handedOn = outer_ && outer_->stamp == *stamp;
    current = Delivered{*stamp, handedOn ? outer_->arrival : Clock::now()};
}

Delivery::~Delivery()
{
    if (input_)
        current = outer_;
}

Press::Press() : start_(current) {}

Press::~Press()
{
    if (!start_)
        return;
    // Rounded up: a millisecond begun is one the press ran in.
    const auto ran = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start_->arrival);
    lastPress = {start_->stamp, start_->stamp + static_cast<quint64>(ran.count())};
}

} // namespace inputfence
