// What the render command prints: the timing report of its runs, the digest that
// spots steps that changed nothing, and the comparison of a region render with the
// same rectangle of a whole-frame render, binned by distance from the region's edge.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "film_simulation/extent.hpp"
#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::render_report {

enum class Redo { None, Developed, Decoded };

struct KernelTiming {
  std::string label;
  std::uint32_t calls = 0;
  double ms = 0;
};
struct PassTiming {
  std::string label;
  double ms = 0;
};
struct DeviceTiming {
  double busy_ms = 0, span_ms = 0;
  std::uint32_t passes = 0;
  std::vector<KernelTiming> kernels;
  std::vector<PassTiming> pass_list;
};

struct RunRecord {
  double wall_ms = 0;
  std::uint64_t digest = 0;
  Redo redo = Redo::None;
  std::optional<float> swept;
  std::optional<DeviceTiming> device;
};

struct SweepInfo {
  std::string control;
  float from = 0, to = 0;
};

// FNV-1a over the first byte and every s-th byte after it, s = max(len / 100000, 1).
std::uint64_t image_digest(std::span<const std::uint8_t> rgba);

// The report of all runs; empty below two runs.
std::string render_report(const std::vector<RunRecord>& runs, const std::optional<SweepInfo>& sweep);

// An 8-bit RGBA picture with its size.
struct Picture {
  std::uint32_t width = 0, height = 0;
  PictureBytes rgba;
};

// The requested rectangle cut out of a rendered extent.
Picture cut_roi(const Picture& rendered, const Extent& extent, const Extent& rect);

// The comparison lines of two cuts of the same rectangle.
std::string compare_roi(const Picture& region, const Picture& whole);

}  // namespace tintaver::render_report
