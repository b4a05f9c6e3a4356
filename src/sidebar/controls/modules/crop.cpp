// The Crop card: the ratio chips, the orientation, the custom ratio and the crop being
// edited's apply, cancel and reset.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool crop_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kRatios[] = {"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"};
  static constexpr std::string_view kOrientations[] = {"Landscape", "Portrait"};
  using P = look::CropRatioParams;
  P& p = src.state.crop.ratio;
  bool changed = false;
  const auto preset = field_value<&P::aspect_preset>(p);
  static_assert(std::size(kRatios) == look::variant_names<look::AspectRatioPreset>().size());
  std::size_t ratio = static_cast<std::size_t>(*preset.value);
  if (chip_choice_row(ctx, preset.id, kRatios, ratio, {}, static_cast<std::size_t>(preset.default_value))) {
    p.aspect_preset = static_cast<look::AspectRatioPreset>(ratio);
    changed = true;
  }
  static constexpr std::string_view kOrientationIcons[] = {"rectangle-wide", "rectangle-tall"};
  static constexpr bool kLandscape[] = {true, false};
  changed |= choice_control<bool>(ctx, "Orientation", kOrientations, kLandscape,
                                  field_value<&P::ratio_landscape>(p), kOrientationIcons);
  changed |= dimmed_body(ctx, p.aspect_preset == look::AspectRatioPreset::Custom, [&] {
    const SliderSpec size{.step = 0.5f};
    bool c = slider_row(ctx, field_slider<&P::custom_ratio_w>(p, size));
    c |= slider_row(ctx, field_slider<&P::custom_ratio_h>(p, size));
    return c;
  });
  // Apply, cancel and reset of the crop being edited: actions for the frame, no value.
  // The row places its own gap above it.
  if (ctx.pass == BodyPass::Draw && !ctx.filter) {
    flush_captions(ctx);
    ctx.row_placed = ctx.row_shown = true;
    static constexpr rows::PillButton kApply{rows::RowAction{kApplyCrop}, "check", "Apply"};
    static constexpr rows::RoundButton kRound[] = {{rows::RowAction{kCancelCrop}, "x"},
                                                   {rows::RowAction{kResetCrop}, "arrow-counter-clockwise"}};
    if (const auto clicked = rows::commit(kApply, kRound)) ctx.body_action = PanelAction{(*clicked)[0], 0, 0};
  }
  return changed;
}

namespace {

constexpr ControlId kCropStarred[] = {control(look::CropControl::crop_ratio)};
constexpr HeadItem kCropHead[] = {{.kind = HeadItem::Kind::Chips, .source = 4, .actions = {act(14), act(17)}},
                                  icon_button(1, "crop", act(14))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials crop_essentials{.starred = kCropStarred, .basic = kCropStarred, .head = kCropHead};

}  // namespace tintaver::sidebar
