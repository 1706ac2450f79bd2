// The Host that a request names, for addresses no loopback peer can stand
// at (HTTP's own port, which is left out) and for the Location of a redirect
// resolved against the address it answered.

#include "http/HttpError.h"
#include "http/RequestAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HostCase {
    const char* url;
    const char* host;
};

TEST(RequestHost, IsTheHostAndThePortUnlessThePortIs80) {
    const HostCase cases[] = {
        {"http://127.0.0.1:8000/Autobus/getListaAutobus", "127.0.0.1:8000"},
        {"http://127.0.0.1/Autobus/getListaAutobus", "127.0.0.1"},
        {"http://127.0.0.1:80/ricevi/json", "127.0.0.1"},
        {"http://Servizio.Example:8080", "Servizio.Example:8080"},
        {"http://[::1]:8000/x", "[::1]:8000"},
        {"http://[::1]:80/x", "[::1]"},
        {"http://utente:segreto@bus.example:81/x", "bus.example:81"},
        {"127.0.0.1:8000/x", "127.0.0.1:8000"},  // no scheme: plain HTTP, as curl takes it
        {"http://[::1/x", ""},  // unreadable: curl reports it
    };
    for (const auto& c : cases) EXPECT_EQ(requestAddress(c.url).host, c.host) << c.url;
}

TEST(RequestHost, OfARedirectIsTheHostItLeadsTo) {
    const RequestAddress from = requestAddress("http://127.0.0.1:8000/dir/start");
    const HostCase cases[] = {
        {"/elsewhere", "127.0.0.1:8000"},
        {"sibling?page=2", "127.0.0.1:8000"},
        {"http://localhost/x", "localhost"},
        {"//[::1]:9000/x", "[::1]:9000"},
        {"http://altro.example:80/x", "altro.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(redirectTarget(from, c.url).host, c.host) << c.url;
    EXPECT_THROW(redirectTarget(from, "http://[::1/x"), HttpTransportError);
}

}  // namespace
