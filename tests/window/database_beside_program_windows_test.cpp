// The station's own database on Windows: the file beside its executable,
// named by a Windows path. Under wine the server is the Linux one, which
// knows that path only as an alias that the run gave it for the test
// (scripts/windows --test; STATION_TEST_PROGRAM_DATABASE names the file on
// the server that the alias leads to), as a server on the station's own PC
// would know the file itself.

#include "support/WindowTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

namespace {

class DatabaseBesideTheProgram : public StationWindow {
protected:
    DatabaseBesideTheProgram() : StationWindow(nullptr) {}
};

TEST_F(DatabaseBesideTheProgram, OpensByItsWindowsPathLoadsTheListsAndMarksWhatItSent)
{
    const char* target = std::getenv("STATION_TEST_PROGRAM_DATABASE");
    if (!target || !*target)
        GTEST_SKIP() << "the server has no alias for the database beside this program";
    const std::string beside =
        databasePathIn(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
    ASSERT_EQ(beside.find('/'), std::string::npos) << beside;
    db = std::make_unique<TestDatabase>(std::string(), beside);
    // The server made and opened the file that the alias leads to.
    EXPECT_EQ(db->rows("SELECT TRIM(MON$DATABASE_NAME) FROM MON$DATABASE"), (std::vector<Lines>{{target}}));
    const std::string valid = db->addScan("04A1B2C3D4", "2025-03-04 09:05:07");
    const std::string notValid = db->addScan("04A1B2C3D5", "2025-03-04 09:05:08");
    uploadReply = ok(R"([{"id":")" + valid + R"(","negativo":"NO"},{"id":")" + notValid + R"(","negativo":"SI"}])");

    const auto form = start(beside, peer.baseUrl());

    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(Access::dbPath(*form), beside);
    EXPECT_EQ(items(form->EListaAutobus), kBusItems);
    EXPECT_EQ(items(form->EListaLinee), kLineItems);
    ASSERT_TRUE(Access::listaScansioni(*form).has_value());
    EXPECT_EQ(Access::listaScansioni(*form)->size(), 2u);

    form->EListaAutobus->setCurrentIndex(0);
    form->EListaLinee->setCurrentIndex(0);
    form->BEseguiScansioneClick(form->BEseguiScansione);

    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    ASSERT_EQ(requestsTo("/ricevi/json").size(), 1u);
    EXPECT_EQ(text(form->LabelContPositivo), "1");
    EXPECT_EQ(text(form->LabelContNegativo), "1");
    EXPECT_EQ(db->stateOf(valid), "GESTITO");
    EXPECT_EQ(db->stateOf(notValid), "GESTITO");
}

} // namespace
