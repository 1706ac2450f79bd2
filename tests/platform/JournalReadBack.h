#pragma once
// Reading back what a journal took, for the journal test's programs (see
// system_log_journal_test.cpp).
#include "json/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

inline constexpr char kSocket[] = "/run/systemd/journal/socket";

struct ReadBack {
    std::string raw; // every byte the reader printed, where nothing secret may be
    std::vector<json::Value> entries;
};

inline std::string output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline ReadBack readBack()
{
    const char* command = std::getenv("STATION_JOURNAL_READ");
    if (!command)
        ADD_FAILURE() << "STATION_JOURNAL_READ is not set: tests/scripts/journal_test.sh runs this program";
    ReadBack result;
    result.raw = command ? output(command) : "";
    std::size_t at = 0;
    for (std::size_t end; (end = result.raw.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at)
            result.entries.push_back(json::parse(std::string_view(result.raw).substr(at, end - at)));
    return result;
}

inline std::string field(const json::Value& entry, const char* name) { return json::textOf(entry, name); }

// The entries of one program that `wanted` picks, once the journal has them
// all: it writes what it receives, and the reader may look a moment early.
inline std::vector<json::Value> entriesOf(const char* name, const std::function<bool(const json::Value&)>& wanted,
                                          std::size_t atLeast, ReadBack& all)
{
    std::vector<json::Value> found;
    for (int attempt = 0; attempt < 50; ++attempt) {
        all = readBack();
        found.clear();
        for (const auto& entry : all.entries)
            if (field(entry, "SYSLOG_IDENTIFIER") == name && wanted(entry))
                found.push_back(entry);
        if (found.size() >= atLeast)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found;
}
