// Development stand-in for the bus operator's service: serves the fleet, the
// line network and card verdicts on loopback, so that the station can be run,
// tried by hand and measured without the real service.

#include "tools/BusServiceCore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Turns the command line into a configured Server and blocks in its run() until SIGINT or SIGTERM
// arrives. The signal handler takes no arguments of ours, so it reaches the server through this
// global pointer and asks it to stop; run() then returns and main finishes normally. The exit
// status is 0 after a stop or --help, 1 when an exception ends the service, and 2 for bad
// arguments.
bus_service::Server* gServer = nullptr;

// Does nothing but call stop(), which is declared safe in a signal handler; logging or freeing
// memory here would not be.
extern "C" void onSignal(int) {
    if (gServer) gServer->stop();
}

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: bus_service [--port N] [--address A] [--quiet] [--record DIR]\n"
                 "\n"
                 "Development bus service on A:N (default 127.0.0.1:8000). HTTP/1.0 and 1.1,\n"
                 "one connection at a time, each closed after its reply.\n"
                 "\n"
                 "  GET  /Autobus/getListaAutobus  the fleet, a JSON array of buses (UTF-8)\n"
                 "  GET  /Autobus/getListaLinee    the lines, a JSON array (UTF-8)\n"
                 "  POST /ricevi/json              body {\"data\":[{\"id\",\"id_autobus\",\"id_linea\",\n"
                 "                                 \"codice_card\",\"data_ora\"},...]}; answers a JSON array\n"
                 "                                 with one {\"id\",\"negativo\"} per element, in order\n"
                 "  anything else                  404\n"
                 "\n"
                 "Verdict rule:\n%s\n"
                 "\n"
                 "One line per request goes to standard error (--quiet: none). SIGINT or SIGTERM\n"
                 "stops the service. --record DIR keeps each request's bytes as received, head\n"
                 "and body, in DIR/0001.http, DIR/0002.http, ...\n",
                 bus_service::kRuleText);
}

}  // namespace

int main(int argc, char** argv) {
    // Wider than a port so that the range check comes before the cast to 16 bits: 65536 would
    // otherwise wrap to 0 and pick a free port.
    long port = 8000;
    std::string address = "127.0.0.1";
    bool quiet = false;
    std::string record;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it could not use, so "80x" stops at the x
            // and is refused.
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "bus_service: bad port: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--address" && i + 1 < argc) {
            address = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--record" && i + 1 < argc) {
            record = argv[++i];
        } else {
            // An option that lacks its value, such as a final --port, also ends up here.
            usage(stderr);
            return 2;
        }
    }

    try {
        bus_service::Server server(static_cast<std::uint16_t>(port), address);
        server.setQuiet(quiet);
        server.setRecordFolder(record);
        // Set before the handlers are installed, so the first signal already finds the server.
        gServer = &server;

        // No SA_RESTART: a blocked read must return so the loop sees the stop.
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // Writing to a client that has hung up then fails with an error instead of killing the
        // process.
        std::signal(SIGPIPE, SIG_IGN);

        // Asks the server for the port, since with --port 0 the real number is known only after
        // binding.
        std::fprintf(stderr, "bus_service: listening on http://%s:%u\n", address.c_str(), server.port());
        server.run();
        // The handlers stay installed, so a late signal must find null, not a destroyed server.
        gServer = nullptr;
        std::fprintf(stderr, "bus_service: stopped\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bus_service: %s\n", e.what());
        return 1;
    }
    return 0;
}
