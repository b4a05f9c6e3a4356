// The Export card: the format, the JPEG quality, the output resolution and overwriting.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

// A resolution choice listed smallest first: "1/8" stores Eighth, "Full" stores Full.
// A mode no option stores (one sixteenth) shows no option chosen and stays.
bool resolution_choice(BodyCtx& ctx, std::string_view label, const FieldValue<look::ResolutionMode>& mode) {
  using R = look::ResolutionMode;
  static constexpr R kTable[] = {R::Eighth, R::Quarter, R::Half, R::Full};
  return choice_control<R>(ctx, label, kTierResolutions, kTable, mode);
}

}  // namespace

bool export_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFormats[] = {"PNG", "JPEG"};
  using P = look::ExportParams;
  P& p = src.state.modules.export_params;
  bool changed = enum_choice_row(ctx, "", kFormats, field_value<&P::format>(p));
  const auto quality = field_slider<&P::jpeg_quality>(p, {.step = 1.0f});
  if (p.format == look::ExportFormat::Png && ctx.pass == BodyPass::Draw) {
    float shown = p.jpeg_quality;
    disabled_slider_row(ctx, quality.id, shown, quality.spec, quality.default_value, true,
                        "PNG is lossless — quality applies to JPEG");
  } else {
    changed |= slider_row(ctx, quality);
  }
  changed |= resolution_choice(ctx, "Output Resolution", field_value<&P::resolution>(p));
  changed |= switch_row(ctx, "Overwrite on export",
                        field_value<&look::BehaviourParams::export_overwrite>(src.state.modules.behaviour));
  return changed;
}

namespace {

constexpr ControlId kExportStarred[] = {control(look::ExportControl::export_quality),
                                        control(look::ExportControl::export_resolution),
                                        control(look::ExportControl::export_overwrite)};
constexpr std::string_view kFormatLabels[] = {"PNG", "JPEG"};
constexpr HeadItem kExportHead[] = {picker(control(look::ExportControl::export_format), kFormatLabels),
                                    button("EXPORT", 7)};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials export_essentials{.starred = kExportStarred, .head = kExportHead};

}  // namespace tintaver::sidebar
