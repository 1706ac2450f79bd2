// Writing JSON text: compact, pure ASCII, keys in insertion order.
#include "json/JsonDetail.h"

#include <algorithm>
#include <vector>

namespace json {

using detail::bytesEqual;
using detail::kHighs;
using detail::kOnes;

namespace {

// All eight bytes are written as themselves: 32..127 and no quotation mark,
// backslash or solidus.
inline bool allPlain(std::uint64_t w) {
  if (w & kHighs) return false;
  const std::uint64_t below32 = (w - kOnes * 0x20) & ~w & kHighs;  // exact once no byte is >= 0x80
  return (below32 | bytesEqual(w, '"') | bytesEqual(w, '\\') | bytesEqual(w, '/')) == 0;
}


constexpr auto kPlain = [] {
  struct Table {
    bool v[256];
  } t{};
  for (int c = 32; c < 128; ++c) t.v[c] = true;
  t.v[static_cast<unsigned char>('"')] = false;
  t.v[static_cast<unsigned char>('\\')] = false;
  t.v[static_cast<unsigned char>('/')] = false;
  return t;
}();

constexpr char kHex[] = "0123456789ABCDEF";

// The most bytes a text can take as a string literal: a control character or
// a byte that is not UTF-8 becomes a six-byte escape.
constexpr std::size_t encodedBound(std::size_t textBytes) { return 6 * textBytes + 2; }

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at s[i] (lead byte >= 0x80). Surrogate halves in
// three-byte form are accepted, since that is how a lone half is kept.
// Returns the length consumed, or 0 when the bytes are not such a sequence.
inline std::size_t decodeUtf8(const unsigned char* s, std::size_t n, std::size_t i, std::uint32_t& cp) {
  const unsigned char c = s[i];
  const std::size_t left = n - i;
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !isCont(s[i + 1])) return 0;
    cp = (static_cast<std::uint32_t>(c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !isCont(s[i + 1]) || !isCont(s[i + 2])) return 0;
    if (c == 0xE0 && s[i + 1] < 0xA0) return 0;  // overlong
    cp = (static_cast<std::uint32_t>(c & 0x0F) << 12) | (static_cast<std::uint32_t>(s[i + 1] & 0x3F) << 6) |
         (s[i + 2] & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !isCont(s[i + 1]) || !isCont(s[i + 2]) || !isCont(s[i + 3])) return 0;
    if (c == 0xF0 && s[i + 1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && s[i + 1] > 0x8F) return 0;  // beyond U+10FFFF
    cp = (static_cast<std::uint32_t>(c & 0x07) << 18) | (static_cast<std::uint32_t>(s[i + 1] & 0x3F) << 12) |
         (static_cast<std::uint32_t>(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    return 4;
  }
  return 0;
}

inline char* putUnitEscape(char* w, std::uint32_t unit) {
  w[0] = '\\';
  w[1] = 'u';
  w[2] = kHex[(unit >> 12) & 0xF];
  w[3] = kHex[(unit >> 8) & 0xF];
  w[4] = kHex[(unit >> 4) & 0xF];
  w[5] = kHex[unit & 0xF];
  return w + 6;
}

// Writes text as a string literal at out, which has room for
// encodedBound(text.size()) bytes; returns the bytes written.
std::size_t encodeString(std::string_view text, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t o = 0;
  auto put = [&](char c) { out[o++] = c; };
  auto putEscape = [&](std::uint32_t unit) {
    putUnitEscape(out + o, unit);
    o += 6;
  };
  put('"');
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (allPlain(word)) {
        std::memcpy(out + o, &word, 8);
        o += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (kPlain.v[c]) {
      put(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      char named = 0;
      switch (c) {
        case '"': named = '"'; break;
        case '\\': named = '\\'; break;
        case '/': named = '/'; break;
        case '\b': named = 'b'; break;
        case '\t': named = 't'; break;
        case '\n': named = 'n'; break;
        case '\f': named = 'f'; break;
        case '\r': named = 'r'; break;
        default: break;
      }
      if (named != 0) {
        put('\\');
        put(named);
      } else {
        putEscape(c);
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = decodeUtf8(s, n, i, cp);
    if (len == 0) {
      // Not UTF-8: the byte's Latin-1 reading keeps the output ASCII.
      putEscape(c);
      ++i;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      putEscape(0xD800 + (cp >> 10));
      putEscape(0xDC00 + (cp & 0x3FF));
      i += len;
    } else {
      putEscape(cp);
      i += len;
    }
  }
  put('"');
  return o;
}

char* putScalar(char* w, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: std::memcpy(w, "null", 4); return w + 4;
    case Kind::False: std::memcpy(w, "false", 5); return w + 5;
    case Kind::True: std::memcpy(w, "true", 4); return w + 4;
    case Kind::Number: {
      const std::string_view t = v.text();
      std::memcpy(w, t.data(), t.size());
      return w + t.size();
    }
    case Kind::String: return w + encodeString(v.text(), w);
    default: return w;
  }
}

// Walks a tree in writing order without recursion: a value built by code may
// nest deeper than recursion could follow. The callbacks get each scalar, each
// key, each structural character, and the index of each element of a root
// array before it is walked.
template <class OnScalar, class OnKey, class OnChar, class OnRootElement>
void walk(const Value& root, OnScalar onScalar, OnKey onKey, OnChar onChar, OnRootElement onRootElement) {
  if (!root.isArray() && !root.isObject()) {
    onScalar(root);
    return;
  }
  struct Frame {
    const Value* v;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    onChar(v.isArray() ? '[' : '{');
    stack.push_back({&v, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value* child;
    if (f.v->isArray()) {
      const std::span<const Value> el = f.v->elements();
      if (f.next == el.size()) {
        onChar(']');
        stack.pop_back();
        continue;
      }
      if (f.next != 0) onChar(',');
      if (stack.size() == 1) onRootElement(f.next);
      child = &el[f.next++];
    } else {
      const std::span<const Member> mem = f.v->members();
      if (f.next == mem.size()) {
        onChar('}');
        stack.pop_back();
        continue;
      }
      if (f.next != 0) onChar(',');
      const Member& m = mem[f.next++];
      onKey(m.key());
      onChar(':');
      child = &m.value();
    }
    if (child->isArray() || child->isObject()) {
      open(*child);
    } else {
      onScalar(*child);
    }
  }
}

// Makes room for exactly n more bytes at the end of out; returns where they go.
char* extend(std::string& out, std::size_t n) {
  const std::size_t old = out.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
  out.resize_and_overwrite(old + n, [](char*, std::size_t size) { return size; });
#else
  out.resize(old + n);
#endif
  return out.data() + old;
}

}  // namespace

void writeString(std::string& out, std::string_view utf8) {
  const std::size_t start = out.size();
  char* w = extend(out, encodedBound(utf8.size()));
  out.resize(start + encodeString(utf8, w));
}

void writeTo(std::string& out, const Value& root) {
  // One pass over the tree and the bytes. A large text is an array of like
  // elements (the scans of an upload), so once its first elements are written
  // the output is sized for the whole array from their length: no second
  // walk to measure, and no copying as it grows. Text that escapes, or
  // elements unlike the first, grow it where it stands.
  constexpr std::size_t kSample = 16;
  const std::size_t start = out.size();
  char* w = extend(out, 256);
  char* end = out.data() + out.size();
  // Room for n more bytes at w, growing the output when it lacks them.
  auto ensure = [&](std::size_t n) {
    if (static_cast<std::size_t>(end - w) >= n) return;
    const std::size_t used = static_cast<std::size_t>(w - out.data());
    extend(out, std::max(n, out.size() / 2));
    w = out.data() + used;
    end = out.data() + out.size();
  };
  walk(
      root,
      [&](const Value& v) {
        ensure(v.isString() ? encodedBound(v.text().size()) : 5 + v.text().size());
        w = putScalar(w, v);
      },
      [&](std::string_view key) {
        ensure(encodedBound(key.size()));
        w += encodeString(key, w);
      },
      [&](char c) {
        ensure(1);
        *w++ = c;
      },
      [&](std::size_t index) {
        if (index != kSample) return;
        const std::size_t perElement = (static_cast<std::size_t>(w - out.data()) - start) / kSample + 1;
        const std::size_t rest = perElement * (root.size() - kSample);
        ensure(rest + rest / 16 + 64);  // a sixteenth over, for elements a little longer
      });
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string write(const Value& v) {
  std::string out;
  writeTo(out, v);
  return out;
}
}  // namespace json
