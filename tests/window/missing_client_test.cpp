// Start-up on a machine without the Firebird client library: the error box
// with the database layer's message, then the window, as for any other
// database that cannot be opened.

#include "support/WindowTestSupport.h"

#include "db/FirebirdClient.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Runs in a child process of its own (a death test re-executing this program
// for the case alone): only there is the client library not loaded yet.
void startWithoutTheClient()
{
    std::ostringstream failures;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            failures << "FAILED: " << what << "\n";
    };
    setFirebirdClientLibrary("libfbclient-absent.so.2");
    RecordedBoxes boxes;
    ScriptedPeer peer([](const PeerRequest&) { return StationWindow::ok("[]"); });
    {
        const auto form = std::make_unique<TForm1>(TestDatabase::scratchFolder() + "/station.fdb", peer.baseUrl());
        const std::string expected = "[Station][DB][Firebird] Impossibile caricare la libreria client di Firebird "
                                     "\"libfbclient-absent.so.2\": libfbclient-absent.so.2: cannot open shared "
                                     "object file: No such file or directory.";
        expect(boxes.boxes.size() == 1, std::to_string(boxes.boxes.size()) + " boxes");
        if (!boxes.boxes.empty()) {
            expect(boxes.boxes[0].kind == BoxKind::Error, "not an error box");
            expect(boxes.boxes[0].text == expected, "box: " + boxes.boxes[0].text);
        }
        expect(!form->EListaAutobus->isEnabled() && form->EListaAutobus->count() == 0, "bus list");
        expect(!form->EListaLinee->isEnabled() && form->EListaLinee->count() == 0, "line list");
        expect(logLines(*form) == Lines{"[t] Connessione DB asssegnata a Autobus Controller",
                                        "[t] Percorso DB Autobus Controller aggiornato"},
               "log");
        expect(peer.requests().empty(), "the bus service was asked");
        form->show();
        expect(form->isVisible(), "the window is not shown");
    }
    std::cerr << failures.str();
    std::exit(failures.str().empty() ? 0 : 1);
}

TEST(StartUpWithoutClient, ErrorBoxThenTheWindowWithNothingLoaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutTheClient(), ::testing::ExitedWithCode(0), "");
}

} // namespace
