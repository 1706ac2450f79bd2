/*
 * Runs real list fetches and uploads against scripted peers on the loopback address and compares
 * the exact request bytes, the returned text or the raised error with what is expected. A test
 * scripts its peer with a handler, runs the exchange to its end, and then reads back the requests
 * the peer recorded, so the handler has to be in place before the call. Case tables feed the
 * parameterised suites, and those that hold for both directions are combined with Kind and go
 * through runExchange. Small builders put together the expected request once, so a change in the
 * headers sent is followed up in one place.
 */
#include "http/HttpExchange.h"
#include "support/PeerSocket.h"
#include "support/ScriptedPeer.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace {

using After = PeerReply::After;

// Both paths start with a slash because they are appended to baseUrl(), which ends without one:
// HttpAddressAsGiven puts one more slash between them and expects exactly two on the wire.
constexpr const char* kBusPath = "/Autobus/getListaAutobus";
constexpr const char* kUploadPath = "/ricevi/json";

// The bytes are the whole reply, status line and framing included. The default of closing
// afterwards suits replies that have no length of their own; a case that must show the client
// stopping by itself has to pass KeepOpen.
PeerReply raw(std::string bytes, After after = After::Close) {
    return PeerReply{std::move(bytes), after};
}

// Spells the host as the IPv4 literal, so it fits only peers listening there. The test across
// address families uses hostAndPort() or "localhost" instead.
std::string hostOf(const ScriptedPeer& peer) {
    return "127.0.0.1:" + std::to_string(peer.port());
}

// The header lines in wire order, each ended by CRLF, without the request line before them or the
// blank line after them. That makes it comparable with a request's head as it stands, while a
// comparison with raw has to add the request line and a final "\r\n".
std::string listHead(const std::string& host) {
    return "Content-Type: application/json\r\n"
           "Host: " +
           host +
           "\r\n"
           "Accept: application/json\r\n"
           "User-Agent: RfidScanAutobus/1.0\r\n";
}

// The complete upload as one string, blank line and body included, so an extra, missing or moved
// header shows up as a difference. Content-Length counts bytes: "{}" gives 2, and an empty body
// still gets a line saying 0.
std::string uploadRequest(const std::string& path, const std::string& host, const std::string& body) {
    return "POST " + path +
           " HTTP/1.0\r\n"
           "Connection: keep-alive\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Host: " +
           host +
           "\r\n"
           "Accept: application/json\r\n"
           "User-Agent: RfidScanAutobus/1.0\r\n"
           "\r\n" +
           body;
}

// One fault to a line, and an empty string when there are none. Comparing the result with ""
// therefore prints the faults themselves when the check fails, not just a count.
std::string faultsOf(const ScriptedPeer& peer) {
    std::string all;
    for (const auto& f : peer.faults()) all += f + "\n";
    return all;
}

// Selects the entry point under test. Suites combined with it run each case twice, once as a fetch
// and once as an upload.
enum class Kind { List, Upload };

// The result becomes the start of generated test names, which GoogleTest limits to letters, digits
// and underscores and which must not repeat within a suite.
std::string kindName(Kind k) { return k == Kind::List ? "List" : "Upload"; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the same namespace
// as the type it prints. Without it a failing parameter is shown as a number or a dump of bytes;
// the same goes for the case structs below.
void PrintTo(Kind k, std::ostream* os) { *os << kindName(k); }

const char* pathFor(Kind k) { return k == Kind::List ? kBusPath : kUploadPath; }

// No limits are passed, so the defaults apply. The upload body is fixed at "{}", and tests that
// check an upload's bytes after calling this have to expect that body.
std::string runExchange(Kind k, const std::string& url) {
    return k == Kind::List ? fetchListText(url) : postUploadText(url, "{}");
}

// A peer that answers "[]" until a test scripts something else; every test
// ends by checking the peer itself saw nothing go wrong.
class PeerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the peer starts with no recorded
    // requests and the counts in a test cover its own exchanges alone.
    ScriptedPeer peer{[](const PeerRequest&) { return PeerReply::json(200, "OK", "[]"); }};
    // Runs even when a failed ASSERT has left the test body early. A fixture that overrides it has
    // to call this one as well, or the check of the peer is lost.
    void TearDown() override { EXPECT_EQ(faultsOf(peer), ""); }
};

// The same peer and closing check as PeerTest, on the base that value-parameterised suites need.
// Suites derive from it with a concrete Param, so their tests can name peer without "this->".
template <typename Param>
class PeerParamTest : public ::testing::TestWithParam<Param> {
protected:
    ScriptedPeer peer{[](const PeerRequest&) { return PeerReply::json(200, "OK", "[]"); }};
    void TearDown() override { EXPECT_EQ(faultsOf(peer), ""); }
};

// ---------------------------------------------------------------- request bytes

using HttpListRequest = PeerTest;

// Compares the raw request, so a header the library adds on its own fails the test just as a
// missing one does.
TEST_F(HttpListRequest, IsExactlyTheGetWithItsFourHeadersInOrder) {
    peer.setHandler([](const PeerRequest&) { return PeerReply::json(200, "OK", "[{\"id\":1}]"); });

    EXPECT_EQ(fetchListText(peer.baseUrl() + kBusPath), "[{\"id\":1}]");

    const auto reqs = peer.requests();
    // ASSERT rather than EXPECT, because the next line indexes the vector: with no request
    // recorded the test has to stop here. The other tests that read reqs by index follow the same
    // pattern.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].raw, std::string("GET ") + kBusPath + " HTTP/1.1\r\n" + listHead(hostOf(peer)) + "\r\n");
}

// The peer is reached through a name, yet the header has to repeat that name and the port as
// written in the address, not the numeric address the name was resolved to.
TEST_F(HttpListRequest, HostNameIsKeptInTheHostHeader) {
    const std::string url = "http://localhost:" + std::to_string(peer.port()) + kBusPath;
    EXPECT_EQ(fetchListText(url), "[]");
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].head, listHead("localhost:" + std::to_string(peer.port())));
}

struct UploadBodyCase {
    const char* name;
    std::string body;
};
void PrintTo(const UploadBodyCase& c, std::ostream* os) { *os << c.name; }

class HttpUploadRequest : public PeerParamTest<UploadBodyCase> {};

// The body is compared byte for byte, so parsing it and writing it out again would show: the "\/"
// in the Scans case would be likely to change. The large case is 9 + 300000 + 2 = 300011 bytes,
// and as raw is compared whole, an Expect header in front of it would fail the test.
TEST_P(HttpUploadRequest, IsExactlyThePostWithItsHeadersInOrderAndTheBodyAsGiven) {
    const std::string& body = GetParam().body;
    EXPECT_EQ(postUploadText(peer.baseUrl() + kUploadPath, body), "[]");

    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].raw, uploadRequest(kUploadPath, hostOf(peer), body));
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpUploadRequest,
    ::testing::Values(
        UploadBodyCase{"EmptyObject", "{}"},
        UploadBodyCase{"Scans", R"({"data":[{"id":"7","codice_card":"AB\/01","data_ora":"2024-05-01 08:30:00"}]})"},
        UploadBodyCase{"NoBytesAtAll", ""},
        // Large enough that an HTTP/1.1 client would ask for 100 Continue.
        UploadBodyCase{"Large", "{\"data\":[" + std::string(300000, ' ') + "]}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- reply framing

struct FramingCase {
    const char* name;
    std::string reply;
    // What the peer does with the connection once the bytes are out. With KeepOpen a client that
    // waits for the close gets no end of the body, so such a case passes only if the framing
    // itself ends it.
    After after;
};
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class HttpReplyFraming : public PeerParamTest<std::tuple<Kind, FramingCase>> {};

// Each case carries the same five bytes of body in a different wrapping, so one expected text
// serves the whole table.
TEST_P(HttpReplyFraming, BodyIsReadByItsFraming) {
    const auto& [kind, c] = GetParam();
    // The init capture makes an ordinary reference to the case, since lambdas could not capture a
    // structured binding before C++20. The reference stays good because the parameter outlives the
    // test body.
    peer.setHandler([&c = std::get<1>(GetParam())](const PeerRequest&) { return raw(c.reply, c.after); });
    EXPECT_EQ(runExchange(kind, peer.baseUrl() + pathFor(kind)), "[1,2]");
}

// Two kinds by eight framings make sixteen tests. In "Chunked" the size 3 yields "[1,", the size 2
// with its extension skipped yields "2]", and the size 0 ends the body, which gives "[1,2]".
// Interim 1xx replies have to be passed over, so that only the final 200 supplies the text.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpReplyFraming,
    ::testing::Combine(
        ::testing::Values(Kind::List, Kind::Upload),
        ::testing::Values(
            // Kept open: only the length can end the body.
            FramingCase{"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[1,2]", After::KeepOpen},
            FramingCase{"Chunked",
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "3\r\n[1,\r\n2;ext=1\r\n2]\r\n0\r\n\r\n",
                        After::KeepOpen},
            FramingCase{"ChunkedWithTrailer",
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\n[1,2]\r\n0\r\nX-Checksum: 1\r\n\r\n",
                        After::KeepOpen},
            FramingCase{"UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1,2]", After::Close},
            FramingCase{"Http10UntilClose", "HTTP/1.0 200 OK\r\n\r\n[1,2]", After::Close},
            // A compressed-looking label is not acted on: the bytes are the body.
            FramingCase{"EncodingLabelIgnored", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 5\r\n\r\n[1,2]",
                        After::Close},
            FramingCase{"InterimContinue",
                        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[1,2]", After::KeepOpen},
            FramingCase{"InterimProcessingThenEarlyHints",
                        "HTTP/1.1 102 Processing\r\n\r\n"
                        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[1,2]",
                        After::KeepOpen})),
    [](const auto& info) {
        // Gives names such as "ListChunked". It uses std::get because the comma of a structured
        // binding is not shielded by its square brackets and would split the macro's arguments.
        return kindName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

struct EmptyTextCase {
    const char* name;
    std::string reply;
    After after;
};
void PrintTo(const EmptyTextCase& c, std::ostream* os) { *os << c.name; }

class HttpEmptyReplyText : public PeerParamTest<std::tuple<Kind, EmptyTextCase>> {};

// An empty text is a proper result here, not a failure: no exception is raised, and the single
// recorded request shows that the empty reply did not lead to a second try.
TEST_P(HttpEmptyReplyText, EndsWithoutErrorAndWithNoText) {
    const auto& [kind, c] = GetParam();
    peer.setHandler([&c = std::get<1>(GetParam())](const PeerRequest&) { return raw(c.reply, c.after); });
    EXPECT_EQ(runExchange(kind, peer.baseUrl() + pathFor(kind)), "");
    EXPECT_EQ(peer.requests().size(), 1u);
}

// "NoContent" has no length and stays open, so only the rule that a 204 has no body can end it.
// "ZeroLength" reaches the same result through its header. The switch of protocols sends five more
// bytes, which must not turn up in the text.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpEmptyReplyText,
    ::testing::Combine(
        ::testing::Values(Kind::List, Kind::Upload),
        ::testing::Values(
            EmptyTextCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", After::KeepOpen},
            EmptyTextCase{"ZeroLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", After::KeepOpen},
            // Whatever follows a protocol switch is not a reply text.
            EmptyTextCase{"SwitchingProtocols",
                          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: Upgrade\r\n\r\n[1,2]",
                          After::Close})),
    [](const auto& info) {
        return kindName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

// ---------------------------------------------------------------- charsets

struct CharsetCase {
    const char* name;
    // With nullopt the header is left out altogether, which is a different case from a header that
    // names no charset.
    std::optional<std::string> contentType;
    std::string body;
    // The two expected texts are in UTF-8 and come from the same reply bytes, so a row shows
    // directly where the list and the upload decode differently.
    std::string listText;
    std::string uploadText;
};
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

// Builds the reply around a body given as raw bytes. The length is taken from body.size(), so it
// counts encoded bytes, not characters: one letter written as C3 A8 adds 2.
PeerReply withContentType(const std::optional<std::string>& contentType, const std::string& body, int status = 200,
                          const char* reason = "OK") {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (contentType) bytes += "Content-Type: " + *contentType + "\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return raw(bytes);
}

class HttpReplyDecoding : public PeerParamTest<CharsetCase> {};

// One handler serves both calls, so both directions see identical bytes and a difference in the
// results can come only from the decoding.
TEST_P(HttpReplyDecoding, ListFollowsTheNamedCharsetAndUploadAlwaysTheLegacyCodePage) {
    const CharsetCase& c = GetParam();
    peer.setHandler([&c](const PeerRequest&) { return withContentType(c.contentType, c.body); });
    EXPECT_EQ(fetchListText(peer.baseUrl() + kBusPath), c.listText);
    EXPECT_EQ(postUploadText(peer.baseUrl() + kUploadPath, "{}"), c.uploadText);
}

// Take the bytes C3 A8. Read as UTF-8 they are one character and come back unchanged; read in the
// legacy code page each byte is a character of its own, C3 becoming C3 83 and A8 becoming C2 A8.
// The Latin9 row tells a charset that was honoured from the fallback: its byte A4 is the euro
// sign, E2 82 AC, for the list, but C2 A4 for the upload.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpReplyDecoding,
    ::testing::Values(
        CharsetCase{"Utf8Named", "application/json; charset=utf-8", "[\"\xC3\xA8\"]", "[\"\xC3\xA8\"]",
                    "[\"\xC3\x83\xC2\xA8\"]"},
        CharsetCase{"NoneNamed", "application/json", "[\"\xC3\xA8\"]", "[\"\xC3\x83\xC2\xA8\"]",
                    "[\"\xC3\x83\xC2\xA8\"]"},
        CharsetCase{"NoContentType", std::nullopt, "[\"\xC3\xA8\"]", "[\"\xC3\x83\xC2\xA8\"]",
                    "[\"\xC3\x83\xC2\xA8\"]"},
        CharsetCase{"UnknownName", "application/json; charset=x-no-such", "[\"\xC3\xA8\"]",
                    "[\"\xC3\x83\xC2\xA8\"]", "[\"\xC3\x83\xC2\xA8\"]"},
        CharsetCase{"Windows1252Named", "application/json; charset=windows-1252", "[\"\x80\"]",
                    "[\"\xE2\x82\xAC\"]", "[\"\xE2\x82\xAC\"]"},
        CharsetCase{"Latin9Named", "text/plain; charset=\"ISO-8859-15\"", "[\"\xA4\"]", "[\"\xE2\x82\xAC\"]",
                    "[\"\xC2\xA4\"]"},
        // The legacy code page knows no byte-order mark.
        CharsetCase{"ByteOrderMark", "application/json; charset=utf-8", "\xEF\xBB\xBF[]", "\xEF\xBB\xBF[]",
                    "\xC3\xAF\xC2\xBB\xC2\xBF[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- redirects

// "/hop/N" answers with a redirect to "/hop/N+1" while N is below the limit,
// then with the final reply.
ScriptedPeer::Handler redirectChain(int redirects, int code = 302) {
    // Captures by value, because the handler lives on after this function has returned. It keeps
    // no count of its own: the position in the chain comes from the request line, so asking for
    // the same hop twice gives the same answer.
    return [redirects, code](const PeerRequest& req) {
        // Skips the five characters of "/hop/" and lets stoi stop at the blank after the digits:
        // "GET /hop/3 HTTP/1.1" gives 3.
        const auto hop = std::stoi(req.requestLine.substr(req.requestLine.find("/hop/") + 5));
        if (hop < redirects)
            return raw("HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: /hop/" + std::to_string(hop + 1) +
                           "\r\nContent-Length: 8\r\n\r\nmoved on",
                       After::KeepOpen);
        // The final text names the hop that produced it. The redirects carry the body "moved on"
        // instead, so a redirect's body handed back as the result would be noticed.
        return PeerReply::json(200, "OK", "final hop " + std::to_string(hop));
    };
}

struct ChainCase {
    int redirects;
    std::string text;
    // Counts the first request too. With 14 redirects the hops 0 to 14 are asked for, 15 requests,
    // and the last one gets the final reply. With 15 the same 15 requests go out, but /hop/14
    // answers with one more redirect, which is not followed, and the text is empty.
    std::size_t requests;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.redirects << " redirects"; }

class HttpListRedirectChain : public PeerParamTest<ChainCase> {};

TEST_P(HttpListRedirectChain, FollowsFourteenAndEndsQuietlyAtTheFifteenth) {
    const ChainCase& c = GetParam();
    peer.setHandler(redirectChain(c.redirects));

    EXPECT_EQ(fetchListText(peer.baseUrl() + "/hop/0"), c.text);

    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), c.requests);
    // Requests are recorded in the order they come, so the index is also the hop number. Checking
    // the head each time shows that the headers stay the same and in order along the whole chain.
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].requestLine, "GET /hop/" + std::to_string(i) + " HTTP/1.1");
        EXPECT_EQ(reqs[i].head, listHead(hostOf(peer))) << "hop " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Http, HttpListRedirectChain,
                         ::testing::Values(ChainCase{1, "final hop 1", 2}, ChainCase{14, "final hop 14", 15},
                                           ChainCase{15, "", 15}));

class HttpListRedirectCode : public PeerParamTest<int> {};

TEST_P(HttpListRedirectCode, IsFollowedWithTheSameGetAndHeaders) {
    peer.setHandler(redirectChain(1, GetParam()));
    EXPECT_EQ(fetchListText(peer.baseUrl() + "/hop/0"), "final hop 1");
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].raw, "GET /hop/1 HTTP/1.1\r\n" + listHead(hostOf(peer)) + "\r\n");
}

// 304 is left out on purpose of this list of followed codes: HttpStatusFailure expects it to end
// as a status error, even when it carries a Location.
INSTANTIATE_TEST_SUITE_P(Http, HttpListRedirectCode, ::testing::Values(300, 301, 302, 303, 305, 307, 308));

struct LocationCase {
    const char* name;
    std::string startPath;
    std::string location;  // "{other}" stands for the second peer's host and port
    // Decides which peer has to receive the last request, and with it the expected text, host and
    // number of requests.
    bool toOther;
    std::string expectedRequestLine;
};
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class HttpListRedirectTarget : public PeerParamTest<LocationCase> {
protected:
    // The inherited TearDown looks only at peer, so a test using this second one has to check its
    // faults itself.
    ScriptedPeer other{[](const PeerRequest&) { return PeerReply::json(200, "OK", "from other"); }};
};

TEST_P(HttpListRedirectTarget, ResolvesTheLocationAndNamesTheNewHost) {
    const LocationCase& c = GetParam();
    std::string location = c.location;
    // The second peer's port is known only at run time, so the table holds a placeholder, seven
    // characters long, that is swapped for the real host and port here.
    if (const auto at = location.find("{other}"); at != std::string::npos)
        location.replace(at, 7, hostOf(other));
    peer.setHandler([&c, location](const PeerRequest& req) {
        // Only the exact start line is redirected. A location resolved to a wrong path on this
        // peer still gets a final reply, and then fails at the comparison of request lines with
        // the path that was really asked for.
        if (req.requestLine == "GET " + c.startPath + " HTTP/1.1")
            return raw("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n",
                       After::KeepOpen);
        return PeerReply::json(200, "OK", "from first");
    });

    EXPECT_EQ(fetchListText(peer.baseUrl() + c.startPath), c.toOther ? "from other" : "from first");

    const auto reqs = c.toOther ? other.requests() : peer.requests();
    // If the first peer also serves the target it sees two requests, the start and the resolved
    // one. If the redirect leads away, the second peer sees just the one.
    ASSERT_EQ(reqs.size(), c.toOther ? 1u : 2u);
    EXPECT_EQ(reqs.back().raw,
              c.expectedRequestLine + "\r\n" + listHead(hostOf(c.toOther ? other : peer)) + "\r\n");
    EXPECT_EQ(faultsOf(other), "");
}

// All rows start from /dir/start or from nothing else: "sibling" replaces the last segment and
// gives /dir/sibling, while "?page=2" keeps the path and only adds the query. "//" keeps the
// scheme and takes a new host.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpListRedirectTarget,
    ::testing::Values(
        LocationCase{"AbsolutePath", "/dir/start", "/elsewhere/list", false, "GET /elsewhere/list HTTP/1.1"},
        LocationCase{"RelativePath", "/dir/start", "sibling", false, "GET /dir/sibling HTTP/1.1"},
        LocationCase{"QueryOnly", "/dir/start", "?page=2", false, "GET /dir/start?page=2 HTTP/1.1"},
        LocationCase{"AbsoluteAddress", "/dir/start", "http://{other}/lists/bus", true, "GET /lists/bus HTTP/1.1"},
        LocationCase{"SchemeRelative", "/dir/start", "//{other}/x", true, "GET /x HTTP/1.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hops that go from one host to another and back: each names the host it is
// sent to, in its place among the headers.
class HttpListRedirectHops : public PeerTest {
protected:
    ScriptedPeer other{[](const PeerRequest&) { return PeerReply::json(200, "OK", "[]"); }};
};

// The route is /a on the first peer, /b on the second, then /c on the first again, this time
// addressed as "localhost". The last hop shows that the Host header follows the text of each
// Location, not the server that is reached.
TEST_F(HttpListRedirectHops, EachNamesItsOwnHost) {
    peer.setHandler([&](const PeerRequest& req) {
        // The blank after the path makes the prefix match the whole path, so /a is redirected
        // while /c gets the final reply.
        if (req.requestLine.starts_with("GET /a "))
            return raw("HTTP/1.1 302 Found\r\nLocation: " + other.baseUrl() + "/b\r\nContent-Length: 0\r\n\r\n");
        return PeerReply::json(200, "OK", "back home");
    });
    other.setHandler([&](const PeerRequest&) {
        return raw("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://localhost:" + std::to_string(peer.port()) +
                   "/c\r\nContent-Length: 0\r\n\r\n");
    });

    EXPECT_EQ(fetchListText(peer.baseUrl() + "/a"), "back home");

    const auto first = peer.requests();
    const auto second = other.requests();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].raw, "GET /a HTTP/1.1\r\n" + listHead(hostOf(peer)) + "\r\n");
    EXPECT_EQ(second[0].raw, "GET /b HTTP/1.1\r\n" + listHead(hostOf(other)) + "\r\n");
    EXPECT_EQ(first[1].raw, "GET /c HTTP/1.1\r\n" + listHead("localhost:" + std::to_string(peer.port())) + "\r\n");
    EXPECT_EQ(faultsOf(other), "");
}

using HttpListCookies = PeerTest;

// The same start address is fetched twice, which makes four requests: 0 and 1 belong to the first
// fetch, 2 and 3 to the second. Request 2 must go out without the cookie, although request 1 had
// it, and request 3 has it again because its own fetch was given it anew.
TEST_F(HttpListCookies, LiveForTheHopsOfOneFetchOnly) {
    peer.setHandler([](const PeerRequest& req) {
        if (req.requestLine.starts_with("GET /start "))
            return raw("HTTP/1.1 302 Found\r\nSet-Cookie: sessione=abc; Path=/\r\nLocation: /next\r\n"
                       "Content-Length: 0\r\n\r\n",
                       After::KeepOpen);
        return PeerReply::json(200, "OK", "[]");
    });

    EXPECT_EQ(fetchListText(peer.baseUrl() + "/start"), "[]");
    EXPECT_EQ(fetchListText(peer.baseUrl() + "/start"), "[]");

    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(reqs[1].header("Cookie"), "sessione=abc");
    EXPECT_EQ(reqs[2].header("Cookie"), std::nullopt) << "a cookie crossed from one fetch to the next";
    EXPECT_EQ(reqs[3].header("Cookie"), "sessione=abc");
}

// No credentials ever reach the wire, wherever the address came from.
struct CredentialsCase {
    const char* name;
    // Upload goes only with an address that carries the user part itself. Redirects are not
    // followed for uploads, so a case with inRedirect has to be a List.
    Kind kind;
    std::string userInfo;  // put before the host of the address named below
    bool inRedirect;       // in the Location of a redirect, else in the first address
};
void PrintTo(const CredentialsCase& c, std::ostream* os) { *os << c.name; }

class HttpCredentials : public PeerParamTest<CredentialsCase> {};

TEST_P(HttpCredentials, AreNeverSentAsAnAuthorizationHeader) {
    const CredentialsCase& c = GetParam();
    const std::string withUser = "http://" + c.userInfo + "@" + hostOf(peer);
    peer.setHandler([&](const PeerRequest& req) {
        if (req.requestLine.starts_with("GET /start "))
            return raw("HTTP/1.1 302 Found\r\nLocation: " + withUser + "/next\r\nContent-Length: 0\r\n\r\n",
                       After::KeepOpen);
        return PeerReply::json(200, "OK", "[]");
    });

    // In a redirect case the first address is free of credentials, so whatever might reach the
    // second request could only come from the Location.
    const std::string first = c.inRedirect ? peer.baseUrl() + "/start" : withUser + pathFor(c.kind);
    EXPECT_EQ(runExchange(c.kind, first), "[]");

    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), c.inRedirect ? 2u : 1u);
    // The whole request is compared rather than searched for one header. That also shows that the
    // user part has not slipped into the request line or the Host header.
    const std::string expected = c.kind == Kind::Upload
                                     ? uploadRequest(kUploadPath, hostOf(peer), "{}")
                                     : std::string("GET ") + (c.inRedirect ? "/next" : kBusPath) + " HTTP/1.1\r\n" +
                                           listHead(hostOf(peer)) + "\r\n";
    EXPECT_EQ(reqs.back().raw, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpCredentials,
    ::testing::Values(CredentialsCase{"ListRedirectWithUserAndPassword", Kind::List, "utente:segreto", true},
                      CredentialsCase{"ListRedirectWithUserOnly", Kind::List, "utente", true},
                      CredentialsCase{"ListRedirectWithEmptyPassword", Kind::List, "utente:", true},
                      CredentialsCase{"ListAddressWithUserAndPassword", Kind::List, "utente:segreto", false},
                      CredentialsCase{"UploadAddressWithUserAndPassword", Kind::Upload, "utente:segreto", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The address family is settled for each hop by its own host: a bracketed
// IPv6 literal is reached over IPv6, anything else over IPv4.
struct FamilyCase {
    const char* name;
    PeerAddress from;
    PeerAddress to;
    bool byName;  // the Location names the host "localhost" rather than a literal
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

// The addresses the peers listen on depend on the parameter, so the peers are made inside the test
// and not in a shared fixture, and the test checks their faults itself at the end.
class HttpListRedirectAcrossFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(HttpListRedirectAcrossFamilies, ReachesTheNewHostByItsOwnFamily) {
    if (!ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine cannot listen on the IPv6 loopback address [::1]";
    const FamilyCase& c = GetParam();
    // Has to exist before the starting peer answers, because the Location and the decoy both need
    // the port it was given.
    ScriptedPeer target([](const PeerRequest&) { return PeerReply::json(200, "OK", "from target"); }, c.to);
    const std::string targetHost =
        c.byName ? "localhost:" + std::to_string(target.port()) : target.hostAndPort();
    // Where a host name is followed, a peer of the other family on the same
    // port would answer too if the name were looked up for both (on machines
    // whose "localhost" names ::1 as well as 127.0.0.1).
    std::optional<ScriptedPeer> decoy;
    // The decoy takes the target's port number on the IPv6 loopback address. If the client tried
    // that family for the name, it would get "over IPv6" as its text instead of a refused
    // connection that it might quietly get past.
    if (c.byName) {
        try {
            decoy.emplace([](const PeerRequest&) { return PeerReply::json(200, "OK", "over IPv6"); },
                          PeerAddress::Ipv6Loopback, target.port());
        } catch (const std::system_error& e) {
            // Another program may hold that port on the other family. That says nothing about the
            // exchange, so the test is skipped rather than failed.
            GTEST_SKIP() << "port " << target.port() << " is taken on [::1]: " << e.what();
        }
    }
    ScriptedPeer start(
        [&](const PeerRequest&) {
            return raw("HTTP/1.1 302 Found\r\nLocation: http://" + targetHost + "/lists/bus\r\nContent-Length: 0\r\n\r\n",
                       After::KeepOpen);
        },
        c.from);

    EXPECT_EQ(fetchListText(start.baseUrl() + kBusPath), "from target");

    const auto reqs = target.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // targetHost was used to write the Location and is expected again in the Host header, so a
    // literal or a name must come through exactly as the redirect spelled it.
    EXPECT_EQ(reqs[0].raw, "GET /lists/bus HTTP/1.1\r\n" + listHead(targetHost) + "\r\n");
    EXPECT_EQ(start.requests().size(), 1u);
    if (decoy) {
        EXPECT_EQ(decoy->requests().size(), 0u) << "a host name was reached over IPv6";
    }
    EXPECT_EQ(faultsOf(start) + faultsOf(target), "");
}

// The host name case starts over IPv6 on purpose: a family carried over from the first hop would
// lead straight to the decoy.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpListRedirectAcrossFamilies,
    ::testing::Values(FamilyCase{"Ipv4ToIpv6", PeerAddress::Ipv4Loopback, PeerAddress::Ipv6Loopback, false},
                      FamilyCase{"Ipv6ToIpv4", PeerAddress::Ipv6Loopback, PeerAddress::Ipv4Loopback, false},
                      FamilyCase{"Ipv6ToAHostName", PeerAddress::Ipv6Loopback, PeerAddress::Ipv4Loopback, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- status errors

struct StatusCase {
    const char* name;
    Kind kind;
    std::string reply;
    int code;
    // Expected from what() without the line ending but otherwise untouched, so doubled and
    // trailing blanks count.
    std::string statusLine;
    std::string errorText;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HttpStatusFailure : public PeerParamTest<StatusCase> {};

// The reply goes out through raw with its default close, which is what ends the body of the
// HTTP/1.0 case that has no length.
TEST_P(HttpStatusFailure, CarriesCodeStatusLineAndDecodedBody) {
    const StatusCase& c = GetParam();
    peer.setHandler([&c](const PeerRequest&) { return raw(c.reply); });
    try {
        runExchange(c.kind, peer.baseUrl() + pathFor(c.kind));
        FAIL() << "no error raised";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.statusCode(), c.code);
        EXPECT_EQ(std::string(e.what()), c.statusLine);
        EXPECT_EQ(e.errorText(), c.errorText);
    }
    // Matters most for the 401 and 407 rows, where a client could answer the challenge with a
    // second request.
    EXPECT_EQ(peer.requests().size(), 1u) << "the request was repeated";
}

// Lengths count bytes: "guasto ", the two bytes C3 A8 and "!" make 10. Without a named charset
// those two bytes become four, as in the list's normal text. "InterimThenFailure" has to report
// the 500, not the 100 that came before it.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpStatusFailure,
    ::testing::Values(
        StatusCase{"ListServerError", Kind::List,
                   "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Content-Length: 10\r\n\r\nguasto \xC3\xA8!",
                   500, "HTTP/1.1 500 Internal Server Error", "guasto \xC3\xA8!"},
        StatusCase{"ListErrorBodyWithoutCharset", Kind::List,
                   "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n\xC3\xA8", 404,
                   "HTTP/1.1 404 Not Found", "\xC3\x83\xC2\xA8"},
        // The error text follows the list rule even on the upload.
        StatusCase{"UploadErrorBodyByNamedCharset", Kind::Upload,
                   "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Content-Length: 2\r\n\r\n\xC3\xA8",
                   503, "HTTP/1.1 503 Service Unavailable", "\xC3\xA8"},
        StatusCase{"UploadHttp10ReplyUntilClose", Kind::Upload, "HTTP/1.0 500 Errore del servizio\r\n\r\nriga unica",
                   500, "HTTP/1.0 500 Errore del servizio", "riga unica"},
        StatusCase{"StatusLineKeptAsReceived", Kind::List, "HTTP/1.1 418 i'm  a teapot \r\nContent-Length: 0\r\n\r\n",
                   418, "HTTP/1.1 418 i'm  a teapot ", ""},
        StatusCase{"InterimThenFailure", Kind::List,
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nboom",
                   500, "HTTP/1.1 500 Internal Server Error", "boom"},
        StatusCase{"ListUnauthorisedNotRetried", Kind::List,
                   "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 2\r\n\r\nno",
                   401, "HTTP/1.1 401 Unauthorized", "no"},
        StatusCase{"ListProxyAuthentication", Kind::List,
                   "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                   "Content-Length: 0\r\n\r\n",
                   407, "HTTP/1.1 407 Proxy Authentication Required", ""},
        StatusCase{"ListRedirectWithoutLocation", Kind::List,
                   "HTTP/1.1 302 Found\r\nContent-Length: 7\r\n\r\nnowhere", 302, "HTTP/1.1 302 Found", "nowhere"},
        StatusCase{"ListNotModified", Kind::List, "HTTP/1.1 304 Not Modified\r\n\r\n", 304,
                   "HTTP/1.1 304 Not Modified", ""},
        StatusCase{"ListNotModifiedWithLocation", Kind::List,
                   "HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n", 304, "HTTP/1.1 304 Not Modified",
                   ""},
        StatusCase{"UploadNotModified", Kind::Upload, "HTTP/1.1 304 Not Modified\r\n\r\n", 304,
                   "HTTP/1.1 304 Not Modified", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// curl refuses a status line whose code it cannot read before handing the
// line over, so the error carries curl's account of it instead of the line.
struct UnreadableStatusCase {
    const char* name;
    std::string statusLine;
};
void PrintTo(const UnreadableStatusCase& c, std::ostream* os) { *os << c.name; }

class HttpUnreadableStatusCode : public PeerParamTest<std::tuple<Kind, UnreadableStatusCase>> {};

// The reply has a well-formed length and body behind the bad line, so a client that let the line
// pass would return "[1,2]". The error text is empty because that body is not taken as an account
// of the failure.
TEST_P(HttpUnreadableStatusCode, IsAStatusErrorWithCodeMinusOne) {
    const auto& [kind, c] = GetParam();
    peer.setHandler([line = c.statusLine](const PeerRequest&) {
        return raw(line + "\r\nContent-Length: 5\r\n\r\n[1,2]", After::KeepOpen);
    });
    try {
        const std::string text = runExchange(kind, peer.baseUrl() + pathFor(kind));
        FAIL() << "no error raised; text: " << text;
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.statusCode(), -1);
        // EXPECT_STRNE compares the characters, where a plain comparison of two char pointers
        // would compare addresses. The wording is curl's own, so only its presence is checked.
        EXPECT_STRNE(e.what(), "");
        EXPECT_EQ(e.errorText(), "");
    }
    EXPECT_EQ(peer.requests().size(), 1u) << "the request was repeated";
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpUnreadableStatusCode,
    ::testing::Combine(::testing::Values(Kind::List, Kind::Upload),
                       ::testing::Values(UnreadableStatusCase{"Letters", "HTTP/1.1 abc OK"},
                                         UnreadableStatusCase{"TwoDigits", "HTTP/1.1 99 OK"},
                                         UnreadableStatusCase{"FourDigits", "HTTP/1.1 2000 OK"},
                                         UnreadableStatusCase{"DigitsThenLetter", "HTTP/1.1 20x OK"},
                                         UnreadableStatusCase{"Signed", "HTTP/1.0 -12 Meno"},
                                         UnreadableStatusCase{"BlankWithoutCode", "HTTP/1.1 "},
                                         UnreadableStatusCase{"NoBlank", "HTTP/1.1"})),
    [](const auto& info) {
        return kindName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

class HttpUploadRedirect : public PeerParamTest<int> {};

// The reply names a Location, and the single recorded request shows it was not asked for. The
// error carries the redirect's own code, line and body, as with any other failed status.
TEST_P(HttpUploadRedirect, IsAStatusErrorAndTheUploadIsNotRepeated) {
    const int code = GetParam();
    peer.setHandler([code](const PeerRequest&) {
        return raw("HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: /altrove\r\nContent-Length: 5\r\n\r\nvai l",
                   After::KeepOpen);
    });
    try {
        postUploadText(peer.baseUrl() + kUploadPath, R"({"data":[]})");
        FAIL() << "no error raised";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.statusCode(), code);
        EXPECT_EQ(std::string(e.what()), "HTTP/1.1 " + std::to_string(code) + " Moved");
        EXPECT_EQ(e.errorText(), "vai l");
    }
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].requestLine, "POST /ricevi/json HTTP/1.0");
}

INSTANTIATE_TEST_SUITE_P(Http, HttpUploadRedirect, ::testing::Values(301, 302, 303, 307, 308));

// ---------------------------------------------------------------- transport errors

struct TransportCase {
    const char* name;
    std::optional<PeerReply> reply;  // none: nothing listens on the port
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class HttpTransportFailure : public PeerParamTest<std::tuple<Kind, TransportCase>> {};

// The wording is left to curl and may differ between systems, so the test settles for the type of
// the error and a message that is not empty.
TEST_P(HttpTransportFailure, RaisesTheTransportErrorWithCurlsMessage) {
    const auto& [kind, c] = GetParam();
    std::string base = peer.baseUrl();
    // Cut in the middle of the head, the stream's mere end makes a reply
    // that curl takes; only a reset is an error there.
    const bool cutInTheHead = c.reply && c.reply->after == After::Reset && !c.reply->bytes.empty() &&
                              c.reply->bytes.find("\r\n\r\n") == std::string::npos;
    if (cutInTheHead && !hardCloseIsAReset())
        GTEST_SKIP() << "this system's sockets end a hard-closed connection as if it had closed (wine)";
    // The reply is copied into the handler. In the other case the address is moved to a port where
    // nothing listens, and the fixture's peer must then see no request.
    if (c.reply)
        peer.setHandler([reply = *c.reply](const PeerRequest&) { return reply; });
    else
        base = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());

    try {
        runExchange(kind, base + pathFor(kind));
        FAIL() << "no error raised";
    } catch (const HttpTransportError& e) {
        EXPECT_STRNE(e.what(), "");
    }
    // One request for each scripted failure also shows that a broken connection is not tried
    // again, which matters for an upload.
    EXPECT_EQ(peer.requests().size(), c.reply ? 1u : 0u);
}

// The body cases send 4 bytes where more were announced: 100 by Content-Length, or 16 by the chunk
// size, since "10" is hexadecimal. The missing rest has to be an error and not a short text.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpTransportFailure,
    ::testing::Combine(
        ::testing::Values(Kind::List, Kind::Upload),
        ::testing::Values(
            TransportCase{"Refused", std::nullopt},
            TransportCase{"ResetBeforeReplying", PeerReply::reset()},
            TransportCase{"ClosedWithoutReplying", raw("", After::Close)},
            TransportCase{"ResetMidBody", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2", After::Reset)},
            TransportCase{"ClosedMidBody", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2", After::Close)},
            TransportCase{"ClosedMidChunk",
                          raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n[1,2", After::Close)},
            TransportCase{"ResetMidHead", raw("HTTP/1.1 200 OK\r\nContent-Le", After::Reset)},
            TransportCase{"NotHttp", raw("SSH-2.0-OpenSSH_9.2\r\n\r\n", After::Close)})),
    [](const auto& info) {
        return kindName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

// ---------------------------------------------------------------- addresses and connections

struct PathCase {
    const char* name;
    Kind kind;
    std::string suffix;
    std::string requestLine;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class HttpAddressAsGiven : public PeerParamTest<PathCase> {};

// The returned text is ignored, as only the request line matters here; an exception would still
// fail the test. Doubled slashes and dot segments have to arrive as written.
TEST_P(HttpAddressAsGiven, PathIsSentWithoutNormalising) {
    const PathCase& c = GetParam();
    runExchange(c.kind, peer.baseUrl() + c.suffix);
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].requestLine, c.requestLine);
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpAddressAsGiven,
    ::testing::Values(
        PathCase{"ListBaseWithTrailingSlash", Kind::List, "/" + std::string(kBusPath),
                 "GET //Autobus/getListaAutobus HTTP/1.1"},
        PathCase{"UploadBaseWithTrailingSlash", Kind::Upload, "/" + std::string(kUploadPath),
                 "POST //ricevi/json HTTP/1.0"},
        PathCase{"DotSegmentsKept", Kind::List, "/base/../Autobus/./getListaLinee",
                 "GET /base/../Autobus/./getListaLinee HTTP/1.1"}),
    [](const auto& info) { return std::string(info.param.name); });

using HttpConnection = PeerTest;

// The peer numbers its connections from 0, so the values 0, 1 and 2 show that three exchanges
// opened three connections, across fetches and the upload alike.
TEST_F(HttpConnection, EachExchangeOpensItsOwn) {
    // Replies that leave the connection open, so only a shared client could reuse it.
    peer.setHandler([](const PeerRequest&) {
        return raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", After::KeepOpen);
    });
    fetchListText(peer.baseUrl() + kBusPath);
    fetchListText(peer.baseUrl() + kBusPath);
    postUploadText(peer.baseUrl() + kUploadPath, "{}");
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].connection, 0);
    EXPECT_EQ(reqs[1].connection, 1);
    EXPECT_EQ(reqs[2].connection, 2);
}

// Sets proxy variables for one test and puts the old values back afterwards.
class HttpEnvironmentProxy : public PeerTest {
protected:
    // The order matters: SetUp fills saved in this order and TearDown reads it back by the same
    // index.
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                             "NO_PROXY"};
    // An absent value means the variable was not set, which is kept apart from one set to an empty
    // string, so that TearDown can remove the first and restore the second.
    std::vector<std::optional<std::string>> saved;
    ScriptedPeer proxy{[](const PeerRequest&) { return PeerReply::json(200, "OK", "\"via proxy\""); }};

    void SetUp() override {
        // The old values are all read before the first one is changed. Where names ignore case, as
        // on Windows, http_proxy and HTTP_PROXY are one variable, and saving and setting in turn
        // would store the test's own address as the old value. The text is copied because getenv's
        // pointer need not survive a later change.
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            setEnvironment(name, proxy.baseUrl());
        // An exception list inherited from the machine could name the loopback address. The
        // requests would then go past the proxy for that reason, and the test would pass without
        // showing anything.
        unsetEnvironment("no_proxy");
        unsetEnvironment("NO_PROXY");
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved[i])
                setEnvironment(kNames[i], *saved[i]);
            else
                unsetEnvironment(kNames[i]);
        }
        // The environment is put back first, then the peer is checked by the base class, whose
        // TearDown this one hides.
        PeerTest::TearDown();
    }
};

// Both directions must reach the peer directly: two requests there and none at the proxy, whose
// different text would also show up in the first two checks.
TEST_F(HttpEnvironmentProxy, IsNotUsed) {
    EXPECT_EQ(fetchListText(peer.baseUrl() + kBusPath), "[]");
    EXPECT_EQ(postUploadText(peer.baseUrl() + kUploadPath, "{}"), "[]");
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(proxy.requests().size(), 0u);
}

}  // namespace
