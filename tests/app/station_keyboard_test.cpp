// The station worked with the keyboard alone, on the real window with real
// X input.
#include "StationProgram.h"

namespace {

struct KeyCase {
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* key; // xdotool's name of the key that presses the focused button
};

class KeyboardAlone : public StationProgram, public ::testing::WithParamInterface<KeyCase> {};

// Tab goes from the bus list to the button to the line list and round; the
// arrows choose in a closed list.
TEST_P(KeyboardAlone, TabsAndArrowsChooseAndAKeyPressesTheButton)
{
    const std::string a = db->addScan("04A1B2C3D4");
    const std::string b = db->addScan("X0000001");
    busReply = PeerReply::json(200, "OK",
                               R"([{"id":"B1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"},)"
                               R"({"id":"B2","targa":"EF456GH","marca":"Mercedes","modello":"Citaro"}])");
    startStation();
    const std::string window = windowTitled("Form1");
    ASSERT_FALSE(window.empty());
    xdotool("windowfocus --sync " + window);

    // The second bus and the only line.
    xdotool("key --delay 50 Down Down Tab Tab Down Tab Tab " + std::string(GetParam().key));

    ASSERT_TRUE(eventually([&] { return scansIn("GESTITO") == 2; })) << "the press did not mark the scans";
    ASSERT_EQ(uploads(), 1u);
    const json::Value data = *json::parse(peer->requests().back().body).find("data");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(json::textOf(data[0], "id"), a);
    EXPECT_EQ(json::textOf(data[1], "id"), b);
    EXPECT_EQ(json::textOf(data[0], "id_autobus"), "B2");
    EXPECT_EQ(json::textOf(data[0], "id_linea"), "L1");
    EXPECT_TRUE(windowTitled("station", 0).empty()) << "a box came up";
}

const KeyCase kKeys[] = {
    {"Space", "space"},
    {"Enter", "Return"},
};

INSTANTIATE_TEST_SUITE_P(Press, KeyboardAlone, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
