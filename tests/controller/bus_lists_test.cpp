/*
 * Drives the controller's two list calls against an HTTP peer run by the test and checks the
 * records, the notifications and the errors that come out. The fixture keeps one canned reply per
 * list, and the peer's callback picks between them by the request line when a request arrives, so
 * a test assigns the reply first and calls the controller afterwards. Notifications gather in one
 * log that is compared whole, which pins their order and number as well as their text. The
 * parameterised half feeds bad replies through the same path and checks how far the list got
 * before the exception.
 */
#include "controller/AutobusController.h"
#include "db/DbConnection.h"
#include "http/HttpExchange.h"
#include "json/Json.h"
#include "support/NotificationLog.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Names UTF-8 in the content type; one body holds non-ASCII text, "Città", which must come back
// unchanged.
PeerReply utf8Json(std::string body) { return PeerReply::json(200, "OK", std::move(body), "application/json; charset=utf-8"); }

class BusLists : public ::testing::Test {
protected:
    BusLists() : peer([this](const PeerRequest& r) { return reply(r); })
    {
        controller.SetOnStateChanged(log.handler());
        // Lists need no database; only the address matters here.
        setDominio(peer.baseUrl());
    }

    void setDominio(const std::string& base)
    {
        dominio = base;
        try {
            // The handler is already installed, so this call notifies as well; the clear below
            // leaves the log with nothing but what the list calls add.
            controller.SetParametri(&unusedConnection, "", base);
        } catch (...) { // nothing to connect to; the address is set regardless
        }
        log.lines.clear();
    }

    PeerReply reply(const PeerRequest& r)
    {
        // Any other request gets the lines reply, even one with a wrong path, so the tests check
        // the request line themselves.
        if (r.requestLine.find("getListaAutobus") != std::string::npos)
            return busReply;
        return lineReply;
    }

    // Both replies are declared before the peer, so they exist before its callback can read them
    // and are destroyed after it.
    PeerReply busReply = utf8Json("[]");
    PeerReply lineReply = utf8Json("[]");
    ScriptedPeer peer;
    DbConnection unusedConnection{std::vector<DbSetting>{{"Port", "1"}}};
    TAutobusController controller;
    NotificationLog log;
    std::string dominio;
};

TEST_F(BusLists, BusesInReplyOrderWithEveryKeyReadAfresh)
{
    // The second bus has a numeric id, a null linea, an unknown key and no marca; the third
    // repeats targa, and the first value is the one expected back.
    busReply = utf8Json(R"([
      {"id":"1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway","linea":"7",
       "created_at":"2024-01-01 10:00:00","updated_at":"2024-01-02 10:00:00"},
      {"id":12,"targa":"EF456GH","linea":null,"extra":{"x":1}},
      {"id":"3","targa":"Città","marca":"Mercedes","modello":"Citaro","targa":"ignored second"}
    ])");
    const TListaAutobus buses = controller.GetListaAutobus();

    ASSERT_EQ(buses.size(), 3u);
    EXPECT_EQ(buses[0].id, "1");
    EXPECT_EQ(buses[0].marca, "Iveco");
    EXPECT_EQ(buses[0].linea, "7");
    // Both dates are present in the reply for this bus, yet the record keeps 0.0 for them.
    EXPECT_EQ(buses[0].created_at, 0.0);
    EXPECT_EQ(buses[0].updated_at, 0.0);
    EXPECT_EQ(buses[1].id, "12");
    EXPECT_EQ(buses[1].marca, ""); // not the previous bus's make
    EXPECT_EQ(buses[1].modello, "");
    EXPECT_EQ(buses[1].linea, "");
    EXPECT_EQ(buses[2].targa, "Città");
    // One line for the request, then one per element: 1 + 3 = 4.
    EXPECT_EQ(log.lines, (Lines{"invio richiesta autobus", "lista autobus recuperata", "lista autobus recuperata",
                                "lista autobus recuperata"}));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET /Autobus/getListaAutobus HTTP/1.1");
}

TEST_F(BusLists, LinesAndTheirNotifications)
{
    // The numeric type 2 must arrive as the text "2", and the second element, without an id, still
    // counts as a line with an empty one.
    lineReply = utf8Json(R"([{"id":"5","nome":"Linea 5 - Stazione","tipologia_linea_id":2},{"nome":""}])");
    const TListaLinee lines = controller.GetListaLinee();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, "5");
    EXPECT_EQ(lines[0].nome, "Linea 5 - Stazione");
    EXPECT_EQ(lines[0].tipologia_linea_id, "2");
    EXPECT_EQ(lines[1].id, "");
    EXPECT_EQ(log.lines, (Lines{"invio richiesta linee", "lista linee recuperata", "lista linee recuperata"}));
    EXPECT_EQ(peer.requests().at(0).requestLine, "GET /Autobus/getListaLinee HTTP/1.1");
}

TEST_F(BusLists, SameResultsSilentlyWithoutHandler)
{
    busReply = utf8Json(R"([{"id":"1"},{"id":"2"}])");
    controller.SetOnStateChanged(nullptr);
    EXPECT_EQ(controller.GetListaAutobus().size(), 2u);
    // The element "x" is not an object, so the call must throw with no handler set, just as it
    // does with one.
    busReply = utf8Json(R"([{"id":"1"},"x"])");
    EXPECT_THROW(controller.GetListaAutobus(), json::InvalidTypeError);
    EXPECT_TRUE(log.lines.empty());
}

// What each bad reply raises and how many element notifications precede it.
struct ListFailure {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ListFailure& c, std::ostream* os) { *os << c.name; }
    const char* name;
    PeerReply reply;
    enum { InvalidType, Conversion, Status, Transport } error;
    // Elements completed before the failing one; the failing element itself is not notified.
    int elementNotifications;
};

class BusListFailures : public BusLists, public ::testing::WithParamInterface<ListFailure> {};

TEST_P(BusListFailures, RaiseAndReportNothingMore)
{
    const ListFailure& f = GetParam();
    busReply = f.reply;
    // Moves the controller to a port where nothing listens, so the case's own reply is never
    // served. setDominio clears the log again, which keeps the expected lines the same as for the
    // other cases.
    if (f.error == ListFailure::Transport)
        setDominio("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()));
    std::string message;
    // An exception of any other type is not caught here and fails the test.
    try {
        controller.GetListaAutobus();
        ADD_FAILURE() << "no error";
    } catch (const json::InvalidTypeError& e) {
        EXPECT_EQ(f.error, ListFailure::InvalidType) << e.what();
    } catch (const json::ConversionError& e) {
        EXPECT_EQ(f.error, ListFailure::Conversion) << e.what();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(f.error, ListFailure::Status) << e.what();
        // The message is the status line alone, without the body "guasto".
        EXPECT_EQ(std::string(e.what()), "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(e.statusCode(), 500);
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(f.error, ListFailure::Transport) << e.what();
    }
    Lines expected{"invio richiesta autobus"};
    // Appends that many copies of the same line: ThirdElementString has 2, so three lines are
    // expected in all.
    expected.insert(expected.end(), static_cast<std::size_t>(f.elementNotifications), "lista autobus recuperata");
    EXPECT_EQ(log.lines, expected);
}

// The counts follow the position of the bad element. In LineaIsObject the first bus is notified
// and the second fails on its linea, giving 1; in ThirdElementString two buses pass and the fourth
// element is never reached.
const ListFailure kListFailures[] = {
    {"ObjectNotArray", utf8Json("{}"), ListFailure::InvalidType, 0},
    {"NotJson", utf8Json("<html>"), ListFailure::InvalidType, 0},
    {"EmptyBody204", {"HTTP/1.1 204 No Content\r\n\r\n", PeerReply::After::Close}, ListFailure::InvalidType, 0},
    {"ThirdElementString", utf8Json(R"([{"id":"1"},{"id":"2"},"3",{"id":"4"}])"), ListFailure::InvalidType, 2},
    {"LineaIsObject", utf8Json(R"([{"id":"1"},{"id":"2","linea":{"n":1}}])"), ListFailure::Conversion, 1},
    {"IdIsArray", utf8Json(R"([{"id":[1]}])"), ListFailure::Conversion, 0},
    {"Status500", PeerReply::json(500, "Internal Server Error", "guasto"), ListFailure::Status, 0},
    {"Refused", utf8Json("[]"), ListFailure::Transport, 0},
};

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Replies, BusListFailures, ::testing::ValuesIn(kListFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
