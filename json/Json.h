#pragma once

// JSON values, reader and writer for everything exchanged with the bus
// service. Our own code because the rules fit no common library: a number
// keeps the exact characters it was written with, the first of duplicate keys
// wins, written text escapes the solidus and every code unit from 128 up, and
// nesting is limited to 512 levels.
//
// Text is UTF-8 everywhere. A lone UTF-16 surrogate half read from a \u
// escape is kept in the three-byte generalised UTF-8 form, so that writing it
// again gives back the same escape.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace json {

// Unreadable text, or a value of the wrong kind where an array/object is required.
class InvalidTypeError : public std::runtime_error {
public:
  using runtime_error::runtime_error;
};

// The value under a key that must become text is an object or an array.
class ConversionError : public std::runtime_error {
public:
  using runtime_error::runtime_error;
};

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr std::size_t kMaxDepth = 512;

class Member;

// One JSON value. Copying is deep; moving leaves the source null.
//
// A Value is a 16-byte handle: text of up to 14 bytes sits inside it, longer
// text and container storage live in heap blocks. Nothing in it points into
// itself, so containers move elements with plain byte copies. Everything that
// parse() builds below the value it returns lives in one arena owned by that
// value: the descendants are reachable only as const, so none can outlive it,
// and reading or releasing a large reply costs no allocation per element.
//
// Containers may be nested to any depth by code: copying, writing and
// destroying never recurse once per level without bound.
class Value {
public:
  Value() noexcept = default;
  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    other.kind_ = Kind::Null;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (kind_ >= Kind::Number) release();
  }

  static Value string(std::string_view utf8);
  // The literal must follow the JSON number grammar (std::invalid_argument
  // otherwise), so that written text is always readable; it is kept exactly.
  static Value number(std::string_view literal);
  static Value boolean(bool b);
  static Value array();
  static Value object();

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::Null; }
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isNumber() const noexcept { return kind_ == Kind::Number; }
  bool isArray() const noexcept { return kind_ == Kind::Array; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }

  // String content (UTF-8) or number literal; empty for every other kind.
  // The view lives as long as this value stays where it is, unchanged.
  std::string_view text() const noexcept {
    if (kind_ != Kind::String && kind_ != Kind::Number) return {};
    if (aux_ <= kShortMax) return {bytes_, aux_};
    const char* p;
    std::uint32_t n;
    std::memcpy(&p, bytes_, sizeof p);
    std::memcpy(&n, bytes_ + sizeof p, sizeof n);
    return {p, n};
  }

  // Arrays. size() is 0 for anything that is not an array; operator[] throws
  // std::out_of_range outside [0, size()). append/reserve throw
  // InvalidTypeError on a value that is not an array. References into an
  // array stay valid until it grows beyond what was reserved.
  std::size_t size() const noexcept;
  const Value& operator[](std::size_t i) const;
  std::span<const Value> elements() const noexcept;
  Value& append(Value v);
  void reserve(std::size_t n);

  // Objects: pairs in insertion order, duplicates kept as read. find() gives
  // the first pair with exactly this key, or nullptr (also on a non-object).
  // add/reserveMembers throw InvalidTypeError on a value that is not an object.
  void add(std::string_view key, Value v);
  void reserveMembers(std::size_t n);
  const Value* find(std::string_view key) const noexcept;
  std::size_t memberCount() const noexcept;
  std::span<const Member> members() const noexcept;

private:
  friend class Parser;

  // aux_ of text: its length when inline, else one of these.
  static constexpr std::uint8_t kShortMax = 14;
  static constexpr std::uint8_t kArenaText = 0xFE;  // in an arena; not freed here
  static constexpr std::uint8_t kLongText = 0xFF;   // owned heap copy
  // aux_ of a container: flags.
  static constexpr std::uint8_t kArenaBlock = 0x01;  // storage in an arena, as is all below it
  static constexpr std::uint8_t kArenaRoot = 0x02;   // owns the arena named in its block

  struct Block;

  bool isContainer() const noexcept { return kind_ == Kind::Array || kind_ == Kind::Object; }
  Block* block() const noexcept {
    Block* b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
  }
  void setBlock(Block* b) noexcept { std::memcpy(bytes_, &b, sizeof b); }
  void makeContainer(Kind kind, std::size_t capacity);  // requires *this to be null
  void setText(Kind kind, std::string_view text);      // requires *this to be null
  void copyScalar(const Value& other);                  // requires *this to be null
  void copyFrom(const Value& other);                    // requires *this to be null
  void release() noexcept;
  void releaseAt(int depth) noexcept;
  static void releaseIteratively(Value& container) noexcept;
  void growTo(std::size_t capacity);

  // Short text inline (length in aux_), or a pointer and a 32-bit length for
  // long text, or a pointer to a container's Block.
  alignas(8) char bytes_[14] = {};
  std::uint8_t aux_ = 0;
  Kind kind_ = Kind::Null;
};

static_assert(sizeof(Value) == 16);

// One pair of an object.
class Member {
public:
  std::string_view key() const noexcept { return key_.text(); }
  const Value& value() const noexcept { return value_; }

private:
  friend class Value;
  friend class Parser;
  Value key_;  // always a string
  Value value_;
};

// Exactly one JSON value, with space, tab, CR and LF around it and one
// byte-order mark allowed at the very start. Throws InvalidTypeError.
Value parse(std::string_view utf8Text);

// Compact JSON text, pure ASCII. Never fails on content: bytes that are not
// UTF-8 are written as \u00XX, their Latin-1 reading.
std::string write(const Value& v);
void writeTo(std::string& out, const Value& v);  // appends
// Appends one JSON string literal, quotes included.
void writeString(std::string& out, std::string_view utf8);

const Value& requireArray(const Value& v);   // InvalidTypeError unless an array
const Value& requireObject(const Value& v);  // InvalidTypeError unless an object

// The text of the value under key: absent or null -> "", string -> content,
// number -> its literal, true/false -> "true"/"false"; an object or array
// throws ConversionError. Throws InvalidTypeError when object is not an object.
std::string textOf(const Value& object, std::string_view key);

// Adds key with value as a string, but only when key is not empty.
void addText(Value& object, std::string_view key, std::string_view value);

}  // namespace json
