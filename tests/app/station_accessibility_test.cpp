// The station worked the way an operator who cannot see the screen works it:
// read and pressed over AT-SPI, as a screen reader on Linux does, through
// Qt's real bridge (a session bus and an accessibility bus of the test's
// own, atspi_station.py reading them with Debian's pyatspi). Every process
// is the test's and ended by its id, those that the buses start included.
#include "StationProgram.h"

#include <map>
#include <set>

#include <sys/prctl.h>

namespace {

const char* const kSystemPython = "/usr/bin/python3";
const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kHelper = STATION_ATSPI_HELPER;

std::string shellWord(const std::string& word)
{
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int status = -1; // the exit status, -1 when it did not end normally
    std::string output;
};

Ran run(const std::string& command)
{
    Ran result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.output.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// One object of the accessible tree as the helper read it.
struct Node {
    std::string role, name, description;
    std::set<std::string> states;
    std::vector<std::string> actions, labelledBy;
    std::vector<Node> children;

    bool showing() const { return states.count("showing") > 0; }
};

std::vector<std::string> texts(const json::Value& array)
{
    std::vector<std::string> result;
    for (const json::Value& v : array.elements())
        result.emplace_back(v.text());
    return result;
}

Node nodeOf(const json::Value& v)
{
    Node node{json::textOf(v, "role"), json::textOf(v, "name"), json::textOf(v, "description"), {}, {}, {}, {}};
    for (const std::string& state : texts(*v.find("states")))
        node.states.insert(state);
    node.actions = texts(*v.find("actions"));
    node.labelledBy = texts(*v.find("labelledBy"));
    for (const json::Value& child : v.find("children")->elements())
        node.children.push_back(nodeOf(child));
    return node;
}

// The tree as the note shows it: one object a line, indented by depth.
void render(const Node& node, int depth, std::string& out)
{
    out += std::string(2 * depth, ' ') + "[" + node.role + "] \"" + node.name + "\"";
    if (!node.description.empty())
        out += " description \"" + node.description + "\"";
    for (const char* state : {"showing", "focusable", "focused", "enabled"})
        if (node.states.count(state))
            out += std::string(" ") + state;
    for (const auto& action : node.actions)
        out += " action:" + action;
    for (const auto& label : node.labelledBy)
        out += " labelled-by:\"" + label + "\"";
    out += "\n";
    for (const auto& child : node.children)
        render(child, depth + 1, out);
}

const Node* find(const Node& node, const std::string& role, const std::string& name)
{
    if (node.role == role && node.name == name)
        return &node;
    for (const auto& child : node.children)
        if (const Node* found = find(child, role, name))
            return found;
    return nullptr;
}

// Every showing object below this one, depth first.
void showingBelow(const Node& node, std::vector<const Node*>& out)
{
    for (const auto& child : node.children) {
        if (child.showing())
            out.push_back(&child);
        showingBelow(child, out);
    }
}

// The children of a process, read from the kernel's list of each of its threads.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> result;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;)
            result.push_back(child);
    }
    return result;
}

// Waits for a process that one of the test's own started to end, and reaps
// it: the test is the subreaper of its processes, so one whose parent has
// gone becomes the test's child. One still running at the limit is killed
// by its id.
void awaitEnd(pid_t pid, std::chrono::seconds limit)
{
    for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD && kill(pid, 0) != 0))
            return;
    }
    std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program;
    std::getline(command, program, '\0');
    std::printf("%s (process %d) was still running; killing it\n", program.c_str(), static_cast<int>(pid));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The station on a desktop with assistive technology: a session bus, its
// accessibility bus (at-spi-bus-launcher, which starts the bus and whose bus
// starts the registry) and Qt's bridge always on.
class AccessibleStation : public StationProgram {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kBusLauncher) || !onPath("dbus-daemon") ||
            run(std::string(kSystemPython) + " -c 'import pyatspi' 2>/dev/null").status != 0)
            GTEST_SKIP() << "the accessibility bus and Debian's pyatspi are needed (scripts/setup installs them)";
        // The buses' own processes (the accessibility bus's daemon, the
        // registry) are started detached; they come back to the test when
        // their parents end.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        StationProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        // A bus that starts nothing by itself: whatever runs on it is the test's.
        const std::string config = folder + "/session.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << folder
                              << "/session-bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        sessionBus =
            std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config},
                                    environmentWith({}), folder + "/session-bus.log");
        ASSERT_TRUE(sessionBus->started());
        sessionAddress = "unix:path=" + folder + "/session-bus";
        ASSERT_TRUE(eventually(
            [&] {
                return run("dbus-send --bus=" + shellWord(sessionAddress) +
                           " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                           "org.freedesktop.DBus.GetId >/dev/null 2>&1")
                           .status == 0;
            },
            30s))
            << "the session bus did not come up";
        // Its own runtime folder keeps the accessibility bus's socket out of
        // every other run's way.
        launcher = std::make_unique<Child>(std::vector<std::string>{kBusLauncher, "--launch-immediately"},
                                           environmentWith({{"DBUS_SESSION_BUS_ADDRESS", sessionAddress},
                                                            {"DISPLAY", display->name()},
                                                            {"XDG_RUNTIME_DIR", folder}}),
                                           folder + "/bus-launcher.log");
        ASSERT_TRUE(launcher->started());
        ASSERT_TRUE(eventually([&] { return helper("bus-up").status == 0; }, 30s))
            << "no accessibility bus on the session bus";
        stationEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", sessionAddress},
                              {"AT_SPI_BUS_ADDRESS", ""},
                              {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    void TearDown() override
    {
        if (station)
            station->endWith(SIGTERM, 20s);
        // The launcher ends its bus; the registry ends with the session bus,
        // where it also answers.
        std::vector<pid_t> started;
        if (launcher && launcher->started()) {
            started = childrenOf(launcher->pid());
            const Ran registry = helper("registry-pid");
            if (registry.status == 0)
                started.push_back(static_cast<pid_t>(std::stol(registry.output)));
            launcher->endWith(SIGTERM, 10s);
        }
        if (sessionBus)
            sessionBus->endWith(SIGTERM, 10s);
        for (const pid_t pid : started)
            awaitEnd(pid, 10s);
        launcher.reset();
        sessionBus.reset();
        StationProgram::TearDown();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    Ran helper(const std::string& arguments)
    {
        return run("env DBUS_SESSION_BUS_ADDRESS=" + shellWord(sessionAddress) + " DISPLAY=" + display->name() + " " +
                   kSystemPython + " " + shellWord(kHelper) + " " + arguments + " 2>>" +
                   shellWord(folder + "/helper.log"));
    }

    Ran onStation(const std::string& arguments) { return helper(std::to_string(station->pid()) + " " + arguments); }

    // The station's tree once it holds a showing object of this role and
    // name; nothing if it did not within the limit.
    std::optional<Node> treeShowing(const std::string& role, const std::string& name, std::chrono::seconds limit = 60s)
    {
        std::optional<Node> tree;
        eventually(
            [&] {
                const Ran read = onStation("tree");
                if (read.status != 0)
                    return false;
                tree = nodeOf(json::parse(read.output));
                const Node* wanted = find(*tree, role, name);
                return wanted && wanted->showing();
            },
            limit);
        if (tree && !(find(*tree, role, name) && find(*tree, role, name)->showing()))
            tree.reset();
        return tree;
    }

    ::testing::AssertionResult act(const std::string& role, const std::string& name)
    {
        const Ran done = onStation("act " + shellWord(role) + " " + shellWord(name));
        if (done.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "action on " << role << " \"" << name << "\" failed: exit " << done.status;
    }

    std::unique_ptr<Child> sessionBus;
    std::unique_ptr<Child> launcher;
    std::string sessionAddress;
};

struct Shown {
    const char* role;
    const char* name;
    const char* labelledBy; // a list's label, or nothing
};

// What a screen reader finds showing in the window at start, in its order.
const Shown kShownAtStart[] = {
    {"image", "Autobus con il segnale della lettura RFID", ""},
    {"image", "RFID Scan Autobus, convalida card a bordo", ""},
    {"label", "Seleziona Autobus (targa + modello)", ""},
    {"label", "Seleziona la Linea", ""},
    {"combo box", "Seleziona Autobus (targa + modello)", "Seleziona Autobus (targa + modello)"},
    {"push button", "Esegui Scansione RFID", ""},
    {"combo box", "Seleziona la Linea", "Seleziona la Linea"},
    {"panel", "Conteggio card RFID", ""},
    {"image", "Card verde: le card valide", ""},
    {"image", "Card rossa: le card non valide", ""},
    {"label", "Conteggio Card RFID valide", ""},
    {"label", "Card valide: 0", ""},
    {"label", "Card non valide: 0", ""},
};

TEST_F(AccessibleStation, EveryShownControlHasANameAndItsRoleAndTheWindowIsAWindow)
{
    startStation();
    const std::optional<Node> app = treeShowing("frame", "Form1");
    ASSERT_TRUE(app) << "the window never showed over AT-SPI";
    std::string dump;
    render(*app, 0, dump);
    std::printf("The station's accessible tree at start, over AT-SPI:\n%s", dump.c_str());

    ASSERT_EQ(app->children.size(), 1u) << "windows besides the main one";
    const Node& window = app->children[0];
    EXPECT_EQ(window.role, "frame");
    EXPECT_EQ(window.name, "Form1");
    std::vector<const Node*> shown;
    showingBelow(window, shown);
    for (const Node* node : shown)
        EXPECT_FALSE(node->name.empty()) << "a showing " << node->role << " without a name";

    // The lists' own items show too, inside their lists: set apart here.
    std::vector<const Node*> controls;
    for (const Node* node : shown)
        if (node->role != "list item")
            controls.push_back(node);
    ASSERT_EQ(controls.size(), std::size(kShownAtStart)) << dump;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Shown& want = kShownAtStart[i];
        EXPECT_EQ(controls[i]->role, want.role) << i;
        EXPECT_EQ(controls[i]->name, want.name) << i;
        EXPECT_EQ(controls[i]->labelledBy,
                  *want.labelledBy ? std::vector<std::string>{want.labelledBy} : std::vector<std::string>{})
            << want.name;
    }
    const Node* button = find(window, "push button", "Esegui Scansione RFID");
    ASSERT_NE(button, nullptr);
    EXPECT_NE(std::find(button->actions.begin(), button->actions.end(), "Press"), button->actions.end());
    EXPECT_TRUE(button->states.count("focusable"));
}

TEST_F(AccessibleStation, PressThroughTheButtonsActionAnnouncesTheCountsOnTheCounters)
{
    for (const char* card : {"04A1B2C3D4", "04A1B2C3D6", "04A1B2C3D8", "X0000001", "X0000002"})
        db->addScan(card);
    notValid = [](const std::string& card) { return card.starts_with("X"); };
    startStation();
    const std::string window = windowTitled("Form1");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(treeShowing("frame", "Form1"));
    ASSERT_NO_FATAL_FAILURE(chooseFirstBusAndLine(window));

    // A screen reader away from the counters hears of them as the press ends.
    const Ran press = onStation("act-and-listen 'push button' 'Esegui Scansione RFID' 120 'Card valide: 3' "
                                "'Card non valide: 2'");
    EXPECT_EQ(press.status, 0) << "the counters' new names were not heard; heard:\n" << press.output;

    const std::optional<Node> app = treeShowing("label", "Card non valide: 2", 10s);
    ASSERT_TRUE(app) << "the counters do not name their counts";
    std::string dump;
    render(*app, 0, dump);
    std::printf("The station's accessible tree after the press, over AT-SPI:\n%s", dump.c_str());
    const Node* valid = find(*app, "label", "Card valide: 3");
    ASSERT_NE(valid, nullptr);
    EXPECT_TRUE(valid->showing());
    // Chosen, a list is read by its choice (Qt's way on Linux), still labelled.
    const Node* buses = find(*app, "combo box", "AB123CD - Iveco Urbanway");
    ASSERT_NE(buses, nullptr);
    EXPECT_EQ(buses->labelledBy, std::vector<std::string>{"Seleziona Autobus (targa + modello)"});
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(scansIn("GESTITO"), 5);
    EXPECT_EQ(scansIn("DA_GESTIRE"), 0);
}

struct BoxCase {
    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool serviceFails;    // the bus list fails: an error box before the window
    const char* message;  // how the box's text begins
    const char* iconName; // the icon's name, nothing where the box has none showing
};

class BoxesReadWhole : public AccessibleStation, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxesReadWhole, AnnouncedByTitleAndTheWholeMessageAndClosedByTheirOkAction)
{
    const BoxCase& c = GetParam();
    if (c.serviceFails)
        busReply = PeerReply::json(500, "Internal Server Error", "");
    startStation();
    if (!c.serviceFails) {
        ASSERT_TRUE(treeShowing("frame", "Form1"));
        // Nothing chosen: the press refuses.
        ASSERT_TRUE(act("push button", "Esegui Scansione RFID"));
    }
    const std::optional<Node> app = treeShowing("alert", "station");
    ASSERT_TRUE(app) << "no box over AT-SPI";
    const Node* box = find(*app, "alert", "station");
    EXPECT_TRUE(box->description.starts_with(c.message)) << box->description;
    std::vector<const Node*> shown;
    showingBelow(*box, shown);
    std::vector<std::string> read;
    for (const Node* node : shown)
        read.push_back(node->role + ": " + node->name);
    std::vector<std::string> expected;
    if (*c.iconName)
        expected.push_back(std::string("image: ") + c.iconName);
    expected.push_back("label: " + box->description);
    expected.push_back("push button: OK");
    // The row that holds the button, a group without a name of its own.
    read.erase(std::remove(read.begin(), read.end(), "panel: "), read.end());
    EXPECT_EQ(read, expected);

    ASSERT_TRUE(act("push button", "OK"));
    ASSERT_TRUE(treeShowing("frame", "Form1")) << "the window did not come back";
    EXPECT_TRUE(windowTitled("station", 0).empty()) << "the box stayed";
    EXPECT_EQ(uploads(), 0u);
}

const BoxCase kBoxes[] = {
    {"Refusal", false, "Nessun autobus selezionato", ""},
    {"ErrorAtStart", true, "Errore: ", "Errore"},
};

INSTANTIATE_TEST_SUITE_P(Boxes, BoxesReadWhole, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
