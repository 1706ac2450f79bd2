#pragma once
#include "controller/DomainRecords.h"
#include "json/Json.h"
#include "window/LogBox.h"
#include "window/MainWindow.h"
#include "window/MessageBoxes.h"
#include "support/ScriptedPeer.h"
#include "support/StationNameOnServer.h"
#include "support/TestDatabase.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSystem.h"

using Lines = std::vector<std::string>;

// Reaches the window's private fields and operations that tests observe.
struct TForm1TestAccess {
    static const std::optional<TListaAutobus>& listaAutobus(const TForm1& f) { return f.FListaAutobus; }
    static const std::optional<TListaLinee>& listaLinee(const TForm1& f) { return f.FListaLinee; }
    static const std::optional<TListaScansioni>& listaScansioni(const TForm1& f) { return f.FListaScansioni; }
    static const std::optional<json::Value>& jsonScansione(const TForm1& f) { return f.FJSONScansione; }
    static const TConteggioCardValide& conteggio(const TForm1& f) { return f.FConteggioCardValide; }
    static const std::string& dbPath(const TForm1& f) { return f.FDBPathScansioneAutobus; }
    static void addLog(TForm1& f, const std::string& pMsg) { f.AddLog(pMsg); }
    static void mostraConteggi(TForm1& f, const std::string& pPositivo, const std::string& pNegativo)
    {
        f.MostraConteggi(pPositivo, pNegativo);
    }
};
using Access = TForm1TestAccess;

// Records every box instead of showing it, for as long as it lives.
class RecordedBoxes {
public:
    RecordedBoxes()
    {
        previous_ = setBoxPresenter([this](const BoxContent& box) { boxes.push_back(box); });
    }
    ~RecordedBoxes() { setBoxPresenter(std::move(previous_)); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    // The texts of the error boxes and of the refusals, in order.
    Lines texts(BoxKind kind) const
    {
        Lines result;
        for (const auto& box : boxes)
            if (box.kind == kind)
                result.push_back(box.text);
        return result;
    }

    std::vector<BoxContent> boxes;

private:
    BoxPresenter previous_;
};

// Compares log lines; an expected line that ends in '*' stands for every
// line that begins with what precedes the '*'.
inline void expectLines(const Lines& actual, const Lines& expected)
{
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        const std::string& e = expected[i];
        same = !e.empty() && e.back() == '*' ? actual[i].rfind(e.substr(0, e.size() - 1), 0) == 0 : actual[i] == e;
    }
    if (!same) {
        std::string report = "log lines differ\n  actual:\n";
        for (const auto& line : actual)
            report += "    " + line + "\n";
        report += "  expected:\n";
        for (const auto& line : expected)
            report += "    " + line + "\n";
        ADD_FAILURE() << report;
    }
}

// A line of the log as "[t] message" when it carries a well-formed time
// stamp, as it stands otherwise.
inline std::string describeLogLine(const std::string& line)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd ===> ";
    const std::size_t n = sizeof shape - 1;
    if (line.size() < n)
        return line;
    for (std::size_t i = 0; i < n; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i])
            return line;
    }
    return "[t] " + line.substr(n);
}

inline Lines logLines(const TForm1& form, std::size_t from = 0)
{
    Lines result;
    const QStringList& lines = form.Memo1->lines();
    for (qsizetype i = static_cast<qsizetype>(from); i < lines.size(); ++i)
        result.push_back(describeLogLine(lines[i].toStdString()));
    return result;
}

inline Lines items(const QComboBox* box)
{
    Lines result;
    for (int i = 0; i < box->count(); ++i)
        result.push_back(box->itemText(i).toStdString());
    return result;
}

// A left click as a window system delivers it. QTest stamps input on a clock
// of its own that gains 500 ms per click, where a window system's runs in
// real time, and the window drops input stamped while a press ran: so the
// click is stamped at least the real time since the previous one later.
inline void operatorClick(QWidget* widget)
{
    static auto previous = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::ceil<std::chrono::milliseconds>(now - previous);
    previous = now;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(), static_cast<int>(since.count()));
}

inline std::string text(const QLabel* label) { return label->text().toStdString(); }

inline Lines repeated(std::size_t n, const std::string& line) { return Lines(n, line); }

inline Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A scratch database, a scripted bus service and a way to start the window
// on both; the service answers each of its three paths from a field that
// the test sets before the exchange.
class StationWindow : public ::testing::Test {
public:
    StationWindow() : StationWindow(std::make_unique<TestDatabase>()) {}

    std::unique_ptr<TForm1> start() { return start(db->path(), peer.baseUrl()); }
    std::unique_ptr<TForm1> start(const std::string& dbPath, const std::string& dominio)
    {
        requireStationNameOnServer(dbPath);
        return std::make_unique<TForm1>(dbPath, dominio);
    }

    std::vector<PeerRequest> requestsTo(const std::string& path) const
    {
        std::vector<PeerRequest> result;
        for (auto& r : peer.requests())
            if (r.requestLine.find(" " + path + " ") != std::string::npos)
                result.push_back(r);
        return result;
    }

    // Ends every attachment to the scratch database but the test's own, as a
    // server restart would: the window's next statement fails, the one after
    // connects afresh.
    void cutWindowsConnection()
    {
        db->exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    }

    static PeerReply ok(std::string body)
    {
        return PeerReply::json(200, "OK", std::move(body), "application/json; charset=utf-8");
    }

    static const Lines kBusItems;
    static const Lines kLineItems;
    static const Lines kStartNotifications; // up to the read of the pending scans

    RecordedBoxes boxes;
    std::unique_ptr<TestDatabase> db;
    PeerReply busReply = ok(R"([{"id":"B1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"},)"
                            R"({"id":"B2","targa":"EF456GH","marca":"Mercedes","modello":"Citaro"}])");
    PeerReply lineReply = ok(R"([{"id":"L1","nome":"Linea 1 - Centro"},{"id":"L2","nome":"Linea 2 - Stazione"}])");
    PeerReply uploadReply = ok("[]");
    // Runs on the peer's thread while the window waits for the upload's reply.
    std::function<void()> duringUpload;
    ScriptedPeer peer;

protected:
    // A fixture that finds its database elsewhere passes none.
    explicit StationWindow(std::unique_ptr<TestDatabase> own)
        : db(std::move(own)), peer([this](const PeerRequest& r) { return route(r); })
    {
    }

private:
    PeerReply route(const PeerRequest& r)
    {
        if (r.requestLine.find("/Autobus/getListaAutobus") != std::string::npos)
            return busReply;
        if (r.requestLine.find("/Autobus/getListaLinee") != std::string::npos)
            return lineReply;
        if (r.requestLine.find("/ricevi/json") != std::string::npos) {
            if (duringUpload)
                duringUpload();
            return uploadReply;
        }
        return PeerReply::json(404, "Not Found", "");
    }
};

// For tests that look only at the window's own controls and log: the window
// is built and started as the program does, but over a database file that
// is not there, so nothing is made for the test and no list is fetched (the
// start-up stops at the database, as on a station without one). The one
// error box that this raises is checked, then set aside. `db` is not set.
class WidgetWindow : public StationWindow {
public:
    WidgetWindow() : StationWindow(nullptr) {}

    using StationWindow::start;
    std::unique_ptr<TForm1> start()
    {
        // Any failure to open will do here, so no name the server must know.
        auto form = std::make_unique<TForm1>(TestDatabase::scratchFolder() + "/" + scratchNamePrefix() + "absent.fdb",
                                             peer.baseUrl());
        const Lines errors = boxes.texts(BoxKind::Error);
        if (errors.size() != 1 || !errors[0].starts_with("[Station][DB][Firebird] "))
            ADD_FAILURE() << "start-up over an absent database raised " << errors.size() << " error boxes"
                          << (errors.empty() ? std::string() : ", the first: " + errors[0]);
        EXPECT_TRUE(peer.requests().empty()) << "lists were fetched without a database";
        boxes.boxes.clear();
        return form;
    }
};

inline const Lines StationWindow::kBusItems{"AB123CD - Iveco Urbanway", "EF456GH - Mercedes Citaro"};
inline const Lines StationWindow::kLineItems{"Linea 1 - Centro", "Linea 2 - Stazione"};
inline const Lines StationWindow::kStartNotifications{
    "[t] Connessione DB asssegnata a Autobus Controller", "[t] Percorso DB Autobus Controller aggiornato",
    "[t] invio richiesta autobus",                       "[t] lista autobus recuperata",
    "[t] lista autobus recuperata",                      "[t] invio richiesta linee",
    "[t] lista linee recuperata",                        "[t] lista linee recuperata",
};
