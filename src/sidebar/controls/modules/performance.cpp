// The Performance card: the resolution and precision of the draft, clean and export
// renders, the cache, buffer pooling, the GPU and the frame meter.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

// Option k stands for the Precision whose value is k, so the order here has to follow the
// enumerators. The assertion in performance_body compares the two counts and would not notice a
// swapped pair.
constexpr std::string_view kPrecisions[] = {"Full", "Half"};

}  // namespace

// Copies the six tier settings into plain option indexes, lets the matrix edit those copies, and
// writes them back to the state when it reports a change. The remaining rows work on the
// performance parameters directly. Returns true when a setting changed during this call.
bool performance_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::PerformanceParams;
  using E = look::ExportParams;
  using R = look::ResolutionMode;
  using Pr = look::Precision;
  P& p = src.state.modules.performance;
  E& e = src.state.modules.export_params;
  // A resolution cell lists the resolutions smallest first, so the mode m is option
  // 3 - m; a mode no cell offers (one sixteenth) chooses none and stays.
  const auto res_option = [](R m) {
    // Mode 0 becomes option 3 and mode 3 becomes option 0. A mode of 4 or more yields the length
    // of the list, one past its last option, which write_res later recognises as no choice.
    const int mode = static_cast<int>(m);
    return mode > 3 ? std::size(kTierResolutions) : static_cast<std::size_t>(3 - mode);
  };
  const auto draft_res = field_value<&P::preview_resolution>(p);
  const auto clean_res = field_value<&look::InputParams::resolution_mode>(src.state.modules.input);
  const auto export_res = field_value<&E::resolution>(e);
  const auto draft_prec = field_value<&P::draft_precision>(p);
  const auto clean_prec = field_value<&P::clean_precision>(p);
  const auto export_prec = field_value<&E::precision>(e);
  static_assert(std::size(kPrecisions) == look::variant_names<Pr>().size());
  const auto prec_option = [](Pr v) { return static_cast<std::size_t>(v); };
  // Even indexes hold resolutions and odd ones precisions, in the order draft, clean, export. The
  // row table and the write-back below rely on the same numbering, and the matrix cells keep
  // pointers into this array, so it must stay alive through the matrix call.
  std::size_t cells[6] = {res_option(*draft_res.value),  prec_option(*draft_prec.value),
                          res_option(*clean_res.value),  prec_option(*clean_prec.value),
                          res_option(*export_res.value), prec_option(*export_prec.value)};
  const auto res_cell = [&](std::string_view label, std::size_t k, const FieldValue<R>& f) {
    return MatrixCell{label, kTierResolutions, &cells[k], f.id, res_option(f.default_value)};
  };
  const auto prec_cell = [&](std::string_view label, std::size_t k, const FieldValue<Pr>& f) {
    return MatrixCell{label, kPrecisions, &cells[k], f.id, prec_option(f.default_value)};
  };
  const MatrixRow tiers[] = {
      {res_cell("Draft res", 0, draft_res), prec_cell("Draft prec", 1, draft_prec), "Draft"},
      {res_cell("Clean res", 2, clean_res), prec_cell("Clean prec", 3, clean_prec), "Clean"},
      {res_cell("Export res", 4, export_res), prec_cell("Export prec", 5, export_prec), "Export"},
  };
  bool changed = matrix(ctx, "Resolution", "Precision", tiers);
  if (changed) {
    // A change in one cell brings all six through the write-back. A cell that still has no valid
    // option leaves its stored mode alone; without the test, 3 - option would wrap around for
    // option 4 and store a meaningless mode.
    const auto write_res = [&](const FieldValue<R>& f, std::size_t option) {
      if (option < std::size(kTierResolutions)) *f.value = static_cast<R>(3 - option);
    };
    write_res(draft_res, cells[0]);
    *draft_prec.value = static_cast<Pr>(cells[1]);
    write_res(clean_res, cells[2]);
    *clean_prec.value = static_cast<Pr>(cells[3]);
    write_res(export_res, cells[4]);
    *export_prec.value = static_cast<Pr>(cells[5]);
  }
  row_note(ctx,
           "These are limits, not targets: the render never goes finer than the setting, but it can go "
           "coarser when "
           "that is enough.");
  // The compound assignment evaluates its right side even when changed is already true, so an edit
  // in the matrix does not keep the section from being built in the same pass.
  changed |= advanced_section(ctx, [&] {
    // One row: the switch at the left, the entries per stage held to the slider's reach
    // whichever way they arrive.
    const auto cache =
        field_slider<&look::PerformanceParams::cache_entries_per_stage>(p, {.step = 1.0f, .mark_count = 7});
    // The slider works on a float while the setting is a whole count, so a local copy is edited
    // and converted back after a change.
    float entries = static_cast<float>(p.cache_entries_per_stage);
    const auto on = field_value<&P::enable_cache>(p);
    bool c = switched_slider_row(ctx, on.id, *on.value, cache.id, entries, cache.spec,
                                 static_cast<float>(cache.default_value), on.default_value);
    // The cap is applied after the conversion, so an entry beyond the limit is stored as
    // kMaxCacheEntries. Flipping the switch alone also comes through here and stores the count
    // again.
    if (c) p.cache_entries_per_stage = std::min(whole_number<std::size_t>(entries), look::kMaxCacheEntries);
    const std::string_view summary = ctx.facts_record().cache_summary;
    row_note(ctx, summary.empty() ? std::string_view("Cache: empty") : summary);
    c |= switch_row(ctx, "Buffer pooling", field_value<&P::enable_buffer_pooling>(p));
    row_note(ctx, "Reallocates every frame when off.");
    c |= switch_row(ctx, "GPU acceleration", field_value<&P::gpu>(p));
    c |= switch_row(ctx, "Frame meter", field_value<&P::frame_meter>(p));
    return c;
  });
  return changed;
}

namespace {

constexpr ControlId kPerformanceStarred[] = {control(look::PerformanceControl::draft_resolution),
                                             control(look::PerformanceControl::clean_resolution)};
// The text is taken from status slot 2; the literal given here stands in while that slot is empty
// or absent.
constexpr HeadItem kPerformanceHead[] = {text_item(2, "1/2 · Full")};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials performance_essentials{.starred = kPerformanceStarred, .head = kPerformanceHead};

}  // namespace tintaver::sidebar
