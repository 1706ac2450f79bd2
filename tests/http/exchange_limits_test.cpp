// The limits that keep an exchange from waiting for ever or taking in
// without end, against a scripted service that is silent, slow or endless.

#include "http/ExchangeLimits.h"
#include "http/HttpExchange.h"
#include "support/PeerSocket.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using After = PeerReply::After;

enum class Kind { List, Upload };
std::string kindName(Kind k) { return k == Kind::List ? "List" : "Upload"; }
void PrintTo(Kind k, std::ostream* os) { *os << kindName(k); }

constexpr std::size_t kReplyLimit = 1000;

// A JSON array of `size` bytes: brackets around blanks. Built in place: GCC 12
// at -O3 takes "[" + std::string(...) for an overlapping copy and warns
// (-Wrestrict) where there is none.
std::string blankArray(std::size_t size) {
    std::string array(size, ' ');
    array.front() = '[';
    array.back() = ']';
    return array;
}

// Small enough that a test ends in moments when a limit works, and far from
// anything the scripted replies need when they are not meant to reach it.
ExchangeLimits testLimits(std::chrono::milliseconds silence) {
    ExchangeLimits l;
    l.connect = 300ms;
    l.listSilence = silence;
    l.uploadSilence = silence;
    l.listReply = kReplyLimit;
    l.uploadReplyFloor = kReplyLimit;
    l.uploadReplyPerRequestByte = 4;
    return l;
}

std::string run(Kind k, const std::string& base, const ExchangeLimits& limits, const std::string& body = "{}") {
    return k == Kind::List ? fetchListText(base + "/Autobus/getListaAutobus", limits)
                           : postUploadText(base + "/ricevi/json", body, limits);
}

// The transport error's message, or what happened instead.
std::string transportFailure(Kind k, const std::string& base, const ExchangeLimits& limits,
                             const std::string& body = "{}") {
    try {
        return "no error; text: " + run(k, base, limits, body);
    } catch (const HttpTransportError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("another error: ") + e.what();
    }
}

std::string faultsOf(const ScriptedPeer& peer) {
    std::string all;
    for (const auto& f : peer.faults()) all += f + "\n";
    return all;
}

// A peer that never answers until a test scripts something else; every test
// ends by checking the peer itself saw nothing go wrong.
template <typename Base>
class WithPeer : public Base {
protected:
    ScriptedPeer peer{[](const PeerRequest&) { return PeerReply::silence(); }};
    void TearDown() override { EXPECT_EQ(faultsOf(peer), ""); }
};

class ExchangeLimitsTest : public WithPeer<::testing::TestWithParam<Kind>> {};

// ---------------------------------------------------------------- silence

TEST_P(ExchangeLimitsTest, AServiceThatNeverAnswersEndsTheExchange) {
    const std::string message = transportFailure(GetParam(), peer.baseUrl(), testLimits(400ms));
    EXPECT_EQ(message, "Timeout was reached: nothing received from the service for 400 ms");
    EXPECT_EQ(peer.requests().size(), 1u) << "the request did not go out, or went twice";
}

TEST_P(ExchangeLimitsTest, AServiceThatFallsSilentMidBodyEndsTheExchange) {
    peer.setHandler([](const PeerRequest&) {
        return PeerReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2", After::KeepOpen};
    });
    EXPECT_EQ(transportFailure(GetParam(), peer.baseUrl(), testLimits(1s)),
              "Timeout was reached: nothing received from the service for 1 s");
}

TEST_P(ExchangeLimitsTest, ATricklingServiceIsNotCutWhileBytesKeepComing) {
    if (!systemCountsBytesReceived())
        GTEST_SKIP() << "this system keeps no count of the bytes a socket received (wine has no SIO_TCP_INFO)";
    // Head and body alike come a byte at a time, so header lines take
    // longer than the limit to complete: only bytes arriving count, not whole lines.
    // The pause is a small part of the limit, so that a stall of the peer or
    // of a busy machine between two bytes does not pass for silence.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5\r\n\r\n[1,2]";
    constexpr std::size_t kPiece = 1;
    constexpr auto kPause = 50ms;
    constexpr auto kSilence = 1200ms;
    const auto pieces = static_cast<long>((reply.size() + kPiece - 1) / kPiece);
    ASSERT_GT(pieces * kPause, 3 * kSilence) << "the trickle must outlast the limit several times over";
    ASSERT_LE(kPause * 20, kSilence);
    peer.setHandler([&](const PeerRequest&) {
        return PeerReply{reply, After::Close}.paced(kPiece, kPause);
    });

    EXPECT_EQ(run(GetParam(), peer.baseUrl(), testLimits(kSilence)), "[1,2]");
}

TEST_P(ExchangeLimitsTest, ASlowFirstByteWithinTheLimitIsWaitedFor) {
    peer.setHandler([](const PeerRequest&) { return PeerReply::json(200, "OK", "[7]").paced(0, 300ms); });
    EXPECT_EQ(run(GetParam(), peer.baseUrl(), testLimits(2s)), "[7]");
}

// ---------------------------------------------------------------- 101

TEST_P(ExchangeLimitsTest, ASwitchOfProtocolsOnAConnectionKeptOpenEndsAtOnce) {
    // Were the exchange to wait for the close, the silence limit would end it with an error instead.
    for (const std::string after : {"", "[1,2]"}) {
        peer.setHandler([after](const PeerRequest&) {
            return PeerReply{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: Upgrade\r\n\r\n" + after,
                             After::KeepOpen};
        });
        std::string text = "<error>";
        try {
            text = run(GetParam(), peer.baseUrl(), testLimits(5s));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "with \"" << after << "\" after the head: " << e.what();
        }
        EXPECT_EQ(text, "") << "with \"" << after << "\" after the head";
    }
}

// ---------------------------------------------------------------- reply size

struct BodyCase {
    const char* name;
    std::string reply;  // "{body}" stands for the body
    After after;
    std::size_t bodySize;
    bool accepted;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

std::string chunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 300) {
        const std::string piece = body.substr(at, 300);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        out += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

class ReplyBodyLimit : public WithPeer<::testing::TestWithParam<std::tuple<Kind, BodyCase>>> {};

TEST_P(ReplyBodyLimit, ABodyPastTheLimitEndsWithATransportErrorThatSaysSo) {
    const auto& [kind, c] = GetParam();
    const std::string body = blankArray(c.bodySize);
    std::string bytes = c.reply;
    bytes.replace(bytes.find("{body}"), 6, c.reply.find("chunked") != std::string::npos ? chunked(body) : body);
    peer.setHandler([&](const PeerRequest&) { return PeerReply{bytes, c.after}; });

    if (c.accepted) {
        EXPECT_EQ(run(kind, peer.baseUrl(), testLimits(5s)), body);
    } else {
        // A silence limit far off, so only the size can end an endless body in time.
        EXPECT_EQ(transportFailure(kind, peer.baseUrl(), testLimits(60s)),
                  "Reply too large: its body passed the limit of 1000 bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Http, ReplyBodyLimit,
    ::testing::Combine(
        ::testing::Values(Kind::List, Kind::Upload),
        ::testing::Values(
            BodyCase{"ExactlyAtTheLimit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{body}", After::KeepOpen,
                     kReplyLimit, true},
            BodyCase{"LengthOneOver", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n{body}", After::KeepOpen,
                     kReplyLimit + 1, false},
            BodyCase{"ChunkedOneOver", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n{body}",
                     After::KeepOpen, kReplyLimit + 1, false},
            BodyCase{"UntilCloseOneOver", "HTTP/1.0 200 OK\r\n\r\n{body}", After::Close, kReplyLimit + 1, false},
            // Announces far more than it sends and never closes.
            BodyCase{"Endless", "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n{body}", After::KeepOpen,
                     3 * kReplyLimit, false},
            // The body of a failed reply counts too: it becomes the error text.
            BodyCase{"FailedReplyOver", "HTTP/1.1 500 Guasto\r\nContent-Length: 1001\r\n\r\n{body}", After::KeepOpen,
                     kReplyLimit + 1, false})),
    [](const auto& info) { return kindName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

using UploadReplyLimit = WithPeer<::testing::Test>;

TEST_F(UploadReplyLimit, GrowsWithTheRequestBodyAboveItsFloor) {
    // 600 request bytes at 4 reply bytes each: 2400 bytes, above the floor of 1000.
    const std::string request = "{\"data\":[" + std::string(589, ' ') + "]}";
    ASSERT_EQ(request.size(), 600u);
    const std::string fits = blankArray(2400);
    peer.setHandler([&](const PeerRequest&) { return PeerReply::json(200, "OK", fits); });
    EXPECT_EQ(postUploadText(peer.baseUrl() + "/ricevi/json", request, testLimits(5s)), fits);

    peer.setHandler([&](const PeerRequest&) { return PeerReply::json(200, "OK", fits + " "); });
    EXPECT_EQ(transportFailure(Kind::Upload, peer.baseUrl(), testLimits(5s), request),
              "Reply too large: its body passed the limit of 2400 bytes");
}

TEST(ExchangeLimitsDefaults, UploadReplyLimitIsProportionalWithAFloor) {
    const ExchangeLimits limits;
    EXPECT_EQ(limits.uploadReplyFor(0), kUploadReplyFloor);
    EXPECT_EQ(limits.uploadReplyFor(kUploadReplyFloor / kUploadReplyPerRequestByte), kUploadReplyFloor);
    EXPECT_EQ(limits.uploadReplyFor(10 * kUploadReplyFloor), 10 * kUploadReplyFloor * kUploadReplyPerRequestByte);
    EXPECT_EQ(limits.uploadReplyFor(static_cast<std::size_t>(-1)), static_cast<std::size_t>(-1)) << "overflowed";
}

// ---------------------------------------------------------------- connecting

TEST_P(ExchangeLimitsTest, AConnectionAttemptThatIsNeverAnsweredIsGivenUp) {
    std::optional<StalledPort> stalled;
    try {
        stalled.emplace();
    } catch (const std::exception& e) {
        // A system set to refuse, not drop, attempts on a full queue.
        GTEST_SKIP() << "cannot make a connection attempt go unanswered here: " << e.what();
    }
    const std::string message =
        transportFailure(GetParam(), "http://127.0.0.1:" + std::to_string(stalled->port()), testLimits(60s));
    // curl's own words, which depend on the moment the limit strikes:
    // "Failed to connect to 127.0.0.1 port N after 300 ms" or "Connection
    // timeout after 300 ms", after "Timeout was reached". Either way it is
    // the connection limit, not the 60 s limit on silence.
    EXPECT_NE(message.find("Timeout was reached"), std::string::npos) << message;
    EXPECT_TRUE(message.find("Failed to connect") != std::string::npos ||
                message.find("Connection timeout") != std::string::npos)
        << message;
    EXPECT_EQ(message.find("nothing received"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Http, ExchangeLimitsTest, ::testing::Values(Kind::List, Kind::Upload),
                         [](const auto& info) { return kindName(info.param); });

}  // namespace
