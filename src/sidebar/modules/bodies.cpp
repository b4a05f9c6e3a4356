/*
 * Declares the rows of the sidebar's modules, with run_body picking the body for a module id. The
 * same body serves each pass over a module, whether its rows are drawn, collected or handed
 * requests, so a control's id, range, reset value and target field stand in one place. Values are
 * edited in place in ModuleSources. Each body returns whether anything changed, gathered with |=
 * so that a change in one row doesn't stop the rows after it from running, as || would. Rows under
 * Advanced exist only while the context has that section open.
 */
#include "sidebar/modules/bodies.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "film_data/stock_catalogue.hpp"
#include "sidebar/modules/panel_rows.hpp"
#include "sidebar/modules/scanner.hpp"
#include "sidebar/theme.hpp"
#include "sidebar/rows.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "sidebar/editors/band_list.hpp"
#include "sidebar/editors/selective_bands.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using G = ControlGroup;
using Options = std::span<const std::string_view>;

// A row's id is a group and a number within it. Favourites, favourite groups and bar pins hold
// these ids, so renumbering a row would make an entry kept from before name another control. The
// numbers need not follow the order on screen: the Grain body shows 9, 8 and 7 in that order.
constexpr ControlId id(G g, std::uint8_t i = 0) {
  return ControlId(g, i);
}

// Apart from kTierResolutions, which resolution_choice pairs with a table, these lists go to
// choice rows without a table of values, so a label's position stands for the enum's value. A new
// entry has to take the same place in the list as in the enum, or the row stores the wrong
// setting.
constexpr std::string_view kLutResolutions[] = {"16³", "36³", "64³", "121³"};
constexpr std::string_view kInterpolations[] = {"Trilinear", "Tetrahedral"};
constexpr std::string_view kGamuts[] = {"DWG", "Cinema", "2020", "709"};
constexpr std::string_view kInputGammas[] = {"DI", "CLog", "CLog2", "CLog3"};
constexpr std::string_view kOutputGammas[] = {"2.4", "sRGB"};
constexpr std::string_view kTierResolutions[] = {"1/8", "1/4", "1/2", "Full"};
constexpr std::string_view kPrecisions[] = {"Full", "Half"};
constexpr std::string_view kFamilies[] = {"Glimmer", "BPM", "Mist", "Bloom"};

// The Advanced part of a body: open, the section defers the open pill before its
// rows and drops it when none of them showed; closed, the draw pass shows the closed
// pill and no rows are declared.
template <typename Rows>
bool advanced_section(BodyCtx& ctx, Rows&& rows) {
  if (!ctx.advanced_open) {
    closed_advanced_pill(ctx);
    return false;
  }
  // A named object, not a temporary: it has to live until rows() has returned, since the pill
  // stays pending until a first row shows.
  CaptionScope pill(ctx, advanced_pill());
  return rows();
}

template <typename Rows>
bool captioned(BodyCtx& ctx, DeferredCaption c, Rows&& rows) {
  // Scopes nest: a captioned block inside an Advanced part has both the pill and its own caption
  // waiting for the first row that shows.
  CaptionScope scope(ctx, c);
  return rows();
}

// The shape of the bodies behind a module switch: the switch row labelled with the
// module's title, then the module's rows, dimmed while the switch is off.
template <typename Rows>
bool switched_module(BodyCtx& ctx, ControlId switch_id, std::string_view title, bool& enabled, Rows&& rows) {
  // The switch runs first because it may flip `enabled`, which dimmed_body then reads; a click
  // thus dims or wakes the rows in the same pass.
  bool changed = switch_row(ctx, switch_id, title, enabled);
  changed |= dimmed_body(ctx, enabled, std::forward<Rows>(rows));
  return changed;
}

// A switch whose state is derived from another setting: `write` stores a new state.
template <typename Write>
bool derived_switch(BodyCtx& ctx, ControlId cid, std::string_view label, bool on, Write&& write) {
  // `on` is a local copy that the switch flips, so the underlying setting is untouched until
  // `write` runs, and that happens only on a change. A setting with more than two states thus
  // keeps its exact value while the row is merely shown.
  if (!switch_row(ctx, cid, label, on)) return false;
  write(on);
  return true;
}

// A resolution choice listed smallest first: "1/8" stores Eighth, "Full" stores Full.
// A mode no option stores (one sixteenth) shows no option chosen and stays.
bool resolution_choice(BodyCtx& ctx, ControlId cid, std::string_view label, look::ResolutionMode& mode) {
  using R = look::ResolutionMode;
  // Entry i belongs to label i of kTierResolutions, so the two lists have to change together. The
  // table frees the order of the labels from the enum's own numbering.
  static constexpr R kTable[] = {R::Eighth, R::Quarter, R::Half, R::Full};
  return choice_control<R>(ctx, cid, label, kTierResolutions, kTable, mode);
}

// A row of pills in the draw pass without a filter; the clicked pill's code becomes
// the body's requested action. It changes no value.
void action_pills(BodyCtx& ctx, std::span<const rows::PillButton> pills) {
  // Pills have no control id, so there is nothing for the other passes or a filter to pick out.
  // Waiting captions are flushed first, since the pills are drawn directly and would otherwise
  // appear above their own heading.
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  flush_captions(ctx);
  row_gap_before(ctx);
  if (const auto clicked = rows::pill_row(pills)) ctx.body_action = PanelAction{(*clicked)[0], 0, 0};
}

// Rows in a column narrowed to leave `side` points and the tight gap at its right,
// where `plot` paints into a square as high as the rows took (or `side`, when less),
// level with their bottom. The block takes the full width and the rows' height.
template <typename Rows, typename Plot>
bool rows_beside_plot(float side, Rows&& rows, Plot&& plot) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With 300 points available, a side of 90 and a gap of 6, the rows get 204 points and the plot
  // starts 210 points from the left. The max with 1 keeps a column for the rows even when the
  // sidebar is narrower than the plot.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const float gap = theme::metric(&theme::Metrics::tight_gap);
  const float column_right = at.x + std::max(width - side - gap, 1.0f);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float work_right = window->WorkRect.Max.x, content_right = window->ContentRegionRect.Max.x;
  // Rows take their width from the window's work and content rectangles, so both right edges are
  // moved in and have to be put back before returning. A missed restore would leave the window's
  // later rows narrow as well.
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = column_right;
  // Zero item spacing makes the cursor's travel equal the rows' own heights, which is what h
  // measures below.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  const bool changed = rows();
  ImGui::PopStyleVar();
  window->WorkRect.Max.x = work_right;
  window->ContentRegionRect.Max.x = content_right;
  const float h = ImGui::GetCursorScreenPos().y - at.y;
  // When no row showed there is nothing to stand beside and no plot is painted. A block 120 high
  // with a side of 90 gets the plot over its last 90 points, and a lower block limits the plot to
  // its own height.
  if (h > 0.0f) {
    const float left = column_right + gap, bottom = at.y + h;
    plot(ImGui::GetWindowDrawList(), ImRect(ImVec2(left, bottom - std::min(side, h)), ImVec2(left + side, bottom)));
  }
  return changed;
}

// ---- File -------------------------------------------------------------------

bool raw_input_rows(BodyCtx& ctx, look::InputParams& p) {
  // The labels, the badges and look::Demosaic share one numbering, since the chosen position is
  // cast straight to the enum. An algorithm added to one of them has to enter all three at the
  // same place.
  static constexpr std::string_view kDemosaic[] = {"Auto", "RCD", "Linear", "VNG", "PPG",
                                                   "AHD",  "DCB", "DHT",    "AAHD"};
  static constexpr std::string_view kFbdd[] = {"Off", "Light", "Full"};
  // The program's own decoder runs RCD on the GPU; the others run on the CPU.
  static constexpr std::string_view kBadges[] = {"", "graphics-card", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu"};
  look::DemosaicParams& d = p.demosaic;
  // A default-constructed block supplies the reset values, so they follow the struct's own
  // defaults and needn't be repeated here. Other bodies do the same with their settings types.
  const look::DemosaicParams defaults;
  bool changed = false;
  // Anything but a Full decode skips demosaicing, so the chips are dimmed then, while the chosen
  // algorithm stays stored for the next full decode.
  const bool full_decode = p.resolution_mode == look::ResolutionMode::Full;
  if (!full_decode && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter)
    rows::note("Half-size decode skips demosaicing — applied on Full decode and Full-resolution export");
  changed |= dimmed_body(ctx, full_decode, [&] {
    std::size_t algorithm = static_cast<std::size_t>(d.algorithm);
    // Auto marks the chip of the algorithm it settled on. The reported number is checked against
    // the nine labels first, so 9 or above gives no mark, and neither does a setting other than
    // Auto.
    const std::uint8_t resolved = ctx.facts_record().resolved_demosaic;
    const ChipGrid grid{.badges = kBadges,
                        .mark = d.algorithm == look::Demosaic::Auto && resolved < std::size(kDemosaic)
                                    ? std::optional<std::size_t>(resolved)
                                    : std::nullopt,
                        .caption = "Demosaic"};
    if (!chip_choice_row(ctx, id(G::Input, 5), kDemosaic, algorithm, grid)) return false;
    d.algorithm = static_cast<look::Demosaic>(algorithm);
    return true;
  });
  changed |= captioned(ctx, caption("Demosaic detail — rarely touched"), [&] {
    // The algorithm is read after the chip row above, so choosing DCB there wakes these two rows
    // in the same pass. With another algorithm they are dimmed.
    bool c = dimmed_body(ctx, d.algorithm == look::Demosaic::Dcb, [&] {
      bool r = slider_row(ctx, id(G::Input, 6), d.dcb_iterations,
                          {.label = "DCB Iterations", .range_min = 0, .range_max = 5, .step = 1.0f}, 0.0f);
      r |= switch_row(ctx, id(G::Input, 7), "DCB Color Enhance", d.dcb_enhance);
      return r;
    });
    c |= enum_choice_row(ctx, id(G::Input, 9), "FBDD Denoise", kFbdd, d.fbdd);
    c |= switch_row(ctx, id(G::Input, 11), "Four-color RGB", d.four_color_rgb);
    c |= switch_row(ctx, id(G::Input, 12), "Green Matching", d.green_matching);
    return c;
  });
  // These two algorithms can't be combined with wavelet denoising, so the slider is disabled for
  // them and shows the reason instead. The median filter and the rows after it stay live.
  const bool corrupts = d.algorithm == look::Demosaic::Dht || d.algorithm == look::Demosaic::Aahd;
  changed |= disabled_slider_row(ctx, id(G::Input, 8), d.wavelet_threshold,
                                 {.label = "Wavelet Denoise", .range_min = 0, .range_max = 1000, .step = 10.0f},
                                 defaults.wavelet_threshold, corrupts,
                                 "DHT and AAHD corrupt a wavelet-denoised raw — pick another algorithm");
  changed |= slider_row(ctx, id(G::Input, 10), d.median_passes,
                        {.label = "Median Filter", .range_min = 0, .range_max = 5, .step = 1.0f},
                        defaults.median_passes);
  changed |=
      slider_row(ctx, id(G::Input, 13), d.highlight_ceiling,
                 {.label = "Highlight Ceiling", .range_min = 0, .range_max = 1, .step = 0.01f, .decimals = 2},
                 defaults.highlight_ceiling);
  changed |= captioned(ctx, caption("Chromatic aberration"), [&] {
    // Red and blue share one spec and differ only in label. The range reaches half a percent to
    // either side of 1, and a step of 0.0001 needs four decimals to be seen: 1.0012 would read as
    // 1.00 with two.
    const SliderSpec ca{.range_min = 0.995f, .range_max = 1.005f, .step = 0.0001f, .decimals = 4};
    SliderSpec red = ca, blue = ca;
    red.label = "CA Red";
    blue.label = "CA Blue";
    bool c = slider_row(ctx, id(G::Input, 14), d.ca_red, red, defaults.ca_red);
    c |= slider_row(ctx, id(G::Input, 15), d.ca_blue, blue, defaults.ca_blue);
    return c;
  });
  changed |= captioned(ctx, caption("Interpret as"), [&] {
    const std::string_view note = ctx.facts_record().still_note;
    // The note isn't a control, so it is left out while rows are collected, curated or filtered.
    // It is drawn at once, hence the flush; without it the note would stand above the waiting
    // "Interpret as" caption.
    if (!note.empty() && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter) {
      flush_captions(ctx);
      rows::note(note);
    }
    return dimmed_body(ctx, note.empty(), [&] {
      bool c = enum_choice_row(ctx, id(G::Input, 16), "Gamut", kGamuts, p.still_gamut);
      c |= enum_choice_row(ctx, id(G::Input, 17), "Gamma", kInputGammas, p.still_gamma);
      return c;
    });
  });
  return changed;
}

bool input_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kViews[] = {"RAW", "Graded", "Film"};
  static constexpr std::string_view kHighlightModes[] = {"Blend", "Inpaint"};
  static constexpr std::string_view kQualities[] = {"Draft", "Full"};
  look::InputParams& p = src.state.modules.input;
  bool changed = enum_choice_row(ctx, id(G::Input, 0), "View", kViews, p.display_mode);
  row_note(ctx, ctx.facts_record().view_note);
  // The row edits a plain index, so the enum goes out to a local and comes back only when the row
  // reports a change. That report covers the switch as well, in which case the same mode is
  // written back.
  std::size_t mode = static_cast<std::size_t>(p.highlight_mode);
  if (switch_choice_row(ctx, id(G::Input, 1), p.highlight_recovery, id(G::Input, 2), "Highlight Recovery",
                        kHighlightModes, mode)) {
    p.highlight_mode = static_cast<look::HighlightMode>(mode);
    changed = true;
  }
  // A two-state view of a setting with more steps: on means anything but Full. Turning it on from
  // Full stores Half, while a mode already below Full, such as Quarter picked under Performance,
  // is kept rather than replaced by Half.
  changed |= derived_switch(ctx, id(G::Input, 3), "Half-resolution decode",
                            p.resolution_mode != look::ResolutionMode::Full, [&](bool on) {
                              if (!on)
                                p.resolution_mode = look::ResolutionMode::Full;
                              else if (p.resolution_mode == look::ResolutionMode::Full)
                                p.resolution_mode = look::ResolutionMode::Half;
                            });
  changed |= enum_choice_row(ctx, id(G::Input, 4), "Demosaic quality", kQualities, p.interpolation);
  changed |= advanced_section(ctx, [&] { return raw_input_rows(ctx, p); });
  return changed;
}

bool crop_ratio_row(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kRatios[] = {"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"};
  static constexpr std::string_view kOrientations[] = {"Landscape", "Portrait"};
  look::CropRatioParams& p = src.state.crop.ratio;
  const look::CropRatioParams defaults;
  bool changed = false;
  // As with the demosaic chips, the position is the enum's value, so kRatios and AspectRatioPreset
  // need the same order.
  std::size_t ratio = static_cast<std::size_t>(p.aspect_preset);
  if (chip_choice_row(ctx, id(G::Crop, 0), kRatios, ratio)) {
    p.aspect_preset = static_cast<look::AspectRatioPreset>(ratio);
    changed = true;
  }
  static constexpr std::string_view kOrientationIcons[] = {"rectangle-wide", "rectangle-tall"};
  // The table ties Landscape, at position 0, to true; taking the position itself as the value
  // would store false for it.
  static constexpr bool kLandscape[] = {true, false};
  changed |= choice_control<bool>(ctx, id(G::Crop, 1), "Orientation", kOrientations, kLandscape, p.ratio_landscape,
                                  kOrientationIcons);
  // The two sides are live only for Custom. The preset is read after the chips, so a click on
  // Custom frees them in the same pass.
  changed |= dimmed_body(ctx, p.aspect_preset == look::AspectRatioPreset::Custom, [&] {
    const SliderSpec size{.range_min = 1, .range_max = 16, .step = 0.5f, .decimals = 1};
    SliderSpec width = size, height = size;
    width.label = "Width";
    height.label = "Height";
    bool c = slider_row(ctx, id(G::Crop, 2), p.custom_ratio_w, width, defaults.custom_ratio_w);
    c |= slider_row(ctx, id(G::Crop, 3), p.custom_ratio_h, height, defaults.custom_ratio_h);
    return c;
  });
  return changed;
}

bool denoise_body(ModuleSources& src, BodyCtx& ctx) {
  look::ChromaDenoiseParams& p = src.state.modules.denoise;
  const look::ChromaDenoiseParams defaults;
  return switched_module(ctx, id(G::Denoise, 0), "Denoise", p.enabled, [&] {
    bool c = slider_row(ctx, id(G::Denoise, 1), p.strength,
                        {.label = "Strength", .range_min = 0, .range_max = 2, .step = 0.05f, .percent = true},
                        defaults.strength);
    // A logarithmic track needs a minimum above zero. From 8 to 192 pixels is a factor of 24, and
    // equal travel multiplies the radius by an equal factor, so small radii aren't crowded into
    // the start of the track.
    c |= slider_row(ctx, id(G::Denoise, 2), p.radius,
                    {.label = "Radius",
                     .unit = " px",
                     .range_min = 8,
                     .range_max = 192,
                     .track_scale = TrackScale::log()},
                    defaults.radius);
    c |= slider_row(ctx, id(G::Denoise, 3), p.threshold,
                    {.label = "Threshold", .range_min = 1, .range_max = 100, .step = 1.0f},
                    defaults.threshold);
    return c;
  });
}

bool capture_sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  look::CaptureSharpenParams& p = src.state.modules.capture_sharpen;
  const look::CaptureSharpenParams defaults;
  return switched_module(ctx, id(G::CaptureSharpen, 0), "Capture Sharpen", p.enabled, [&] {
    // The switch half leaves the radius to the automatic estimate and the slider half sets it by
    // hand. The estimate is noted beneath only while automatic is on.
    bool c = switched_slider_row(
        ctx, id(G::CaptureSharpen, 1), p.auto_radius, id(G::CaptureSharpen, 2), p.radius,
        {.label = "Radius", .unit = " px", .range_min = 0.1f, .range_max = 2, .step = 0.05f, .decimals = 2},
        defaults.radius);
    if (p.auto_radius) row_note(ctx, ctx.facts_record().auto_radius);
    c |= slider_row(ctx, id(G::CaptureSharpen, 3), p.iterations,
                    {.label = "Iterations", .range_min = 1, .range_max = 100, .step = 1.0f},
                    defaults.iterations);
    c |= slider_row(ctx, id(G::CaptureSharpen, 4), p.contrast,
                    {.label = "Contrast", .range_min = 0, .range_max = 100, .step = 1.0f}, defaults.contrast);
    return c;
  });
}

bool export_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFormats[] = {"PNG", "JPEG"};
  look::ExportParams& p = src.state.modules.export_params;
  bool changed = enum_choice_row(ctx, id(G::Export, 0), "", kFormats, p.format);
  const SliderSpec quality{.label = "Quality", .unit = "%", .range_min = 1, .range_max = 100, .step = 1.0f};
  // With PNG the drawn slider is disabled and works on a copy, so nothing done to it reaches the
  // stored JPEG quality and its result is dropped. The other passes still declare the live row
  // under the same id, so the control stays known and can be set whichever format is chosen.
  if (p.format == look::ExportFormat::Png && ctx.pass == BodyPass::Draw) {
    float shown = p.jpeg_quality;
    disabled_slider_row(ctx, id(G::Export, 1), shown, quality, 95, true, "PNG is lossless — quality applies to JPEG");
  } else {
    changed |= integer_slider_row<std::uint8_t>(ctx, id(G::Export, 1), p.jpeg_quality, quality, 95);
  }
  changed |= resolution_choice(ctx, id(G::Export, 2), "Output Resolution", p.resolution);
  // This flag lives with the general behaviour settings, not in the export block, so replacing
  // export_params leaves it alone.
  changed |=
      switch_row(ctx, id(G::Export, 3), "Overwrite on export", src.state.modules.behaviour.export_overwrite);
  return changed;
}

bool lut_export_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kSizes[] = {"17", "33", "65"};
  static constexpr std::string_view kFolders[] = {"Resolve", "Beside image"};
  look::LutExportParams& p = src.state.modules.lut_export;
  // Gamut and Gamma appear twice in this module. The ids, 0 and 1 for the source and 2 and 3 for
  // the target, keep the rows apart, and the captions tell the user which pair is which.
  bool changed = captioned(ctx, caption("From"), [&] {
    bool c = enum_choice_row(ctx, id(G::LutExport, 0), "Gamut", kGamuts, p.input_gamut);
    c |= enum_choice_row(ctx, id(G::LutExport, 1), "Gamma", kInputGammas, p.input_gamma);
    return c;
  });
  changed |= captioned(ctx, caption("To"), [&] {
    bool c = enum_choice_row(ctx, id(G::LutExport, 2), "Gamut", kGamuts, p.output_gamut);
    c |= enum_choice_row(ctx, id(G::LutExport, 3), "Gamma", kOutputGammas, p.output_gamma);
    return c;
  });
  changed |= enum_choice_row(ctx, id(G::LutExport, 4), "Points", kSizes, p.size);
  changed |= enum_choice_row(ctx, id(G::LutExport, 5), "Folder", kFolders, p.destination);
  return changed;
}

// ---- Tone -------------------------------------------------------------------

bool exposure_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kMetering[] = {"Median", "Center"};
  // Stage settings are found by type in the stage list and held by reference, so the rows below
  // edit the list's own entry. A copy here would make each edit vanish at the end of the call.
  auto& s = look::find_stage_settings<fs::ExposureSettings>(src.state.stages);
  bool changed = switch_row(ctx, id(G::Exposure, 0), "Auto exposure", s.enable_auto);
  changed |= enum_choice_row(ctx, id(G::Exposure, 1), "Metering", kMetering, s.auto_method);
  changed |= slider_row(ctx, id(G::Exposure, 2), s.input_ev,
                        {.label = "Input EV",
                         .unit = " EV",
                         .short_label = "EV",
                         .range_min = -5,
                         .range_max = 5,
                         .step = 0.1f,
                         .decimals = 1,
                         .is_signed = true},
                        0.0f);
  changed |= slider_row(ctx, id(G::Exposure, 3), s.film_offset_ev,
                        {.label = "Film Exposure Offset",
                         .unit = " EV",
                         .range_min = -3,
                         .range_max = 6,
                         .step = 0.1f,
                         .decimals = 1,
                         .is_signed = true},
                        0.0f);
  return changed;
}

bool white_balance_rows(ModuleSources& src, BodyCtx& ctx) {
  look::WhiteBalanceParams& p = src.state.modules.white_balance;
  // Resets go to the as-shot balance kept beside the state, not to fixed numbers, so a reset
  // brings back what the image was shot with.
  const look::WhiteBalanceParams& ref = src.as_shot;
  // The temperature track runs in mired, a million divided by kelvin: 1800 K is about 556, 5003 K
  // about 200 and 12000 K about 83. A step of 100 K makes some 29 mired at the low end but under 1
  // at the high end, so low temperatures get finer control than on a plain kelvin track.
  bool changed = slider_row(ctx, id(G::WhiteBalance, 0), p.temperature_k,
                            {.label = "Temperature",
                             .unit = " K",
                             .short_label = "",
                             .range_min = 1800,
                             .range_max = 12000,
                             .track_scale = TrackScale::mired(5003.0f),
                             .fill_origin = 5003.0f,
                             .track_colouring = TrackColouring::ramp_of(RampKind::Temperature)},
                            ref.temperature_k);
  // The fill starts at 16 while a reset goes to the as-shot tint; the two are separate points on
  // the track.
  changed |= slider_row(ctx, id(G::WhiteBalance, 1), p.tint,
                        {.label = "Tint",
                         .short_label = "",
                         .range_min = -150,
                         .range_max = 150,
                         .fill_origin = 16.0f,
                         .step = 1.0f,
                         .is_signed = true,
                         .track_colouring = TrackColouring::ramp_of(RampKind::Tint)},
                        ref.tint);
  changed |= advanced_section(ctx, [&] {
    return captioned(ctx, caption("Channel multipliers"), [&] {
      const SliderSpec gain{.range_min = 0.2f, .range_max = 3, .decimals = 3};
      SliderSpec red = gain, green = gain, blue = gain;
      red.label = "Red";
      green.label = "Green";
      blue.label = "Blue";
      bool c = slider_row(ctx, id(G::WhiteBalance, 2), p.red, red, ref.red);
      c |= slider_row(ctx, id(G::WhiteBalance, 3), p.green, green, ref.green);
      c |= slider_row(ctx, id(G::WhiteBalance, 4), p.blue, blue, ref.blue);
      return c;
    });
  });
  return changed;
}

bool hdr_body(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::HdrSettings>(src.state.stages);
  const fs::HdrSettings d;
  return switched_module(ctx, id(G::Hdr, 0), "HDR", s.enabled, [&] {
    bool c = slider_row(ctx, id(G::Hdr, 1), s.mix, {.label = "Mix", .percent = true}, d.mix);
    c |= slider_row(
        ctx, id(G::Hdr, 2), s.shadow_lift,
        {.label = "Shadow lift", .unit = " EV", .short_label = "Lift", .range_max = 4, .decimals = 1},
        d.shadow_lift);
    c |= slider_row(ctx, id(G::Hdr, 3), s.highlight_recovery,
                    {.label = "Highlight recovery",
                     .unit = " EV",
                     .short_label = "Recovery",
                     .range_max = 4,
                     .decimals = 1},
                    d.highlight_recovery);
    c |= slider_row(ctx, id(G::Hdr, 4), s.width_ev,
                    {.label = "Blend width",
                     .unit = " EV",
                     .short_label = "Width",
                     .range_min = 0.8f,
                     .range_max = 5.6f,
                     .decimals = 1},
                    d.width_ev);
    // This Advanced part sits inside switched_module, so its rows dim with the HDR switch like the
    // ones above.
    c |= advanced_section(ctx, [&] {
      bool a = integer_slider_row<std::uint32_t>(
          ctx, id(G::Hdr, 5), s.levels, {.label = "Scales", .range_min = 3, .range_max = 9, .step = 1.0f},
          d.levels);
      a |= slider_row(
          ctx, id(G::Hdr, 6), s.saturation,
          {.label = "Saturation", .short_label = "Sat", .range_min = 0.7f, .range_max = 1, .decimals = 2},
          d.saturation);
      a |= slider_row(ctx, id(G::Hdr, 7), s.local_contrast,
                      {.label = "Local contrast", .short_label = "Clarity", .decimals = 2}, d.local_contrast);
      return a;
    });
    return c;
  });
}

// ---- Film -------------------------------------------------------------------

bool film_stock_body(ModuleSources& src, BodyCtx& ctx) {
  // The false picks film; paper_stock_body calls the same row with true for paper.
  return stock_row(ctx, id(G::FilmStock), false, src.state.modules.film_stock);
}

// Shared by the enlarger and the scanner, which pass their own ids and settings, so the two are
// tuned separately although the rows look the same. The spectral body declares its rows itself,
// because it splits them between the open part and Advanced.
bool lut_rows(BodyCtx& ctx, ControlId resolution, ControlId interpolation, fs::LutParams& lut) {
  bool changed = enum_choice_row(ctx, resolution, "LUT resolution", kLutResolutions, lut.resolution);
  changed |= enum_choice_row(ctx, interpolation, "Interpolation", kInterpolations, lut.interpolation);
  return changed;
}

bool spectral_rows(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::SpectralSettings>(src.state.stages);
  bool changed = switch_row(ctx, id(G::Spectral, 0), "LUT approximation", s.lut.enabled);
  changed |= switch_row(ctx, id(G::Spectral, 1), "Scene light", s.scene_light);
  changed |= enum_choice_row(ctx, id(G::Spectral, 2), "LUT resolution", kLutResolutions, s.lut.resolution);
  changed |= advanced_section(ctx, [&] {
    bool c = enum_choice_row(ctx, id(G::Spectral, 3), "Interpolation", kInterpolations, s.lut.interpolation);
    // Any compression other than TowardLocus shows as off and stays stored until the switch is
    // used; switching off then stores Off.
    c |= derived_switch(ctx, id(G::Spectral, 4), "Gamut compress input",
                        s.input_compression == fs::InputCompression::TowardLocus, [&](bool on) {
                          s.input_compression =
                              on ? fs::InputCompression::TowardLocus : fs::InputCompression::Off;
                        });
    c |= switch_row(ctx, id(G::Spectral, 5), "Log-exposure surface", s.adaptation_surface);
    return c;
  });
  return changed;
}

// The diffusion filter's controls in one group: switch, strength, family, size,
// warmth, core, core size, halo, halo size, bloom, bloom size.
struct DiffusionIds {
  // diffusion_rows reads slots 0 to 2 and diffusion_detail_rows slots 3 to 10, so the order of the
  // slots binds both of them.
  std::array<ControlId, 11> ids;
};

constexpr DiffusionIds diffusion_ids(G g, std::uint8_t first) {
  DiffusionIds d{};
  for (std::uint8_t i = 0; i < 11; ++i) d.ids[i] = id(g, static_cast<std::uint8_t>(first + i));
  return d;
}

// The eleven ids are consecutive: the optical filter starts at 17 and ends at 27, the enlarger's
// starts at 9 and ends at 19. The rows numbered 28 and 20 in those groups begin just beyond, so a
// twelfth slot would collide with both.
constexpr DiffusionIds kOpticalDiffusion = diffusion_ids(G::Optical, 17);
constexpr DiffusionIds kEnlargerDiffusion = diffusion_ids(G::Enlarger, 9);

bool diffusion_rows(BodyCtx& ctx, const DiffusionIds& t, fs::DiffusionSettings& d) {
  // From 0.125 to 2 is four doublings, so on a plain logarithmic track the reset value 0.5 lies
  // halfway, two doublings from either end.
  bool changed = switched_slider_row(ctx, t.ids[0], d.enabled, t.ids[1], d.strength,
                                     {.label = "Diffusion",
                                      .short_label = "Diff",
                                      .range_min = 0.125f,
                                      .range_max = 2,
                                      .track_scale = TrackScale::log(),
                                      .decimals = 3},
                                     0.5f);
  // The strength carries the switch in its own row, so only the family needs dimming here.
  changed |= dimmed_body(ctx, d.enabled,
                         [&] { return enum_choice_row(ctx, t.ids[2], "Filter", kFamilies, d.family); });
  return changed;
}

// An intensity and its "Size" side by side in one row.
bool intensity_size_row(BodyCtx& ctx, std::string_view label, ControlId intensity_id, ControlId size_id,
                        float& intensity, float& size, float intensity_default, float size_default) {
  // Each half is passed as id, pointer to its value, spec and reset value. The halves keep
  // separate ids, so one can be starred or requested without the other.
  return slider_pair_row(ctx, {intensity_id, &intensity, {.label = label, .range_max = 4, .decimals = 2}, intensity_default},
                         {size_id, &size, {.label = "Size", .range_min = 0.1f, .range_max = 4, .decimals = 2}, size_default});
}

// Kept apart from diffusion_rows because the callers show that one in the open part and this one
// under Advanced. Both have to be given the same id block and settings, or the detail rows would
// follow another filter's switch.
bool diffusion_detail_rows(BodyCtx& ctx, const DiffusionIds& t, fs::DiffusionSettings& d) {
  const fs::DiffusionSettings def;
  return dimmed_body(ctx, d.enabled, [&] {
    bool changed = captioned(ctx, caption("Diffusion filter"), [&] {
      bool c = slider_row(ctx, t.ids[3], d.spatial_scale, {.label = "Size", .range_max = 4, .decimals = 2},
                          def.spatial_scale);
      c |= slider_row(ctx, t.ids[4], d.halo_warmth,
                      {.label = "Halo warmth",
                       .short_label = "Warm",
                       .range_min = -1.5f,
                       .range_max = 1.5f,
                       .decimals = 2,
                       .is_signed = true},
                      def.halo_warmth);
      return c;
    });
    changed |= captioned(ctx, caption("Core / halo / bloom"), [&] {
      bool c = intensity_size_row(ctx, "Core", t.ids[5], t.ids[6], d.core_intensity, d.core_size,
                                  def.core_intensity, def.core_size);
      c |= intensity_size_row(ctx, "Halo", t.ids[7], t.ids[8], d.halo_intensity, d.halo_size,
                              def.halo_intensity, def.halo_size);
      c |= intensity_size_row(ctx, "Bloom", t.ids[9], t.ids[10], d.bloom_intensity, d.bloom_size,
                              def.bloom_intensity, def.bloom_size);
      return c;
    });
    return changed;
  });
}

// No test for the halation switch is made here, because optical_rows wraps the whole block in a
// dimmed body.
bool scatter_halation_rows(BodyCtx& ctx, fs::HalationSettings& h) {
  const fs::HalationSettings d;
  bool changed = captioned(ctx, caption("In-film scatter"), [&] {
    bool c = slider_row(ctx, id(G::Optical, 9), h.scatter_spatial_scale,
                        {.label = "Size", .range_max = 8, .decimals = 2}, d.scatter_spatial_scale);
    // A triple edits three channel values under one id and, unlike the sliders around it, passes
    // no reset value.
    c |= triple_row(ctx, id(G::Optical, 10), "Core R/G/B µm", h.scatter_core_um);
    c |= triple_row(ctx, id(G::Optical, 11), "Tail R/G/B µm", h.scatter_tail_um);
    c |= triple_row(ctx, id(G::Optical, 12), "Tail weight R/G/B", h.scatter_tail_weight);
    return c;
  });
  changed |= captioned(ctx, caption("Back-reflection"), [&] {
    bool c = slider_row(ctx, id(G::Optical, 13), h.halation_spatial_scale,
                        {.label = "Size", .range_max = 8, .decimals = 2}, d.halation_spatial_scale);
    c |= integer_slider_row<std::uint32_t>(ctx, id(G::Optical, 14), h.halation_n_bounces,
                                           {.label = "Bounces", .range_min = 1, .range_max = 6, .step = 1.0f},
                                           d.halation_n_bounces);
    c |= slider_row(ctx, id(G::Optical, 15), h.halation_bounce_decay,
                    {.label = "Bounce decay", .decimals = 2}, d.halation_bounce_decay);
    c |= switch_row(ctx, id(G::Optical, 16), "Renormalize", h.halation_renormalize);
    return c;
  });
  return changed;
}

bool optical_rows(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::OpticalSettings>(src.state.stages);
  const fs::OpticalSettings d;
  // The halation switch lives in the optical settings and its amounts in this nested block, which
  // is why the rows below use both s and h.
  fs::HalationSettings& h = s.halation;
  bool changed = switched_slider_row(
      ctx, id(G::Optical, 0), s.enable_lens_blur, id(G::Optical, 1), s.lens_blur_um,
      {.label = "Lens blur", .unit = " µm", .short_label = "Blur", .range_max = 30, .decimals = 1}, 5.0f);
  // On a logarithmic track from 0.05 to 20 the value 1 sits in the middle, a factor of 20 from
  // either end. Zero can't be reached on it, so halation is turned off by the switch.
  changed |=
      switched_slider_row(ctx, id(G::Optical, 2), s.enable_halation, id(G::Optical, 3), h.halation_amount,
                          {.label = "Halation",
                           .short_label = "Halo",
                           .range_min = 0.05f,
                           .range_max = 20,
                           .track_scale = TrackScale::log(),
                           .decimals = 2},
                          d.halation.halation_amount);
  // Scatter has no switch of its own and follows halation's; the highlight boost below stays live
  // either way.
  changed |= dimmed_body(ctx, s.enable_halation, [&] {
    return slider_row(ctx, id(G::Optical, 4), h.scatter_amount,
                      {.label = "Scatter", .short_label = "Scat", .percent = true},
                      d.halation.scatter_amount);
  });
  changed |= slider_row(
      ctx, id(G::Optical, 5), h.boost_ev,
      {.label = "Highlight boost", .unit = " EV", .short_label = "Boost", .range_max = 12, .decimals = 1},
      d.halation.boost_ev);
  changed |= diffusion_rows(ctx, kOpticalDiffusion, s.diffusion);
  changed |= advanced_section(ctx, [&] {
    bool c = captioned(ctx, caption("Highlight boost detail"), [&] {
      bool b = slider_row(ctx, id(G::Optical, 6), h.boost_range, {.label = "Range", .decimals = 2},
                          d.halation.boost_range);
      b |= slider_row(ctx, id(G::Optical, 7), h.protect_ev,
                      {.label = "Protect", .unit = " EV", .range_max = 8, .decimals = 1},
                      d.halation.protect_ev);
      b |= slider_row(ctx, id(G::Optical, 8), h.boost_ceiling_ev,
                      {.label = "Reach", .unit = " EV", .range_min = 1, .range_max = 14, .decimals = 1},
                      d.halation.boost_ceiling_ev);
      return b;
    });
    c |= dimmed_body(ctx, s.enable_halation, [&] { return scatter_halation_rows(ctx, h); });
    c |= diffusion_detail_rows(ctx, kOpticalDiffusion, s.diffusion);
    c |= slider_row(ctx, id(G::Optical, 28), s.film_format_mm,
                    {.label = "Format", .unit = " mm", .range_min = 8, .range_max = 100, .step = 1.0f},
                    d.film_format_mm);
    c |= switch_row(ctx, id(G::Optical, 29), "Fast optical (decimated)", s.enable_fast_optical);
    return c;
  });
  return changed;
}

// The development chemistry of the film or the paper: ids in the order gamma,
// exhaustion, fast, slow, red, green, blue (the gamma is declared by the body).
struct ChemistryIds {
  // Decides only the colouring of the channel tracks in chemistry_rows; ranges and reset values
  // are the same for film and paper.
  bool paper;
  std::array<ControlId, 7> ids;
};

// The film's numbers jump from 2 to 14 because 3 to 13 belong to the DIR rows of the same group.
// Paper has its group to itself and runs from 0 to 6.
constexpr ChemistryIds kFilmChemistry{
    false,
    {id(G::FilmDensity, 2), id(G::FilmDensity, 14), id(G::FilmDensity, 15), id(G::FilmDensity, 16),
     id(G::FilmDensity, 17), id(G::FilmDensity, 18), id(G::FilmDensity, 19)}};
constexpr ChemistryIds kPaperChemistry{
    true,
    {id(G::PaperDevelopment, 0), id(G::PaperDevelopment, 1), id(G::PaperDevelopment, 2),
     id(G::PaperDevelopment, 3), id(G::PaperDevelopment, 4), id(G::PaperDevelopment, 5),
     id(G::PaperDevelopment, 6)}};

// The gamma rows share this range of 0.25 to 2. The caption over the channel gammas states the
// same limits as plain numbers, so a change here has to be repeated there.
SliderSpec gamma_spec(std::string_view label) {
  return {.label = label, .range_min = 0.25f, .range_max = 2, .decimals = 2};
}

bool chemistry_rows(BodyCtx& ctx, const ChemistryIds& t, fs::Chemistry& c) {
  bool changed = slider_row(ctx, t.ids[1], c.developer_exhaustion,
                            {.label = "Developer exhaustion", .short_label = "Exhaust", .decimals = 2}, 0.0f);
  changed |= captioned(ctx, caption("Sub-layer gamma"), [&] {
    bool r = slider_row(ctx, t.ids[2], c.gamma_factor_fast, gamma_spec("Fast"), 1.0f);
    r |= slider_row(ctx, t.ids[3], c.gamma_factor_slow, gamma_spec("Slow"), 1.0f);
    return r;
  });
  // Each channel's track runs from its complement to its own hue (paper) or back (film).
  constexpr float kHues[3] = {25, 145, 265};
  constexpr std::string_view kLabels[3] = {"Red", "Green", "Blue"};
  float* values[3] = {&c.gamma_factor_red, &c.gamma_factor_green, &c.gamma_factor_blue};
  changed |= captioned(ctx, range_caption("Channel gamma", 0.25f, 2.0f), [&] {
    bool r = false;
    for (int k = 0; k < 3; ++k) {
      // The complement is the hue half a turn away, wrapped into 0 to 360: 25 gives 205, 145 gives
      // 325, and 265 gives 445, which fmod brings back to 85.
      const float own = kHues[k], complement = std::fmod(kHues[k] + 180.0f, 360.0f);
      SliderSpec spec = gamma_spec(kLabels[k]);
      spec.track_colouring = t.paper
                                 ? TrackColouring::pair({0.78f, 0.10f, complement}, {0.80f, 0.12f, own})
                                 : TrackColouring::pair({0.79f, 0.10f, own}, {0.79f, 0.09f, complement});
      // Slots 4 to 6 hold the channels, so k = 0 reads slot 4, which is id 17 for film and id 4
      // for paper.
      r |= slider_row(ctx, t.ids[4 + k], *values[k], spec, 1.0f);
    }
    return r;
  });
  return changed;
}

bool dir_coupler_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  // Each channel is tinted with its complement, so Green gets the 330 and Blue the 95 that
  // enlarger_controls names magenta and yellow.
  constexpr float kHues[3] = {195, 330, 95};
  constexpr std::string_view kLabels[3] = {"Red", "Green", "Blue"};
  bool changed = captioned(ctx, caption("DIR inhibition"), [&] {
    bool c = slider_row(ctx, id(G::FilmDensity, 3), s.dir_inhibition_samelayer,
                        {.label = "Same layer", .short_label = "Same", .range_max = 2, .decimals = 2}, 1.0f);
    c |= slider_row(ctx, id(G::FilmDensity, 4), s.dir_inhibition_interlayer,
                    {.label = "Interlayer", .short_label = "Inter", .range_max = 2, .decimals = 2}, 1.0f);
    return c;
  });
  // Takes the first of three ids in a row: 5 covers 5 to 7 for the ratios, and 8 covers 8 to 10
  // for the saturations. The reference to an array of exactly three pointers makes the compiler
  // reject a list of another length.
  auto channel_rows = [&](std::uint8_t first, float* const(&values)[3], float lo, float hi) {
    bool c = false;
    for (int k = 0; k < 3; ++k)
      c |= slider_row(ctx, id(G::FilmDensity, static_cast<std::uint8_t>(first + k)), *values[k],
                      {.label = kLabels[k],
                       .range_min = lo,
                       .range_max = hi,
                       .decimals = 2,
                       .track_colouring = TrackColouring::hue_fill(kHues[k])},
                      1.0f);
    return c;
  };
  float* const ratios[3] = {&s.dir_ratio_r, &s.dir_ratio_g, &s.dir_ratio_b};
  float* const saturations[3] = {&s.dir_saturation_r, &s.dir_saturation_g, &s.dir_saturation_b};
  // The limits are written twice, in the caption and in the rows, and both have to change
  // together.
  changed |=
      captioned(ctx, range_caption("DIR ratio", 0.0f, 2.0f), [&] { return channel_rows(5, ratios, 0, 2); });
  changed |= captioned(ctx, range_caption("DIR saturation", 0.1f, 4.0f), [&] {
    // The plot belongs to the unfiltered drawing only; the other cases take the plain rows. Both
    // routes name the same first id and limits, and if they differed the collected controls would
    // no longer match the drawn ones.
    if (ctx.pass != BodyPass::Draw || ctx.filter) return channel_rows(8, saturations, 0.1f, 4);
    // Copied before the rows run, so the plot shows the values this pass began with.
    const std::array<float, 3> shown = {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b};
    return rows_beside_plot(dir_saturation_side(), [&] { return channel_rows(8, saturations, 0.1f, 4); },
                            [&](ImDrawList* list, const ImRect& plot) {
                              dir_saturation_plot(list, plot, shown, {kHues[0], kHues[1], kHues[2]});
                            });
  });
  return changed;
}

// The caller puts these rows in the same dimmed body as the coupler rows, so they too follow the
// DIR switch.
bool dir_diffusion_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  const fs::DensitySettings d;
  return captioned(ctx, caption("DIR diffusion"), [&] {
    bool c = slider_row(ctx, id(G::FilmDensity, 11), s.dir_diffusion_um,
                        {.label = "Core", .unit = " µm", .range_max = 50, .step = 1.0f}, d.dir_diffusion_um);
    c |=
        slider_row(ctx, id(G::FilmDensity, 12), s.dir_diffusion_tail_um,
                   {.label = "Tail", .unit = " µm", .range_max = 500, .step = 5.0f}, d.dir_diffusion_tail_um);
    c |= slider_row(ctx, id(G::FilmDensity, 13), s.dir_diffusion_tail_weight,
                    {.label = "Tail weight", .short_label = "Tail wt", .range_max = 0.5f, .decimals = 3},
                    d.dir_diffusion_tail_weight);
    return c;
  });
}

bool film_density_rows(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::DensitySettings>(src.state.stages);
  bool changed = switched_slider_row(ctx, id(G::FilmDensity, 0), s.enable_dir, id(G::FilmDensity, 1),
                                     s.dir_amount, {.label = "DIR", .range_max = 2, .decimals = 2}, 1.0f);
  // The short label is added here and not in gamma_spec, because the sub-layer and channel rows
  // share that helper and would otherwise all be called γ.
  SliderSpec gamma = gamma_spec("Gamma");
  gamma.short_label = "γ";
  changed |= slider_row(ctx, kFilmChemistry.ids[0], s.chemistry.gamma_factor, gamma, 1.0f);
  changed |= advanced_section(ctx, [&] {
    // One dimmed body covers both DIR groups, while the chemistry after it stays live with DIR
    // off.
    bool c = dimmed_body(ctx, s.enable_dir, [&] {
      bool dir = dir_coupler_rows(ctx, s);
      dir |= dir_diffusion_rows(ctx, s);
      return dir;
    });
    c |= chemistry_rows(ctx, kFilmChemistry, s.chemistry);
    return c;
  });
  return changed;
}

bool grain_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kTextures[] = {"Image+grain", "Grain only"};
  static constexpr std::string_view kStatistics[] = {"Exact", "Fast", "Gauss"};
  auto& s = look::find_stage_settings<fs::GrainSettings>(src.state.stages);
  const fs::GrainSettings d;
  return switched_module(ctx, id(G::Grain, 0), "Grain", s.enable_grain, [&] {
    // From 0.01 to 8 is a factor of 800. On a linear track the values below 1 would share about an
    // eighth of the length, hence the logarithmic one.
    bool c = slider_row(ctx, id(G::Grain, 1), s.grain_amount,
                        {.label = "Amount",
                         .short_label = "Amt",
                         .range_min = 0.01f,
                         .range_max = 8,
                         .track_scale = TrackScale::log(),
                         .decimals = 2,
                         .track_colouring = TrackColouring::noise()},
                        d.grain_amount);
    c |= slider_row(ctx, id(G::Grain, 2), s.grain_mix, {.label = "Mix", .percent = true}, d.grain_mix);
    c |= advanced_section(ctx, [&] {
      bool a = slider_row(ctx, id(G::Grain, 3), s.grain_blur,
                          {.label = "Blur", .unit = " µm", .range_max = 20, .decimals = 1}, d.grain_blur);
      a |= slider_row(ctx, id(G::Grain, 4), s.grain_acutance,
                      {.label = "Sharpen", .range_max = 3, .decimals = 2}, d.grain_acutance);
      a |= slider_row(ctx, id(G::Grain, 5), s.grain_acutance_size,
                      {.label = "Radius", .unit = " µm", .range_min = 0.5f, .range_max = 20, .decimals = 1},
                      d.grain_acutance_size);
      a |= slider_row(ctx, id(G::Grain, 6), s.grain_particle_size,
                      {.label = "Particle", .range_max = 64, .step = 1.0f}, d.grain_particle_size);
      a |= slider_row(ctx, id(G::Grain, 9), s.grain_luma, {.label = "Luma", .percent = true}, d.grain_luma);
      a |= enum_choice_row(ctx, id(G::Grain, 8), "Sharpen", kTextures, s.grain_texture);
      // A stored number beyond the three labels is shown as the last one, Gauss: 5 becomes 2. The
      // limit touches only the local index, so the stored value changes only when the row reports
      // a choice.
      std::size_t statistics = std::min<std::size_t>(static_cast<std::size_t>(s.grain_statistics), 2);
      if (choice_row(ctx, id(G::Grain, 7), "Statistics", kStatistics, statistics)) {
        s.grain_statistics = static_cast<fs::GrainStatistics>(statistics);
        a = true;
      }
      return a;
    });
    return c;
  });
}

bool enlarger_controls(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  // The dichroic filters' hues: yellow, magenta, cyan.
  constexpr float kYellow = 95.0f, kMagenta = 330.0f, kCyan = 200.0f;
  // The three print filters and the two preflash filters share this range, so a given number of CC
  // sits at the same place on each track; only label and hue vary.
  auto filter = [](std::string_view label, float hue) {
    return SliderSpec{.label = label,
                      .unit = " CC",
                      .range_min = -20,
                      .range_max = 20,
                      .decimals = 1,
                      .is_signed = true,
                      .track_colouring = TrackColouring::ramp_of(RampKind::Complement, hue)};
  };
  bool changed = slider_row(
      ctx, id(G::Enlarger, 0), s.print_exposure,
      {.label = "Exposure", .short_label = "Exp", .range_min = 0.1f, .range_max = 3, .decimals = 2}, 1.0f);
  changed |= slider_row(ctx, id(G::Enlarger, 1), s.dichroic_y, filter("Yellow", kYellow), 0.0f);
  changed |= slider_row(ctx, id(G::Enlarger, 2), s.dichroic_m, filter("Magenta", kMagenta), 0.0f);
  changed |= slider_row(ctx, id(G::Enlarger, 3), s.dichroic_c, filter("Cyan", kCyan), 0.0f);
  // The same rows as in the optical body, but on the enlarger's own settings and id block, so the
  // two filters are set independently.
  changed |= diffusion_rows(ctx, kEnlargerDiffusion, s.diffusion);
  changed |= advanced_section(ctx, [&] {
    bool c =
        switch_row(ctx, id(G::Enlarger, 4), "Normalize print exposure", s.print_exposure_factor.normalize);
    c |= switch_row(ctx, id(G::Enlarger, 5), "Compensate print exposure", s.print_exposure_factor.compensate);
    c |= diffusion_detail_rows(ctx, kEnlargerDiffusion, s.diffusion);
    // The preflash exposure ends at 0.05, a sixtieth of the print exposure's limit of 3, and
    // therefore shows three decimals instead of two.
    c |= captioned(ctx, caption("Preflash"), [&] {
      bool p =
          slider_row(ctx, id(G::Enlarger, 6), s.preflash_exposure,
                     {.label = "Exposure", .short_label = "Exp", .range_max = 0.05f, .decimals = 3}, 0.0f);
      p |= slider_row(ctx, id(G::Enlarger, 7), s.preflash_dichroic_y, filter("Yellow", kYellow), 0.0f);
      p |= slider_row(ctx, id(G::Enlarger, 8), s.preflash_dichroic_m, filter("Magenta", kMagenta), 0.0f);
      return p;
    });
    c |= switch_row(ctx, id(G::Enlarger, 20), "LUT approximation", s.lut.enabled);
    c |= lut_rows(ctx, id(G::Enlarger, 21), id(G::Enlarger, 22), s.lut);
    static constexpr rows::PillButton kSave[] = {{rows::RowAction{kSaveCalibration}, "swatches", "Save to calibration DB"}};
    // The pill edits nothing, so its click isn't part of c; it comes back through ctx.body_action.
    action_pills(ctx, kSave);
    return c;
  });
  return changed;
}

// A module switch followed by its band list, whose length the collect pass reports.
template <typename Settings>
bool band_module_body(ModuleSources& src, BodyCtx& ctx, G group, std::string_view title,
                      bool (*bands_row)(BodyCtx&, decltype(Settings::bands)&)) {
  // The settings type needs a switch named enabled and a list named bands. The row function has to
  // take exactly that list's type, so a stage paired with an editor for another band type doesn't
  // compile.
  auto& s = look::find_stage_settings<Settings>(src.state.stages);
  return switched_module(ctx, id(group), title, s.enabled, [&] { return bands_row(ctx, s.bands); });
}

// ---- Print ------------------------------------------------------------------

bool paper_stock_body(ModuleSources& src, BodyCtx& ctx) {
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  // Two switches share the three routes. Turning Print off stores ScanInverted, which makes
  // Negative Conversion show as on; from ScanRaw, where both show as off, turning Print on goes
  // straight to Print.
  bool changed = derived_switch(
      ctx, id(G::PaperStock, 0), "Print", enlarger.route == fs::NegativeOutput::Print,
      [&](bool on) { enlarger.route = on ? fs::NegativeOutput::Print : fs::NegativeOutput::ScanInverted; });
  changed |= stock_row(ctx, id(G::PaperStock, 1), true, src.state.modules.paper_stock);
  return changed;
}

bool paper_development_rows(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::PaperSettings>(src.state.stages);
  SliderSpec gamma = gamma_spec("Gamma");
  gamma.short_label = "γ";
  bool changed = slider_row(ctx, kPaperChemistry.ids[0], s.chemistry.gamma_factor, gamma, 1.0f);
  changed |= advanced_section(ctx, [&] { return chemistry_rows(ctx, kPaperChemistry, s.chemistry); });
  return changed;
}

bool negative_conversion_body(ModuleSources& src, BodyCtx& ctx) {
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  // The conversion is spread over two stages: the route is held by the enlarger, while exposure,
  // contrast, shadow ramp and flare are held by the scanner.
  auto& scanner = look::find_stage_settings<fs::ScannerSettings>(src.state.stages);
  const bool on = enlarger.route == fs::NegativeOutput::ScanInverted;
  // Turning this on replaces Print as well as ScanRaw. Turning it off leads to ScanRaw and not
  // back to Print, as the earlier route isn't remembered.
  bool changed = derived_switch(ctx, id(G::NegativeConversion, 0), "Negative Conversion", on, [&](bool now) {
    enlarger.route = now ? fs::NegativeOutput::ScanInverted : fs::NegativeOutput::ScanRaw;
  });
  changed |= dimmed_body(ctx, on, [&] {
    bool c = slider_row(
        ctx, id(G::NegativeConversion, 1), scanner.negative_exposure_ev,
        {.label = "Exposure", .short_label = "EV", .range_min = -2, .range_max = 2, .decimals = 2}, 0.0f);
    c |= slider_row(
        ctx, id(G::NegativeConversion, 2), scanner.negative_contrast,
        {.label = "Contrast", .short_label = "Con", .range_min = 0.5f, .range_max = 2, .decimals = 2}, 1.5f);
    c |= switch_row(ctx, id(G::NegativeConversion, 3), "Shadow Ramp", scanner.negative_shadow_ramp);
    // Stored as a fraction and shown per mille: the limit of 0.01 times 1000 reads as 10.0 ‰.
    c |= slider_row(ctx, id(G::NegativeConversion, 4), scanner.negative_flare,
                    {.label = "Flare",
                     .unit = " ‰",
                     .short_label = "Flr",
                     .range_max = 0.01f,
                     .decimals = 1,
                     .display_scale = 1000.0f},
                    0.0f);
    return c;
  });
  return changed;
}

bool scanner_rows(BodyCtx& ctx, fs::ScannerSettings& s, bool& show_tone_curve, bool slide) {
  static constexpr std::string_view kSpaces[] = {"OkLab", "CAM16"};
  const fs::ScannerSettings d;
  // Slide exposure is live only when the caller found the chosen film to be a slide film; for
  // other stocks the row is dimmed.
  bool changed = dimmed_body(ctx, slide, [&] {
    return slider_row(ctx, id(G::Scanner, 1), s.slide_exposure_ev,
                      {.label = "Exposure",
                       .unit = " EV",
                       .range_min = -2,
                       .range_max = 3,
                       .step = 0.05f,
                       .decimals = 2,
                       .is_signed = true},
                      d.slide_exposure_ev);
  });
  changed |= captioned(ctx, caption("Tone curve"), [&] {
    const SliderSpec power{.range_min = 1, .range_max = 6, .step = 0.05f, .decimals = 2};
    SliderSpec toe = power, shoulder = power;
    toe.label = "Toe";
    shoulder.label = "Shoulder";
    // The flag for showing the curve comes from the viewing settings, not from the scanner stage,
    // so replacing the stage's settings doesn't change whether the curve is shown.
    bool c = tone_curve_row(ctx, id(G::Scanner, 7), show_tone_curve, tone_curve_params(s));
    // Toe comes first with id 6 and shoulder second with id 5. In each half the value, spec and
    // default have to stay with their id, or a request for one would move the other.
    c |= slider_pair_row(ctx, {id(G::Scanner, 6), &s.tone_toe, toe, d.tone_toe},
                         {id(G::Scanner, 5), &s.tone_shoulder, shoulder, d.tone_shoulder});
    c |= slider_row(
        ctx, id(G::Scanner, 2), s.tone_pivot_source,
        {.label = "Pivot source", .range_min = 0.05f, .range_max = 0.8f, .step = 0.01f, .decimals = 2},
        d.tone_pivot_source);
    c |= slider_row(ctx, id(G::Scanner, 3), s.tone_pivot_offset_ev,
                    {.label = "Pivot offset",
                     .unit = " EV",
                     .range_min = -1.5f,
                     .range_max = 1.5f,
                     .step = 0.05f,
                     .decimals = 2,
                     .is_signed = true},
                    d.tone_pivot_offset_ev);
    return c;
  });
  changed |= captioned(ctx, caption("Print reference"), [&] {
    return switched_slider_row(ctx, id(G::Scanner, 9), s.correct_white, id(G::Scanner, 10), s.reference_white,
                               {.label = "White", .range_min = 0.8f, .range_max = 1, .decimals = 3},
                               d.reference_white);
  });
  // Same pattern as Highlight Recovery in input_rows: the enum is lent out as an index and written
  // back when either the switch or the choice changed.
  std::size_t space = static_cast<std::size_t>(s.gamut.space);
  if (switch_choice_row(ctx, id(G::Scanner, 11), s.gamut.enabled, id(G::Scanner, 12), "Gamut compress",
                        kSpaces, space)) {
    s.gamut.space = static_cast<fs::PerceptualSpace>(space);
    changed = true;
  }
  changed |= switch_row(ctx, id(G::Scanner, 13), "Highlight roll-off", s.gamut.roll_off_highlights);
  changed |= switch_row(ctx, id(G::Scanner, 14), "LUT approximation", s.lut.enabled);
  changed |= lut_rows(ctx, id(G::Scanner, 15), id(G::Scanner, 16), s.lut);
  return changed;
}

bool scanner_module_body(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::ScannerSettings>(src.state.stages);
  // The fill starts at the reset value 1, so settings below and above it are drawn to opposite
  // sides.
  bool changed = slider_row(ctx, id(G::Scanner, 4), s.tone_contrast,
                            {.label = "Contrast",
                             .range_min = 0.25f,
                             .range_max = 2,
                             .fill_origin = 1.0f,
                             .step = 0.01f,
                             .decimals = 2},
                            1.0f);
  changed |=
      switched_slider_row(ctx, id(G::Scanner, 0), s.correct_black, id(G::Scanner, 8), s.reference_black,
                          {.label = "Black", .range_max = 0.2f, .decimals = 3}, 0.01f);
  // Derived from the film module's choice on each run and not stored, so it can't fall out of step
  // with the stock.
  const bool slide = film_data::is_slide_film(src.state.modules.film_stock);
  changed |= advanced_section(
      ctx, [&] { return scanner_rows(ctx, s, src.state.modules.viewing.show_tone_curve, slide); });
  return changed;
}

bool sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::SharpenSettings>(src.state.stages);
  const fs::SharpenSettings d;
  return switched_module(ctx, id(G::Sharpen, 0), "Sharpen", s.enabled, [&] {
    bool c = slider_row(ctx, id(G::Sharpen, 1), s.amount,
                        {.label = "Amount", .short_label = "Amt", .decimals = 2}, d.amount);
    c |= slider_row(ctx, id(G::Sharpen, 2), s.radius_pct,
                    {.label = "Radius",
                     .unit = "%",
                     .short_label = "R",
                     .range_min = 0.01f,
                     .range_max = 0.1f,
                     .decimals = 2},
                    d.radius_pct);
    c |=
        slider_row(ctx, id(G::Sharpen, 3), s.luma_mix, {.label = "Chroma / Luma", .decimals = 2}, d.luma_mix);
    return c;
  });
}

// ---- Application --------------------------------------------------------------

bool interface_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFades[] = {"Instant", "Smooth", "Slow"};
  look::ViewingParams& v = src.state.modules.viewing;
  const look::ViewingParams d;
  bool changed = enum_choice_row(ctx, id(G::Interface, 0), "Full image fade-in", kFades, v.fade);
  changed |= switch_row(ctx, id(G::Interface, 1), "Neutral accent", v.neutral_accent);
  changed |= advanced_section(ctx, [&] {
    bool c = switch_row(ctx, id(G::Interface, 2), "Nearest-neighbour zoom", v.zoom_nearest);
    c |= switch_row(ctx, id(G::Interface, 3), "ISO 12646 viewing", v.enable_iso_viewing_conditions);
    c |= slider_row(ctx, id(G::Interface, 4), v.iso_border_percent,
                    {.label = "Border", .unit = "%", .range_max = 10, .step = 0.1f, .decimals = 1},
                    d.iso_border_percent);
    c |= slider_row(ctx, id(G::Interface, 5), v.main_area_margin,
                    {.label = "Margin", .unit = " px", .range_max = 50, .step = 1.0f}, d.main_area_margin);
    return c;
  });
  return changed;
}

// The program's version and credits, and the pills to the profile data and its
// licence; it declares nothing.
bool about_rows(BodyCtx& ctx) {
  // Text and links carry no control, so there is nothing to collect, filter or report as changed.
  if (ctx.pass != BodyPass::Draw || ctx.filter) return false;
  const auto note = [&](std::string_view text) {
    row_gap_before(ctx);
    rows::note(text);
  };
  // The formatted string is a temporary that lives until the call has ended, which is long enough
  // for the view that note takes.
  note(fmt::format("Tintaver {}", TINTAVER_VERSION));
  note("Film and paper profiles: generated from the source measurements in data/source by the built-in profile "
       "generator; the enlarger's neutral filter table is generated here.");
  note(kProfileDataAddress);
  note("");
  note("Capture sharpening: Richardson-Lucy deconvolution with a Gaussian point-spread function.");
  static constexpr rows::PillButton kLinks[] = {{rows::RowAction{kProfileData}, "info", "Profile data"},
                                                {rows::RowAction{kProfileLicence}, "scroll", "Profile licence"}};
  action_pills(ctx, kLinks);
  return false;
}

bool performance_tier_picker(ModuleSources& src, BodyCtx& ctx) {
  look::PerformanceParams& p = src.state.modules.performance;
  look::ExportParams& e = src.state.modules.export_params;
  bool changed = resolution_choice(ctx, id(G::Performance, 0), "Draft res", p.preview_resolution);
  changed |= enum_choice_row(ctx, id(G::Performance, 2), "Draft prec", kPrecisions, p.draft_precision);
  // Edits the same field as the half-resolution switch of the Input module, so a change in one
  // shows in the other: 1/2 here appears there as on, Full as off.
  changed |=
      resolution_choice(ctx, id(G::Performance, 1), "Clean res", src.state.modules.input.resolution_mode);
  changed |= enum_choice_row(ctx, id(G::Performance, 3), "Clean prec", kPrecisions, p.clean_precision);
  // Uses the Export module's id and field, so this is the same control shown in a second place. A
  // request for it is routed by the id's group, not by the module it was drawn in.
  changed |= resolution_choice(ctx, id(G::Export, 2), "Export res", e.resolution);
  // Here the id is from the Performance group, although the value is stored in export_params.
  changed |= enum_choice_row(ctx, id(G::Performance, 4), "Export prec", kPrecisions, e.precision);
  changed |= advanced_section(ctx, [&] {
    // One row: the switch at the left, the entries per stage held to the slider's reach
    // whichever way they arrive.
    float entries = static_cast<float>(p.cache_entries_per_stage);
    bool c = switched_slider_row(ctx, id(G::Performance, 5), p.enable_cache, id(G::Performance, 6), entries,
                                 {.label = "Cache",
                                  .unit = " per stage",
                                  .range_min = 1,
                                  .range_max = 8,
                                  .step = 1.0f,
                                  .mark_count = 7},
                                 4.0f);
    // At this point c speaks for the cache row alone, and it is also true when only the switch was
    // clicked. The float is rounded to a whole number before the limit is applied.
    if (c) p.cache_entries_per_stage = std::min(whole_number<std::size_t>(entries), look::kMaxCacheEntries);
    const std::string_view summary = ctx.facts_record().cache_summary;
    row_note(ctx, summary.empty() ? std::string_view("Cache: empty") : summary);
    c |= switch_row(ctx, id(G::Performance, 7), "Buffer pooling", p.enable_buffer_pooling);
    row_note(ctx, "Reallocates every frame when off.");
    c |= switch_row(ctx, id(G::Performance, 8), "GPU acceleration", p.gpu);
    c |= switch_row(ctx, id(G::Performance, 9), "Frame meter", p.frame_meter);
    return c;
  });
  return changed;
}

}  // namespace

// Drawing, collecting and applying requests come through here, so a module without a case has no
// rows in any pass. The switch has no default, which lets the compiler warn about an id left out;
// the last return is reached only by a value that matches no case.
bool run_body(ModuleId module, ModuleSources& src, BodyCtx& ctx) {
  switch (module) {
    case ModuleId::Input:
      return input_rows(src, ctx);
    case ModuleId::Crop:
      return crop_ratio_row(src, ctx);
    case ModuleId::Denoise:
      return denoise_body(src, ctx);
    case ModuleId::CaptureSharpen:
      return capture_sharpen_body(src, ctx);
    case ModuleId::Export:
      return export_rows(src, ctx);
    case ModuleId::LutExport:
      return lut_export_rows(src, ctx);
    case ModuleId::Exposure:
      return exposure_rows(src, ctx);
    case ModuleId::WhiteBalance:
      return white_balance_rows(src, ctx);
    case ModuleId::Hdr:
      return hdr_body(src, ctx);
    case ModuleId::FilmStock:
      return film_stock_body(src, ctx);
    case ModuleId::Spectral:
      return spectral_rows(src, ctx);
    case ModuleId::Optical:
      return optical_rows(src, ctx);
    case ModuleId::FilmDensity:
      return film_density_rows(src, ctx);
    case ModuleId::Grain:
      return grain_body(src, ctx);
    case ModuleId::Enlarger:
      return enlarger_controls(src, ctx);
    case ModuleId::Selective:
      return band_module_body<fs::SelectiveSettings>(src, ctx, G::Selective, "Selective", editors::selective_bands_row);
    case ModuleId::Colorize:
      return band_module_body<fs::ColorizeSettings>(src, ctx, G::Colorize, "Colorize", editors::colorize_bands_row);
    case ModuleId::PaperStock:
      return paper_stock_body(src, ctx);
    case ModuleId::PaperDevelopment:
      return paper_development_rows(src, ctx);
    case ModuleId::NegativeConversion:
      return negative_conversion_body(src, ctx);
    case ModuleId::Scanner:
      return scanner_module_body(src, ctx);
    case ModuleId::Sharpen:
      return sharpen_body(src, ctx);
    case ModuleId::Interface:
      return interface_rows(src, ctx);
    case ModuleId::Performance:
      return performance_tier_picker(src, ctx);
    case ModuleId::Modules:
      // The module list isn't made of rows: the body only raises a flag and leaves the drawing to
      // its caller. It is not cleared here, so the context has to start with it false.
      if (ctx.pass == BodyPass::Draw && !ctx.filter) ctx.wants_module_list = true;
      return false;
    case ModuleId::About:
      return about_rows(ctx);
    case ModuleId::Debug:
      return false;
  }
  return false;
}

// Replaces the whole struct, not just the rows shown under Enlarger: the route behind the Print
// and Negative Conversion switches goes back to its default too, along with the diffusion filter,
// the preflash and the LUT settings.
void reset_enlarger_defaults(fs::EnlargerSettings& s) { s = fs::EnlargerSettings{}; }

}  // namespace tintaver::sidebar
