#pragma once

// How long an exchange waits and how much it takes in. A service that stops
// answering, or answers without end, must not hold the station for ever nor
// fill its memory; within these bounds nothing is cut short. The limits are
// on silence, not on total time: an exchange whose bytes keep coming, however
// slowly, runs to its end.

#include <chrono>
#include <cstddef>

// A connection attempt (name lookup included) that has not completed by then fails.
inline constexpr std::chrono::seconds kConnectLimit{15};
// Nothing received (and nothing sent) for this long ends a list fetch.
inline constexpr std::chrono::seconds kListSilenceLimit{60};
// The upload waits longer: a service may work a while on a large upload before it answers.
inline constexpr std::chrono::seconds kUploadSilenceLimit{300};
// Largest list reply body accepted; real lists are a few kilobytes.
inline constexpr std::size_t kListReplyLimit = std::size_t{32} << 20;
// The upload's reply may grow with the scans sent: this many bytes per byte
// of the request body, and never less than the floor.
inline constexpr std::size_t kUploadReplyPerRequestByte = 4;
inline constexpr std::size_t kUploadReplyFloor = std::size_t{16} << 20;

struct ExchangeLimits {
    std::chrono::milliseconds connect = kConnectLimit;
    std::chrono::milliseconds listSilence = kListSilenceLimit;
    std::chrono::milliseconds uploadSilence = kUploadSilenceLimit;
    std::size_t listReply = kListReplyLimit;
    std::size_t uploadReplyPerRequestByte = kUploadReplyPerRequestByte;
    std::size_t uploadReplyFloor = kUploadReplyFloor;

    // The largest upload reply body accepted for a request body of that many bytes.
    std::size_t uploadReplyFor(std::size_t requestBytes) const;
};

// The limits an exchange uses unless it is handed others: the constants
// above, until a test puts smaller ones in force. Returns the limits that
// were in force before. Not for use while an exchange runs.
ExchangeLimits setExchangeLimits(const ExchangeLimits& limits);
const ExchangeLimits& exchangeLimits();
