/*
 * Keeps a short history of frame times and draws it as a small chart with the newest figures
 * beside it. meter_push() adds a sample whose device timing is still unread,
 * resolve_meter_timings() fills that timing in once the GPU has it, and show_frame_meter() paints
 * whatever is known so far. Samples without a device timing stay in the history and appear as gaps
 * in the device series.
 */
#include "app/frame_meter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "util/log.hpp"

namespace tintaver::app {
namespace {

ImU32 shade(ImU32 colour, float k, int alpha) {
  const auto channel = [&](int shift) { return int(std::lround(float((colour >> shift) & 0xFF) * k)); };
  return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), alpha);
}

// One series over the chart: runs of present values, each filled down to the chart's
// bottom and drawn as its trailing mean.
void paint_meter_series(ImDrawList* list, float top, ImVec2 c0, ImVec2 c1,
                        std::span<const std::optional<float>> values, ImU32 colour) {
  const float w = c1.x - c0.x, h = c1.y - c0.y;
  // The step is fixed by the full history length, so a history still filling up leaves the right
  // of the chart empty.
  const auto x_of = [&](std::size_t i) { return c0.x + w * float(i) / float(kMeterSamples - 1); };
  // Values above the scale are drawn at the chart's top edge instead of leaving the panel.
  const auto y_of = [&](float v) { return c1.y - h * std::clamp(v / top, 0.0f, 1.0f); };
  std::size_t i = 0;
  while (i < values.size()) {
    if (!values[i]) {
      ++i;
      continue;
    }
    // Collects the unbroken run from i up to end, the first missing value or the end of the
    // series.
    std::size_t end = i;
    std::vector<float> run;
    while (end < values.size() && values[end]) run.push_back(*values[end++]);
    // The fill follows the raw values, one quad per neighbouring pair; a run of one value has no
    // pair and draws nothing.
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
      const ImVec2 quad[4] = {{x_of(i + k), c1.y},
                              {x_of(i + k), y_of(run[k])},
                              {x_of(i + k + 1), y_of(run[k + 1])},
                              {x_of(i + k + 1), c1.y}};
      list->AddConvexPolyFilled(quad, 4, shade(colour, 0.16f, 41));
    }
    // The mean is taken within the run, so values from before a gap do not leak into the line
    // after it.
    const std::vector<float> smooth = trailing_mean(run);
    std::vector<ImVec2> line;
    for (std::size_t k = 0; k < smooth.size(); ++k) line.emplace_back(x_of(i + k), y_of(smooth[k]));
    if (line.size() > 1) list->AddPolyline(line.data(), int(line.size()), colour, ImDrawFlags_None, 1.2f);
    i = end;
  }
}

// With `right` set, pos.x is the right edge of the text and the measured width is taken off it.
void text_at(ImDrawList* list, float size, ImVec2 pos, ImU32 colour, const std::string& text, bool right) {
  ImFont* font = font_family("Inter");
  if (!font) font = ImGui::GetFont();
  if (right) pos.x -= font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
  list->AddText(font, size, pos, colour, text.c_str());
}

}  // namespace

// Trims to one below the limit before adding, so the history never exceeds kMeterSamples. A
// dropped sample takes its unread timing with it.
void meter_push(FrameMeter& meter, std::chrono::nanoseconds frame,
                std::shared_ptr<gpu::FrameTimestamps> device) {
  while (meter.samples.size() > kMeterSamples - 1) meter.samples.pop_front();
  // Whole seconds and the remainder are converted apart to keep float precision: 1.25 s gives 1 +
  // 0.25, stored as 1250 ms.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(frame);
  const float s = float(seconds.count()) + float((frame - seconds).count()) / 1e9f;
  meter.samples.push_back({s * 1000.0f, std::move(device), std::nullopt});
}

std::string device_timing_text(const DeviceSpan& span, const gpu::FrameTimestamps& frame) {
  std::string text =
      fmt::format("device {:.1f} ms span, {:.1f} busy, {} passes", span.span_ms, span.busy_ms, span.passes);
  for (const gpu::FrameTimestamps::Aggregate& pass : frame.aggregate)
    text += fmt::format("\n  {:<24} {:>6.2f} ms  {:>2} x", pass.label, pass.ms, pass.passes);
  return text;
}

// Returns true while at least one sample still waits for its timestamps; one that is not ready
// does not hold up those after it.
bool resolve_meter_timings(FrameMeter& meter) {
  bool pending = false;
  for (MeterSample& sample : meter.samples) {
    if (!sample.pending) continue;
    const std::optional<gpu::TimestampSummary> summary = gpu::read_frame_timestamps(*sample.pending);
    if (!summary) {
      pending = true;
      continue;
    }
    const DeviceSpan span{summary->passes, float(summary->busy_ms), float(summary->span_ms)};
    // The level is checked first so that the text is formatted only when it will be written.
    if (log::enabled(kTimingOverlayTarget, log::Level::Debug))
      log::write(kTimingOverlayTarget, log::Level::Debug, device_timing_text(span, *sample.pending));
    sample.device = span;
    // Releases the timestamps, so each sample is read and logged once.
    sample.pending.reset();
  }
  return pending;
}

float meter_scale(const FrameMeter& meter) {
  std::vector<float> values;
  for (const MeterSample& s : meter.samples) {
    values.push_back(s.frame_ms);
    if (s.device) values.push_back(s.device->span_ms);
  }
  if (values.empty()) return 20.0f;
  std::sort(values.begin(), values.end());
  // Takes the value nine tenths of the way up the sorted list, index 89 of 100, so a few slow
  // frames do not flatten the chart. The floor of 20 keeps fast frames from being magnified.
  const float v = std::max(values[std::size_t(float(values.size() - 1) * 0.9f)], 20.0f);
  const float k = std::pow(10.0f, std::floor(std::log10(v)));
  // Rounds up to 1, 2, 5 or 10 times a power of ten: 34 gives k = 10 and a scale of 50.
  for (float step : {k, 2 * k, 5 * k, 10 * k})
    if (step >= v) return step;
  return v;
}

std::vector<float> trailing_mean(std::span<const float> values) {
  std::vector<float> out(values.size());
  for (std::size_t j = 0; j < values.size(); ++j) {
    // The window is at most eight values, and the min keeps the unsigned index from wrapping: j =
    // 2 averages 0 to 2, j = 9 averages 2 to 9.
    const std::size_t from = j - std::min<std::size_t>(j, 7);
    float sum = 0;
    for (std::size_t i = from; i <= j; ++i) sum += values[i];
    out[j] = sum / float(j - from + 1);
  }
  return out;
}

void show_frame_meter(const FrameMeter& meter, ImVec2 anchor, bool light) {
  if (meter.samples.empty()) return;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const ImVec2 p(anchor.x + 14, anchor.y + 14);
  list->AddRectFilled(p, ImVec2(p.x + 300, p.y + 78),
                      light ? IM_COL32(255, 255, 255, 220) : IM_COL32(23, 23, 23, 220), 6.0f);
  const ImVec2 c0(p.x + 9, p.y + 9), c1(p.x + 161, p.y + 69);
  const ImU32 host = light ? IM_COL32(217, 160, 90, 255) : IM_COL32(240, 184, 119, 255);
  const ImU32 device = light ? IM_COL32(47, 111, 208, 255) : IM_COL32(170, 204, 255, 255);
  // Both series share one scale, so their heights can be compared directly.
  const float top = meter_scale(meter);
  std::vector<std::optional<float>> frames, spans;
  for (const MeterSample& s : meter.samples) {
    frames.emplace_back(s.frame_ms);
    // A missing timing is pushed as an empty value to keep both series aligned by index.
    spans.push_back(s.device ? std::optional(s.device->span_ms) : std::nullopt);
  }
  paint_meter_series(list, top, c0, c1, frames, host);
  paint_meter_series(list, top, c0, c1, spans, device);
  const ImU32 faint = light ? IM_COL32(92, 92, 92, 255) : IM_COL32(138, 138, 138, 255);
  const ImU32 label = light ? IM_COL32(74, 74, 74, 255) : IM_COL32(163, 163, 163, 255);
  const ImU32 value = light ? IM_COL32(26, 26, 26, 255) : IM_COL32(240, 240, 240, 255);
  text_at(list, 9, ImVec2(c1.x, c0.y), faint, fmt::format("{:.0f} ms", top), true);
  // Valid because an empty history returned at the top.
  const MeterSample& newest = meter.samples.back();
  const float y1 = p.y + 11, y2 = y1 + 20;
  list->AddCircleFilled(ImVec2(p.x + 178, y1 + 5), 3, device);
  text_at(list, 10, ImVec2(p.x + 187, y1), label, "device", false);
  text_at(list, 13, ImVec2(p.x + 291, y1 - 3), value,
          newest.device ? fmt::format("{:.1f}", newest.device->span_ms) : std::string("\u2014"), true);
  list->AddCircleFilled(ImVec2(p.x + 178, y2 + 5), 3, host);
  text_at(list, 10, ImVec2(p.x + 187, y2), label, "host", false);
  text_at(list, 13, ImVec2(p.x + 291, y2 - 3), value, fmt::format("{:.1f}", newest.frame_ms), true);
  if (newest.device)
    text_at(list, 9, ImVec2(p.x + 291, y2 + 18), faint, fmt::format("busy {:.1f}", newest.device->busy_ms),
            true);
}

}  // namespace tintaver::app
