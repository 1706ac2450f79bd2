#pragma once
// Internals shared by the JSON module's value, reader and writer; not for
// use outside it.

#include "json/Json.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

namespace detail {

inline void* allocate(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* reallocate(void* old, std::size_t bytes) {
  void* p = std::realloc(old, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Byte copy of elements into raw storage; the source no longer owns them.
template <class T>
void relocate(T* to, const T* from, std::size_t n) noexcept {
  if (n != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
}

const char* kindName(Kind k);

// Returns the end of the number that starts at p, or nullptr when the text
// there does not follow the number grammar.
const char* scanNumber(const char* p, const char* end);

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when some byte of w is c. (Bytes above a match may be flagged too,
// so only the yes/no answer is used.)
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

}  // namespace detail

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
    auto* c = static_cast<Chunk*>(detail::allocate(sizeof(Chunk) + size));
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

}  // namespace json
