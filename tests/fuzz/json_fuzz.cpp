// libFuzzer target for the JSON reader and writer; built and run by
// scripts/fuzz json.

#include "fuzz/json_round_trip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      json_fuzz::checkRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "JSON round trip broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
