#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace quarnex::read {

// Where in a 4 KiB page a buffer begins matters to copies between two buffers on x86: a
// load whose address agrees with an earlier store's in its low 12 bits is held until the
// store is done, so a copy whose source and destination begin at nearly the same place of a
// page runs at a fraction of its speed. Where the heap puts a buffer depends on every
// allocation before it; buffers that are copied to and from begin on a page boundary
// instead, and the decompressors place what they copy to and from half a page away.
inline constexpr std::size_t PAGE = 4096;
inline constexpr std::size_t HALF_PAGE = PAGE / 2;

template <typename T>
struct PageAligned {
  using value_type = T;
  PageAligned() = default;
  template <typename U>
  PageAligned(const PageAligned<U>& /*other*/) {}  // as every allocator can be rebound
  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{PAGE}));
  }
  void deallocate(T* items, std::size_t /*count*/) {
    ::operator delete (items, std::align_val_t{PAGE});
  }
  template <typename U>
  bool operator==(const PageAligned<U>& /*other*/) const {
    return true;
  }
};

// Bytes that begin on a page boundary.
using PageAlignedBytes = std::vector<std::uint8_t, PageAligned<std::uint8_t>>;

// The offset from `start` at which an object of alignment `alignment` goes so that its
// member at `memberOffset` begins half a page away from a page boundary (to within the
// alignment). `start` must have room for the object and a page more.
inline std::size_t halfPagePlacement(const void* start, std::size_t memberOffset,
                                     std::size_t alignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  std::size_t shift = (HALF_PAGE + PAGE - (address + memberOffset) % PAGE) % PAGE;
  return shift - shift % alignment;
}

}  // namespace quarnex::read
