#include "support/WindowTestSupport.h"

#include "controller/DateTime.h"

namespace {

template <typename Window>
class WithForm : public Window {
public:
    void open() { form = this->start(); }

    void fillTo(int lines)
    {
        for (int i = static_cast<int>(form->Memo1->lineCount()); i < lines; ++i)
            form->Memo1->appendLine(QString("riga %1").arg(i + 1));
    }

    std::unique_ptr<TForm1> form;
};

// The log's own behaviour, in a window started with nothing behind it.
using ActivityLog = WithForm<WidgetWindow>;
// The diagnostic button, over pending scans of each test's own.
using ActivityLogScans = WithForm<StationWindow>;

TEST_F(ActivityLog, LineIsTheTimeOfLoggingThenTheArrowThenTheMessageUnchanged)
{
    open();
    for (const std::string message : {"", "Risposta ricevuta: [1,\n 2]", "  spazi  "}) {
        const std::string before = formatDateTime(nowLocal());
        Access::addLog(*form, message);
        const std::string after = formatDateTime(nowLocal());
        const std::string line = form->Memo1->lines().back().toStdString();
        const std::string stamp = line.substr(0, before.size());
        EXPECT_TRUE(stamp == before || stamp == after) << line;
        EXPECT_EQ(line.substr(before.size()), " ===> " + message);
    }
}

TEST_F(ActivityLog, EmptiedOnlyWhenHoldingMoreThanTheLimit)
{
    open();
    const std::pair<int, Lines> cases[] = {
        {200, Lines{"riga 1"}}, // exactly the limit: kept, and grows past it
        {201, Lines{"[t] nuova"}},
    };
    for (const auto& [held, firstLines] : cases) {
        form->Memo1->clearLines();
        fillTo(held);
        Access::addLog(*form, "nuova");
        const Lines log = logLines(*form);
        EXPECT_EQ(log.size(), held == 200 ? 201u : 1u) << held;
        EXPECT_EQ(log.front(), firstLines.front()) << held;
        EXPECT_EQ(log.back(), "[t] nuova") << held;
    }
    // What the box shows is what the log holds.
    EXPECT_EQ(form->Memo1->toPlainText(), form->Memo1->lines().join('\n'));
}

TEST_F(ActivityLog, ClearedAtStartSoTheLayoutsTextNeverShows)
{
    open();
    ASSERT_FALSE(form->Memo1->lines().isEmpty());
    EXPECT_EQ(logLines(*form).front(), "[t] Connessione DB asssegnata a Autobus Controller");
    EXPECT_FALSE(form->Memo1->toPlainText().contains("Memo1"));
}

struct DiagnosticCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const DiagnosticCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::string tableDdl;          // empty: the reader's table
    std::vector<const char*> scans; // pending scan times, nullptr for none recorded
    Lines logged;
};

class Diagnostic : public ActivityLogScans, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(Diagnostic, LogsTheTimeOfEveryHeldPendingScan)
{
    const DiagnosticCase& c = GetParam();
    if (!c.tableDdl.empty())
        db = std::make_unique<TestDatabase>(c.tableDdl);
    for (const char* time : c.scans) {
        if (time)
            db->addScan("CARD", time);
        else
            db->exec("INSERT INTO TSCANSIONI (codice_card, data_ora, stato) VALUES ('CARD', NULL, 'DA_GESTIRE')");
    }
    open();
    // Only the list loaded at start counts; a scan written since is not reloaded.
    if (c.tableDdl.empty())
        db->addScan("LATER", "2030-01-01 00:00:00");
    const std::size_t before = static_cast<std::size_t>(form->Memo1->lineCount());
    form->Button1Click(form->Button1);
    EXPECT_EQ(logLines(*form, before), c.logged);
}

const DiagnosticCase kDiagnostics[] = {
    {"NoListHeld", "CREATE TABLE ALTRO (X INTEGER)", {}, {}},
    {"EmptyList", "", {}, {}},
    {"ScansInListOrder", "", {"2025-03-04 09:05:07", nullptr, "2024-02-29 23:00:01"},
     {"[t] 2025-03-04 09:05:07", "[t] 1899-12-30 00:00:00", "[t] 2024-02-29 23:00:01"}},
};

INSTANTIATE_TEST_SUITE_P(Button1, Diagnostic, ::testing::ValuesIn(kDiagnostics),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivityLogScans, DiagnosticPastTheLimitKeepsTheLaterScans)
{
    db->addScan("A", "2025-01-01 10:00:01");
    db->addScan("B", "2025-01-01 10:00:02");
    db->addScan("C", "2025-01-01 10:00:03");
    open();
    fillTo(199);
    form->Button1Click(form->Button1);
    // 199 -> 200 -> 201, and the third finds more than the limit.
    EXPECT_EQ(logLines(*form), Lines{"[t] 2025-01-01 10:00:03"});
}

} // namespace
