/*
 * Holds one process-wide set of limits, replaced whole by a swap, so references handed out earlier
 * see the new values.
 */
#include "http/ExchangeLimits.h"

#include <limits>
#include <utility>

namespace {

ExchangeLimits& current() {
    static ExchangeLimits limits;
    return limits;
}

}  // namespace

std::size_t ExchangeLimits::uploadReplyFor(std::size_t requestBytes) const {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Saturates instead of wrapping; the zero test protects the division. By default 1 MiB sent
    // gives 4 MiB, so the 16 MiB floor wins.
    const std::size_t grown = uploadReplyPerRequestByte != 0 && requestBytes > kMax / uploadReplyPerRequestByte
                                  ? kMax
                                  : requestBytes * uploadReplyPerRequestByte;
    return grown > uploadReplyFloor ? grown : uploadReplyFloor;
}

ExchangeLimits setExchangeLimits(const ExchangeLimits& limits) {
    return std::exchange(current(), limits);
}

const ExchangeLimits& exchangeLimits() { return current(); }
