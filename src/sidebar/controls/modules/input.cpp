// The Input card: the view, highlight recovery, the decode size and quality, and the
// raw decoder's detail under Advanced.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

bool raw_input_rows(BodyCtx& ctx, look::InputParams& p) {
  static constexpr std::string_view kDemosaic[] = {"Auto", "RCD", "Linear", "VNG", "PPG",
                                                   "AHD",  "DCB", "DHT",    "AAHD"};
  static constexpr std::string_view kFbdd[] = {"Off", "Light", "Full"};
  // The program's own decoder runs RCD on the GPU; the others run on the CPU.
  static constexpr std::string_view kBadges[] = {"",    "graphics-card", "cpu", "cpu", "cpu",
                                                 "cpu", "cpu",           "cpu", "cpu"};
  using D = look::DemosaicParams;
  D& d = p.demosaic;
  bool changed = false;
  const bool full_decode = p.resolution_mode == look::ResolutionMode::Full;
  if (!full_decode && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter)
    rows::note("Half-size decode skips demosaicing — applied on Full decode and Full-resolution export");
  changed |= dimmed_body(ctx, full_decode, [&] {
    const auto chosen = field_value<&D::algorithm>(d);
    std::size_t algorithm = static_cast<std::size_t>(*chosen.value);
    const std::uint8_t resolved = ctx.facts_record().resolved_demosaic;
    const ChipGrid grid{.badges = kBadges,
                        .mark = d.algorithm == look::Demosaic::Auto && resolved < std::size(kDemosaic)
                                    ? std::optional<std::size_t>(resolved)
                                    : std::nullopt,
                        .caption = "Demosaic"};
    static_assert(std::size(kDemosaic) == look::variant_names<look::Demosaic>().size());
    if (!chip_choice_row(ctx, chosen.id, kDemosaic, algorithm, grid,
                         static_cast<std::size_t>(chosen.default_value)))
      return false;
    d.algorithm = static_cast<look::Demosaic>(algorithm);
    return true;
  });
  changed |= captioned(ctx, caption("Demosaic detail — rarely touched"), [&] {
    bool c = dimmed_body(ctx, d.algorithm == look::Demosaic::Dcb, [&] {
      bool r = slider_row(ctx, field_slider<&D::dcb_iterations>(d, {.step = 1.0f}));
      r |= switch_row(ctx, "DCB Color Enhance", field_value<&D::dcb_enhance>(d));
      return r;
    });
    c |= enum_choice_row(ctx, "FBDD Denoise", kFbdd, field_value<&D::fbdd>(d));
    c |= switch_row(ctx, "Four-color RGB", field_value<&D::four_color_rgb>(d));
    c |= switch_row(ctx, "Green Matching", field_value<&D::green_matching>(d));
    return c;
  });
  const bool corrupts = d.algorithm == look::Demosaic::Dht || d.algorithm == look::Demosaic::Aahd;
  changed |= disabled_slider_row(ctx, field_slider<&D::wavelet_threshold>(d, {.step = 10.0f}), corrupts,
                                 "DHT and AAHD corrupt a wavelet-denoised raw — pick another algorithm");
  changed |= slider_row(ctx, field_slider<&D::median_passes>(d, {.step = 1.0f}));
  changed |= slider_row(ctx, field_slider<&D::highlight_ceiling>(d, {.step = 0.01f}));
  changed |= captioned(ctx, caption("Chromatic aberration"), [&] {
    const SliderSpec ca{.step = 0.0001f};
    bool c = slider_row(ctx, field_slider<&D::ca_red>(d, ca));
    c |= slider_row(ctx, field_slider<&D::ca_blue>(d, ca));
    return c;
  });
  changed |= captioned(ctx, caption("Interpret as"), [&] {
    const std::string_view note = ctx.facts_record().still_note;
    if (!note.empty() && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter) {
      flush_captions(ctx);
      rows::note(note);
    }
    return dimmed_body(ctx, note.empty(), [&] {
      bool c = enum_choice_row(ctx, "Gamut", kGamuts, field_value<&look::InputParams::still_gamut>(p));
      c |= enum_choice_row(ctx, "Gamma", kInputGammas, field_value<&look::InputParams::still_gamma>(p));
      return c;
    });
  });
  return changed;
}

}  // namespace

bool input_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kViews[] = {"RAW", "Graded", "Film"};
  static constexpr std::string_view kHighlightModes[] = {"Blend", "Inpaint"};
  static constexpr std::string_view kQualities[] = {"Draft", "Full"};
  using P = look::InputParams;
  P& p = src.state.modules.input;
  bool changed = enum_choice_row(ctx, "View", kViews, field_value<&P::display_mode>(p));
  row_note(ctx, ctx.facts_record().view_note);
  changed |= switch_choice_row(ctx, field_value<&P::highlight_recovery>(p), "Highlight Recovery",
                               kHighlightModes, field_value<&P::highlight_mode>(p));
  row_note(
      ctx,
      "Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, "
      "without restoring the level.");
  changed |=
      derived_switch(ctx, control(look::InputControl::half_resolution_decode), "Half-resolution decode",
                     p.resolution_mode != look::ResolutionMode::Full, [&](bool on) {
                       if (!on)
                         p.resolution_mode = look::ResolutionMode::Full;
                       else if (p.resolution_mode == look::ResolutionMode::Full)
                         p.resolution_mode = look::ResolutionMode::Half;
                     });
  changed |= enum_choice_row(ctx, "Demosaic quality", kQualities, field_value<&P::interpolation>(p));
  row_note(
      ctx,
      "Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.");
  changed |= advanced_section(ctx, [&] { return raw_input_rows(ctx, p); });
  return changed;
}

namespace {

constexpr ControlId kInputStarred[] = {control(look::InputControl::highlight_recovery)};
constexpr HeadItem kInputHead[] = {text_item(0, "No image"), arrows(1, 2),
                                   icon_button(255, "folder-open", act(0))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials input_essentials{.starred = kInputStarred, .head = kInputHead};

}  // namespace tintaver::sidebar
