// The station's own start on Windows, where no Firebird client is installed:
// the database lies in the executable's folder, the client is looked for as
// fbclient.dll (db/ClientLibraryWindows.cpp; tests/db/windows/client_search_test.cpp
// has the search itself), and its absence reaches the operator in the error
// box, after which the window opens with nothing loaded.

#include "support/WindowTestSupport.h"

#include "db/ClientLibrary.h"
#include "db/FirebirdClient.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

#include <filesystem>

namespace {

TEST(StartUpOnWindows, DatabaseBesideTheExecutableAndTheMissingClientInTheErrorBox)
{
    std::string why;
    if (openClientLibrary(defaultClientLibrary(), "fb_get_master_interface", why))
        GTEST_SKIP() << "a Firebird client is installed on this system";
    ASSERT_EQ(firebirdClientLibrary(), "fbclient.dll");
    const std::string folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
    ASSERT_EQ(folder.find('/'), std::string::npos) << folder;

    RecordedBoxes boxes;
    ScriptedPeer peer([](const PeerRequest&) { return StationWindow::ok("[]"); });
    // Started from another folder: the executable's folder counts, not the working one.
    const auto working = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const auto form = std::make_unique<TForm1>();
    std::filesystem::current_path(working);

    EXPECT_EQ(Access::dbPath(*form), folder + "\\RFID-SCAN-AUTOBUS.FDB");
    // The path the lock file's messages are made from.
    EXPECT_EQ(stationDatabasePath(), folder + "\\RFID-SCAN-AUTOBUS.FDB");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, BoxKind::Error);
    // Which client is needed and where it was looked for, the program's
    // folder first.
    const std::string& text = boxes.boxes[0].text;
    EXPECT_EQ(text.rfind("[Station][DB][Firebird] Impossibile caricare la libreria client di Firebird "
                         "\"fbclient.dll\": non trovata. Serve il client a 64 bit di Firebird 3 o successivo "
                         "(fbclient.dll, oppure fbembed.dll), cercato nella cartella del programma (" +
                             folder + "), ",
                         0),
              0u)
        << text;
    // A message that ends in ")" gets no full stop of the box's own.
    EXPECT_TRUE(text.ends_with(")")) << text;
    EXPECT_FALSE(form->EListaAutobus->isEnabled());
    EXPECT_FALSE(form->EListaLinee->isEnabled());
    EXPECT_EQ(logLines(*form), (Lines{"[t] Connessione DB asssegnata a Autobus Controller",
                                      "[t] Percorso DB Autobus Controller aggiornato"}));
    form->show();
    EXPECT_TRUE(form->isVisible());
}

} // namespace
