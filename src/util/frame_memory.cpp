#include "util/frame_memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "util/parallel.hpp"

namespace tintaver {
namespace {

struct IdleBlock {
  void* block;
  std::size_t bytes;
  // Cut from the head of a larger block: the memory that follows it is that block's
  // too, and an idle block there is joined to it.
  bool joins_next = false;
};

struct IdleBlocks {
  std::mutex mutex;
  std::vector<IdleBlock> blocks;  // oldest first
  std::size_t bytes = 0;
  std::size_t limit = kIdleFrameBytes;
  std::vector<void*> lent;  // blocks handed out that were cut from the head of a larger one
  bool cut_any = false;  // any larger idle block gives its head, not only one up to kMostCarved times larger
};

// Takes the oldest blocks out of the pool while it holds more than its limit.
std::vector<IdleBlock> over_limit(IdleBlocks& pool) {
  std::vector<IdleBlock> released;
  while (pool.bytes > pool.limit) {
    released.push_back(pool.blocks.front());
    pool.bytes -= pool.blocks.front().bytes;
    pool.blocks.erase(pool.blocks.begin());
  }
  return released;
}

IdleBlocks& idle() {
  static IdleBlocks* blocks = new IdleBlocks;  // outlives every static frame
  return *blocks;
}

// Under the address sanitizer every block comes from the heap, where it watches them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif

// The most times larger than a block asked for that an idle block is cut to give it.
constexpr std::size_t kMostCarved = 4;

std::size_t mapped_size(std::size_t bytes) {
  return (bytes + kFrameBlockBytes - 1) / kFrameBlockBytes * kFrameBlockBytes;
}

// Passing blocks below the mapped size, and every block under the address sanitizer,
// come from the heap.
bool on_heap(std::size_t bytes) {
  return kHeapOnly || bytes < kFrameBlockBytes;
}
// Frame blocks from a quarter of the mapped size up take a whole mapped block: a buffer
// of several hundred KiB (a thread's rows of scratch, a table) then costs one fault of a
// huge page instead of one for each of its 4 KiB pages on the heap, and is kept for the
// next buffer of that size; smaller ones, which would leave most of the block unused,
// come from the heap.
constexpr std::size_t kSmallestMappedFrame = kFrameBlockBytes / 4;
bool frame_on_heap(std::size_t bytes) {
  return kHeapOnly || bytes < kSmallestMappedFrame;
}

void* heap_block(std::size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

// Whether any balloon device of a virtual machine's kernel reports free memory to the
// host, read from the devices' feature bits under `drivers` (the virtio balloon driver's
// directory in sysfs).
bool balloon_reports_free_pages(const std::filesystem::path& drivers) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(drivers, error)) {
    std::ifstream in(entry.path() / "features");
    std::string bits;
    if (in >> bits && reports_free_pages(bits)) return true;
  }
  return false;
}

// Whether a fresh block of `size` bytes is asked for on huge pages: yes, unless the
// kernel hands its free memory back to a host and the process has mapped less than
// kFourKibBudget on 4 KiB pages so far. Such a guest's free huge pages are the blocks
// it has given back, whose every 4 KiB page the host faults in again when first
// touched, while a 4 KiB page comes from memory freed lately and still held: there 15
// threads touched a fresh 300 MB buffer in 100-140 ms on huge pages and 24-33 ms on 4
// KiB ones. Memory freed lately runs out, though, and past it a huge page's one fault
// beats the 512 of its 4 KiB pages: a 96 MP render, which maps 1.8 GB, took 1.82 s all on
// 4 KiB pages and 1.65 s with only its first 512 MiB on them.
constexpr std::size_t kFourKibBudget = std::size_t{512} << 20;
bool on_huge_pages(std::size_t size) {
  static const bool reported = balloon_reports_free_pages("/sys/bus/virtio/drivers/virtio_balloon");
  static std::atomic<std::size_t> four_kib{0};
  return !reported || four_kib.fetch_add(size, std::memory_order_relaxed) + size > kFourKibBudget;
}

// Fresh memory of `size` bytes (a whole number of huge pages), asked for on huge pages
// where they come cheaper than 4 KiB ones.
void* map_block(std::size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  if (on_huge_pages(size)) madvise(block, size, MADV_HUGEPAGE);
  return block;
}

}  // namespace

bool reports_free_pages(std::string_view features) {
  // Bit 5 of a virtio balloon's features is free page reporting; sysfs lists the bits
  // as one character each, the lowest first.
  constexpr std::size_t kFreePageReporting = 5;
  return features.size() > kFreePageReporting && features[kFreePageReporting] == '1';
}

void* take_frame_block(std::size_t bytes) {
  if (frame_on_heap(bytes)) return heap_block(bytes);
  const std::size_t size = mapped_size(bytes);
  {
    IdleBlocks& pool = idle();
    std::lock_guard lock(pool.mutex);
    for (std::size_t i = pool.blocks.size(); i-- > 0;)
      if (pool.blocks[i].bytes == size) {
        void* block = pool.blocks[i].block;
        if (pool.blocks[i].joins_next) pool.lent.push_back(block);
        pool.blocks.erase(pool.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        pool.bytes -= size;
        return block;
      }
    // Without one of its size, the smallest idle block up to kMostCarved times larger
    // gives its head, whose pages are touched already (a fresh block would be cleared
    // page by page and held beside the idle one), and keeps its tail among the idle
    // blocks; a small block is not cut from a frame's, unless no frame is to come.
    IdleBlock* larger = nullptr;
    for (IdleBlock& b : pool.blocks)
      if (b.bytes > size && (pool.cut_any || b.bytes <= kMostCarved * size) &&
          (!larger || b.bytes < larger->bytes))
        larger = &b;
    if (larger) {
      void* block = larger->block;
      larger->block = static_cast<std::uint8_t*>(block) + size;
      larger->bytes -= size;
      pool.bytes -= size;
      pool.lent.push_back(block);
      return block;
    }
  }
  return map_block(size);
}

void give_back_frame_block(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (frame_on_heap(bytes)) {
    std::free(block);
    return;
  }
  const std::size_t size = mapped_size(bytes);
  std::vector<IdleBlock> released;
  {
    IdleBlocks& pool = idle();
    std::lock_guard lock(pool.mutex);
    const auto lent = std::find(pool.lent.begin(), pool.lent.end(), block);
    const bool cut = lent != pool.lent.end();
    if (cut) pool.lent.erase(lent);
    if (size <= pool.limit) {
      // A block cut from an idle one comes back beside what is left of it: the two are
      // joined again, so that a frame's block lent for a while to a smaller buffer is
      // whole for the next frame that asks for its size. Blocks mapped apart stay
      // apart, wherever the system placed them.
      IdleBlock joined{block, size, cut};
      const auto at = [](const IdleBlock& b) { return static_cast<std::uint8_t*>(b.block); };
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < pool.blocks.size() && !grew; ++i) {
          const IdleBlock b = pool.blocks[i];
          if (joined.joins_next && at(b) == at(joined) + joined.bytes)
            joined = {joined.block, joined.bytes + b.bytes, b.joins_next};
          else if (b.joins_next && at(b) + b.bytes == at(joined))
            joined = {b.block, b.bytes + joined.bytes, joined.joins_next};
          else
            continue;
          pool.bytes -= b.bytes;
          pool.blocks.erase(pool.blocks.begin() + static_cast<std::ptrdiff_t>(i));
          grew = true;
        }
      }
      pool.blocks.push_back(joined);
      pool.bytes += joined.bytes;
      block = nullptr;
    }
    released = over_limit(pool);
  }
  if (block) munmap(block, size);
  for (const IdleBlock& b : released) munmap(b.block, b.bytes);
}

void limit_idle_frame_bytes(std::size_t bytes) {
  std::vector<IdleBlock> released;
  {
    IdleBlocks& pool = idle();
    std::lock_guard lock(pool.mutex);
    pool.limit = bytes;
    released = over_limit(pool);
  }
  for (const IdleBlock& b : released) munmap(b.block, b.bytes);
}

void release_idle_frames() {
  std::vector<IdleBlock> blocks;
  {
    IdleBlocks& pool = idle();
    std::lock_guard lock(pool.mutex);
    blocks.swap(pool.blocks);
    pool.bytes = 0;
    // A block cut from one of these has nothing idle to join when it comes back.
    pool.lent.clear();
  }
  // The pages go back in pieces across the pool, then the emptied blocks are unmapped.
  constexpr std::size_t kPiece = 4 * kFrameBlockBytes;
  struct Piece {
    void* at;
    std::size_t bytes;
  };
  std::vector<Piece> pieces;
  for (const IdleBlock& b : blocks)
    for (std::size_t from = 0; from < b.bytes; from += kPiece)
      pieces.push_back({static_cast<std::uint8_t*>(b.block) + from, std::min(kPiece, b.bytes - from)});
  parallel_chunks(pieces.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) madvise(pieces[k].at, pieces[k].bytes, MADV_DONTNEED);
  });
  for (const IdleBlock& b : blocks) munmap(b.block, b.bytes);
}

void cut_any_idle_block(bool any) {
  IdleBlocks& pool = idle();
  std::lock_guard lock(pool.mutex);
  pool.cut_any = any;
}

void* take_passing_block(std::size_t bytes) {
  return on_heap(bytes) ? heap_block(bytes) : map_block(mapped_size(bytes));
}

void give_back_passing_block(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (on_heap(bytes)) {
    std::free(block);
    return;
  }
  munmap(block, mapped_size(bytes));
}

std::size_t idle_frame_bytes() {
  IdleBlocks& pool = idle();
  std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace tintaver
