#include "http/Transfer.h"

#include "http/HeaderText.h"
#include "http/TransferSocket.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            throw HttpTransportError(curl_easy_strerror(rc));
    });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

std::string durationText(std::chrono::milliseconds d) {
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s" : std::to_string(d.count()) + " ms";
}

// The code is the three digits after the first blank of the status line;
// -1 when they are not there.
int statusCodeOf(std::string_view statusLine) {
    const auto blank = statusLine.find(' ');
    if (blank == std::string_view::npos || statusLine.size() < blank + 4) return -1;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') return -1;
        code = code * 10 + (statusLine[i] - '0');
    }
    return statusLine.size() == blank + 4 || statusLine[blank + 4] == ' ' ? code : -1;
}

// curl refuses a status line whose code it cannot read before any callback
// sees it; these are its words for that, as opposed to a reply that is not
// HTTP at all or an address it will not serve.
bool isUnreadableStatusLine(CURLcode rc, std::string_view curlMessage) {
    return rc == CURLE_UNSUPPORTED_PROTOCOL &&
           (curlMessage.starts_with("Unsupported HTTP version") || curlMessage.starts_with("Unsupported response code"));
}

std::string transportMessage(CURLcode rc, const char* errorBuffer) {
    std::string message = curl_easy_strerror(rc);
    if (errorBuffer[0] != '\0' && message != errorBuffer) message += std::string(": ") + errorBuffer;
    return message;
}

}  // namespace

struct Transfer::State {
    std::unique_ptr<CURL, EasyDeleter> easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_socket_t socket = CURL_SOCKET_BAD;

    // For the request under way.
    std::chrono::milliseconds silence{};
    std::size_t maxBody = 0;
    Clock::time_point lastMove{};
    curl_off_t lastSent = 0;
    std::uint64_t lastArrived = 0;
    bool atReplyStart = true;
    Reply reply;
    std::string stopped;  // why we ended the transfer ourselves
    std::exception_ptr failure;

    void start(std::chrono::milliseconds silenceLimit, std::size_t bodyLimit) {
        silence = silenceLimit;
        maxBody = bodyLimit;
        lastMove = Clock::now();
        lastSent = 0;
        lastArrived = bytesArrived(socket);
        atReplyStart = true;
        reply = Reply{};
        stopped.clear();
        failure = nullptr;
        errorBuffer[0] = '\0';
    }

    // Every reply, interim and redirect ones included, starts with a status
    // line, so keeping only what follows the latest one leaves the final reply.
    bool onHeader(std::string_view line) {
        lastMove = Clock::now();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (atReplyStart && line.starts_with("HTTP/")) {
            reply = Reply{};
            reply.statusLine.assign(line);
            atReplyStart = false;
        } else if (line.empty()) {
            atReplyStart = true;
            if (statusCodeOf(reply.statusLine) == 101) {
                // curl would read on until the service closes; what follows is no reply text.
                reply.switchedProtocols = true;
                return false;
            }
        } else if (!reply.location && startsWithIgnoreCase(line, "location:")) {
            const std::string_view value = trimBlanks(line.substr(9));
            if (!value.empty()) reply.location.emplace(value);
        }
        return true;
    }

    bool onBody(std::string_view data) {
        lastMove = Clock::now();
        if (data.size() > maxBody - reply.body.size()) {
            stopped = "Reply too large: its body passed the limit of " + std::to_string(maxBody) + " bytes";
            return false;
        }
        reply.body.append(data);
        return true;
    }

    bool onProgress(curl_off_t sent) {
        const std::uint64_t arrived = bytesArrived(socket);
        if (sent != lastSent || arrived != lastArrived) {
            lastSent = sent;
            lastArrived = arrived;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove >= silence) {
            stopped = "Timeout was reached: nothing received from the service for " + durationText(silence);
            return false;
        }
        return true;
    }

    // curl's callbacks must let no exception through: it is kept and raised
    // again once curl has returned.
    template <typename F>
    bool guarded(F f) {
        try {
            return f();
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
        auto& s = *static_cast<State*>(user);
        const std::size_t n = size * count;
        return s.guarded([&] { return s.onHeader({data, n}); }) ? n : 0;
    }
    static std::size_t bodyCallback(char* data, std::size_t size, std::size_t count, void* user) {
        auto& s = *static_cast<State*>(user);
        const std::size_t n = size * count;
        return s.guarded([&] { return s.onBody({data, n}); }) ? n : 0;
    }
    static int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto& s = *static_cast<State*>(user);
        return s.guarded([&] { return s.onProgress(sent); }) ? 0 : 1;
    }
    // The socket is watched for bytes arriving; a redirect hop may reuse it.
    static int socketCreated(void* user, curl_socket_t fd, curlsocktype) {
        static_cast<State*>(user)->socket = fd;
        return CURL_SOCKOPT_OK;
    }
    static int socketClosing(void* user, curl_socket_t fd) {
        auto& s = *static_cast<State*>(user);
        if (s.socket == fd) s.socket = CURL_SOCKET_BAD;
        return closeTransferSocket(fd);
    }
};

Transfer::Transfer(std::chrono::milliseconds connectLimit) : s_(std::make_unique<State>()) {
    ensureCurlInitialised();
    s_->easy.reset(curl_easy_init());
    if (!s_->easy) throw HttpTransportError("curl_easy_init failed");
    CURL* e = s_->easy.get();
    setOption(e, CURLOPT_ERRORBUFFER, s_->errorBuffer);
    // The address is used exactly as given: a doubled or dotted path segment is not ours to tidy.
    setOption(e, CURLOPT_PATH_AS_IS, 1L);
    setOption(e, CURLOPT_PROTOCOLS_STR, "http");
    setOption(e, CURLOPT_PROXY, "");  // an empty name also stops curl reading http_proxy and friends
    setOption(e, CURLOPT_NOSIGNAL, 1L);
    setOption(e, CURLOPT_COOKIEFILE, "");  // cookies in memory, for this handle's hops only
    setOption(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
    setOption(e, CURLOPT_HEADERFUNCTION, &State::headerCallback);
    setOption(e, CURLOPT_HEADERDATA, s_.get());
    setOption(e, CURLOPT_WRITEFUNCTION, &State::bodyCallback);
    setOption(e, CURLOPT_WRITEDATA, s_.get());
    setOption(e, CURLOPT_NOPROGRESS, 0L);
    setOption(e, CURLOPT_XFERINFOFUNCTION, &State::progressCallback);
    setOption(e, CURLOPT_XFERINFODATA, s_.get());
    setOption(e, CURLOPT_SOCKOPTFUNCTION, &State::socketCreated);
    setOption(e, CURLOPT_SOCKOPTDATA, s_.get());
    setOption(e, CURLOPT_CLOSESOCKETFUNCTION, &State::socketClosing);
    setOption(e, CURLOPT_CLOSESOCKETDATA, s_.get());
}

// The handle goes first: closing its connection calls back into the state.
Transfer::~Transfer() { s_->easy.reset(); }

CURL* Transfer::handle() const { return s_->easy.get(); }

Reply Transfer::perform(const RequestAddress& address, std::chrono::milliseconds silence, std::size_t maxBody) {
    State& s = *s_;
    CURL* e = s.easy.get();
    setOption(e, CURLOPT_URL, address.url.c_str());
    setOption(e, CURLOPT_IPRESOLVE, address.ipv6Literal ? CURL_IPRESOLVE_WHATEVER : CURL_IPRESOLVE_V4);
    s.start(silence, maxBody);

    const CURLcode rc = curl_easy_perform(e);
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.reply.switchedProtocols) return std::move(s.reply);
    if (!s.stopped.empty()) throw HttpTransportError(s.stopped);
    if (s.reply.statusLine.empty() && isUnreadableStatusLine(rc, s.errorBuffer))
        throw HttpStatusError(-1, s.errorBuffer, std::string{});
    if (rc != CURLE_OK) throw HttpTransportError(transportMessage(rc, s.errorBuffer));

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    s.reply.code = static_cast<int>(code);
    const char* contentType = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &contentType);
    s.reply.contentType = contentType ? contentType : "";
    return std::move(s.reply);
}
