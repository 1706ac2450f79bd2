// The end of the session on Windows (log-off, shutdown) closes the station
// the way closing its window does, and only after a running press: the
// system's messages are sent to the window's real native window, so this
// program runs on Qt's Windows platform (under wine, on a virtual display),
// not the offscreen one. It wires the window up the way the program's entry
// does.

#include "support/WindowTestSupport.h"

#include "window/QuitSignals.h"
#include "window/StationApplication.h"

#include <QPointer>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class SessionEnd : public ::testing::Test {
protected:
    // As the program's entry does: close on the signal, then finish at once.
    void SetUp() override
    {
        form = std::make_unique<TForm1>(TestDatabase::scratchFolder() + "\\absent.fdb", peer.baseUrl());
        watcher = std::make_unique<QObject>();
        watchQuitSignals(
            watcher.get(),
            [this] {
                ++closeRequests;
                loadedWhenAsked = form && form->EListaAutobus->count() > 0;
                form->RichiestaChiusura();
            },
            [this] {
                if (form && !form->isVisible())
                    form.reset();
            });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        window = reinterpret_cast<HWND>(form->winId());
        watched = form.get();
    }
    void TearDown() override { watcher.reset(); }

    // Whether the event loop has come round twice behind what was sent so
    // far: by then whatever that set going has run, a close and the
    // deletion it leaves behind included.
    ::testing::AssertionResult eventLoopCameRoundTwice()
    {
        for (int turn = 0; turn < 2; ++turn) {
            const auto came = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(watcher.get(), [came] { *came = true; }, Qt::QueuedConnection);
            if (!QTest::qWaitFor([&] { return *came; }, 20000))
                return ::testing::AssertionFailure() << "the event loop did not come round";
        }
        return ::testing::AssertionSuccess();
    }

    RecordedBoxes boxes;  // the missing client's box at creation, and the reload's
    ScriptedPeer peer{[](const PeerRequest&) { return StationWindow::ok("[]"); }};
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QObject> watcher;
    QPointer<TForm1> watched;
    HWND window = nullptr;
    int closeRequests = 0;
    bool loadedWhenAsked = false;
};

TEST_F(SessionEnd, QueryAloneOrASessionThatGoesOnLeavesTheStationOpen)
{
    EXPECT_NE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the station refused to end";
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    ASSERT_TRUE(eventLoopCameRoundTwice());
    EXPECT_EQ(closeRequests, 0);
    ASSERT_TRUE(watched);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SessionEnd, EndingSessionClosesAndDestroysTheWindowBeforeTheSystemIsAnswered)
{
    ASSERT_NE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Gone by the time SendMessage returned: FormDestroy ran, the window's
    // connection closed with it.
    EXPECT_FALSE(watched);
    EXPECT_EQ(form, nullptr);
}

TEST_F(SessionEnd, ArrivingDuringAPressClosesOnlyAfterIt)
{
    // The reload's bus list comes slowly; the session ends meanwhile.
    std::atomic<bool> asked{false};
    peer.setHandler([&](const PeerRequest& request) {
        if (request.requestLine.find("getListaAutobus") != std::string::npos) {
            asked = true;
            return StationWindow::ok(R"([{"id":"B1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"}])")
                .paced(8, std::chrono::milliseconds(100));
        }
        return StationWindow::ok("[]");
    });
    std::thread system([&] {
        while (!asked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Sent to a window whose thread is busy: delivered when it next
        // looks at its messages, after the press.
        SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    });
    // Its last step, the pending scans, fails for want of the client: that
    // error goes to the (recorded) error box, as from the button.
    StationApplication::runHandler([&] { form->BCaricaAutobusLineeClick(nullptr); });
    EXPECT_TRUE(watched) << "closed in the middle of the press";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watched; }, 20000)) << "the session's end never closed the station";
    system.join();
    EXPECT_TRUE(loadedWhenAsked) << "the press had not finished when the station was asked to close";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    StationApplication application(argc, argv);
    setBoxPresenter([](const BoxContent& box) { ADD_FAILURE() << "unexpected box: " << box.text; });
    return RUN_ALL_TESTS();
}
