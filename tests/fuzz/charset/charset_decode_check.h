#pragma once

// The property that the reply-decoder fuzzer searches for breaks of, shared
// with the test that replays every kept input.
//
// An input names its charset in one of two ways:
//   "#NAME\n" then the body  - the name as a reply would give it; kept inputs
//                              use this form, so they mean the same thing on
//                              any machine
//   anything else            - the first two bytes pick one of the charsets
//                              that iconv offers here (`iconv -l`), the rest
//                              is the body; the fuzzer reaches every charset
//                              this way without guessing names

#include "http/Charset.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace charset_fuzz {

// Every name `iconv -l` prints, in its order, without the "//" it ends each with.
inline std::vector<std::string> iconvCharsets() {
  std::vector<std::string> names;
  std::unique_ptr<FILE, int (*)(FILE*)> list(::popen("iconv -l 2>/dev/null", "r"), ::pclose);
  if (!list) return names;
  std::string word;
  for (int c; (c = std::fgetc(list.get())) != EOF;) {
    if (c == ',' || c == ' ' || c == '\n' || c == '\t') {
      while (!word.empty() && word.back() == '/') word.pop_back();
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  while (!word.empty() && word.back() == '/') word.pop_back();
  if (!word.empty()) names.push_back(word);
  return names;
}

struct Case {
  std::string charset;
  std::string_view body;
};

// Empty charset and body when the input selects by number and no list was given.
inline Case caseOf(std::string_view input, const std::vector<std::string>& names) {
  if (input.starts_with('#')) {
    const auto eol = input.find('\n');
    if (eol != std::string_view::npos) return {std::string(input.substr(1, eol - 1)), input.substr(eol + 1)};
    return {std::string(input.substr(1)), {}};
  }
  if (input.size() < 2 || names.empty()) return {};
  const unsigned pick = static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]);
  return {names[pick % names.size()], input.substr(2)};
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// Returns the number of code points, or -1 when the text is not UTF-8.
inline long utf8Length(std::string_view s) {
  long count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) { len = 1; cp = b; }
    else if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
    else return -1;
    if (i + len > s.size()) return -1;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return -1;
      cp = cp << 6 | (c & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return -1;
    i += len;
  }
  return count;
}

// Empty when the decoders behave on the input; otherwise what went wrong.
inline std::string checkDecode(const Case& c) {
  const std::string text = decodeToUtf8(c.body, c.charset);
  if (utf8Length(text) < 0) return "decoding under " + c.charset + " gave text that is not UTF-8";
  if (c.body.empty() && !text.empty()) return "an empty body under " + c.charset + " gave text";

  // A body that is already UTF-8 comes through a UTF-8 reply unchanged.
  if (utf8Length(c.body) >= 0 && decodeToUtf8(c.body, "utf-8") != c.body)
    return "UTF-8 body changed when decoded as UTF-8";

  // The legacy code page and the unnamed-charset fallback make one character of every byte.
  const auto bytes = static_cast<long>(c.body.size());
  if (utf8Length(decodeLegacy(c.body)) != bytes) return "legacy decoding lost or invented characters";
  if (utf8Length(decodeToUtf8(c.body, "")) != bytes) return "ISO-8859-1 fallback lost or invented characters";

  // Any bytes at all may arrive as a Content-Type; the charset found is part of them.
  const std::string named = charsetOf(c.body);
  if (named.size() > c.body.size()) return "charset parameter longer than the header";
  return {};
}

}  // namespace charset_fuzz
