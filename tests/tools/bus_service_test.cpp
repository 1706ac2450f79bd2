// The development bus service, served for real on loopback and reached through
// the station's own HTTP client, so that what the station will meet when it is
// run against the stand-in is what these tests see.

#include "tools/BusServiceCore.h"
#include "http/HttpExchange.h"
#include "json/Json.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the service on a thread of the test process and checks its lists, its verdicts on uploaded
// scans, its refusals and its handling of HTTP framing. Where the content of an answer matters, a
// test goes through fetchListText or postUploadText; where the exact bytes or their timing matter,
// it uses rawExchange and picks the reply apart with bodyOf. The card rule is also tested
// directly, without a server. A derived fixture adds a record folder, which it sets before the
// base SetUp starts the thread and removes after the base TearDown has joined it.
class BusServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setQuiet(true);
        // Nothing waits here for run() to begin, so a test may connect before the thread has got
        // that far; the tests rely on the port being open from the server's construction.
        thread_ = std::thread([this] { server_.run(); });
    }
    void TearDown() override {
        // The order matters: run() has to be told to return first, or join() would wait for it
        // forever.
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }

    // Sends the pieces with a pause between them and returns every byte of
    // the reply, up to the server's close.
    std::string rawExchange(const std::vector<std::string>& pieces) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server_.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and
        // this function returns a string.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        for (const std::string& piece : pieces) {
            // With MSG_NOSIGNAL, a connection that the server has already closed gives a failed
            // expectation instead of a SIGPIPE that would end the whole test program.
            EXPECT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            // Gives the server time to read one piece before the next arrives; without the pause
            // the kernel could hand several over in one read, and the split would test nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::shutdown(fd, SHUT_WR);
        std::string reply;
        char buf[4096];
        // Ends at 0, the server's close, or at -1, an error. A server that kept the connection
        // open after its reply would leave the test waiting here.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return reply;
    }

    // Port 0 lets the system pick a free one, so that test programs running side by side do not
    // collide; url() and rawExchange ask port() for the result.
    bus_service::Server server_{0};
    std::thread thread_;
};

// Id and card are what the verdicts depend on; bus, line and time are fixed filler that gives the
// element the size and shape of a full scan.
json::Value scan(const std::string& id, const std::string& card) {
    json::Value element = json::Value::object();
    element.add("id", json::Value::string(id));
    element.add("id_autobus", json::Value::string("1"));
    element.add("id_linea", json::Value::string("3"));
    element.add("codice_card", json::Value::string(card));
    element.add("data_ora", json::Value::string("2025-03-04 09:05:07"));
    return element;
}

std::string uploadBody(const json::Value& scans) {
    json::Value body = json::Value::object();
    body.add("data", scans);
    return json::write(body);
}

// Cuts at the first blank line, so a reply with an interim response in front needs two calls. A
// reply without a blank line gives an empty string.
std::string bodyOf(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// The cases pin three ways to be not valid: an empty code, an X of either case in front, or an odd
// decimal digit at the end. So "0X" passes because its X is not in front, and "04A1B2C3DF" passes
// because F is not a decimal digit.
TEST(BusServiceRule, JudgesCardsByCodeAlone) {
    const struct {
        const char* code;
        bool notValid;
    } cases[] = {
        {"04A1B2C3D4", false}, {"04A1B2C3D0", false}, {"04A1B2C3DF", false}, {"04A1B2C3D9", true},
        {"04A1B2C3D1", true},  {"7", true},           {"8", false},          {"", true},
        {"X04A1B2C3D4", true}, {"x0", true},          {"0X", false},         {"04/1\xC3\xA8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bus_service::cardIsNotValid(c.code), c.notValid) << '"' << c.code << '"';
}

TEST_F(BusServiceTest, ListsArriveAsUtf8WithTheKeysTheStationReads) {
    const json::Value buses = json::parse(fetchListText(url("/Autobus/getListaAutobus")));
    ASSERT_TRUE(buses.isArray());
    // Fatal, because the check after the loop indexes into the list.
    ASSERT_GE(buses.size(), 3u);
    for (const json::Value& bus : buses.elements())
        for (const char* key : {"id", "targa", "marca", "modello", "linea", "created_at", "updated_at"})
            EXPECT_FALSE(json::textOf(bus, key).empty()) << key;
    // Decoded by the charset the reply names: one character per accented letter.
    EXPECT_EQ(json::textOf(buses[0], "modello"), "Urbanway Citt\xC3\xA0 12m");

    const json::Value lines = json::parse(fetchListText(url("/Autobus/getListaLinee")));
    ASSERT_TRUE(lines.isArray());
    ASSERT_GE(lines.size(), 3u);
    for (const json::Value& line : lines.elements())
        for (const char* key : {"id", "nome", "tipologia_linea_id"}) EXPECT_FALSE(json::textOf(line, key).empty());
    EXPECT_EQ(json::textOf(lines[1], "nome"), "Linea 3 \xE2\x80\x93 Universit\xC3\xA0");
    // The second line has id 3, not 2, so a reader that took a line's position for its id would be
    // caught.
    EXPECT_EQ(json::textOf(lines[1], "id"), "3");
}

TEST_F(BusServiceTest, AnswersEveryUploadedScanInOrderWithItsIdText) {
    json::Value scans = json::Value::array();
    scans.append(scan("17", "04A1B2C3D4"));
    scans.append(scan("18", "04A1B2C3D5"));
    // An id lower than those before it: verdicts sorted by id would put it first and fail the
    // comparison by position below. Its card ends in an even digit, so the SI comes from the X
    // alone.
    scans.append(scan("4", "X4"));
    scans.append(scan("9\xC3\xA8/", ""));  // escaped on the way out, must come back the same
    json::Value numeric = json::Value::object();
    // The id goes out as a JSON number and is expected back with the same text, "25". This element
    // also lacks the bus, line and time, which must not stop it being judged.
    numeric.add("id", json::Value::number("25"));
    numeric.add("codice_card", json::Value::string("04FF"));
    scans.append(numeric);

    const json::Value verdicts = json::requireArray(json::parse(postUploadText(url("/ricevi/json"), uploadBody(scans))));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"17", "NO"}, {"18", "SI"}, {"4", "SI"}, {"9\xC3\xA8/", "SI"}, {"25", "NO"}};
    ASSERT_EQ(verdicts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(json::textOf(verdicts[i], "id"), expected[i].first) << i;
        EXPECT_EQ(json::textOf(verdicts[i], "negativo"), expected[i].second) << i;
    }
}

TEST_F(BusServiceTest, JudgesALargeUploadInOnePass) {
    constexpr int kScans = 20000;
    json::Value scans = json::Value::array();
    scans.reserve(kScans);
    for (int i = 0; i < kScans; ++i) scans.append(scan(std::to_string(i + 1), "04A1B2C3D" + std::to_string(i % 10)));
    const std::string body = uploadBody(scans);
    // 2,097,152 bytes over 20,000 scans is about 105 bytes each, little less than scan() produces,
    // so shortening its fields or lowering kScans can trip this check.
    ASSERT_GT(body.size(), 1u << 21);  // far more than one read's worth

    const json::Value verdicts = json::requireArray(json::parse(postUploadText(url("/ricevi/json"), body)));
    ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(kScans));
    int notValid = 0;
    for (int i = 0; i < kScans; ++i) {
        ASSERT_EQ(json::textOf(verdicts[i], "id"), std::to_string(i + 1));
        const std::string verdict = json::textOf(verdicts[i], "negativo");
        // The card's last digit is i % 10, so scan 4 (i = 3) ends in 3 and gets SI, while scan 5
        // ends in 4 and gets NO. Half of the scans end up not valid.
        ASSERT_EQ(verdict, (i % 10) % 2 == 1 ? "SI" : "NO") << i;
        notValid += verdict == "SI";
    }
    EXPECT_EQ(notValid, kScans / 2);
}

// One bad element refuses the whole upload, even after a good one, as the "element not an object"
// case shows.
TEST_F(BusServiceTest, RefusesWhatItDoesNotServe) {
    const struct {
        const char* name;
        bool post;
        const char* path;
        const char* body;
        int status;
    } cases[] = {
        {"unknown path", false, "/Autobus/getListaFermate", "", 404},
        {"list path with a solidus too many", false, "//Autobus/getListaAutobus", "", 404},
        {"upload path fetched", false, "/ricevi/json", "", 404},
        {"list path posted to", true, "/Autobus/getListaLinee", "{}", 404},
        {"body not JSON", true, "/ricevi/json", "data=1", 400},
        {"body an array", true, "/ricevi/json", "[]", 400},
        {"data not an array", true, "/ricevi/json", R"({"data":{"id":"1"}})", 400},
        {"element not an object", true, "/ricevi/json", R"({"data":[{"id":"1","codice_card":"04"},"2"]})", 400},
        {"card code an object", true, "/ricevi/json", R"({"data":[{"id":"1","codice_card":{}}]})", 400},
    };
    for (const auto& c : cases) {
        try {
            if (c.post)
                postUploadText(url(c.path), c.body);
            else
                fetchListText(url(c.path));
            // Reached when no exception came, which means a success status. An exception of
            // another type is not caught here and fails the test through gtest.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.statusCode(), c.status) << c.name;
            // The error body must itself be a JSON object, not merely come with the right status.
            EXPECT_NO_THROW(json::requireObject(json::parse(e.errorText()))) << c.name << ": " << e.errorText();
        }
    }
}

TEST_F(BusServiceTest, UploadWithoutDataIsJudgedAsNothing) {
    EXPECT_EQ(postUploadText(url("/ricevi/json"), "{}"), "[]");
    // The query string must not keep the path from being recognised.
    EXPECT_EQ(postUploadText(url("/ricevi/json?source=test"), R"({"data":[]})"), "[]");
}

TEST_F(BusServiceTest, WaitsForTheWholeBodyWhateverThePieces) {
    const std::string body = R"({"data":[{"id":"1","codice_card":"04A1B2C3D3"},{"id":"2","codice_card":"04A1B2C3D2"}]})";
    const std::string head = "POST /ricevi/json HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n";
    // The cuts fall at awkward places: inside the path ("POST /ric"), between the CR and LF of the
    // blank line that ends the headers, and twice within the body.
    const std::string reply =
        rawExchange({head.substr(0, 9), head.substr(9), "\r", "\n" + body.substr(0, 20), body.substr(20, 30),
                     body.substr(50)});
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    // Each verdict takes 26 bytes; two of them, a comma and the brackets make 55.
    EXPECT_NE(reply.find("\r\nContent-Length: 55\r\n"), std::string::npos) << reply;
    EXPECT_EQ(bodyOf(reply), R"([{"id":"1","negativo":"SI"},{"id":"2","negativo":"NO"}])");
}

TEST_F(BusServiceTest, SendsContinueBeforeABodyThatIsExpected) {
    const std::string body = R"({"data":[{"id":"5","codice_card":"X"}]})";
    // The body follows after the pause whether or not the interim response has come, so it is the
    // order of the two status lines in the reply that is checked.
    const std::string reply = rawExchange({"POST /ricevi/json HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                                           "Content-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n",
                                           body});
    EXPECT_EQ(reply.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    // The inner call drops the 100 response, the outer one the headers of the 200.
    EXPECT_EQ(bodyOf(bodyOf(reply)), R"([{"id":"5","negativo":"SI"}])");
}

TEST_F(BusServiceTest, AnswersMalformedRequestsAndKeepsServing) {
    const struct {
        const char* request;
        const char* statusLine;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /Autobus/getListaLinee HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"POST /ricevi/json HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /ricevi/json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
    };
    for (const auto& c : cases) {
        const std::string reply = rawExchange({c.request});
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.request;
    }
    // A client that leaves before finishing its body costs nothing either.
    rawExchange({"POST /ricevi/json HTTP/1.0\r\nContent-Length: 100\r\n\r\n{\"da"});
    // An ordinary request after the broken ones shows that the serving thread survived them.
    EXPECT_FALSE(fetchListText(url("/Autobus/getListaLinee")).empty());
}

// Set before the server starts serving, so that its thread sees it.
class RecordingBusService : public BusServiceTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/bus-service-record-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        server_.setRecordFolder(folder_);
        BusServiceTest::SetUp();
    }
    void TearDown() override {
        // Stops and joins the server first, so that it cannot write a record while the folder is
        // being removed.
        BusServiceTest::TearDown();
        std::filesystem::remove_all(folder_);
    }
    // A file that is not there reads as an empty string, which fails the comparison with a request
    // that was sent.
    std::string recorded(const char* name) const {
        std::ifstream file(folder_ + "/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    std::string folder_;
};

TEST_F(RecordingBusService, KeepsEachRequestAsReceivedAndNothingMore) {
    const std::string body = "{\"data\":[{\"id\":\"5\",\"codice_card\":\"Citt\xC3\xA0\\u00e8\"}]}";
    const std::string post = "POST /ricevi/json HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Bytes after the body belong to no request of this connection.
    rawExchange({post.substr(0, 30), post.substr(30) + "TRAILING"});
    const std::string get = "GET /Autobus/getListaLinee HTTP/1.0\r\n\r\n";
    rawExchange({get});
    EXPECT_EQ(recorded("0001.http"), post);
    EXPECT_EQ(recorded("0002.http"), get);
    // Two requests, two files: the trailing bytes must not have been taken for a third.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/0003.http"));
}

}  // namespace
