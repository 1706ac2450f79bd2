#include "Json.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace json {

class Arena;

// Container storage: a header and then the elements, Values for an array,
// Members for an object. Elements are moved with byte copies (Value holds no
// pointer into itself), which lets the storage grow with realloc.
struct Value::Block {
  std::uint32_t size;
  std::uint32_t cap;
  Arena* arena;  // set only in the block of a value that owns an arena

  Value* values() noexcept { return reinterpret_cast<Value*>(this + 1); }
  Member* members() noexcept { return reinterpret_cast<Member*>(this + 1); }
};

namespace {

static_assert(sizeof(Member) == 32);

// Up to this depth a container's children are released by plain recursion,
// which is cheap and covers every tree that parse() produces. Deeper
// subtrees, which only code can build, are released with an explicit work
// list so that the stack stays bounded whatever the depth.
constexpr int kRecursiveReleaseDepth = 128;

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::False: return "false";
    case Kind::True: return "true";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "unknown";
}

void* allocate(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* reallocate(void* old, std::size_t bytes) {
  void* p = std::realloc(old, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Bump allocation for everything below the value that parse() returns; freed
// as a whole with that value.
class Arena {
public:
  explicit Arena(std::size_t firstChunk) : next_(firstChunk) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (head_ != nullptr) {
      Chunk* next = head_->next;
      std::free(head_);
      head_ = next;
    }
  }

  void* take(std::size_t n, std::size_t align) {
    auto addr = reinterpret_cast<std::uintptr_t>(cur_);
    std::size_t pad = (align - (addr & (align - 1))) & (align - 1);
    if (static_cast<std::size_t>(end_ - cur_) < n + pad) {
      grow(n);
      pad = 0;
    }
    char* p = cur_ + pad;
    cur_ = p + n;
    return p;
  }

private:
  struct alignas(16) Chunk {
    Chunk* next;
  };
  // Small enough to come from the heap's reused memory rather than fresh
  // mappings, whose every page costs a fault on first touch; measured about
  // 15% faster on a 10 MB reply than chunks of up to 8 MB.
  static constexpr std::size_t kMaxChunk = std::size_t{64} << 10;

  void grow(std::size_t n) {
    const std::size_t size = std::max(next_, n);
    next_ = std::min(next_ * 2, kMaxChunk);
    auto* c = static_cast<Chunk*>(::json::allocate(sizeof(Chunk) + size));
    c->next = head_;
    head_ = c;
    cur_ = reinterpret_cast<char*>(c + 1);
    end_ = cur_ + size;
  }
  Chunk* head_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_;
};

namespace {

// Byte copy of elements into raw storage; the source no longer owns them.
template <class T>
void relocate(T* to, const T* from, std::size_t n) noexcept {
  if (n != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the end of the number that starts at p, or nullptr when the text
// there does not follow the number grammar.
const char* scanNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    ++p;
    while (p < end && isDigit(*p)) ++p;
  } else {
    return nullptr;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  return p;
}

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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when some byte of w is c. (Bytes above a match may be flagged too,
// so only the yes/no answer is used.)
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

inline bool hasQuoteOrBackslash(std::uint64_t w) {
  return (bytesEqual(w, '"') | bytesEqual(w, '\\')) != 0;
}

// All eight bytes are written as themselves: 32..127 and no quotation mark,
// backslash or solidus.
inline bool allPlain(std::uint64_t w) {
  if (w & kHighs) return false;
  const std::uint64_t below32 = (w - kOnes * 0x20) & ~w & kHighs;  // exact once no byte is >= 0x80
  return (below32 | bytesEqual(w, '"') | bytesEqual(w, '\\') | bytesEqual(w, '/')) == 0;
}

}  // namespace

// ---------------------------------------------------------------- Value

Value::Value(const Value& other) {
  copyFrom(other);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copy first: other may live inside *this.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Take other out first: it may live inside *this.
    Value taken(std::move(other));
    release();
    std::memcpy(static_cast<void*>(this), &taken, sizeof(Value));
    taken.kind_ = Kind::Null;
  }
  return *this;
}

void Value::setText(Kind kind, std::string_view text) {
  if (text.size() <= kShortMax) {
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    aux_ = static_cast<std::uint8_t>(text.size());
  } else {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("JSON text longer than 4 GiB");
    }
    char* p = static_cast<char*>(allocate(text.size()));
    std::memcpy(p, text.data(), text.size());
    const auto n = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    aux_ = kLongText;
  }
  kind_ = kind;
}

void Value::makeContainer(Kind kind, std::size_t capacity) {
  Block* b = nullptr;
  if (capacity != 0) {
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON container too large");
    const std::size_t elem = kind == Kind::Array ? sizeof(Value) : sizeof(Member);
    b = static_cast<Block*>(allocate(sizeof(Block) + capacity * elem));
    b->size = 0;
    b->cap = static_cast<std::uint32_t>(capacity);
    b->arena = nullptr;
  }
  setBlock(b);
  aux_ = 0;
  kind_ = kind;
}

void Value::growTo(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON container too large");
  Block* b = block();
  if (b != nullptr && b->cap >= capacity) return;
  const std::size_t elem = kind_ == Kind::Array ? sizeof(Value) : sizeof(Member);
  if (b != nullptr && (aux_ & kArenaBlock) != 0) {
    // An arena block cannot grow: the elements move to storage of our own,
    // their own storage stays where it is.
    auto* own = static_cast<Block*>(allocate(sizeof(Block) + capacity * elem));
    *own = *b;
    std::memcpy(static_cast<void*>(own + 1), static_cast<const void*>(b + 1), b->size * elem);
    own->cap = static_cast<std::uint32_t>(capacity);
    setBlock(own);
    aux_ = static_cast<std::uint8_t>(aux_ & ~kArenaBlock);
    return;
  }
  auto* grown = static_cast<Block*>(reallocate(b, sizeof(Block) + capacity * elem));
  if (b == nullptr) {
    grown->size = 0;
    grown->arena = nullptr;
  }
  grown->cap = static_cast<std::uint32_t>(capacity);
  setBlock(grown);
}

void Value::copyScalar(const Value& other) {
  if (other.kind_ == Kind::String || other.kind_ == Kind::Number) {
    setText(other.kind_, other.text());
  } else {
    kind_ = other.kind_;
  }
}

void Value::copyFrom(const Value& src) {
  if (!src.isContainer()) {
    copyScalar(src);
    return;
  }
  // An explicit stack instead of recursion: the source may be deeper than
  // any stack would allow. Each target gets its final capacity up front, so
  // the Value* in a frame stays valid; each element is counted in before it
  // is filled, so a failure part way leaves a tree that release() can free.
  struct Frame {
    const Value* src;
    Value* dst;
  };
  std::vector<Frame> stack;
  auto open = [&stack](const Value& s, Value& d) {
    const Block* sb = s.block();
    d.makeContainer(s.kind_, sb == nullptr ? 0 : sb->size);
    if (sb != nullptr && sb->size != 0) stack.push_back({&s, &d});
  };
  try {
    open(src, *this);
    while (!stack.empty()) {
      const Frame f = stack.back();
      Block* sb = f.src->block();
      Block* db = f.dst->block();
      if (db->size == sb->size) {
        stack.pop_back();
        continue;
      }
      const std::uint32_t i = db->size++;
      const Value* child;
      Value* target;
      if (f.src->kind_ == Kind::Array) {
        child = &sb->values()[i];
        target = new (&db->values()[i]) Value();
      } else {
        Member* m = new (&db->members()[i]) Member();
        m->key_.copyScalar(sb->members()[i].key_);
        child = &sb->members()[i].value_;
        target = &m->value_;
      }
      if (child->isContainer()) {
        open(*child, *target);
      } else {
        target->copyScalar(*child);
      }
    }
  } catch (...) {
    release();
    throw;
  }
}

void Value::release() noexcept {
  releaseAt(0);
}

void Value::releaseAt(int depth) noexcept {
  switch (kind_) {
    case Kind::String:
    case Kind::Number:
      if (aux_ == kLongText) {
        char* p;
        std::memcpy(&p, bytes_, sizeof p);
        std::free(p);
      }
      break;
    case Kind::Array:
    case Kind::Object: {
      Block* b = block();
      if (b == nullptr) break;
      // Everything below an arena block is the arena's, freed with it.
      if ((aux_ & (kArenaBlock | kArenaRoot)) == kArenaBlock) break;
      if (depth >= kRecursiveReleaseDepth) releaseIteratively(*this);
      // Past that point every child is a scalar or the arena's, so the loop
      // below recurses at most one level.
      if (kind_ == Kind::Array) {
        for (std::uint32_t i = 0; i < b->size; ++i) b->values()[i].releaseAt(depth + 1);
      } else {
        for (std::uint32_t i = 0; i < b->size; ++i) {
          b->members()[i].key_.releaseAt(depth + 1);
          b->members()[i].value_.releaseAt(depth + 1);
        }
      }
      Arena* arena = (aux_ & kArenaRoot) != 0 ? b->arena : nullptr;
      if ((aux_ & kArenaBlock) == 0) std::free(b);
      delete arena;
      break;
    }
    default:
      break;
  }
  kind_ = Kind::Null;
}

// Leaves every child of container a scalar.
void Value::releaseIteratively(Value& container) noexcept {
  std::vector<Value> work;
  auto takeContainers = [&work](Value& v) {
    Block* b = v.block();
    if (b == nullptr) return;
    for (std::uint32_t i = 0; i < b->size; ++i) {
      Value& c = v.kind_ == Kind::Array ? b->values()[i] : b->members()[i].value_;
      // What lives in an arena goes with the arena, and must not be visited
      // after its owner has freed it.
      if (c.isContainer() && (c.aux_ & (kArenaBlock | kArenaRoot)) != kArenaBlock) work.push_back(std::move(c));
    }
  };
  takeContainers(container);
  while (!work.empty()) {
    Value v(std::move(work.back()));
    work.pop_back();
    takeContainers(v);
    v.releaseAt(0);
  }
}

Value Value::string(std::string_view utf8) {
  Value v;
  v.setText(Kind::String, utf8);
  return v;
}

Value Value::number(std::string_view literal) {
  const char* b = literal.data();
  const char* e = b + literal.size();
  if (literal.empty() || scanNumber(b, e) != e) {
    throw std::invalid_argument("not a JSON number: \"" + std::string(literal) + "\"");
  }
  Value v;
  v.setText(Kind::Number, literal);
  return v;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = b ? Kind::True : Kind::False;
  return v;
}

Value Value::array() {
  Value v;
  v.makeContainer(Kind::Array, 0);
  return v;
}

Value Value::object() {
  Value v;
  v.makeContainer(Kind::Object, 0);
  return v;
}

std::size_t Value::size() const noexcept {
  if (kind_ != Kind::Array) return 0;
  const Block* b = block();
  return b == nullptr ? 0 : b->size;
}

const Value& Value::operator[](std::size_t i) const {
  if (i >= size()) throw std::out_of_range("JSON array index out of range");
  return block()->values()[i];
}

std::span<const Value> Value::elements() const noexcept {
  const std::size_t n = size();
  if (n == 0) return {};
  return {block()->values(), n};
}

Value& Value::append(Value v) {
  if (kind_ != Kind::Array) {
    throw InvalidTypeError(std::string("cannot append to ") + kindName(kind_) + ", only to an array");
  }
  Block* b = block();
  if (b == nullptr || b->size == b->cap) {
    growTo(b == nullptr ? 4 : std::size_t{b->cap} * 2);
    b = block();
  }
  Value* slot = &b->values()[b->size++];
  return *new (slot) Value(std::move(v));
}

void Value::reserve(std::size_t n) {
  if (kind_ != Kind::Array) {
    throw InvalidTypeError(std::string("cannot reserve elements in ") + kindName(kind_));
  }
  growTo(n);
}

void Value::add(std::string_view key, Value v) {
  if (kind_ != Kind::Object) {
    throw InvalidTypeError(std::string("cannot add a pair to ") + kindName(kind_) + ", only to an object");
  }
  Value k;
  k.setText(Kind::String, key);
  Block* b = block();
  if (b == nullptr || b->size == b->cap) {
    growTo(b == nullptr ? 4 : std::size_t{b->cap} * 2);
    b = block();
  }
  Member* m = new (&b->members()[b->size++]) Member();
  m->key_ = std::move(k);
  m->value_ = std::move(v);
}

void Value::reserveMembers(std::size_t n) {
  if (kind_ != Kind::Object) {
    throw InvalidTypeError(std::string("cannot reserve pairs in ") + kindName(kind_));
  }
  growTo(n);
}

const Value* Value::find(std::string_view key) const noexcept {
  for (const Member& m : members()) {
    if (m.key() == key) return &m.value();
  }
  return nullptr;
}

std::size_t Value::memberCount() const noexcept {
  if (kind_ != Kind::Object) return 0;
  const Block* b = block();
  return b == nullptr ? 0 : b->size;
}

std::span<const Member> Value::members() const noexcept {
  const std::size_t n = memberCount();
  if (n == 0) return {};
  return {block()->members(), n};
}

// ---------------------------------------------------------------- reading

namespace {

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

// ---------------------------------------------------------------- writing

namespace {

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

// One routine both measures (kWrite false) and writes a string literal, so
// that the size reserved up front and the bytes written cannot disagree.
template <bool kWrite>
std::size_t encodeString(std::string_view text, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t o = 0;
  auto put = [&](char c) {
    if constexpr (kWrite) out[o] = c;
    ++o;
  };
  auto putEscape = [&](std::uint32_t unit) {
    if constexpr (kWrite) putUnitEscape(out + o, unit);
    o += 6;
  };
  put('"');
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (allPlain(word)) {
        if constexpr (kWrite) std::memcpy(out + o, &word, 8);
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
    case Kind::String: return w + encodeString<true>(v.text(), w);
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
  char* w = extend(out, encodeString<false>(utf8, nullptr));
  encodeString<true>(utf8, w);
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
        w += encodeString<true>(key, w);
      },
      [&](char c) {
        ensure(1);
        *w++ = c;
      },
      [&](std::size_t index) {
        if (index != kSample) return;
        const std::size_t perElement = (static_cast<std::size_t>(w - out.data()) - start) / kSample + 1;
        ensure(perElement * (root.size() - kSample) / 16 * 17 + 64);
      });
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string write(const Value& v) {
  std::string out;
  writeTo(out, v);
  return out;
}

// ---------------------------------------------------------------- helpers

const Value& requireArray(const Value& v) {
  if (!v.isArray()) {
    throw InvalidTypeError(std::string("JSON value is ") + kindName(v.kind()) + ", not an array");
  }
  return v;
}

const Value& requireObject(const Value& v) {
  if (!v.isObject()) {
    throw InvalidTypeError(std::string("JSON value is ") + kindName(v.kind()) + ", not an object");
  }
  return v;
}

std::string textOf(const Value& object, std::string_view key) {
  const Value* v = requireObject(object).find(key);
  if (v == nullptr) return {};
  switch (v->kind()) {
    case Kind::Null: return {};
    case Kind::False: return "false";
    case Kind::True: return "true";
    case Kind::Number:
    case Kind::String: return std::string(v->text());
    case Kind::Array:
    case Kind::Object: break;
  }
  throw ConversionError("JSON value under key \"" + std::string(key) + "\" is " + kindName(v->kind()) +
                        ", which cannot become text");
}

void addText(Value& object, std::string_view key, std::string_view value) {
  if (key.empty()) return;
  object.add(key, Value::string(value));
}

}  // namespace json
