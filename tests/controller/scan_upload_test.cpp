#include "controller/AutobusController.h"
#include "db/DbError.h"
#include "http/HttpExchange.h"
#include "json/Json.h"
#include "support/NotificationLog.h"
#include "controller/ScanElement.h"
#include "support/ScriptedPeer.h"
#include "support/StationNameOnServer.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Lines = std::vector<std::string>;

// A database with pending scans, a scripted service and a controller set up
// on both, as the window leaves it after start-up.
class ScanUpload : public ::testing::Test {
protected:
    ScanUpload() : peer([this](const PeerRequest&) { return serviceReply; }), conn(db.connection())
    {
        controller.SetOnStateChanged(log.handler());
        requireStationNameOnServer(db.path());
        controller.SetParametri(conn.get(), db.path(), peer.baseUrl());
        log.lines.clear();
    }

    // The array the window would send for the given scan ids.
    json::Value arrayFor(const std::vector<std::string>& ids)
    {
        json::Value array = json::Value::array();
        for (const auto& id : ids)
            array.append(ScanElement({id, "CARD-" + id, 0, "DA_GESTIRE"}, "BUS1", "L5"));
        return array;
    }

    void answer(const std::string& body) { serviceReply = PeerReply::json(200, "OK", body); }

    // Runs the upload; returns the counts, or the error's message in `error`.
    TConteggioCardValide send(const json::Value* array)
    {
        error.clear();
        try {
            return controller.InviaScansioni(array);
        } catch (const std::exception& e) {
            error = e.what();
            return {"<none>", "<none>"};
        }
    }

    std::vector<std::string> states(const std::vector<std::string>& ids)
    {
        std::vector<std::string> result;
        for (const auto& id : ids)
            result.push_back(db.stateOf(id));
        return result;
    }

    TestDatabase db;
    PeerReply serviceReply = PeerReply::json(200, "OK", "[]");
    ScriptedPeer peer;
    std::unique_ptr<DbConnection> conn;
    TAutobusController controller;
    NotificationLog log;
    std::string error;
};

TEST_F(ScanUpload, SendsTheArrayMarksAnsweredScansAndCounts)
{
    const std::string a = db.addScan("A"), b = db.addScan("B/è"), c = db.addScan("C");
    const std::string reply = "[{\"id\":\"" + a + "\",\"negativo\":\"NO\"},{\"id\":" + b +
                              ",\"negativo\":\"SI\"},\r\n{\"id\":\"" + c + "\",\"negativo\":\"NO\"}]";
    answer(reply);
    json::Value array = arrayFor({a, b, c});

    const TConteggioCardValide counts = send(&array);

    EXPECT_EQ(error, "");
    EXPECT_EQ(counts.saldo_positivo, "2");
    EXPECT_EQ(counts.saldo_negativo, "1");
    EXPECT_EQ(states({a, b, c}), (Lines{"GESTITO", "GESTITO", "GESTITO"}));
    EXPECT_EQ(log.lines, (Lines{"Dati inviati con successo", "Risposta ricevuta: " + reply}));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /ricevi/json HTTP/1.0");
    const auto element = [](const std::string& id) {
        return "{\"id\":\"" + id + "\",\"id_autobus\":\"BUS1\",\"id_linea\":\"L5\",\"codice_card\":\"CARD-" + id +
               "\",\"data_ora\":\"1899-12-30 00:00:00\"}";
    };
    EXPECT_EQ(requests[0].body, "{\"data\":[" + element(a) + "," + element(b) + "," + element(c) + "]}");
    // The caller's array is left as it was.
    EXPECT_EQ(array.size(), 3u);
}

TEST_F(ScanUpload, NoArraySendsEmptyObject)
{
    answer("[]");
    const auto counts = send(nullptr);
    EXPECT_EQ(counts.saldo_positivo, "0");
    EXPECT_EQ(counts.saldo_negativo, "0");
    EXPECT_EQ(peer.requests().at(0).body, "{}");
    EXPECT_EQ(log.lines, (Lines{"Dati inviati con successo", "Risposta ricevuta: []"}));
}

TEST_F(ScanUpload, StatusErrorReportsCodeAndBodyAndRaisesStatusLine)
{
    const std::string a = db.addScan("A");
    for (const auto& [status, reason] : {std::pair{500, "Internal Server Error"}, std::pair{302, "Found"}}) {
        log.lines.clear();
        serviceReply = PeerReply::json(status, reason, "servizio non disponibile");
        if (status == 302)
            serviceReply.bytes.insert(serviceReply.bytes.find("\r\n") + 2, "Location: /altrove\r\n");
        json::Value array = arrayFor({a});
        send(&array);
        EXPECT_EQ(error, "HTTP/1.1 " + std::to_string(status) + " " + reason);
        EXPECT_EQ(log.lines, Lines{"Errore HTTP: " + std::to_string(status) + " - servizio non disponibile"});
    }
    EXPECT_EQ(peer.requests().size(), 2u); // the redirect was not followed
    EXPECT_EQ(db.stateOf(a), "DA_GESTIRE");
}

TEST_F(ScanUpload, UnreachableServiceReportsTheTransportError)
{
    const std::string a = db.addScan("A");
    controller.SetParametri(conn.get(), "", "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()));
    log.lines.clear();
    json::Value array = arrayFor({a});
    send(&array);
    ASSERT_NE(error, "");
    EXPECT_EQ(log.lines, Lines{"Errore durante l'invio: " + error});
    EXPECT_EQ(db.stateOf(a), "DA_GESTIRE");
}

// Smaller exchange limits for the length of one test.
class LimitsInForce {
public:
    explicit LimitsInForce(const ExchangeLimits& limits) : before_(setExchangeLimits(limits)) {}
    ~LimitsInForce() { setExchangeLimits(before_); }
    LimitsInForce(const LimitsInForce&) = delete;
    LimitsInForce& operator=(const LimitsInForce&) = delete;

private:
    ExchangeLimits before_;
};

// A service that stops short of a whole reply: however much of it came,
// nothing is marked and the failure is reported like any other transport error.
struct CutShortCase {
    friend void PrintTo(const CutShortCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::string (*reply)(const std::string& id);
    const char* error;
};

class ScanUploadCutShort : public ScanUpload, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(ScanUploadCutShort, MarksNothingAndReportsTheTransportError)
{
    ExchangeLimits limits;
    limits.uploadSilence = std::chrono::milliseconds(500);
    limits.uploadReplyFloor = 100;
    limits.uploadReplyPerRequestByte = 0;  // the floor alone, whatever the scans sent
    const LimitsInForce inForce(limits);
    const std::string a = db.addScan("A");
    serviceReply = PeerReply{GetParam().reply(a), PeerReply::After::KeepOpen};
    json::Value array = arrayFor({a});

    send(&array);

    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(log.lines, Lines{"Errore durante l'invio: " + error});
    EXPECT_EQ(db.stateOf(a), "DA_GESTIRE");
    EXPECT_EQ(peer.requests().size(), 1u);
}

const CutShortCase kCutShort[] = {
    {"NeverAnswers", [](const std::string&) { return std::string(); },
     "Timeout was reached: nothing received from the service for 500 ms"},
    // The verdict for the scan has arrived; the reply around it never ends.
    {"SilentMidReply",
     [](const std::string& id) {
         return "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n[{\"id\":\"" + id + "\",\"negativo\":\"NO\"},";
     },
     "Timeout was reached: nothing received from the service for 500 ms"},
    {"ReplyTooLarge",
     [](const std::string& id) {
         const std::string body = "[{\"id\":\"" + id + "\",\"negativo\":\"NO\"}" + std::string(100, ' ') + "]";
         return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
     },
     "Reply too large: its body passed the limit of 100 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Replies, ScanUploadCutShort, ::testing::ValuesIn(kCutShort),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanUpload, StatusLineWithoutACodeIsAnHttpErrorWithCodeMinusOne)
{
    const std::string a = db.addScan("A");
    serviceReply = PeerReply{"HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n[]", PeerReply::After::Close};
    json::Value array = arrayFor({a});
    send(&array);
    EXPECT_NE(error, "");
    EXPECT_EQ(log.lines, Lines{"Errore HTTP: -1 - "});
    EXPECT_EQ(db.stateOf(a), "DA_GESTIRE");
}

// A reply that goes wrong part-way: the marks made before stay, no more.
struct PartialFailure {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const PartialFailure& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::string (*reply)(const std::vector<std::string>& ids);
    std::vector<std::string> expectedStates;
};

class ScanUploadPartial : public ScanUpload, public ::testing::WithParamInterface<PartialFailure> {};

TEST_P(ScanUploadPartial, KeepsEarlierMarksOnly)
{
    const std::vector<std::string> ids{db.addScan("A"), db.addScan("B"), db.addScan("C")};
    const std::string reply = GetParam().reply(ids);
    answer(reply);
    json::Value array = arrayFor(ids);
    send(&array);
    ASSERT_NE(error, "");
    // The reply is read in the legacy code page, so a UTF-8 mark is three
    // characters there: "\u00EF\u00BB\u00BF", which the log holds in UTF-8.
    std::string logged = reply;
    if (logged.starts_with("\xEF\xBB\xBF"))
        logged.replace(0, 3, "\xC3\xAF\xC2\xBB\xC2\xBF");
    EXPECT_EQ(log.lines, (Lines{"Dati inviati con successo", "Risposta ricevuta: " + logged,
                                "Errore durante l'invio: " + error}));
    EXPECT_EQ(states(ids), GetParam().expectedStates);
}

std::string verdict(const std::string& id, const char* negativo = "NO")
{
    return "{\"id\":\"" + id + "\",\"negativo\":\"" + negativo + "\"}";
}

const PartialFailure kPartial[] = {
    {"Unreadable", [](const auto&) { return std::string("[{\"id\":"); }, {"DA_GESTIRE", "DA_GESTIRE", "DA_GESTIRE"}},
    {"EmptyBody", [](const auto&) { return std::string(); }, {"DA_GESTIRE", "DA_GESTIRE", "DA_GESTIRE"}},
    {"ByteOrderMark", [](const auto& ids) { return "\xEF\xBB\xBF[" + verdict(ids[0]) + "]"; },
     {"DA_GESTIRE", "DA_GESTIRE", "DA_GESTIRE"}},
    {"NotAnArray", [](const auto& ids) { return verdict(ids[0]); }, {"DA_GESTIRE", "DA_GESTIRE", "DA_GESTIRE"}},
    {"SecondNotAnObject", [](const auto& ids) { return "[" + verdict(ids[0]) + ",42," + verdict(ids[2]) + "]"; },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
    {"SecondIdIsObject",
     [](const auto& ids) { return "[" + verdict(ids[0]) + ",{\"id\":{}},"+ verdict(ids[2]) + "]"; },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
};

INSTANTIATE_TEST_SUITE_P(Replies, ScanUploadPartial, ::testing::ValuesIn(kPartial),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies taken in whole: every verdict is counted, and a scan is marked only
// when it went in this upload and a verdict names it; every other scan stays
// pending, to go again with the next upload.
struct AnsweredCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const AnsweredCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::size_t sent; // the upload carries the first `sent` of the three scans A, B, C
    std::string (*reply)(const std::vector<std::string>& ids);
    const char* positive;
    const char* negative;
    std::vector<std::string> expectedStates;
};

class ScanUploadAnswered : public ScanUpload, public ::testing::WithParamInterface<AnsweredCase> {};

TEST_P(ScanUploadAnswered, CountsEveryVerdictAndMarksOnlyTheScansItNames)
{
    const AnsweredCase& c = GetParam();
    const std::vector<std::string> ids{db.addScan("A"), db.addScan("B"), db.addScan("C")};
    const std::string reply = c.reply(ids);
    answer(reply);
    json::Value array = arrayFor(std::vector<std::string>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(c.sent)));

    const auto counts = send(&array);

    EXPECT_EQ(error, "");
    EXPECT_EQ(counts.saldo_positivo, c.positive);
    EXPECT_EQ(counts.saldo_negativo, c.negative);
    EXPECT_EQ(states(ids), c.expectedStates);
    EXPECT_EQ(log.lines, (Lines{"Dati inviati con successo", "Risposta ricevuta: " + reply}));
}

std::string quoted(const std::string& id) { return "\"" + id + "\""; }

const AnsweredCase kAnswered[] = {
    // The service leaves B out: B is not handled and must go again.
    {"SomeLeftUnanswered", 3, [](const auto& ids) { return "[" + verdict(ids[0]) + "," + verdict(ids[2], "SI") + "]"; },
     "1", "1", {"GESTITO", "DA_GESTIRE", "GESTITO"}},
    {"CountsByVerdictNotByRow", 3,
     [](const auto& ids) {
         const std::string a = quoted(ids[0]), b = quoted(ids[1]), c = quoted(ids[2]);
         return "[{\"id\":" + a + ",\"negativo\":\"si\"},"   // lower case counts
                "{\"id\":" + a + ",\"negativo\":\"No\"},"    // twice: counted twice
                "{\"id\":null,\"negativo\":\"NO\"},"          // counted, marks nothing
                "{\"negativo\":\"SI\"},"                        // likewise
                "{\"id\":" + b + ",\"negativo\":\" NO\"},"   // marked, counts nothing
                "{\"id\":" + c + ",\"negativo\":true},"        // marked, counts nothing
                "{\"ID\":" + c + ",\"negativo\":\"SI\"}]";   // "ID" is not "id": counted, no mark
     },
     "2", "3", {"GESTITO", "GESTITO", "GESTITO"}},
    // The service never saw B, so it stays pending for the next upload; C
    // was neither sent nor answered.
    {"VerdictForAScanNotSent", 1, [](const auto& ids) { return "[" + verdict(ids[0]) + "," + verdict(ids[1], "SI") + "]"; },
     "1", "1", {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
};

INSTANTIATE_TEST_SUITE_P(Replies, ScanUploadAnswered, ::testing::ValuesIn(kAnswered),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanUpload, DatabaseFailureOnSecondMarkKeepsTheFirst)
{
    const std::vector<std::string> ids{db.addScan("A"), db.addScan("B"), db.addScan("C")};
    const std::string reply = "[" + verdict(ids[0]) + "," + verdict(ids[1], "SI") + "," + verdict(ids[2]) + "]";
    answer(reply);
    json::Value array = arrayFor(ids);
    {
        HeldRowLock lock(db.path(), ids[1]);
        try {
            controller.InviaScansioni(&array);
            ADD_FAILURE() << "the locked row did not stop the upload";
        } catch (const DbError& e) {
            EXPECT_EQ(log.lines.back(), std::string("Errore durante l'invio: ") + e.what());
        }
    }
    EXPECT_EQ(states(ids), (Lines{"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}));

    // Once the lock is gone the same statement text marks the rest.
    log.lines.clear();
    const auto counts = send(&array);
    EXPECT_EQ(error, "");
    EXPECT_EQ(counts.saldo_negativo, "1");
    EXPECT_EQ(states(ids), (Lines{"GESTITO", "GESTITO", "GESTITO"}));
}

TEST_F(ScanUpload, WithoutHandlerSameOutcomeSilently)
{
    const std::string a = db.addScan("A");
    answer("[" + verdict(a, "SI") + "]");
    controller.SetOnStateChanged(nullptr);
    json::Value array = arrayFor({a});
    const auto counts = send(&array);
    EXPECT_EQ(counts.saldo_negativo, "1");
    EXPECT_EQ(db.stateOf(a), "GESTITO");
    serviceReply = PeerReply::json(500, "Internal Server Error", "x");
    send(&array);
    EXPECT_EQ(error, "HTTP/1.1 500 Internal Server Error");
    EXPECT_TRUE(log.lines.empty());
}

} // namespace

namespace {

// A verdict whose "id" or "negativo" is an object or an array has no text:
// the conversion error ends the upload before that verdict marks its scan.
class ScanUploadNoText : public ScanUpload, public ::testing::WithParamInterface<PartialFailure> {};

TEST_P(ScanUploadNoText, ConversionErrorAndTheVerdictMarksNothing)
{
    const std::vector<std::string> ids{db.addScan("A"), db.addScan("B"), db.addScan("C")};
    const std::string reply = GetParam().reply(ids);
    answer(reply);
    json::Value array = arrayFor(ids);
    try {
        controller.InviaScansioni(&array);
        ADD_FAILURE() << "the upload went through";
    } catch (const json::ConversionError& e) {
        EXPECT_EQ(log.lines, (Lines{"Dati inviati con successo", "Risposta ricevuta: " + reply,
                                    std::string("Errore durante l'invio: ") + e.what()}));
    }
    EXPECT_EQ(states(ids), GetParam().expectedStates);
}

std::string secondVerdict(const std::vector<std::string>& ids, const std::string& second)
{
    return "[" + verdict(ids[0]) + "," + second + "," + verdict(ids[2]) + "]";
}

const PartialFailure kNoText[] = {
    {"NegativoIsObject",
     [](const auto& ids) { return secondVerdict(ids, "{\"id\":\"" + ids[1] + "\",\"negativo\":{\"v\":\"SI\"}}"); },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
    {"NegativoIsArray",
     [](const auto& ids) { return secondVerdict(ids, "{\"id\":\"" + ids[1] + "\",\"negativo\":[\"NO\"]}"); },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
    {"NegativoIsEmptyArray",
     [](const auto& ids) { return secondVerdict(ids, "{\"id\":\"" + ids[1] + "\",\"negativo\":[]}"); },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
    {"IdIsArray", [](const auto& ids) { return secondVerdict(ids, "{\"id\":[\"" + ids[1] + "\"],\"negativo\":\"NO\"}"); },
     {"GESTITO", "DA_GESTIRE", "DA_GESTIRE"}},
    {"FirstNegativoIsObject",
     [](const auto& ids) { return "[{\"id\":\"" + ids[0] + "\",\"negativo\":{}}," + verdict(ids[1]) + "]"; },
     {"DA_GESTIRE", "DA_GESTIRE", "DA_GESTIRE"}},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, ScanUploadNoText, ::testing::ValuesIn(kNoText),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
