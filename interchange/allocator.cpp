// Zero-filled blocks from the heap, with the requester named in the failure message.
#include "interchange/allocator.h"

#include <cstdlib>

#include "host/messages.h"

namespace interchange {
namespace {

constexpr std::int16_t kHeapExhausted = 12;
constexpr std::int16_t kBlockTooLarge = 13;

}  // namespace

void* Allocate(std::size_t size, std::string_view procedureName) {
  if (size == 0) return nullptr;
  if (size > kLargestBlock) {
    host::HostReportError(kBlockTooLarge, 0, "", procedureName);
    return nullptr;
  }
  void* block = std::calloc(1, size);
  if (block == nullptr) host::HostReportError(kHeapExhausted, 0, "", procedureName);
  return block;
}

void AllocateArray(BlockArray& descriptor, std::string_view procedureName, std::int32_t count, std::size_t elementSize) {
  descriptor = BlockArray{};
  if (count <= 0 || elementSize == 0) return;
  if (elementSize > kLargestBlock / static_cast<std::size_t>(count)) {
    host::HostReportError(kBlockTooLarge, 0, "", procedureName);
    return;
  }
  descriptor.block = Allocate(static_cast<std::size_t>(count) * elementSize, procedureName);
  if (descriptor.block != nullptr) descriptor.last = count - 1;
}

void Release(void* block) { std::free(block); }

void ReleaseArray(BlockArray& descriptor) {
  Release(descriptor.block);
  descriptor = BlockArray{};
}

}  // namespace interchange
