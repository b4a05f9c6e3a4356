/*
 * Serves the built-in files by group and name. A request finds its group, binary-searches that
 * group's sorted table, and maps the record to a slot shared by the whole process. The first
 * request for a record inflates it into that slot; later ones return a view of the same bytes. An
 * unknown group or name gives nothing, while a record that fails to inflate goes to `stop`.
 */
#include "util/embedded_assets.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "util/frame_memory.hpp"
#include "util/stop.hpp"

namespace tintaver::assets {
namespace {

using detail::AssetGroup;
using detail::AssetRecord;

// A once_flag can be neither copied nor moved, so slots sit in a fixed array, which also keeps
// views of `bytes` valid.
struct InflatedSlot {
  std::once_flag once;
  FileBytes bytes;
};

// One slot per built-in file, in table order across all groups.
std::size_t total_records() {
  std::size_t n = 0;
  for (auto* g = detail::groups_begin(); g != detail::groups_end(); ++g) n += g->count;
  return n;
}

InflatedSlot& slot_for(const AssetRecord* record) {
  static const std::size_t count = total_records();
  static std::unique_ptr<InflatedSlot[]> slots(new InflatedSlot[count ? count : 1]);
  // `base` counts the records of the groups passed so far: with groups of 3 and 5 records, record
  // 2 of the second gets slot 3 + 2 = 5.
  std::size_t base = 0;
  for (auto* g = detail::groups_begin(); g != detail::groups_end(); ++g) {
    if (record >= g->records && record < g->records + g->count)
      return slots[base + static_cast<std::size_t>(record - g->records)];
    base += g->count;
  }
  stop("an embedded asset record belongs to a group");
}

// Inflated in one call into memory left unwritten until then: a large table is read
// while the stages wait for it.
FileBytes inflate_raw(const AssetRecord& record) {
  FileBytes out(record.size);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) stop("the embedded asset inflater starts");
  std::size_t inflated = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress(inflater, record.data, record.packed_size,
                                                             out.data(), out.size(), &inflated);
  libdeflate_free_decompressor(inflater);
  // Given a place for the count, libdeflate reports success for output shorter than the buffer
  // too, so the size is compared as well.
  if (rc != LIBDEFLATE_SUCCESS || inflated != record.size)
    stop("an embedded asset inflates to its recorded size");
  return out;
}

const AssetGroup* find_group(std::string_view group) {
  for (auto* g = detail::groups_begin(); g != detail::groups_end(); ++g)
    if (g->name == group) return g;
  return nullptr;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> file(std::string_view group, std::string_view name) {
  const AssetGroup* g = find_group(group);
  if (!g || g->count == 0) return std::nullopt;
  const AssetRecord* end = g->records + g->count;
  const AssetRecord* it =
      std::lower_bound(g->records, end, name,
                       [](const AssetRecord& r, std::string_view n) { return std::string_view(r.name) < n; });
  // The search stops at the first name not less than `name`, which for a missing file is its
  // successor or the end.
  if (it == end || std::string_view(it->name) != name) return std::nullopt;
  InflatedSlot& slot = slot_for(it);
  // Threads asking at the same time wait for one inflation; if it throws, the flag stays unset and
  // the next call tries again.
  std::call_once(slot.once, [&] { slot.bytes = inflate_raw(*it); });
  return std::span<const std::uint8_t>(slot.bytes);
}

std::optional<std::string_view> text(std::string_view group, std::string_view name) {
  auto bytes = file(group, name);
  if (!bytes) return std::nullopt;
  // The length comes from the span; no terminating zero is added.
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::vector<std::string_view> names(std::string_view group) {
  std::vector<std::string_view> result;
  if (const AssetGroup* g = find_group(group))
    for (unsigned i = 0; i < g->count; ++i) result.emplace_back(g->records[i].name);
  return result;
}

}  // namespace tintaver::assets
