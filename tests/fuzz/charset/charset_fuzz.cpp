// libFuzzer target for the reply decoder over every charset iconv offers;
// built and run by scripts/fuzz charset.

#include "fuzz/charset/charset_decode_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::vector<std::string> gNames;
// Run on single files (reproducing a crash), each input names its charset
// first, so that it can be kept in its "#NAME" form.
bool gNameEach = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  gNames = charset_fuzz::iconvCharsets();
  if (gNames.empty()) {
    std::fprintf(stderr, "iconv -l listed no charsets\n");
    std::abort();
  }
  std::fprintf(stderr, "INFO: %zu charsets from iconv -l\n", gNames.size());
  for (int i = 1; i < *argc; ++i) {
    struct stat st {};
    if ((*argv)[i][0] != '-' && ::stat((*argv)[i], &st) == 0 && S_ISREG(st.st_mode)) gNameEach = true;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const charset_fuzz::Case c =
      charset_fuzz::caseOf(std::string_view(reinterpret_cast<const char*>(data), size), gNames);
  if (gNameEach) std::fprintf(stderr, "charset under test: %s\n", c.charset.c_str());
  const std::string problem = charset_fuzz::checkDecode(c);
  if (!problem.empty()) {
    std::fprintf(stderr, "reply decoding broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
