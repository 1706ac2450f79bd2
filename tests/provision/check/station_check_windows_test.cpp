// The check's items through the real Windows Firebird client, which the
// test run names in the registry as Firebird's installer does: the client
// found and loaded, the server answering, and a server out of reach. Wine
// has every folder open to others, so the setup command under wine never
// loads a client (tests/provision/program/setup_command_wine.sh); here the
// place names no program folder, which leaves that check out.
#include "provision/check/StationCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SetupPlace placeOn(const std::string& server)
{
    SetupPlace place;
    place.server = server;
    place.database = "Z:\\nowhere\\RFID-SCAN-AUTOBUS.FDB";
    place.stationDatabase = place.database;
    place.credentialsFile = "Z:\\nowhere\\credentials";
    return place;
}

TEST(CheckThroughTheClient, TheClientAndTheServerAnswer)
{
    const StationCheck check(placeOn("127.0.0.1/3050"), {}, std::nullopt, "SELECT 1 FROM RDB$DATABASE");
    const CheckItem client = check.clientLibrary();
    ASSERT_EQ(client.state, CheckState::Ok) << client.text;
    EXPECT_NE(client.text.find("fbclient.dll, version 3."), std::string::npos) << client.text;
    const CheckItem server = check.server();
    EXPECT_EQ(server.state, CheckState::Ok) << server.text;
    EXPECT_NE(server.text.find("answers on 127.0.0.1/3050"), std::string::npos) << server.text;
}

TEST(CheckThroughTheClient, AServerOutOfReachIsCriticalInItsOwnItem)
{
    // Discard's port: nothing listens there.
    const StationCheck check(placeOn("127.0.0.1/9"), {}, std::nullopt, "SELECT 1 FROM RDB$DATABASE");
    EXPECT_EQ(check.clientLibrary().state, CheckState::Ok);
    const CheckItem server = check.server();
    EXPECT_EQ(server.state, CheckState::Critical) << server.text;
    EXPECT_NE(server.text.find("does not answer on 127.0.0.1/9"), std::string::npos) << server.text;
    EXPECT_NE(server.action.find("start it"), std::string::npos) << server.action;
}

} // namespace
