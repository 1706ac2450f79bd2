// JSON values: building, copying, reading back and releasing them, and the
// helpers that turn values into the program's texts.
#include "json/JsonDetail.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace json {

using detail::allocate;
using detail::kindName;
using detail::reallocate;
using detail::relocate;
using detail::scanNumber;

namespace {

// Block sizes are computed from sizeof(Member), so 1000 pairs take 32,000 bytes after the block
// header.
static_assert(sizeof(Member) == 32);

// Up to this depth a container's children are released by plain recursion,
// which is cheap and covers every tree that parse() produces. Deeper
// subtrees, which only code can build, are released with an explicit work
// list so that the stack stays bounded whatever the depth.
constexpr int kRecursiveReleaseDepth = 128;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace detail {

// The words are chosen to sit inside a message, as in "JSON value is a number, not an array".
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

// Reads as far as the grammar allows and leaves the rest to the caller: "12abc" gives a pointer to
// 'a', not nullptr. Value::number() therefore compares the result with the end of its text, while
// the parser goes on to look for a separator there.
const char* scanNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  // A leading zero ends the integer part, so for "01" the scan stops at the '1' and the caller
  // finds text left over.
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
    // At least one digit must follow the point: "1." and "1.e5" give nullptr.
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // The same holds for the exponent, with or without a sign: "1e" and "1e+" give nullptr.
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  return p;
}

}  // namespace detail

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
    // Both objects hold the same bytes at this point; as a null, taken has nothing to free, and
    // *this is the sole owner.
    taken.kind_ = Kind::Null;
  }
  return *this;
}

// Overwrites the value without releasing it, so it must own no storage when this is called. Up to
// kShortMax bytes lie in bytes_ itself with their length in aux_; a longer text gets its own
// allocation, and aux_ then holds the mark kLongText instead of a length.
void Value::setText(Kind kind, std::string_view text) {
  if (text.size() <= kShortMax) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    aux_ = static_cast<std::uint8_t>(text.size());
  } else {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("JSON text longer than 4 GiB");
    }
    char* p = static_cast<char*>(allocate(text.size()));
    std::memcpy(p, text.data(), text.size());
    const auto n = static_cast<std::uint32_t>(text.size());
    // The pointer comes first and the 32-bit length directly behind it. releaseAt() reads the
    // pointer back from this place, and Parser::setText() writes the same layout for arena texts,
    // so the two must change together.
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    aux_ = kLongText;
  }
  // Set last, so that when the allocation throws, a value that was null is still null and has
  // nothing to free.
  kind_ = kind;
}

// Like setText(), this overwrites without releasing. With capacity 0 no block is allocated, so an
// empty container can have a null block, and code that reads block() has to check for it.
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

// Gives exactly the capacity asked for and does not shrink; the doubling is done by append() and
// add(). The block may move, which invalidates references, spans and pointers to the elements.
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
    // The header copy above brought size and the arena pointer along; only cap differs. A parsed
    // root of 3 elements that grows to 6 has size 3, cap 6 and still knows its arena.
    own->cap = static_cast<std::uint32_t>(capacity);
    setBlock(own);
    // kArenaRoot stays set if it was. releaseAt() then frees this block with free() and still
    // deletes the arena, where the old elements' texts and blocks remain.
    aux_ = static_cast<std::uint8_t>(aux_ & ~kArenaBlock);
    return;
  }
  auto* grown = static_cast<Block*>(reallocate(b, sizeof(Block) + capacity * elem));
  // With a null b the storage is new and its header uninitialised, whereas a block that was grown
  // keeps its size and arena.
  if (b == nullptr) {
    grown->size = 0;
    grown->arena = nullptr;
  }
  grown->cap = static_cast<std::uint32_t>(capacity);
  setBlock(grown);
}

// Text goes through setText(), so a copy of an arena text gets storage of its own and can outlive
// the arena.
void Value::copyScalar(const Value& other) {
  if (other.kind_ == Kind::String || other.kind_ == Kind::Number) {
    setText(other.kind_, other.text());
  } else {
    kind_ = other.kind_;
  }
}

// The target must own nothing on entry. The copy takes no part in the source's arena: each
// non-empty container gets a block from the heap.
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
    // Empty containers are complete once made, so only those with children to fill go on the
    // stack.
    if (sb != nullptr && sb->size != 0) stack.push_back({&s, &d});
  };
  try {
    open(src, *this);
    while (!stack.empty()) {
      // A copy, not a reference: open() below may push onto the stack and move its frames.
      const Frame f = stack.back();
      Block* sb = f.src->block();
      Block* db = f.dst->block();
      if (db->size == sb->size) {
        stack.pop_back();
        continue;
      }
      // The target's size is also the progress counter. For [1,[2,3],4] the outer size is 2 when
      // the inner array is opened; the inner one is filled and popped, and the outer loop resumes
      // at index 2.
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
    // Needed because the destructor does not run for an object whose constructor throws, and the
    // copy constructor calls this function.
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
      // Short texts lie in the value and arena texts carry another mark, so neither is freed here.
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
      // Read before the block that holds the pointer is freed. The arena itself goes last, since
      // the block and the children just visited may lie in it.
      Arena* arena = (aux_ & kArenaRoot) != 0 ? b->arena : nullptr;
      if ((aux_ & kArenaBlock) == 0) std::free(b);
      delete arena;
      break;
    }
    default:
      break;
  }
  // A second release() finds a null and does nothing.
  kind_ = Kind::Null;
}

// Leaves every child of container a scalar.
void Value::releaseIteratively(Value& container) noexcept {
  // With 1000 nested arrays built by code, those at depths 0 to 128 are released by recursion and
  // the remaining 871 pass through this list one at a time.
  std::vector<Value> work;
  auto takeContainers = [&work](Value& v) {
    Block* b = v.block();
    if (b == nullptr) return;
    for (std::uint32_t i = 0; i < b->size; ++i) {
      // Keys are strings, so only the values of an object can be containers; the keys stay behind
      // for releaseAt().
      Value& c = v.kind_ == Kind::Array ? b->values()[i] : b->members()[i].value_;
      // What lives in an arena goes with the arena, and must not be visited
      // after its owner has freed it.
      if (c.isContainer() && (c.aux_ & (kArenaBlock | kArenaRoot)) != kArenaBlock) work.push_back(std::move(c));
    }
  };
  takeContainers(container);
  while (!work.empty()) {
    // Moved out of the list first, because takeContainers() pushes onto work and could move its
    // elements while v is in use.
    Value v(std::move(work.back()));
    work.pop_back();
    takeContainers(v);
    // The children that are containers with storage of their own have just been taken out, so
    // starting again at depth 0 goes only one level down.
    v.releaseAt(0);
  }
}

Value Value::string(std::string_view utf8) {
  Value v;
  v.setText(Kind::String, utf8);
  return v;
}

// The literal is kept as written, so "1.50" keeps its zero and long numbers lose no digits. The
// whole text must be one number: "12 " and "01" are refused.
Value Value::number(std::string_view literal) {
  const char* b = literal.data();
  const char* e = b + literal.size();
  // The test for empty is not redundant: for a view with a null data pointer, scanNumber() returns
  // nullptr, which would equal e.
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

// Anything but an array counts as 0, so operator[] throws out_of_range and elements() is empty for
// other kinds.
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

// Since v is taken by value, an element of this same array can be passed: it is copied before the
// storage moves. The reference returned holds until the array next grows.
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

// Does not look for an existing pair with the same key; duplicates are kept in the order they were
// added.
void Value::add(std::string_view key, Value v) {
  if (kind_ != Kind::Object) {
    throw InvalidTypeError(std::string("cannot add a pair to ") + kindName(kind_) + ", only to an object");
  }
  // The key is copied before the block grows, as the view may point into a text stored in that
  // block. If the copy throws, the object is unchanged.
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

// Linear search in which the first match wins: for {"a":1,"a":2} it finds 1. A value that is not
// an object has no members, so the result is nullptr rather than an error.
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

// Hands back its argument so that the check can stand inside an expression; the reference is good
// only as long as v is.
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

// A missing key and a null both give an empty string, so callers cannot tell them apart. Numbers
// come back exactly as they were written.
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
  // An empty key is skipped before the kind of object is checked. An empty value is not skipped:
  // it adds a pair with an empty string.
  if (key.empty()) return;
  object.add(key, Value::string(value));
}

}  // namespace json
