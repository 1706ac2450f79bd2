// Our JSON reader and writer against RapidJSON's DOM parse and writer on the
// same texts in the same run: a ~10 MB verdict array to read and a ~10 MB
// scan array to write.
#include "json/Json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double ms(auto f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Best times of the two, run in turns: both share one heap, whose state
// (what the allocator keeps mapped after a large free) changes what a
// round costs, so neither should run all its rounds after the other.
template <class F, class G> std::pair<double, double> bestOfTurns(int rounds, F ours, G theirs)
{
    double a = 1e18, b = 1e18;
    for (int i = 0; i < rounds; ++i) {
        a = std::min(a, ms(ours));
        b = std::min(b, ms(theirs));
    }
    return {a, b};
}

std::string verdictArray(std::size_t targetBytes)
{
    std::string text = "[";
    for (long i = 1; text.size() < targetBytes; ++i) {
        text += "{\"id\":\"" + std::to_string(i) + "\",\"negativo\":\"" + (i % 3 ? "NO" : "SI") + "\"},";
    }
    text.back() = ']';
    return text;
}

struct Scan {
    std::string id, card, time;
};

} // namespace

int main()
{
    const int rounds = 7;
    const std::string verdicts = verdictArray(10u << 20);
    std::size_t sink = 0;

    const auto [oursRead, rapidRead] = bestOfTurns(
        rounds, [&] { sink += json::parse(verdicts).size(); },
        [&] {
            rapidjson::Document d;
            d.Parse(verdicts.data(), verdicts.size());
            sink += d.Size();
        });

    std::vector<Scan> scans;
    std::size_t approx = 0;
    for (long i = 1; approx < (10u << 20); ++i) {
        scans.push_back({std::to_string(i), "04A1" + std::to_string(10000000 + i), "2025-03-04 09:05:07"});
        approx += 100;
    }
    json::Value ours = json::Value::array();
    ours.reserve(scans.size());
    rapidjson::Document rapid(rapidjson::kArrayType);
    auto& alloc = rapid.GetAllocator();
    for (const auto& s : scans) {
        json::Value e = json::Value::object();
        json::addText(e, "id", s.id);
        json::addText(e, "id_autobus", "12");
        json::addText(e, "id_linea", "5");
        json::addText(e, "codice_card", s.card);
        json::addText(e, "data_ora", s.time);
        ours.append(std::move(e));
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("id", rapidjson::Value(s.id.c_str(), alloc), alloc);
        o.AddMember("id_autobus", "12", alloc);
        o.AddMember("id_linea", "5", alloc);
        o.AddMember("codice_card", rapidjson::Value(s.card.c_str(), alloc), alloc);
        o.AddMember("data_ora", rapidjson::Value(s.time.c_str(), alloc), alloc);
        rapid.PushBack(o, alloc);
    }
    std::size_t written = 0;
    const auto [oursWrite, rapidWrite] = bestOfTurns(
        rounds,
        [&] {
            std::string out;
            json::writeTo(out, ours);
            written = out.size();
        },
        [&] {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            rapid.Accept(writer);
            sink += buffer.GetSize();
        });

    const double readMb = verdicts.size() / 1048576.0, writeMb = written / 1048576.0;
    std::printf("%-28s %10s %10s %8s\n", "", "ours MB/s", "rapid MB/s", "ratio");
    std::printf("%-28s %10.0f %10.0f %8.2f\n", "read verdicts (DOM parse)", readMb / oursRead * 1000,
                readMb / rapidRead * 1000, rapidRead / oursRead);
    std::printf("%-28s %10.0f %10.0f %8.2f\n", "write scan array", writeMb / oursWrite * 1000,
                writeMb / rapidWrite * 1000, rapidWrite / oursWrite);
    std::fprintf(stderr, "(%zu)\n", sink);
    return 0;
}
