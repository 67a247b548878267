// The programs' memory blocks: zero-filled, reported by the requester's name when the heap
// cannot give them. Blocks belong to the requester, who gives them back with Release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace interchange {

// Largest block one request may ask for; a larger one is refused with message 13.
inline constexpr std::size_t kLargestBlock = std::size_t{16} << 20;

// A table allocated in one piece: its first element and the index of its last (-1: none).
struct BlockArray {
  void* block = nullptr;
  std::int32_t last = -1;
};

// Size 0 gives no block (nullptr) and no message. When the heap cannot give the block,
// message 12 (heap exhausted) or 13 (request larger than any block) is shown with the
// procedure name and nullptr is returned.
void* Allocate(std::size_t size, std::string_view procedureName);
// Allocate(count * elementSize); descriptor becomes {block, count - 1} ({nullptr, -1} on failure).
void AllocateArray(BlockArray& descriptor, std::string_view procedureName, std::int32_t count, std::size_t elementSize);
// Gives a block back (nullptr is allowed).
void Release(void* block);
void ReleaseArray(BlockArray& descriptor);

template <class T>
T* AllocateOf(std::int32_t count, std::string_view procedureName) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(Allocate(static_cast<std::size_t>(count) * sizeof(T), procedureName));
}

}  // namespace interchange
