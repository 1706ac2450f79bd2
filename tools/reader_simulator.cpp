// Writes card scans into TSCANSIONI the way the RFID reader does: one pending
// row per card read, with the time of the read, through the Firebird server.
// For trying the station by hand, for the run command's demo scans and for
// filling a database for benchmarks.

#include "app/StationLogin.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/DbScript.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Rows per statement in batch mode. Each INSERT in a block takes one of the
// server's 256 table contexts per statement, and the text stays well inside
// its 64 KB limit.
constexpr long long kMaxBatch = 250;

// The caller picks the stream: help that was asked for goes to standard output, while a wrong
// command line sends the same text to standard error.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: reader_simulator --db FILE [--count N] [--card CODE] [--batch B] [--create]\n"
                 "                        [--schema SQL] [--credentials LOGIN]\n"
                 "\n"
                 "Adds N pending scans (default 1) to table TSCANSIONI of the Firebird database FILE\n"
                 "on the local server (127.0.0.1:3050), each with a random card UID such as\n"
                 "04A1B2C3D4, or with CODE when given, and the current local time.\n"
                 "\n"
                 "  --create      create FILE and the table from the schema script when FILE does\n"
                 "                not exist; an existing FILE is used as it is, never replaced.\n"
                 "                The server process creates the file, so its folder must be\n"
                 "                writable by the server's user (firebird).\n"
                 "  --batch B     write B rows per transaction (1 to 250) instead of committing\n"
                 "                each row on its own as the reader does; for filling large\n"
                 "                benchmark databases quickly\n"
                 "  --schema SQL  the schema script (default: %s)\n"
                 "  --credentials LOGIN\n"
                 "                the login to write with, from a file of ISC_USER=... and\n"
                 "                ISC_PASSWORD=... lines, read as data: on a station, the reader's\n"
                 "                own, /etc/rfid-scan-autobus/reader-credentials (root only)\n"
                 "\n"
                 "Credentials: from --credentials, else ISC_USER (default SYSDBA) and ISC_PASSWORD\n"
                 "from the environment.\n",
                 STATION_SCHEMA_SQL);
}

std::string readSchema(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the schema script " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file is taken as text and parsed, never run by a shell. An unreadable file and one without a
// usable login both throw, each with its own message, so a login file that was asked for is never
// silently passed over.
StationLogin readLogin(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the login file " + path);
    std::ostringstream text;
    text << file.rdbuf();
    auto login = parseStationLogin(text.str());
    if (!login) throw std::runtime_error(path + " holds no login (ISC_USER and ISC_PASSWORD lines)");
    return *login;
}

// Local time in whole seconds, so rows written within the same second carry equal times. The
// result is 19 characters long, well within the buffer.
std::string nowLocalText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Most cards the readers see are NXP ones, whose UIDs begin with the
// manufacturer byte 04; the rest of the UID is random.
std::string randomCardUid(std::mt19937_64& rng) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uid = "04";
    std::uint64_t bits = rng();
    // Takes eight hex digits from the low 32 bits, lowest four bits first: bits ending in 0x3C
    // give a UID that starts "04C3". With the prefix it is always 10 characters. Nothing checks
    // for repeats.
    for (int i = 0; i < 8; ++i, bits >>= 4) uid += kHex[bits & 0xF];
    return uid;
}

// Quotes a value for the block text of batch mode, which carries its values inline instead of as
// parameters. An embedded quote is doubled, so O'K becomes 'O''K'.
std::string sqlLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string schema = STATION_SCHEMA_SQL;
    std::string card;
    std::string credentials;
    long long count = 1;
    long long batch = 1;
    bool create = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--db" && hasValue) {
            db = argv[++i];
        } else if (arg == "--count" && hasValue) {
            char* end = nullptr;
            count = std::strtoll(argv[++i], &end, 10);
            if (*end != '\0' || count < 0) {
                std::fprintf(stderr, "reader_simulator: bad count: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--batch" && hasValue) {
            char* end = nullptr;
            batch = std::strtoll(argv[++i], &end, 10);
            if (*end != '\0' || batch < 1 || batch > kMaxBatch) {
                std::fprintf(stderr, "reader_simulator: batch must be 1 to %lld: %s\n", kMaxBatch, argv[i]);
                return 2;
            }
        } else if (arg == "--card" && hasValue) {
            card = argv[++i];
        } else if (arg == "--schema" && hasValue) {
            schema = argv[++i];
        } else if (arg == "--credentials" && hasValue) {
            credentials = argv[++i];
        } else if (arg == "--create") {
            create = true;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (db.empty()) {
        usage(stderr);
        return 2;
    }

    try {
        // The server resolves the path in its own working directory, not ours.
        const std::string path = fs::absolute(db).lexically_normal().string();
        DbConnection conn(stationDbSettings());
        conn.setSetting("Database", path);
        if (!credentials.empty()) {
            const StationLogin login = readLogin(credentials);
            conn.setSetting("User_Name", login.user);
            conn.setSetting("Password", login.password);
        }

        if (create && !fs::exists(path)) {
            const std::string ddl = readSchema(schema);
            conn.createDatabase();
            runScript(conn, ddl);
            std::fprintf(stderr, "reader_simulator: created %s with table TSCANSIONI\n", path.c_str());
        }

        std::mt19937_64 rng(std::random_device{}());
        const auto started = std::chrono::steady_clock::now();
        if (batch == 1) {
            DbQuery insert(conn, "INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES (:codice, :ora)");
            for (long long i = 0; i < count; ++i) {
                insert.setParam("codice", card.empty() ? randomCardUid(rng) : card);
                insert.setParam("ora", nowLocalText());
                insert.execute();
            }
        } else {
            for (long long done = 0; done < count;) {
                const long long rows = std::min<long long>(batch, count - done);
                const std::string now = nowLocalText();
                std::string block = "EXECUTE BLOCK AS BEGIN\n";
                for (long long i = 0; i < rows; ++i)
                    block += "INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES (" +
                             sqlLiteral(card.empty() ? randomCardUid(rng) : card) + ", '" + now + "');\n";
                block += "END";
                DbQuery(conn, block).execute();
                done += rows;
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "reader_simulator: %lld pending scan(s) written to %s in %.2f s\n", count,
                     path.c_str(), seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader_simulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
