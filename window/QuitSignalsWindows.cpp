/*
 * Turns the end of a Windows session into the two callbacks, run inside the native event filter
 * before the message is answered. watchQuitSignals creates the filter, which installs itself on
 * the application and stays until its owner is destroyed.
 */
#include "window/QuitSignals.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>

#include <windows.h>

namespace {

// Watches the messages of every window of the program; the end of the
// session reaches each top-level window, and is acted on once.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
public:
    SessionEndFilter(QObject* owner, std::function<void()> onSignal, std::function<void()> onSessionEnd)
        : QObject(owner), onSignal_(std::move(onSignal)), onSessionEnd_(std::move(onSessionEnd))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SessionEndFilter() override
    {
        // The application object may already be gone when the owner is destroyed.
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // A FALSE wParam means the session goes on, so a later real end must still find ended_
        // unset.
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE || ended_)
            return false;
        // Set before the callbacks, so that a further WM_ENDSESSION arriving while they run does
        // not start them again.
        ended_ = true;
        onSignal_();
        onSessionEnd_();
        *result = 0;
        return true;
    }

private:
    std::function<void()> onSignal_;
    std::function<void()> onSessionEnd_;
    bool ended_ = false;
};

} // namespace

void installQuitSignals() {}

void watchQuitSignals(QObject* owner, std::function<void()> onSignal, std::function<void()> onSessionEnd)
{
    // The owner, as QObject parent, deletes the filter.
    new SessionEndFilter(owner, std::move(onSignal), std::move(onSessionEnd));
}
