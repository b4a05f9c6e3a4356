// Memory for whole frames. Large blocks are mapped, with a request for transparent
// huge pages where fresh ones come cheaper than 4 KiB pages, and, when let go, kept
// for the next block of their size, or cut to give
// a somewhat smaller one (a bounded number of idle bytes), so that a render does not
// fault in and unmap the same frame-sized memory stage after stage. `FrameAllocator` leaves new samples
// unwritten: whoever makes a frame fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tintaver {

// Blocks are mapped in whole multiples of this many bytes; frame blocks under a quarter
// of it, and passing blocks under it, use the heap.
inline constexpr std::size_t kFrameBlockBytes = std::size_t{1} << 21;
// The most idle bytes kept for reuse, unless another bound is set.
inline constexpr std::size_t kIdleFrameBytes = std::size_t{768} << 20;

void* take_frame_block(std::size_t bytes);
// Whether a virtio balloon whose feature bits sysfs lists as `features` ("0110010...",
// the lowest bit first) reports free memory to its host. On a kernel with such a
// balloon a process's first fresh blocks, up to 512 MiB, are mapped on 4 KiB pages;
// every other fresh block is asked for on huge pages.
bool reports_free_pages(std::string_view features);
void give_back_frame_block(void* block, std::size_t bytes) noexcept;
// Idle bytes held for reuse now.
std::size_t idle_frame_bytes();
// Bounds the idle bytes kept to at most `bytes` from now on, letting the oldest idle
// blocks go at once where they are over it: a process that renders one picture keeps
// the frames its stages hand on to one another, whatever their size, and not the
// blocks its steps let go of once and never ask for again.
void limit_idle_frame_bytes(std::size_t bytes);
// Gives every idle block back to the system, their pages let go across the pool's
// threads: a process about to end whose frames sit on 4 KiB pages lets them go so in a
// fraction of the time its exit would take to free them one thread alone.
void release_idle_frames();
// With `any`, a block asked for without an idle one of its size is cut from any larger
// idle block, however much larger, from now on: a process past the last frame it will
// ask for (the finished picture's encoding, say) takes its buffers from the frames it
// let go of instead of fresh pages. Without, only from one a few times larger, so that
// the idle frames stay whole for the frames to come.
void cut_any_idle_block(bool any);

// Memory for a large buffer that is filled at once and let go soon after: at
// kFrameBlockBytes and above it is mapped as frame blocks are, with the request for
// transparent huge pages where they pay (a fresh page then costs one fault a 2 MiB page
// instead of one a 4 KiB page), and unmapped when let go, never kept among the idle frames; smaller ones use
// the heap.
void* take_passing_block(std::size_t bytes);
void give_back_passing_block(void* block, std::size_t bytes) noexcept;

// Element construction of the allocators below: made without a value, an element is
// left unwritten (default-initialised), so a buffer its filler writes whole is not
// zero-filled first.
struct UnwrittenConstruct {
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
struct FrameAllocator : UnwrittenConstruct {
  using value_type = T;

  FrameAllocator() = default;
  template <typename U>
  FrameAllocator(const FrameAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(take_frame_block(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { give_back_frame_block(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const FrameAllocator<U>&) const noexcept {
    return true;
  }
};

// Float samples in frame memory, left unwritten when made without values.
using FrameSamples = std::vector<float, FrameAllocator<float>>;
// One byte a pixel in frame memory (masks, flags), left unwritten when made without values.
using FrameBytes = std::vector<std::uint8_t, FrameAllocator<std::uint8_t>>;
// Passing memory (take_passing_block) whose elements are left unwritten when made
// without a value, for buffers that are filled at once and let go soon after: freed,
// they go back to the system instead of waiting among the idle frames for a block of
// their size.
template <typename T>
struct UnfilledAllocator : UnwrittenConstruct {
  using value_type = T;

  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(take_passing_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { give_back_passing_block(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const UnfilledAllocator<U>&) const noexcept {
    return true;
  }
};

// 16-bit codes of a decoded picture in frame memory, left unwritten until the decoder
// fills them: let go once the picture is converted, their block, touched already, is
// kept for the frames and bytes that come after instead of going back to the system.
using FrameCodes = std::vector<std::uint16_t, FrameAllocator<std::uint16_t>>;
// The bytes of a file read whole, left unwritten until the read fills them.
using FileBytes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;
// The 8-bit samples of a finished picture in frame memory, left unwritten until the
// quantiser fills them.
using PictureBytes = std::vector<std::uint8_t, FrameAllocator<std::uint8_t>>;

// Samples of another store copied into frame memory.
inline FrameSamples to_frame_samples(std::span<const float> samples) {
  return FrameSamples(samples.begin(), samples.end());
}

}  // namespace tintaver
