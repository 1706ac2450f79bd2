/*
 * Answers a small HTTP service over IPv4: two fixed JSON lists, and a verdict for each card scan
 * in an uploaded document. Server::run waits for a connection or a wake-up byte and passes each
 * accepted socket to serveConnection, so one client is served at a time. There the head is read
 * and checked by parseHead, the body is read to its declared length, and handle turns method,
 * target and body into a Reply that is sent before the connection ends. handle and verdictsFor
 * touch no socket and no server state, so they also work without a Server. A Server's descriptors
 * must outlive run, which stop ends from outside.
 */
#include "tools/BusServiceCore.h"

#include "json/Json.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bus_service {

namespace {

// Written out as the real service does: raw UTF-8, numeric ids, Laravel-style
// time stamps, so that the station's charset handling and its "text of a
// value" rule meet what they will meet in the field.
constexpr std::string_view kBuses = R"([)"
    R"({"id":1,"targa":"FG 482 KT","marca":"Iveco","modello":"Urbanway Città 12m","linea":"Linea 3 – Università",)"
    R"("created_at":"2024-09-02T07:15:31.000000Z","updated_at":"2025-01-20T16:02:11.000000Z"},)"
    R"({"id":2,"targa":"FG 517 LP","marca":"Menarinibus","modello":"Citymood 12 Ibrido","linea":"Linea 1 – Stazione Centrale",)"
    R"("created_at":"2024-09-02T07:15:31.000000Z","updated_at":"2025-02-03T08:45:00.000000Z"},)"
    R"({"id":3,"targa":"GA 903 ZR","marca":"Mercedes-Benz","modello":"Citaro Hybrid","linea":"Linea 5 – Città Vecchia",)"
    R"("created_at":"2024-10-14T10:30:00.000000Z","updated_at":"2024-10-14T10:30:00.000000Z"},)"
    R"({"id":4,"targa":"GB 126 SD","marca":"Otokar","modello":"Kent C Extraurbano","linea":"Linea 12 – Lungomare Nazario Sauro",)"
    R"("created_at":"2024-11-05T12:00:00.000000Z","updated_at":"2025-03-01T06:55:42.000000Z"},)"
    R"({"id":5,"targa":"GC 044 AV","marca":"Solaris","modello":"Urbino 12 Elettrico","linea":"Navetta Aeroporto – Città",)"
    R"("created_at":"2025-01-08T09:12:05.000000Z","updated_at":"2025-01-08T09:12:05.000000Z"})"
    R"(])";

// Each "linea" text in kBuses is also a "nome" here, character for character, the dash included;
// change both together to keep the two lists in agreement. The ids have gaps (1, 3, 5, 12, 20,
// 21), so an id is not a position in the list.
constexpr std::string_view kLines = R"([)"
    R"({"id":1,"nome":"Linea 1 – Stazione Centrale","tipologia_linea_id":1,)"
    R"("created_at":"2024-09-02T07:15:31.000000Z","updated_at":"2024-09-02T07:15:31.000000Z"},)"
    R"({"id":3,"nome":"Linea 3 – Università","tipologia_linea_id":1,)"
    R"("created_at":"2024-09-02T07:15:31.000000Z","updated_at":"2024-12-11T14:20:00.000000Z"},)"
    R"({"id":5,"nome":"Linea 5 – Città Vecchia","tipologia_linea_id":1,)"
    R"("created_at":"2024-09-02T07:15:31.000000Z","updated_at":"2024-09-02T07:15:31.000000Z"},)"
    R"({"id":12,"nome":"Linea 12 – Lungomare Nazario Sauro","tipologia_linea_id":2,)"
    R"("created_at":"2024-10-14T10:30:00.000000Z","updated_at":"2024-10-14T10:30:00.000000Z"},)"
    R"({"id":20,"nome":"Navetta Aeroporto – Città","tipologia_linea_id":3,)"
    R"("created_at":"2025-01-08T09:12:05.000000Z","updated_at":"2025-01-08T09:12:05.000000Z"},)"
    R"({"id":21,"nome":"Linea N1 – Notturna Università","tipologia_linea_id":4,)"
    R"("created_at":"2025-01-08T09:12:05.000000Z","updated_at":"2025-02-17T22:40:13.000000Z"})"
    R"(])";

// A head larger than this is no request of ours; a body larger than this
// would not fit a benchmark's memory budget either.
constexpr std::size_t kMaxHead = 64 * 1024;
// The 1 is widened before the shift so that the arithmetic is done in size_t; the limit is
// 1,073,741,824 bytes, and a body of exactly that size is still accepted.
constexpr std::size_t kMaxBody = std::size_t{1} << 30;

// The message goes through the JSON writer, which adds the quotes and escapes, so exception texts
// that contain quotes can be passed as they are: "risorsa non trovata" gives {"errore":"risorsa
// non trovata"}.
std::string errorBody(std::string_view message) {
    std::string out = R"({"errore":)";
    json::writeString(out, message);
    out += '}';
    return out;
}

// Folds only A to Z, whatever the locale, which is enough for header names: "content-length"
// equals "Content-Length". Bytes outside that range must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The result is a view into the same bytes as the argument and lives no longer than they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// send may take only part of the data: of 100 bytes it may accept 60, and the loop then goes on
// with the remaining 40. False means an error or a send timeout, possibly after some bytes have
// left. MSG_NOSIGNAL turns a vanished client into an error return; without it SIGPIPE could end
// the process.
bool sendAll(int fd, const char* data, std::size_t size, int flags) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, flags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct RequestHead {
    // Owned: the receive buffer grows, and moves, once the body is read.
    std::string method, target, version;
    bool hasLength = false;
    std::size_t contentLength = 0;
    bool chunked = false;
    bool expectContinue = false;
};

// Fills head from the bytes before the empty line; returns an HTTP status
// other than 0 when the request cannot be served.
int parseHead(std::string_view text, RequestHead& head) {
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, giving "GET", "/x" and "HTTP/1.1". A
    // doubled space after the method leaves the target empty and puts "/ HTTP/1.1" in the version,
    // so the answer is 505, because the version is checked first.
    std::size_t eol = text.find("\r\n");
    std::string_view line = text.substr(0, eol);
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return 400;
    head.method = line.substr(0, sp1);
    head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    head.version = line.substr(sp2 + 1);
    if (head.version != "HTTP/1.0" && head.version != "HTTP/1.1") return 505;
    if (head.method.empty() || head.target.empty()) return 400;

    std::size_t pos = eol == std::string_view::npos ? text.size() : eol + 2;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view h = text.substr(pos, end - pos);
        // Steps over the line's CRLF. On a last line without one, pos lands beyond the text, which
        // also ends the loop.
        pos = end + 2;
        std::size_t colon = h.find(':');
        if (colon == std::string_view::npos) return 400;
        std::string_view name = h.substr(0, colon);
        std::string_view value = trim(h.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            // Twelve digits keep the sum below 10^12, so it cannot overflow a 64-bit size_t before
            // the comparison with kMaxBody below.
            if (value.empty() || value.size() > 12) return 400;
            std::size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return 400;
                n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            // Repeated lengths are accepted when they agree; two different ones would leave the
            // end of the body undecided.
            if (head.hasLength && n != head.contentLength) return 400;
            head.hasLength = true;
            head.contentLength = n;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // The value is not looked at: any Transfer-Encoding header leads to 501.
            head.chunked = true;
        } else if (equalsIgnoringCase(name, "Expect")) {
            head.expectContinue = equalsIgnoringCase(value, "100-continue");
        }
    }
    // Our clients always say how long the body is; chunked uploads are not
    // worth a decoder in a development peer.
    if (head.chunked) return 501;
    if (head.contentLength > kMaxBody) return 413;
    return 0;
}

}  // namespace

// This text describes cardIsNotValid in words; a change to either needs the same change in the
// other.
const char* const kRuleText =
    "A card is judged NOT valid (\"negativo\": \"SI\") when its code is empty, starts with\n"
    "\"X\" or \"x\", or ends in an odd digit (1, 3, 5, 7, 9); every other card is valid\n"
    "(\"negativo\": \"NO\"). Example: 04A1B2C3D4 valid, 04A1B2C3D5 not valid, X0000000 not valid.";

// The empty test must come first, since front and back need at least one character. A code that
// ends in something other than a digit is valid unless it starts with X: "04AF" passes.
bool cardIsNotValid(std::string_view code) {
    if (code.empty()) return true;
    if (code.front() == 'X' || code.front() == 'x') return true;
    const char last = code.back();
    return last >= '0' && last <= '9' && (last - '0') % 2 == 1;
}

// Returns one verdict per scan, in upload order, as a JSON array. Every kind of unusable input
// leaves as std::invalid_argument, which handle turns into a 400, and one bad element rejects the
// whole upload: no partial list is returned. count may be null.
std::string verdictsFor(std::string_view uploadBody, std::size_t* count) {
    json::Value doc;
    try {
        doc = json::parse(uploadBody);
    } catch (const json::InvalidTypeError& e) {
        throw std::invalid_argument(std::string("corpo non leggibile come JSON: ") + e.what());
    }
    if (!doc.isObject()) throw std::invalid_argument("il corpo deve essere un oggetto JSON");
    const json::Value* data = doc.find("data");
    if (count) *count = 0;
    // The station sends "{}" when it has no array at all: nothing to judge.
    if (!data) return "[]";
    if (!data->isArray()) throw std::invalid_argument("\"data\" deve essere un array");

    std::string out;
    // A verdict takes 26 bytes plus its id, comma included, so 40 each covers ids of up to 14
    // unescaped characters without growing the string again.
    out.reserve(2 + data->size() * 40);
    out += '[';
    std::size_t i = 0;
    for (const json::Value& scan : data->elements()) {
        if (!scan.isObject())
            throw std::invalid_argument("l'elemento " + std::to_string(i) + " di \"data\" non è un oggetto");
        std::string id, card;
        try {
            id = json::textOf(scan, "id");
            card = json::textOf(scan, "codice_card");
        } catch (const json::ConversionError&) {
            throw std::invalid_argument("l'elemento " + std::to_string(i) +
                                        " ha un \"id\" o un \"codice_card\" che non è un valore semplice");
        }
        // i is raised only once the element has been read, so the messages above give its
        // zero-based position; after the loop it is the number of verdicts.
        if (i++ > 0) out += ',';
        out += R"({"id":)";
        json::writeString(out, id);
        out += cardIsNotValid(card) ? R"(,"negativo":"SI"})" : R"(,"negativo":"NO"})";
    }
    out += ']';
    if (count) *count = i;
    return out;
}

// Paths are compared exactly after the query is cut off, so "/Autobus/getListaLinee?x=1" still
// finds the lines. A known path with another method gets 404 as well. The note is for the log line
// only and is not sent to the client.
Reply handle(std::string_view method, std::string_view target, std::string_view body) {
    const std::string_view path = target.substr(0, target.find('?'));
    Reply r;
    if (method == "GET" && path == "/Autobus/getListaAutobus") {
        r.body = kBuses;
    } else if (method == "GET" && path == "/Autobus/getListaLinee") {
        r.body = kLines;
    } else if (method == "POST" && path == "/ricevi/json") {
        try {
            std::size_t n = 0;
            r.body = verdictsFor(body, &n);
            r.note = std::to_string(n) + " verdicts";
        } catch (const std::invalid_argument& e) {
            r.status = 400;
            r.body = errorBody(e.what());
            r.note = e.what();
        }
    } else {
        r.status = 404;
        r.body = errorBody("risorsa non trovata");
    }
    return r;
}

std::string reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// Port 0 lets the system choose a free port. If the constructor throws, the destructor does not
// run, so each failure after the socket exists closes it here.
Server::Server(std::uint16_t port, const std::string& address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listenFd_, 128) < 0) {
        // The reason is copied before close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Read back from the socket, so that port_ holds the real number even when 0 was asked for.
    port_ = ntohs(addr.sin_port);

    int pipeFds[2];
    if (::pipe(pipeFds) < 0) {
        ::close(listenFd_);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
}

// run polls these descriptors, so it must have returned before the object is destroyed.
Server::~Server() {
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// The flag ends the loop at its next test; the byte wakes a poll that would otherwise wait without
// limit. A connection being served is normally finished first. Neither flag nor byte is taken back
// here, so a later run returns at once.
void Server::stop() noexcept {
    stopping_.store(true);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void Server::run() {
    while (!stopping_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        // Looked at before the listening socket, so a stop wins over a client that is already
        // waiting.
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        // A client may have gone between poll and accept; that costs only this round, not the
        // server.
        if (fd < 0) continue;
        char ip[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        serveConnection(fd, std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port)));
        ::close(fd);
    }
}

void Server::serveConnection(int fd, const std::string& peer) {
    const auto started = std::chrono::steady_clock::now();
    // One silent client must not hold the single-threaded loop for ever.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    std::string buf(16 * 1024, '\0');
    std::size_t have = 0;
    std::size_t headEnd = std::string::npos;
    // Appends at most want bytes to buf, which must have room for them after have. False covers a
    // closed connection, the timeout, an error, and a signal that arrives while the server is
    // stopping.
    auto receive = [&](std::size_t want) -> bool {
        for (;;) {
            ssize_t n = ::recv(fd, buf.data() + have, want, 0);
            if (n > 0) {
                have += static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR && !stopping_.load()) continue;
            return false;
        }
    };

    RequestHead head;
    int status = 0;
    while (headEnd == std::string::npos) {
        // The buffer doubles from 16 KiB to 32 and then 64; when 64 KiB are full without an empty
        // line, the answer is 431.
        if (have == buf.size()) {
            if (have >= kMaxHead) {
                status = 431;
                break;
            }
            buf.resize(buf.size() * 2);
        }
        // The empty line's four bytes may be split between two reads, so the search starts up to
        // three bytes back in what was already there.
        const std::size_t from = have >= 3 ? have - 3 : 0;
        if (!receive(buf.size() - have)) return;  // gone before a whole head
        const std::size_t at = std::string_view(buf.data(), have).find("\r\n\r\n", from);
        if (at != std::string_view::npos) headEnd = at + 4;
    }
    // Leaves out the final CRLF but keeps the one that ends the last header, so parseHead sees
    // complete lines and no empty one.
    if (status == 0) status = parseHead(std::string_view(buf.data(), headEnd - 2), head);

    std::string_view body;
    if (status == 0) {
        const std::size_t total = headEnd + head.contentLength;
        if (have < total) {
            // Such a client holds its body back until told to go on. If the body has already
            // arrived, the interim answer is skipped.
            if (head.expectContinue && head.version == "HTTP/1.1") {
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                sendAll(fd, kContinue, sizeof kContinue - 1, 0);
            }
            // total may be smaller than the buffer, but it is larger than have, so no received
            // byte is lost. The view of the body is taken only after this, because resizing may
            // move the bytes.
            buf.resize(total);
            while (have < total)
                if (!receive(total - have)) return;  // body cut short
        }
        body = std::string_view(buf.data() + headEnd, head.contentLength);
    }

    // Written before the request is answered, byte for byte as received. A rejected request is
    // recorded too, with whatever had arrived; one cut short returned earlier and leaves no file.
    if (!recordFolder_.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04u.http", ++recorded_);
        std::ofstream(recordFolder_ + name, std::ios::binary)
            .write(buf.data(), static_cast<std::streamsize>(status == 0 ? headEnd + body.size() : have));
    }

    Reply reply;
    if (status == 0) {
        reply = handle(head.method, head.target, body);
    } else {
        reply.status = status;
        reply.body = errorBody(reasonPhrase(status));
    }

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) +
                      "\r\nServer: bus_service\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    // MSG_MORE lets the kernel hold the head back and send it together with the start of the body.
    // If the head fails, the body is not tried.
    const bool sent = sendAll(fd, out.data(), out.size(), MSG_MORE) &&
                      sendAll(fd, reply.body.data(), reply.body.size(), 0);

    // Closing with unread bytes queued would reset the connection and could
    // destroy the reply before the client has read it; let the client close first.
    ::shutdown(fd, SHUT_WR);
    // The limit applies to each read, so a client that neither sends nor closes delays the next
    // one by about two seconds.
    timeval drain{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &drain, sizeof drain);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }

    if (!quiet_) {
        // The time includes the wait for the client to close. After a 431 the method, target and
        // version are empty, since no head was parsed.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::string line = "bus_service: " + peer + " \"" + std::string(head.method) + " " +
                           std::string(head.target) + " " + std::string(head.version) + "\" " +
                           std::to_string(reply.status) + " in " + std::to_string(body.size()) + " B, out " +
                           std::to_string(reply.body.size()) + " B";
        if (!reply.note.empty()) line += ", " + reply.note;
        if (!sent) line += ", reply not delivered";
        char timing[32];
        std::snprintf(timing, sizeof timing, ", %.1f ms\n", ms);
        line += timing;
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace bus_service
