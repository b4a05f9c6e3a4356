// The LUT card: the colour spaces the table goes from and to, its points and its folder,
// with the notes on what it holds.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

constexpr std::string_view kOutputGammas[] = {"2.4", "sRGB"};

// A pair of rows under a caption. Under a filter (a Favs or Basic card) deferred
// captions are dropped, so there the caption goes before each row's label instead:
// "From · Gamma".
template <typename Rows>
bool captioned_pair(BodyCtx& ctx, std::string_view text, Rows&& rows) {
  if (ctx.pass != BodyPass::Draw || !ctx.filter)
    return captioned(ctx, caption(text), std::forward<Rows>(rows));
  const std::string prefix =
      ctx.label_prefix.empty() ? std::string(text) : fmt::format("{} · {}", ctx.label_prefix, text);
  const std::string_view outer = std::exchange(ctx.label_prefix, prefix);
  const bool changed = rows();
  ctx.label_prefix = outer;
  return changed;
}

}  // namespace

bool lut_export_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kSizes[] = {"17", "33", "65"};
  static constexpr std::string_view kFolders[] = {"Resolve", "Beside image"};
  using P = look::LutExportParams;
  P& p = src.state.modules.lut_export;
  const BodyFacts& facts = ctx.facts_record();
  // A look the table cannot hold says so above its colour spaces, which fade with it.
  const bool refused = !facts.lut_refusal.empty() && ctx.pass == BodyPass::Draw && !ctx.curating();
  bool changed = dimmed_body(ctx, !refused, [&] {
    if (refused && !ctx.filter) {
      flush_captions(ctx);
      row_gap_before(ctx);
      rows::note(facts.lut_refusal);
    }
    bool c = captioned_pair(ctx, "From", [&] {
      bool r = enum_choice_row(ctx, "Gamut", kGamuts, field_value<&P::input_gamut>(p));
      r |= enum_choice_row(ctx, "Gamma", kInputGammas, field_value<&P::input_gamma>(p));
      return r;
    });
    c |= captioned_pair(ctx, "To", [&] {
      bool r = enum_choice_row(ctx, "Gamut", kGamuts, field_value<&P::output_gamut>(p));
      r |= enum_choice_row(ctx, "Gamma", kOutputGammas, field_value<&P::output_gamma>(p));
      return r;
    });
    return c;
  });
  changed |= enum_choice_row(ctx, "Points", kSizes, field_value<&P::size>(p));
  changed |= enum_choice_row(ctx, "Folder", kFolders, field_value<&P::destination>(p));
  // Where the table goes, what it leaves out and what travels in it, under the folder
  // while that row shows.
  for (const std::string* note : {&facts.lut_destination, &facts.lut_left_out, &facts.lut_selective})
    row_note(ctx, *note);
  return changed;
}

namespace {

constexpr ControlId kLutStarred[] = {control(look::LutExportControl::lut_input_gamma),
                                     control(look::LutExportControl::lut_output_gamma)};
constexpr std::string_view kLutSizeLabels[] = {"17", "33", "65"};
constexpr HeadItem kLutHead[] = {picker(control(look::LutExportControl::lut_size), kLutSizeLabels),
                                 button("BAKE", 8)};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials lut_export_essentials{.starred = kLutStarred, .head = kLutHead};

}  // namespace tintaver::sidebar
