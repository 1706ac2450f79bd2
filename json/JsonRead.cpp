// Reading JSON text: exactly one value, without recursion, into a tree whose
// storage lives in one arena owned by the value returned.
#include "json/JsonDetail.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace json {

using detail::allocate;
using detail::bytesEqual;
using detail::reallocate;
using detail::relocate;
using detail::scanNumber;

namespace {

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (the caller checked that four bytes are there), or -1.
inline long readHex4(const char* p) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hexValue(p[i]);
    if (d < 0) return -1;
    v = (v << 4) | d;
  }
  return v;
}

// Surrogate halves get the three-byte form like any other code point below
// U+10000, which is how a lone half is kept.
void appendUtf8(std::string& out, std::uint32_t cp) {
  char buf[4];
  std::size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

inline bool hasQuoteOrBackslash(std::uint64_t w) {
  return (bytesEqual(w, '"') | bytesEqual(w, '\\')) != 0;
}


// A growable array of elements that are moved with byte copies. Elements
// handed out with takeFrom() are no longer owned by the stack.
template <class T>
class RelocStack {
public:
  RelocStack() = default;
  RelocStack(const RelocStack&) = delete;
  RelocStack& operator=(const RelocStack&) = delete;
  ~RelocStack() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    std::free(data_);
  }

  std::size_t size() const noexcept { return size_; }
  T& back() noexcept { return data_[size_ - 1]; }

  T& push() {
    if (size_ == cap_) {
      const std::size_t cap = cap_ == 0 ? 64 : cap_ * 2;
      data_ = static_cast<T*>(reallocate(data_, cap * sizeof(T)));
      cap_ = cap;
    }
    return *new (&data_[size_++]) T();
  }

  // Moves the elements from index start on into to, and forgets them.
  void takeFrom(std::size_t start, T* to) noexcept {
    relocate(to, data_ + start, size_ - start);
    size_ = start;
  }

private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace

// Iterative: open containers live on frames_, finished children wait on
// values_ / members_ until their container closes, so no input can exhaust
// the machine stack and each container gets exactly the storage it needs.
class Parser {
public:
  explicit Parser(std::string_view text)
      : arena_(std::make_unique<Arena>(std::clamp<std::size_t>(text.size(), 4096, std::size_t{64} << 10))),
        begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()) {}

  Value run();

private:
  struct Frame {
    std::size_t start;
    bool object;
  };

  [[noreturn]] void fail(const char* what) const {
    throw InvalidTypeError(std::string("JSON text is not readable: ") + what + " at offset " +
                           std::to_string(p_ - begin_));
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void setText(Value& v, Kind kind, std::string_view text) {
    if (text.size() <= Value::kShortMax) {
      v.setText(kind, text);
      return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) fail("string longer than 4 GiB");
    char* p = static_cast<char*>(arena_->take(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(v.bytes_, &p, sizeof p);
    std::memcpy(v.bytes_ + sizeof p, &n, sizeof n);
    v.aux_ = Value::kArenaText;
    v.kind_ = kind;
  }

  // The finished root takes over the arena when anything lives in it.
  Value finish() {
    if (root_.isContainer() && root_.block() != nullptr) {
      root_.block()->arena = arena_.release();
      root_.aux_ |= Value::kArenaRoot;
    } else if ((root_.isString() || root_.isNumber()) && root_.aux_ == Value::kArenaText) {
      Value own;
      own.setText(root_.kind_, root_.text());
      return own;
    }
    return std::move(root_);
  }

  // Where the value being read goes; it is null.
  Value& slot() {
    if (frames_.empty()) return root_;
    if (frames_.back().object) return members_.back().value_;
    return values_.push();
  }

  void open(bool object) {
    if (frames_.size() == kMaxDepth) fail("arrays and objects nested deeper than 512 levels");
    frames_.push_back({object ? members_.size() : values_.size(), object});
    ++p_;
  }

  void close() {
    const Frame f = frames_.back();
    frames_.pop_back();
    Value v;
    const std::size_t n = f.object ? members_.size() - f.start : values_.size() - f.start;
    v.makeContainer(f.object ? Kind::Object : Kind::Array, 0);
    if (n != 0) {
      if (n > std::numeric_limits<std::uint32_t>::max()) fail("too many elements");
      const std::size_t elem = f.object ? sizeof(Member) : sizeof(Value);
      auto* b = static_cast<Value::Block*>(arena_->take(sizeof(Value::Block) + n * elem, alignof(Value)));
      b->size = static_cast<std::uint32_t>(n);
      b->cap = static_cast<std::uint32_t>(n);
      b->arena = nullptr;
      if (f.object) {
        members_.takeFrom(f.start, b->members());
      } else {
        values_.takeFrom(f.start, b->values());
      }
      v.setBlock(b);
      v.aux_ = Value::kArenaBlock;
    }
    ++p_;
    new (&slot()) Value(std::move(v));
  }

  // At a key of the object on top of frames_: the key, then the colon.
  void key() {
    if (p_ == end_) fail("unexpected end of text");
    if (*p_ != '"') fail("expected a key in quotation marks");
    string(members_.push().key_);
    skipSpace();
    if (p_ == end_) fail("unexpected end of text");
    if (*p_ != ':') fail("expected a colon");
    ++p_;
    skipSpace();
  }

  void scanToQuoteOrBackslash() {
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      if (hasQuoteOrBackslash(w)) break;
      p_ += 8;
    }
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
    if (p_ == end_) fail("unterminated string");
  }

  void string(Value& target);
  void escape(std::string& out);
  void number();
  void literal(const char* word, std::size_t len, Kind kind);

  std::unique_ptr<Arena> arena_;  // first, so that it goes last
  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Frame> frames_;
  RelocStack<Value> values_;
  RelocStack<Member> members_;
  std::string scratch_;
  Value root_;
};

Value Parser::run() {
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  skipSpace();
  for (;;) {
    // A value is due here.
    if (p_ == end_) fail("unexpected end of text");
    switch (*p_) {
      case '[':
        open(false);
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
          close();
          break;
        }
        continue;
      case '{':
        open(true);
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
          close();
          break;
        }
        key();
        continue;
      case '"':
        string(slot());
        break;
      case 't': literal("true", 4, Kind::True); break;
      case 'f': literal("false", 5, Kind::False); break;
      case 'n': literal("null", 4, Kind::Null); break;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        number();
        break;
      default:
        fail("unexpected character");
    }
    // A value has just ended: a separator, a closing bracket or the end is due.
    for (;;) {
      skipSpace();
      if (frames_.empty()) {
        if (p_ != end_) fail("unexpected text after the value");
        return finish();
      }
      if (p_ == end_) fail("unexpected end of text");
      const bool object = frames_.back().object;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        if (object) key();
        break;
      }
      if (*p_ == (object ? '}' : ']')) {
        close();
        continue;
      }
      fail(object ? "expected a comma or a closing brace" : "expected a comma or a closing bracket");
    }
  }
}

void Parser::string(Value& target) {
  ++p_;  // opening quotation mark
  const char* span = p_;
  scanToQuoteOrBackslash();
  if (*p_ == '"') {
    setText(target, Kind::String, std::string_view(span, static_cast<std::size_t>(p_ - span)));
    ++p_;
    return;
  }
  scratch_.assign(span, static_cast<std::size_t>(p_ - span));
  for (;;) {
    escape(scratch_);
    span = p_;
    scanToQuoteOrBackslash();
    scratch_.append(span, static_cast<std::size_t>(p_ - span));
    if (*p_ == '"') break;
  }
  ++p_;
  setText(target, Kind::String, scratch_);
}

void Parser::escape(std::string& out) {
  ++p_;  // backslash
  if (p_ == end_) fail("unterminated string");
  switch (*p_) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': {
      if (end_ - p_ < 5) fail("incomplete \\u escape");
      const long unit = readHex4(p_ + 1);
      if (unit < 0) fail("invalid \\u escape");
      p_ += 5;
      auto cp = static_cast<std::uint32_t>(unit);
      // A high half directly followed by an escaped low half is one
      // character; any other half stands alone and is kept as it is.
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const long low = readHex4(p_ + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
          p_ += 6;
        }
      }
      appendUtf8(out, cp);
      return;
    }
    default:
      fail("invalid escape");
  }
  ++p_;
}

void Parser::number() {
  const char* start = p_;
  const char* e = scanNumber(p_, end_);
  if (e == nullptr) fail("invalid number");
  setText(slot(), Kind::Number, std::string_view(start, static_cast<std::size_t>(e - start)));
  p_ = e;
}

void Parser::literal(const char* word, std::size_t len, Kind kind) {
  if (static_cast<std::size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0) {
    fail("unexpected character");
  }
  p_ += len;
  slot().kind_ = kind;
}

Value parse(std::string_view utf8Text) {
  return Parser(utf8Text).run();
}
}  // namespace json
