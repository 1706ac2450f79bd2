#pragma once

// The property that the fuzzer searches for breaks of, shared with the test
// that replays every kept input.

#include "json/Json.h"

#include <string>
#include <string_view>

namespace json_fuzz {

inline bool pureAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Empty when the input behaves; otherwise what went wrong.
inline std::string checkRoundTrip(std::string_view input) {
  // Any bytes at all make one string literal that reads back and settles.
  std::string literal;
  json::writeString(literal, input);
  if (!pureAscii(literal)) return "string literal is not pure ASCII";
  try {
    const json::Value s = json::parse(literal);
    if (!s.isString()) return "string literal did not read back as a string";
    std::string again;
    json::writeString(again, s.text());
    if (again != literal) return "string literal changed on a second write: " + literal + " -> " + again;
  } catch (const json::InvalidTypeError& e) {
    return std::string("string literal unreadable: ") + e.what();
  }

  json::Value value;
  try {
    value = json::parse(input);
  } catch (const json::InvalidTypeError&) {
    return {};
  }
  const std::string once = json::write(value);
  if (!pureAscii(once)) return "written text is not pure ASCII";
  json::Value reread;
  try {
    reread = json::parse(once);
  } catch (const json::InvalidTypeError& e) {
    return "written text unreadable: " + once + ": " + e.what();
  }
  const std::string twice = json::write(reread);
  if (twice != once) return "second write differs: " + once + " -> " + twice;

  const json::Value copy = reread;
  if (json::write(copy) != once) return "copy writes differently";

  // Text of every pair: only the documented outcomes, from the first pair
  // with that key.
  for (const json::Member& m : value.members()) {
    const json::Value* first = value.find(m.key());
    if (first == nullptr) return "key not found: " + std::string(m.key());
    try {
      const std::string t = json::textOf(value, m.key());
      if ((first->isString() || first->isNumber()) && t != first->text()) return "textOf differs from the text";
      if (first->isArray() || first->isObject()) return "no conversion error on a container";
    } catch (const json::ConversionError&) {
      if (!(first->isArray() || first->isObject())) return "conversion error on a scalar";
    }
  }
  return {};
}

}  // namespace json_fuzz
