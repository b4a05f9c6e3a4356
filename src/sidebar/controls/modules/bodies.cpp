/*
 * Builds the rows of the module cards and writes the user's changes straight into the state the
 * rows are bound to. run_body picks a body by module id; the body binds fields with field_value or
 * field_slider, and each row reports whether it changed its value. One body serves several passes:
 * ctx tells whether this is the draw pass and whether a filter or curating is on, so drawing
 * without a control behind it is guarded while controls are declared in each pass. Order counts,
 * since captions wait in ctx for a row and notes follow theirs. Pills change no value but leave a
 * request in ctx.body_action.
 */
#include "sidebar/controls/modules/bodies.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "film_data/stock_catalogue.hpp"
#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/controls/modules/scanner.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/toggle.hpp"
#include "sidebar/controls/rows.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/paper/paper_settings.hpp"
#include "look/stage_enums.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "sidebar/controls/editors/band_list.hpp"
#include "sidebar/controls/editors/selective_bands.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using Options = std::span<const std::string_view>;

// These labels go to enum_choice_row without a table of values, so a label's position stands for
// the stored enum value and the order must follow the enum. The spectral, enlarger and scanner
// tables share the list.
constexpr std::string_view kLutResolutions[] = {"16³", "36³", "64³", "121³"};
constexpr std::string_view kInterpolations[] = {"Trilinear", "Tetrahedral"};
// Shared by the still's "Interpret as" rows and both ends of the LUT export, so a label added here
// appears in three places, and each of those enums has to hold the matching value.
constexpr std::string_view kGamuts[] = {"DWG", "Cinema", "2020", "709"};
constexpr std::string_view kInputGammas[] = {"DI", "CLog", "CLog2", "CLog3"};
constexpr std::string_view kOutputGammas[] = {"2.4", "sRGB"};
// Smallest first, the reverse of the enum, where Full is 0 and Eighth is 3. A position here
// therefore can't be cast to a ResolutionMode: resolution_choice goes through a table and the
// performance matrix through 3 - m.
constexpr std::string_view kTierResolutions[] = {"1/8", "1/4", "1/2", "Full"};
// In enum order, unlike the resolutions above: the performance matrix casts a Precision to its
// position here and back without a table.
constexpr std::string_view kPrecisions[] = {"Full", "Half"};
// One list for the camera's and the enlarger's diffusion filter, since both store the same
// DiffusionSettings.
constexpr std::string_view kFamilies[] = {"Glimmer", "BPM", "Mist", "Bloom"};

// The Advanced part of a body: open, the section defers the open pill before its
// rows and drops it when none of them showed; closed, the draw pass shows the closed
// pill and no rows are declared.
template <typename Rows>
bool advanced_section(BodyCtx& ctx, Rows&& rows) {
  // This decides before `rows` is called, so the lambda doesn't run at all while the section is
  // closed. Nothing a body needs in each pass may be done inside that lambda.
  if (!ctx.advanced_open) {
    closed_advanced_pill(ctx);
    return false;
  }
  // The scope is a named local, so it ends after rows() has returned. An unnamed temporary would
  // end on this line, before the first row could claim the pill.
  CaptionScope pill(ctx, advanced_pill());
  return rows();
}

// Runs `rows` while the caption waits in ctx, and hands back whether one of them changed a value.
// Scopes nest: a captioned group inside an Advanced section has both the pill and its own caption
// waiting until a row shows.
template <typename Rows>
bool captioned(BodyCtx& ctx, DeferredCaption c, Rows&& rows) {
  CaptionScope scope(ctx, c);
  return rows();
}

// The shape of the bodies behind a module switch: the switch row labelled with the
// module's title, then the module's rows, dimmed while the switch is off.
template <typename Rows>
bool switched_module(BodyCtx& ctx, std::string_view title, const FieldValue<bool>& enabled, Rows&& rows) {
  // The switch row stands outside the dimmed part, so it stays usable while the module is off and
  // can turn it on again.
  bool changed = switch_row(ctx, title, enabled);
  // The switch is read here, after its row, so a click already decides the dimming of the rows
  // below in the same pass. The `|=` matters too: it runs the rows even when `changed` is already
  // true, whereas `||` would skip them on the frame of a click. The bodies below rely on the same.
  changed |= dimmed_body(ctx, *enabled.value, std::forward<Rows>(rows));
  return changed;
}

// A switch whose state is derived from another setting: `write` stores a new state.
template <typename Write>
bool derived_switch(BodyCtx& ctx, ControlId cid, std::string_view label, bool on, Write&& write) {
  // `on` is this function's own copy, and switch_row flips it on a click. `write` therefore
  // receives the new state, and it runs only on a change, so a setting with more than two values
  // isn't overwritten just by being shown.
  if (!switch_row(ctx, cid, label, on)) return false;
  write(on);
  return true;
}

// A resolution choice listed smallest first: "1/8" stores Eighth, "Full" stores Full.
// A mode no option stores (one sixteenth) shows no option chosen and stays.
bool resolution_choice(BodyCtx& ctx, std::string_view label, const FieldValue<look::ResolutionMode>& mode) {
  using R = look::ResolutionMode;
  // Entry k is what label k of kTierResolutions stores, so the two lists must be changed together.
  static constexpr R kTable[] = {R::Eighth, R::Quarter, R::Half, R::Full};
  return choice_control<R>(ctx, label, kTierResolutions, kTable, mode);
}

// A row of pills in the draw pass without a filter; the clicked pill's code becomes
// the body's requested action. It changes no value.
void action_pills(BodyCtx& ctx, std::span<const rows::PillButton> pills) {
  // Pills hold no value, so other passes have nothing to collect from them, and a filtered card,
  // which shows chosen controls, leaves them out.
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  // Pending captions come out first. Otherwise an open pill or a caption deferred by an enclosing
  // scope would not stand above these pills, and a section holding nothing but pills could lose
  // it.
  flush_captions(ctx);
  row_gap_before(ctx);
  // The action is set only on a click, so a request left by an earlier row survives a pill row
  // nobody touched. The click's first number is the action code; the two arguments stay 0.
  if (const auto clicked = rows::pill_row(pills)) ctx.body_action = PanelAction{(*clicked)[0], 0, 0};
}

// A caption drawn at once above the rows after it, whether or not they show; only in
// the draw pass without a filter. The next row keeps its gap below it.
void direct_caption(BodyCtx& ctx, std::string_view text) {
  // Without a filter the caption shows at once, so it suits text that must stand even when the
  // rows after it don't. In a filtered card it would have no sure row to belong to.
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  flush_captions(ctx);
  // The gap is added only when something stands above, so a caption that opens a card starts flush
  // with its top.
  if (ctx.row_placed) rows::advance(theme::metric(&theme::Metrics::row_gap));
  // The caption counts as a placed row from here on; that is what makes the next row put its gap
  // below it.
  ctx.row_placed = true;
  rows::caption_row(text);
}

// A pair of rows under a caption. Under a filter (a Favs or Basic card) deferred
// captions are dropped, so there the caption goes before each row's label instead:
// "From · Gamma".
template <typename Rows>
bool captioned_pair(BodyCtx& ctx, std::string_view text, Rows&& rows) {
  // The collect passes and the plain draw take the deferred caption. Only a filtered draw goes on
  // to the prefix below.
  if (ctx.pass != BodyPass::Draw || !ctx.filter) return captioned(ctx, caption(text), std::forward<Rows>(rows));
  // The text is kept in a local string because ctx.label_prefix is only a view: the string has to
  // live until rows() has returned. With an outer prefix "A" and the text "From" it holds "A ·
  // From"; without one, just "From".
  const std::string prefix =
      ctx.label_prefix.empty() ? std::string(text) : fmt::format("{} · {}", ctx.label_prefix, text);
  // The outer prefix is saved here and put back after the rows. Left in place, the view would
  // point into a destroyed string, and later rows would carry a caption that isn't theirs.
  const std::string_view outer = std::exchange(ctx.label_prefix, prefix);
  const bool changed = rows();
  ctx.label_prefix = outer;
  return changed;
}

// Rows in a column narrowed to leave `side` points and the tight gap at its right,
// where `plot` paints into a square as high as the rows took (or `side`, when less),
// level with their bottom. The block takes the full width and the rows' height.
template <typename Rows, typename Plot>
bool rows_beside_plot(float side, Rows&& rows, Plot&& plot) {
  // The block's top left corner, taken before any row moves the cursor. The column's edge, the
  // height and the plot's place are all measured from it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const float gap = theme::metric(&theme::Metrics::tight_gap);
  // With at.x 10, a width of 300, a side of 80 and a gap of 6 the column ends at 10 + 214 = 224
  // and the plot starts at 230. In a very narrow card the column keeps 1 point, so its width never
  // becomes zero or negative.
  const float column_right = at.x + std::max(width - side - gap, 1.0f);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Both right edges of the window are saved, since code that measures the free width may read
  // either. They are moved together, and both must be put back after the rows, or the rest of the
  // card would stay narrow.
  const float work_right = window->WorkRect.Max.x, content_right = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = column_right;
  // ImGui's own spacing is set to zero, so the rows' own gaps alone part them and the cursor ends
  // right at the last row's bottom. The height measured below depends on that.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  const bool changed = rows();
  ImGui::PopStyleVar();
  window->WorkRect.Max.x = work_right;
  window->ContentRegionRect.Max.x = content_right;
  // The height comes from how far the cursor moved, which makes it right for any number of rows,
  // whatever their kind.
  const float h = ImGui::GetCursorScreenPos().y - at.y;
  // No movement means that no row was placed, and then there is nothing to stand beside, so no
  // plot is drawn.
  if (h > 0.0f) {
    const float left = column_right + gap, bottom = at.y + h;
    // The rectangle is `side` wide and at most `side` high, level with the rows' bottom. With a
    // side of 80 and rows 120 high it covers the lower 80 points; with rows 60 high it is 60 high.
    // Painting goes to the draw list and leaves the cursor alone, so the next row follows the
    // column.
    plot(ImGui::GetWindowDrawList(), ImRect(ImVec2(left, bottom - std::min(side, h)), ImVec2(left + side, bottom)));
  }
  return changed;
}

// ---- File -------------------------------------------------------------------

bool raw_input_rows(BodyCtx& ctx, look::InputParams& p) {
  // A position in this list is the Demosaic value itself: the code below casts in both directions.
  // kBadges holds one entry for each label here, so a new algorithm needs a label and a badge at
  // the same place.
  static constexpr std::string_view kDemosaic[] = {"Auto", "RCD", "Linear", "VNG", "PPG",
                                                   "AHD",  "DCB", "DHT",    "AAHD"};
  static constexpr std::string_view kFbdd[] = {"Off", "Light", "Full"};
  // The program's own decoder runs RCD on the GPU; the others run on the CPU.
  static constexpr std::string_view kBadges[] = {"", "graphics-card", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu"};
  using D = look::DemosaicParams;
  D& d = p.demosaic;
  bool changed = false;
  // Demosaicing settings take effect on a full decode alone, so at a smaller size the algorithm
  // chips are dimmed but keep the choice that was made.
  const bool full_decode = p.resolution_mode == look::ResolutionMode::Full;
  // The note belongs to no control, so it is left out while curating and in a filtered card, where
  // it could stand without the chips it explains.
  if (!full_decode && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter)
    rows::note("Half-size decode skips demosaicing — applied on Full decode and Full-resolution export");
  changed |= dimmed_body(ctx, full_decode, [&] {
    const auto chosen = field_value<&D::algorithm>(d);
    // The chips work on a position, so the enum is copied into an index and written back only when
    // the row reports a change.
    std::size_t algorithm = static_cast<std::size_t>(*chosen.value);
    // The algorithm that Auto settled on, as a position in kDemosaic. A number past the end of the
    // list means there is none to mark.
    const std::uint8_t resolved = ctx.facts_record().resolved_demosaic;
    // The mark shows what Auto resolved to, so it appears only while Auto is the choice. With Auto
    // chosen and `resolved` at 1, the RCD chip carries the mark while Auto stays the selected
    // chip. With VNG chosen there is no mark.
    const ChipGrid grid{.badges = kBadges,
                        .mark = d.algorithm == look::Demosaic::Auto && resolved < std::size(kDemosaic)
                                    ? std::optional<std::size_t>(resolved)
                                    : std::nullopt,
                        .caption = "Demosaic"};
    // This stops the build when an algorithm is added without a label. It compares counts only;
    // the order still has to be kept by hand.
    static_assert(std::size(kDemosaic) == look::variant_names<look::Demosaic>().size());
    if (!chip_choice_row(ctx, chosen.id, kDemosaic, algorithm, grid,
                         static_cast<std::size_t>(chosen.default_value)))
      return false;
    d.algorithm = static_cast<look::Demosaic>(algorithm);
    return true;
  });
  changed |= captioned(ctx, caption("Demosaic detail — rarely touched"), [&] {
    // The two DCB rows matter for that algorithm alone. The choice is read after the chips above,
    // so picking DCB wakes them in the same pass.
    bool c = dimmed_body(ctx, d.algorithm == look::Demosaic::Dcb, [&] {
      bool r =
          slider_row(ctx, field_slider<&D::dcb_iterations>(d, {.label = "DCB Iterations", .step = 1.0f}));
      r |= switch_row(ctx, "DCB Color Enhance", field_value<&D::dcb_enhance>(d));
      return r;
    });
    c |= enum_choice_row(ctx, "FBDD Denoise", kFbdd, field_value<&D::fbdd>(d));
    c |= switch_row(ctx, "Four-color RGB", field_value<&D::four_color_rgb>(d));
    c |= switch_row(ctx, "Green Matching", field_value<&D::green_matching>(d));
    return c;
  });
  // For these two algorithms the slider is disabled and shows the reason. The stored threshold
  // isn't cleared here, so it is back in use once another algorithm is picked.
  const bool corrupts = d.algorithm == look::Demosaic::Dht || d.algorithm == look::Demosaic::Aahd;
  changed |= disabled_slider_row(
      ctx, field_slider<&D::wavelet_threshold>(d, {.label = "Wavelet Denoise", .step = 10.0f}), corrupts,
      "DHT and AAHD corrupt a wavelet-denoised raw — pick another algorithm");
  changed |= slider_row(ctx, field_slider<&D::median_passes>(d, {.label = "Median Filter", .step = 1.0f}));
  changed |= slider_row(ctx, field_slider<&D::highlight_ceiling>(
                                 d, {.label = "Highlight Ceiling", .step = 0.01f, .decimals = 2}));
  changed |= captioned(ctx, caption("Chromatic aberration"), [&] {
    // Four decimals go with the step of 0.0001: with fewer, a single step would not be seen in the
    // readout. Both channels copy this spec and differ in their label alone.
    const SliderSpec ca{.step = 0.0001f, .decimals = 4};
    SliderSpec red = ca, blue = ca;
    red.label = "CA Red";
    blue.label = "CA Blue";
    bool c = slider_row(ctx, field_slider<&D::ca_red>(d, red));
    c |= slider_row(ctx, field_slider<&D::ca_blue>(d, blue));
    return c;
  });
  changed |= captioned(ctx, caption("Interpret as"), [&] {
    // A text here says why the gamut and gamma of this still can't be chosen; empty means that
    // they can.
    const std::string_view note = ctx.facts_record().still_note;
    if (!note.empty() && ctx.pass == BodyPass::Draw && !ctx.curating() && !ctx.filter) {
      // The "Interpret as" caption is still waiting for a row at this point, and a note is no row.
      // Flushing puts the caption above the note instead of between the note and the choices.
      flush_captions(ctx);
      rows::note(note);
    }
    // The dimming follows the note in each pass and under a filter as well, also where the text
    // itself isn't drawn. A Favs card therefore shows the two choices dimmed, without the reason.
    return dimmed_body(ctx, note.empty(), [&] {
      bool c = enum_choice_row(ctx, "Gamut", kGamuts, field_value<&look::InputParams::still_gamut>(p));
      c |= enum_choice_row(ctx, "Gamma", kInputGammas, field_value<&look::InputParams::still_gamma>(p));
      return c;
    });
  });
  return changed;
}

// Binds the decoding settings of the picture: the everyday ones as plain rows, the raw decoder's
// own in the Advanced part.
bool input_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kViews[] = {"RAW", "Graded", "Film"};
  static constexpr std::string_view kHighlightModes[] = {"Blend", "Inpaint"};
  static constexpr std::string_view kQualities[] = {"Draft", "Full"};
  using P = look::InputParams;
  P& p = src.state.modules.input;
  bool changed = enum_choice_row(ctx, "View", kViews, field_value<&P::display_mode>(p));
  // A row note speaks of the row declared just before it and shows along with it, so no other row
  // may come between the two.
  row_note(ctx, ctx.facts_record().view_note);
  changed |= switch_choice_row(ctx, field_value<&P::highlight_recovery>(p), "Highlight Recovery",
                               kHighlightModes, field_value<&P::highlight_mode>(p));
  row_note(ctx,
           "Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, "
           "without restoring the level.");
  // The switch is a two-state view of resolution_mode, which the Performance card also edits as
  // "Clean res". Anything but Full shows as on, so 1/4 chosen there reads as on here.
  changed |=
      derived_switch(ctx, control(look::InputControl::half_resolution_decode), "Half-resolution decode",
                     p.resolution_mode != look::ResolutionMode::Full, [&](bool on) {
                       // Off stores Full. On stores Half, but only when the mode is still Full, so
                       // a coarser mode is never replaced by this branch. Having 1/4, switching
                       // off and then on again gives Half: the 1/4 isn't remembered.
                       if (!on)
                         p.resolution_mode = look::ResolutionMode::Full;
                       else if (p.resolution_mode == look::ResolutionMode::Full)
                         p.resolution_mode = look::ResolutionMode::Half;
                     });
  changed |= enum_choice_row(ctx, "Demosaic quality", kQualities, field_value<&P::interpolation>(p));
  row_note(ctx, "Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.");
  changed |= advanced_section(ctx, [&] { return raw_input_rows(ctx, p); });
  return changed;
}

// Binds the crop's aspect ratio and orientation, and offers the buttons that end or reset the crop
// being edited. Those buttons change no value here, so a click on one doesn't make this function
// return true.
bool crop_ratio_row(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kRatios[] = {"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"};
  static constexpr std::string_view kOrientations[] = {"Landscape", "Portrait"};
  using P = look::CropRatioParams;
  P& p = src.state.crop.ratio;
  bool changed = false;
  const auto preset = field_value<&P::aspect_preset>(p);
  // As with the demosaic chips, a preset without a label fails the build, while the order of the
  // labels must be matched by hand to the enum.
  static_assert(std::size(kRatios) == look::variant_names<look::AspectRatioPreset>().size());
  std::size_t ratio = static_cast<std::size_t>(*preset.value);
  if (chip_choice_row(ctx, preset.id, kRatios, ratio, {}, static_cast<std::size_t>(preset.default_value))) {
    p.aspect_preset = static_cast<look::AspectRatioPreset>(ratio);
    changed = true;
  }
  static constexpr std::string_view kOrientationIcons[] = {"rectangle-wide", "rectangle-tall"};
  // Needed because the stored flag means landscape and Landscape is listed first: position 0 has
  // to store true, while a plain cast of the position would store false.
  static constexpr bool kLandscape[] = {true, false};
  changed |= choice_control<bool>(ctx, "Orientation", kOrientations, kLandscape,
                                  field_value<&P::ratio_landscape>(p), kOrientationIcons);
  // Width and height count for the Custom ratio alone. They are dimmed rather than hidden, so the
  // card keeps its height as presets change and the numbers typed earlier stay in view.
  changed |= dimmed_body(ctx, p.aspect_preset == look::AspectRatioPreset::Custom, [&] {
    const SliderSpec size{.step = 0.5f, .decimals = 1};
    SliderSpec width = size, height = size;
    width.label = "Width";
    height.label = "Height";
    bool c = slider_row(ctx, field_slider<&P::custom_ratio_w>(p, width));
    c |= slider_row(ctx, field_slider<&P::custom_ratio_h>(p, height));
    return c;
  });
  // Apply, cancel and reset of the crop being edited: actions for the frame, no value.
  // The row places its own gap above it.
  if (ctx.pass == BodyPass::Draw && !ctx.filter) {
    // The button row is drawn directly rather than through a row function, so a waiting caption
    // has to be brought out by hand first.
    flush_captions(ctx);
    // For the same reason the flags a placed and shown row leaves behind are set here; what
    // follows then treats the buttons as a row like the others.
    ctx.row_placed = ctx.row_shown = true;
    static constexpr rows::PillButton kApply{rows::RowAction{kApplyCrop}, "check", "Apply"};
    static constexpr rows::RoundButton kRound[] = {{rows::RowAction{kCancelCrop}, "x"},
                                                   {rows::RowAction{kResetCrop}, "arrow-counter-clockwise"}};
    // Both the pill and the round buttons answer through the same value, so one line turns
    // whichever was clicked into the request for the frame.
    if (const auto clicked = rows::commit(kApply, kRound)) ctx.body_action = PanelAction{(*clicked)[0], 0, 0};
  }
  return changed;
}

// Binds the chroma denoise settings in the common shape of a module behind a switch: with the
// switch off, the three sliders are dimmed and their values kept.
bool denoise_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::ChromaDenoiseParams;
  P& p = src.state.modules.denoise;
  return switched_module(ctx, "Denoise", field_value<&P::enabled>(p), [&] {
    bool c =
        slider_row(ctx, field_slider<&P::strength>(p, {.label = "Strength", .step = 0.05f, .percent = true}));
    // The logarithmic track gives small radii more of its length, where a change of one pixel
    // weighs more than it does among large ones.
    c |= slider_row(ctx, field_slider<&P::radius>(
                             p, {.label = "Radius", .unit = " px", .track_scale = TrackScale::log()}));
    c |= slider_row(ctx, field_slider<&P::threshold>(p, {.label = "Threshold", .step = 1.0f}));
    return c;
  });
}

bool capture_sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::CaptureSharpenParams;
  P& p = src.state.modules.capture_sharpen;
  return switched_module(ctx, "Capture Sharpen", field_value<&P::enabled>(p), [&] {
    // The radius slider is built once, before the branch, so both ways of drawing the row share
    // its id, label and number format.
    const auto radius = field_slider<&P::radius>(p, {.label = "Radius", .unit = " px", .step = 0.05f, .decimals = 2});
    const ControlId auto_id = field_control<&P::auto_radius>(), radius_id = radius.id;
    // The radius found for the picture, already as text for the readout. While it is empty the
    // ordinary row below is drawn, even with the automatic radius on.
    const std::string_view measured = ctx.facts_record().auto_radius;
    bool c = false;
    // The readout row is for drawing alone. The collect passes and curating take the other branch,
    // so the pair of controls is declared in the same way whether or not a measured radius exists.
    if (p.auto_radius && !measured.empty() && ctx.pass == BodyPass::Draw && !ctx.curating()) {
      // The radius the picture supplies stands in the row, with the switch on.
      ctx.row_shown = false;
      // The flag is cleared just before this test, so that a row the filter hides can't pass for
      // shown on the strength of an earlier row.
      if (row_visible(ctx, radius_id)) {
        flush_captions(ctx);
        row_gap_before(ctx);
        // One row stands for two controls, so both ids are recorded as drawn. The ordinary row
        // functions aren't used here, so this has to be done by hand.
        ctx.drawn.insert(ctx.drawn.end(), {auto_id, radius_id});
        SliderSpec shown = radius.spec;
        shown.label_prefix = ctx.label_prefix;
        // The widget gets a copy, and nothing is written back from it. The radius set by hand is
        // therefore still there once the automatic one is switched off.
        float value = p.radius;
        // The place is taken before the widget moves the cursor; the hover call after it needs the
        // start to know what area the row covers.
        const RowStart start = row_start();
        const widgets::SliderOutcome out =
            widgets::row_switch_on(slider_args(shown, value, value), "auto", measured, 1.0f, 1.0f);
        note_pair_row_hover(ctx, auto_id, radius_id, start);
        // The switch is the one part of this row that acts. It was on to get here, so a click
        // turns it off, and the next pass draws the ordinary slider with the stored radius.
        if (out.switch_clicked) {
          p.auto_radius = !p.auto_radius;
          // The change is reported by hand, since this row bypasses the functions that would
          // otherwise do so.
          ctx.note_change(true);
          c = true;
        }
      }
    } else {
      c = switched_slider_row(ctx, field_value<&P::auto_radius>(p), radius);
    }
    c |= slider_row(ctx, field_slider<&P::iterations>(p, {.label = "Iterations", .step = 1.0f}));
    c |= slider_row(ctx, field_slider<&P::contrast>(p, {.label = "Contrast", .step = 1.0f}));
    return c;
  });
}

// Binds the picture export. The resolution is the same field as "Export res" in the Performance
// card, so a change in one card shows in the other.
bool export_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFormats[] = {"PNG", "JPEG"};
  using P = look::ExportParams;
  P& p = src.state.modules.export_params;
  bool changed = enum_choice_row(ctx, "", kFormats, field_value<&P::format>(p));
  const auto quality = field_slider<&P::jpeg_quality>(p, {.label = "Quality", .unit = "%", .step = 1.0f});
  // For PNG the quality row is drawn disabled. This applies to drawing only: in the other passes
  // the normal slider is declared, so the control is known whichever format is chosen.
  if (p.format == look::ExportFormat::Png && ctx.pass == BodyPass::Draw) {
    // The disabled row gets a copy and its result is ignored, so the JPEG quality is unchanged
    // when the format goes back to JPEG.
    float shown = p.jpeg_quality;
    disabled_slider_row(ctx, quality.id, shown, quality.spec, quality.default_value, true,
                        "PNG is lossless — quality applies to JPEG");
  } else {
    changed |= slider_row(ctx, quality);
  }
  changed |= resolution_choice(ctx, "Output Resolution", field_value<&P::resolution>(p));
  // This flag lives in the behaviour settings, not with the other export fields.
  changed |= switch_row(ctx, "Overwrite on export",
                        field_value<&look::BehaviourParams::export_overwrite>(src.state.modules.behaviour));
  return changed;
}

bool lut_export_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kSizes[] = {"17", "33", "65"};
  static constexpr std::string_view kFolders[] = {"Resolve", "Beside image"};
  using P = look::LutExportParams;
  P& p = src.state.modules.lut_export;
  const BodyFacts& facts = ctx.facts_record();
  // A look the table cannot hold says so above its colour spaces, which fade with it.
  const bool refused = !facts.lut_refusal.empty() && ctx.pass == BodyPass::Draw && !ctx.curating();
  // Only the colour spaces fade when the look is refused; the size and folder below stay usable.
  // `refused` holds in the draw pass alone, so the other passes declare these rows as live.
  bool changed = dimmed_body(ctx, !refused, [&] {
    // Under a filter the reason is left out, but the rows are still dimmed.
    if (refused && !ctx.filter) {
      flush_captions(ctx);
      row_gap_before(ctx);
      rows::note(facts.lut_refusal);
    }
    // Both pairs have rows named "Gamut" and "Gamma", so the caption is what tells them apart.
    // That is why captioned_pair is used here: in a filtered card, where captions are dropped, the
    // words go into the labels.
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
  // The size and the folder lie outside the dimmed part, since they say nothing about the look
  // itself.
  changed |= enum_choice_row(ctx, "Points", kSizes, field_value<&P::size>(p));
  changed |= enum_choice_row(ctx, "Folder", kFolders, field_value<&P::destination>(p));
  // Where the table goes, what it leaves out and what travels in it, under the folder
  // while that row shows.
  for (const std::string* note : {&facts.lut_destination, &facts.lut_left_out, &facts.lut_selective})
    row_note(ctx, *note);
  return changed;
}

// ---- Tone -------------------------------------------------------------------

bool exposure_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kMetering[] = {"Median", "Center"};
  using S = fs::ExposureSettings;
  // This is a reference into the stage list of the state, so a row writes straight into the
  // stage's settings. Taken as a copy, the edits would be lost when the function returns.
  auto& s = look::find_stage_settings<S>(src.state.stages);
  bool changed = switch_row(ctx, "Auto exposure", field_value<&S::enable_auto>(s));
  changed |= enum_choice_row(ctx, "Metering", kMetering, field_value<&S::auto_method>(s));
  changed |= slider_row(ctx, field_slider<&S::input_ev>(s, {.label = "Input EV",
                                                            .unit = " EV",
                                                            .short_label = "EV",
                                                            .step = 0.1f,
                                                            .decimals = 1,
                                                            .is_signed = true}));
  changed |= slider_row(
      ctx,
      field_slider<&S::film_offset_ev>(
          s,
          {.label = "Film Exposure Offset", .unit = " EV", .step = 0.1f, .decimals = 1, .is_signed = true}));
  return changed;
}

bool white_balance_rows(ModuleSources& src, BodyCtx& ctx) {
  using P = look::WhiteBalanceParams;
  P& p = src.state.modules.white_balance;
  // The values the picture was shot with, used only as the targets of a reset and never written
  // here.
  const P& ref = src.as_shot;
  // The reset of a white-balance slider is the picture's as-shot value, not the record's default.
  const auto as_shot = [&](FieldSlider<float> s, float P::*member) {
    // Only the slider's default is swapped; it still edits the field it was built from. With an
    // as-shot temperature of 5200 K, a reset goes to 5200. The member passed in must be the field
    // the slider is bound to, or a reset would take another field's value.
    s.default_value = ref.*member;
    return s;
  };
  // The mired track spaces temperatures by their reciprocal (a million over the kelvins), so 5003
  // K lies near 200 mired. The fill starts at the same 5003 that is given to the track, so the two
  // numbers have to be changed together.
  bool changed =
      slider_row(ctx, as_shot(field_slider<&P::temperature_k>(
                                  p, {.label = "Temperature",
                                      .unit = " K",
                                      .short_label = "",
                                      .track_scale = TrackScale::mired(5003.0f),
                                      .fill_origin = 5003.0f,
                                      .track_colouring = TrackColouring::ramp_of(RampKind::Temperature)}),
                              &P::temperature_k));
  changed |= slider_row(
      ctx, as_shot(field_slider<&P::tint>(p, {.label = "Tint",
                                              .short_label = "",
                                              .fill_origin = 16.0f,
                                              .step = 1.0f,
                                              .is_signed = true,
                                              .track_colouring = TrackColouring::ramp_of(RampKind::Tint)}),
                   &P::tint));
  // The multipliers take their resets from the as-shot record too, so a reset of red, green or
  // blue returns to the picture's own gain rather than to a fixed one.
  changed |= advanced_section(ctx, [&] {
    return captioned(ctx, caption("Channel multipliers"), [&] {
      const SliderSpec gain{.decimals = 3};
      SliderSpec red = gain, green = gain, blue = gain;
      red.label = "Red";
      green.label = "Green";
      blue.label = "Blue";
      bool c = slider_row(ctx, as_shot(field_slider<&P::red>(p, red), &P::red));
      c |= slider_row(ctx, as_shot(field_slider<&P::green>(p, green), &P::green));
      c |= slider_row(ctx, as_shot(field_slider<&P::blue>(p, blue), &P::blue));
      return c;
    });
  });
  return changed;
}

bool hdr_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::HdrSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The Advanced part sits inside the switched rows, so its sliders are dimmed together with the
  // rest while the module is off.
  return switched_module(ctx, "HDR", field_value<&S::enabled>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::mix>(s, {.label = "Mix", .percent = true}));
    c |= slider_row(ctx,
                    field_slider<&S::shadow_lift>(
                        s, {.label = "Shadow lift", .unit = " EV", .short_label = "Lift", .decimals = 1}));
    c |= slider_row(
        ctx,
        field_slider<&S::highlight_recovery>(
            s, {.label = "Highlight recovery", .unit = " EV", .short_label = "Recovery", .decimals = 1}));
    c |= slider_row(ctx,
                    field_slider<&S::width_ev>(
                        s, {.label = "Blend width", .unit = " EV", .short_label = "Width", .decimals = 1}));
    c |= advanced_section(ctx, [&] {
      bool a = slider_row(ctx, field_slider<&S::levels>(s, {.label = "Scales", .step = 1.0f}));
      a |= slider_row(
          ctx, field_slider<&S::saturation>(s, {.label = "Saturation", .short_label = "Sat", .decimals = 2}));
      a |= slider_row(ctx, field_slider<&S::local_contrast>(
                               s, {.label = "Local contrast", .short_label = "Clarity", .decimals = 2}));
      return a;
    });
    return c;
  });
}

// ---- Film -------------------------------------------------------------------

bool film_stock_body(ModuleSources& src, BodyCtx& ctx) {
  // The flag chooses the kind of stock: false here for film, true for the paper in
  // paper_stock_body. Both bodies share the one row function.
  return stock_row(ctx, control(look::FilmStockControl::film_stock), false, src.state.modules.film_stock);
}

// The two rows shared by the enlarger's and the scanner's table. The spectral card declares the
// same fields itself, because it keeps the resolution among its main rows and the interpolation
// under Advanced.
bool lut_rows(BodyCtx& ctx, const Nested<fs::LutParams>& lut) {
  using L = fs::LutParams;
  bool changed = enum_choice_row(ctx, "LUT resolution", kLutResolutions, field_value<&L::resolution>(lut));
  changed |= enum_choice_row(ctx, "Interpolation", kInterpolations, field_value<&L::interpolation>(lut));
  return changed;
}

bool spectral_rows(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::SpectralSettings;
  using L = fs::LutParams;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // Three stages hold a LutParams, so a field such as &L::resolution doesn't say whose it is. The
  // nested record is taken through the stage's own member, which ties the rows to this stage's
  // table.
  const Nested<fs::LutParams> lut = nested<&S::lut>(s);
  bool changed = switch_row(ctx, "LUT approximation", field_value<&L::enabled>(lut));
  changed |= switch_row(ctx, "Scene light", field_value<&S::scene_light>(s));
  row_note(ctx,
           "Expose the film with the shot's own light — the White Balance temperature — instead of balanced light. "
           "The negative carries the cast; the enlarger's filtration (or the negative conversion) balances it, as a lab "
           "would.");
  changed |= enum_choice_row(ctx, "LUT resolution", kLutResolutions, field_value<&L::resolution>(lut));
  changed |= advanced_section(ctx, [&] {
    bool c = enum_choice_row(ctx, "Interpolation", kInterpolations, field_value<&L::interpolation>(lut));
    // A two-state view of the compression setting: it shows on for TowardLocus and off for
    // anything else, and a click stores one of the two values named here.
    c |= derived_switch(ctx, control(look::SpectralControl::spectral_gamut_compression),
                        "Gamut compress input", s.input_compression == fs::InputCompression::TowardLocus,
                        [&](bool on) {
                          s.input_compression =
                              on ? fs::InputCompression::TowardLocus : fs::InputCompression::Off;
                        });
    row_note(ctx,
             "Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them costs nothing "
             "per pixel — it is baked into the film's table.");
    c |= switch_row(ctx, "Log-exposure surface", field_value<&S::adaptation_surface>(s));
    row_note(ctx,
             "The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, "
             "hundredths of a stop on skin, and up to two stops on a fully saturated colour.");
    return c;
  });
  return changed;
}

// The diffusion filter's controls, of the camera's filter or the enlarger's.
bool diffusion_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d) {
  using D = fs::DiffusionSettings;
  // The strength shares its row with the filter's switch. Its track is logarithmic, which leaves
  // room for fine settings at the weak end, and the three decimals match that.
  bool changed = switched_slider_row(
      ctx, field_value<&D::enabled>(d),
      field_slider<&D::strength>(
          d, {.label = "Diffusion", .short_label = "Diff", .track_scale = TrackScale::log(), .decimals = 3}));
  // The switch is read from the record after its own row has run, so turning the filter on wakes
  // the family choice in the same pass.
  changed |= dimmed_body(ctx, d.record->enabled, [&] {
    return enum_choice_row(ctx, "Filter", kFamilies, field_value<&D::family>(d));
  });
  return changed;
}

// An intensity and its "Size" side by side in one row.
bool intensity_size_row(BodyCtx& ctx, std::string_view label, const Nested<fs::DiffusionSettings>& d,
                        float fs::DiffusionSettings::*intensity, float fs::DiffusionSettings::*size) {
  // The fields come in as member pointers, so core, halo and bloom share this row and can't drift
  // apart in format. Both pointers are applied to the same record `d`.
  return slider_pair_row(ctx, paired(field_slider(d, intensity, {.label = label, .decimals = 2})),
                         paired(field_slider(d, size, {.label = "Size", .decimals = 2})));
}

bool diffusion_detail_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d) {
  using D = fs::DiffusionSettings;
  // These rows stand under Advanced, away from the filter's switch in diffusion_rows, so they test
  // it again here. Callers need no dimming of their own around this function.
  return dimmed_body(ctx, d.record->enabled, [&] {
    bool changed = captioned(ctx, caption("Diffusion filter"), [&] {
      bool c = slider_row(ctx, field_slider<&D::spatial_scale>(d, {.label = "Size", .decimals = 2}));
      c |= slider_row(
          ctx, field_slider<&D::halo_warmth>(
                   d, {.label = "Halo warmth", .short_label = "Warm", .decimals = 2, .is_signed = true}));
      return c;
    });
    changed |= captioned(ctx, caption("Core / halo / bloom"), [&] {
      bool c = intensity_size_row(ctx, "Core", d, &D::core_intensity, &D::core_size);
      c |= intensity_size_row(ctx, "Halo", d, &D::halo_intensity, &D::halo_size);
      c |= intensity_size_row(ctx, "Bloom", d, &D::bloom_intensity, &D::bloom_size);
      return c;
    });
    return changed;
  });
}

// The rows take the halation record itself and test no switch: the caller has to dim them while
// halation is off.
bool scatter_halation_rows(BodyCtx& ctx, fs::HalationSettings& h) {
  using H = fs::HalationSettings;
  bool changed = captioned(ctx, caption("In-film scatter"), [&] {
    bool c = slider_row(ctx, field_slider<&H::scatter_spatial_scale>(h, {.label = "Size", .decimals = 2}));
    // A triple row binds a field that holds one value for each of the three channels, so red,
    // green and blue stay in one row.
    c |= triple_row<&H::scatter_core_um>(ctx, "Core R/G/B µm", h);
    c |= triple_row<&H::scatter_tail_um>(ctx, "Tail R/G/B µm", h);
    c |= triple_row<&H::scatter_tail_weight>(ctx, "Tail weight R/G/B", h);
    return c;
  });
  changed |= captioned(ctx, caption("Back-reflection"), [&] {
    bool c = slider_row(ctx, field_slider<&H::halation_spatial_scale>(h, {.label = "Size", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&H::halation_n_bounces>(h, {.label = "Bounces", .step = 1.0f}));
    c |=
        slider_row(ctx, field_slider<&H::halation_bounce_decay>(h, {.label = "Bounce decay", .decimals = 2}));
    c |= switch_row(ctx, "Renormalize", field_value<&H::halation_renormalize>(h));
    return c;
  });
  return changed;
}

bool optical_rows(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::OpticalSettings;
  using H = fs::HalationSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The boost and scatter fields live in the halation record, although not all of them depend on
  // the halation switch. The rows below follow the switch where it applies.
  H& h = s.halation;
  bool changed = switched_slider_row(
      ctx, field_value<&S::enable_lens_blur>(s),
      field_slider<&S::lens_blur_um>(
          s, {.label = "Lens blur", .unit = " µm", .short_label = "Blur", .decimals = 1}));
  changed |= switched_slider_row(
      ctx, field_value<&S::enable_halation>(s),
      field_slider<&H::halation_amount>(
          h, {.label = "Halation", .short_label = "Halo", .track_scale = TrackScale::log(), .decimals = 2}));
  direct_caption(ctx, "Belongs to Halation");
  // Scatter has no switch of its own and follows the one for halation, as the caption above it
  // says.
  changed |= dimmed_body(ctx, s.enable_halation, [&] {
    return slider_row(ctx, field_slider<&H::scatter_amount>(
                               h, {.label = "Scatter", .short_label = "Scat", .percent = true}));
  });
  direct_caption(ctx, "Independent of both switches");
  // The boost is left undimmed on purpose: it acts whether or not lens blur and halation are on.
  changed |= slider_row(
      ctx, field_slider<&H::boost_ev>(
               h, {.label = "Highlight boost", .unit = " EV", .short_label = "Boost", .decimals = 1}));
  changed |= diffusion_rows(ctx, nested<&S::diffusion>(s));
  changed |= advanced_section(ctx, [&] {
    // Undimmed like the boost itself, which these three sliders refine.
    bool c = captioned(ctx, caption("Highlight boost detail"), [&] {
      bool b = slider_row(ctx, field_slider<&H::boost_range>(h, {.label = "Range", .decimals = 2}));
      b |= slider_row(ctx,
                      field_slider<&H::protect_ev>(h, {.label = "Protect", .unit = " EV", .decimals = 1}));
      b |= slider_row(
          ctx, field_slider<&H::boost_ceiling_ev>(h, {.label = "Reach", .unit = " EV", .decimals = 1}));
      return b;
    });
    // The dimming stands here because scatter_halation_rows tests no switch; the diffusion rows
    // after it bring their own test.
    c |= dimmed_body(ctx, s.enable_halation, [&] { return scatter_halation_rows(ctx, h); });
    c |= diffusion_detail_rows(ctx, nested<&S::diffusion>(s));
    c |= slider_row(ctx,
                    field_slider<&S::film_format_mm>(s, {.label = "Format", .unit = " mm", .step = 1.0f}));
    c |= switch_row(ctx, "Fast optical (decimated)", field_value<&S::enable_fast_optical>(s));
    return c;
  });
  return changed;
}

// Keeps the gamma sliders of film and paper in one number format. The label is held as a view, so
// it must outlive the row; the callers pass literals.
SliderSpec gamma_spec(std::string_view label) {
  return {.label = label, .decimals = 2};
}

// The development chemistry of the film or, with `paper`, the paper's, but its gamma,
// which the body declares.
bool chemistry_rows(BodyCtx& ctx, bool paper, const Nested<fs::Chemistry>& c) {
  using C = fs::Chemistry;
  bool changed =
      slider_row(ctx, field_slider<&C::developer_exhaustion>(
                          c, {.label = "Developer exhaustion", .short_label = "Exhaust", .decimals = 2}));
  changed |= captioned(ctx, caption("Sub-layer gamma"), [&] {
    bool r = slider_row(ctx, field_slider<&C::gamma_factor_fast>(c, gamma_spec("Fast")));
    r |= slider_row(ctx, field_slider<&C::gamma_factor_slow>(c, gamma_spec("Slow")));
    return r;
  });
  // Each channel's track runs from its complement to its own hue (paper) or back (film).
  constexpr float kHues[3] = {25, 145, 265};
  constexpr std::string_view kLabels[3] = {"Red", "Green", "Blue"};
  // Index k ties a member to its hue and its label, so the three arrays must keep the order red,
  // green, blue.
  float C::*const values[3] = {&C::gamma_factor_red, &C::gamma_factor_green, &C::gamma_factor_blue};
  // The limits in the caption are typed in here, not read from the fields, so they have to be
  // changed by hand if the fields' range changes.
  changed |= captioned(ctx, range_caption("Channel gamma", 0.25f, 2.0f), [&] {
    bool r = false;
    for (int k = 0; k < 3; ++k) {
      // The complement lies half a turn away, brought back below 360 by the remainder: 25 gives
      // 205, 145 gives 325, and 265 gives 445, which becomes 85.
      const float own = kHues[k], complement = std::fmod(kHues[k] + 180.0f, 360.0f);
      SliderSpec spec = gamma_spec(kLabels[k]);
      // The red slider runs from hue 205 to 25 for paper and from 25 to 205 for film, so the same
      // movement to the right goes towards opposite colours on the two cards.
      spec.track_colouring = paper ? TrackColouring::pair({0.78f, 0.10f, complement}, {0.80f, 0.12f, own})
                                   : TrackColouring::pair({0.79f, 0.10f, own}, {0.79f, 0.09f, complement});
      // The member is picked at run time, so it is passed as an argument rather than as a template
      // argument. The nested record still ties it to the film's or the paper's chemistry.
      r |= slider_row(ctx, field_slider(c, values[k], spec));
    }
    return r;
  });
  return changed;
}

bool dir_coupler_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  using S = fs::DensitySettings;
  constexpr float kHues[3] = {195, 330, 95};
  constexpr std::string_view kLabels[3] = {"Red", "Green", "Blue"};
  bool changed = captioned(ctx, caption("DIR inhibition"), [&] {
    bool c = slider_row(ctx, field_slider<&S::dir_inhibition_samelayer>(
                                 s, {.label = "Same layer", .short_label = "Same", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&S::dir_inhibition_interlayer>(
                             s, {.label = "Interlayer", .short_label = "Inter", .decimals = 2}));
    return c;
  });
  // Takes a reference to an array of exactly three members, so a list of another length doesn't
  // compile. The ratio and the saturation rows share it, which keeps their labels, format and hues
  // alike.
  auto channel_rows = [&](float S::*const(&members)[3]) {
    bool c = false;
    for (int k = 0; k < 3; ++k)
      c |= slider_row(ctx, field_slider(s, members[k],
                                        {.label = kLabels[k],
                                         .decimals = 2,
                                         .track_colouring = TrackColouring::hue_fill(kHues[k])}));
    return c;
  };
  float S::*const ratios[3] = {&S::dir_ratio_r, &S::dir_ratio_g, &S::dir_ratio_b};
  float S::*const saturations[3] = {&S::dir_saturation_r, &S::dir_saturation_g, &S::dir_saturation_b};
  changed |= captioned(ctx, range_caption("DIR ratio", 0.0f, 2.0f), [&] { return channel_rows(ratios); });
  changed |= captioned(ctx, range_caption("DIR saturation", 0.1f, 4.0f), [&] {
    // With no plot to draw, the same three rows are declared at full width. Both ways call
    // channel_rows, so the controls don't depend on whether the plot is there.
    if (ctx.pass != BodyPass::Draw || ctx.filter) return channel_rows(saturations);
    // These are copied before the rows run, so in the frame where a slider moves the plot still
    // shows the values from before the move and follows in the next one.
    const std::array<float, 3> shown = {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b};
    // The helper narrows the rows by the plot's own side length, so the plot's size is settled in
    // one place, dir_saturation_side.
    return rows_beside_plot(
        dir_saturation_side(), [&] { return channel_rows(saturations); },
        [&](ImDrawList* list, const ImRect& plot) {
          // The hues are those of the sliders beside it, in the same order as the values, so each
          // channel has one colour in both places.
          dir_saturation_plot(list, plot, shown, {kHues[0], kHues[1], kHues[2]});
        });
  });
  return changed;
}

bool dir_diffusion_rows(BodyCtx& ctx, fs::DensitySettings& s) {
  using S = fs::DensitySettings;
  return captioned(ctx, caption("DIR diffusion"), [&] {
    bool c = slider_row(
        ctx, field_slider<&S::dir_diffusion_um>(s, {.label = "Core", .unit = " µm", .step = 1.0f}));
    c |= slider_row(
        ctx, field_slider<&S::dir_diffusion_tail_um>(s, {.label = "Tail", .unit = " µm", .step = 5.0f}));
    c |= slider_row(ctx, field_slider<&S::dir_diffusion_tail_weight>(
                             s, {.label = "Tail weight", .short_label = "Tail wt", .decimals = 3}));
    return c;
  });
}

bool film_density_rows(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::DensitySettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  bool changed = switched_slider_row(ctx, field_value<&S::enable_dir>(s),
                                     field_slider<&S::dir_amount>(s, {.label = "DIR", .decimals = 2}));
  SliderSpec gamma = gamma_spec("Gamma");
  gamma.short_label = "γ";
  // Film and paper hold the same Chemistry type; going through this stage's member binds the
  // shared rows to the film's copy.
  const Nested<fs::Chemistry> chemistry = nested<&S::chemistry>(s);
  changed |= slider_row(ctx, field_slider<&fs::Chemistry::gamma_factor>(chemistry, gamma));
  changed |= advanced_section(ctx, [&] {
    // Both DIR groups depend on the DIR switch and are dimmed together. The chemistry after them
    // doesn't, and stays usable with DIR off.
    bool c = dimmed_body(ctx, s.enable_dir, [&] {
      bool dir = dir_coupler_rows(ctx, s);
      dir |= dir_diffusion_rows(ctx, s);
      return dir;
    });
    c |= chemistry_rows(ctx, false, chemistry);
    return c;
  });
  return changed;
}

bool grain_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kTextures[] = {"Image+grain", "Grain only"};
  static constexpr std::string_view kStatistics[] = {"Exact", "Fast", "Gauss"};
  using S = fs::GrainSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Grain", field_value<&S::enable_grain>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::grain_amount>(s, {.label = "Amount",
                                                                .short_label = "Amt",
                                                                .track_scale = TrackScale::log(),
                                                                .decimals = 2,
                                                                .track_colouring = TrackColouring::noise()}));
    c |= slider_row(ctx, field_slider<&S::grain_mix>(s, {.label = "Mix", .percent = true}));
    c |= advanced_section(ctx, [&] {
      bool a =
          slider_row(ctx, field_slider<&S::grain_blur>(s, {.label = "Blur", .unit = " µm", .decimals = 1}));
      a |= slider_row(ctx, field_slider<&S::grain_acutance>(s, {.label = "Sharpen", .decimals = 2}));
      a |= slider_row(
          ctx, field_slider<&S::grain_acutance_size>(s, {.label = "Radius", .unit = " µm", .decimals = 1}));
      a |= slider_row(ctx, field_slider<&S::grain_particle_size>(s, {.label = "Particle", .step = 1.0f}));
      a |= slider_row(ctx, field_slider<&S::grain_luma>(s, {.label = "Luma", .percent = true}));
      a |= enum_choice_row(ctx, "Sharpen", kTextures, field_value<&S::grain_texture>(s));
      const auto stats = field_value<&S::grain_statistics>(s);
      // There are three labels, so a stored value above 2 is shown as the last one, Gauss, instead
      // of pointing past the list. Showing it changes nothing.
      std::size_t statistics = std::min<std::size_t>(static_cast<std::size_t>(*stats.value), 2);
      // The row works on the clamped position rather than on the field, so the setting is written
      // only when the user picks an option.
      if (choice_row(ctx, stats.id, "Statistics", kStatistics, statistics, {},
                     static_cast<std::size_t>(stats.default_value))) {
        s.grain_statistics = static_cast<fs::GrainStatistics>(statistics);
        a = true;
      }
      return a;
    });
    return c;
  });
}

bool enlarger_controls(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::EnlargerSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The dichroic filters' hues, shared by the filter head and the preflash.
  const float yellow = theme::metric(&theme::Metrics::enlarger_yellow);
  const float magenta = theme::metric(&theme::Metrics::enlarger_magenta);
  const float cyan = theme::metric(&theme::Metrics::enlarger_cyan);
  // One builder for the dichroic sliders, which keeps the unit, the sign and the track alike; only
  // the label and the hue differ. The preflash below uses it with the same hues, so yellow looks
  // the same in both places.
  auto filter = [](std::string_view label, float hue) {
    return SliderSpec{.label = label,
                      .unit = " CC",
                      .decimals = 1,
                      .is_signed = true,
                      .track_colouring = TrackColouring::ramp_of(RampKind::Complement, hue)};
  };
  bool changed = slider_row(
      ctx, field_slider<&S::print_exposure>(s, {.label = "Exposure", .short_label = "Exp", .decimals = 2}));
  direct_caption(ctx, "Dichroic filters · Kodak CC");
  changed |= slider_row(ctx, field_slider<&S::dichroic_y>(s, filter("Yellow", yellow)));
  changed |= slider_row(ctx, field_slider<&S::dichroic_m>(s, filter("Magenta", magenta)));
  changed |= slider_row(ctx, field_slider<&S::dichroic_c>(s, filter("Cyan", cyan)));
  changed |= diffusion_rows(ctx, nested<&S::diffusion>(s));
  changed |= advanced_section(ctx, [&] {
    // These two switches sit in a record inside the enlarger's settings. That record type is used
    // by this stage alone here, so it is passed directly, unlike the diffusion filter and the
    // table.
    bool c = switch_row(ctx, "Normalize print exposure",
                        field_value<&fs::PrintExposureFactor::normalize>(s.print_exposure_factor));
    c |= switch_row(ctx, "Compensate print exposure",
                    field_value<&fs::PrintExposureFactor::compensate>(s.print_exposure_factor));
    c |= diffusion_detail_rows(ctx, nested<&S::diffusion>(s));
    // The labels repeat those of the main exposure and filters, so the caption is what tells the
    // preflash rows apart in the full card.
    c |= captioned(ctx, caption("Preflash"), [&] {
      bool p = slider_row(ctx, field_slider<&S::preflash_exposure>(
                                   s, {.label = "Exposure", .short_label = "Exp", .decimals = 3}));
      p |= slider_row(ctx, field_slider<&S::preflash_dichroic_y>(s, filter("Yellow", yellow)));
      p |= slider_row(ctx, field_slider<&S::preflash_dichroic_m>(s, filter("Magenta", magenta)));
      return p;
    });
    c |= switch_row(ctx, "LUT approximation", field_value<&fs::LutParams::enabled>(nested<&S::lut>(s)));
    c |= lut_rows(ctx, nested<&S::lut>(s));
    static constexpr rows::PillButton kSave[] = {{rows::RowAction{kSaveCalibration}, "swatches", "Save to calibration DB"}};
    // The pill stands inside the Advanced rows, so it appears only while that part is open. A
    // click leaves a request for the frame; nothing is saved here.
    action_pills(ctx, kSave);
    return c;
  });
  return changed;
}

// A module switch followed by its band list, whose length the collect pass reports.
template <typename Settings>
bool band_module_body(ModuleSources& src, BodyCtx& ctx, std::string_view title,
                      bool (*bands_row)(BodyCtx&, decltype(Settings::bands)&)) {
  // The stage type fixes the type of the band list, and bands_row must take exactly that list.
  // Pairing a stage with the other module's editor therefore doesn't compile.
  auto& s = look::find_stage_settings<Settings>(src.state.stages);
  return switched_module(ctx, title, field_value<&Settings::enabled>(s),
                         [&] { return bands_row(ctx, s.bands); });
}

// ---- Print ------------------------------------------------------------------

bool paper_stock_body(ModuleSources& src, BodyCtx& ctx) {
  // One route with three values, Print, ScanInverted and ScanRaw, stands behind this switch and
  // the one of negative_conversion_body, so the two can never both be on.
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  // Off means ScanInverted, not ScanRaw. Switching the print off therefore shows Negative
  // Conversion as on; switching that off as well gives ScanRaw, with both switches off.
  bool changed = derived_switch(
      ctx, control(look::PaperStockControl::paper_enabled), "Print",
      enlarger.route == fs::NegativeOutput::Print,
      [&](bool on) { enlarger.route = on ? fs::NegativeOutput::Print : fs::NegativeOutput::ScanInverted; });
  // The stock row isn't dimmed with the switch, so a paper can be chosen before printing is turned
  // on.
  changed |=
      stock_row(ctx, control(look::PaperStockControl::paper_stock), true, src.state.modules.paper_stock);
  return changed;
}

bool paper_development_rows(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::PaperSettings>(src.state.stages);
  SliderSpec gamma = gamma_spec("Gamma");
  gamma.short_label = "γ";
  const Nested<fs::Chemistry> chemistry = nested<&fs::PaperSettings::chemistry>(s);
  bool changed = slider_row(ctx, field_slider<&fs::Chemistry::gamma_factor>(chemistry, gamma));
  // The flag picks the paper's track direction in the shared rows; the record decides whose values
  // are edited. Both have to name the paper.
  changed |= advanced_section(ctx, [&] { return chemistry_rows(ctx, true, chemistry); });
  return changed;
}

bool negative_conversion_body(ModuleSources& src, BodyCtx& ctx) {
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  auto& scanner = look::find_stage_settings<fs::ScannerSettings>(src.state.stages);
  // The state is read once, before the switch row. In the pass where the switch is clicked the
  // rows below are still dimmed by the old state, and they follow in the next pass.
  const bool on = enlarger.route == fs::NegativeOutput::ScanInverted;
  bool changed = derived_switch(ctx, control(look::NegativeConversionControl::negative_conversion_enabled),
                                "Negative Conversion", on, [&](bool now) {
                                  // Switching on takes the route over from Print as well, so it
                                  // also turns the Print switch of the paper card off.
                                  enlarger.route =
                                      now ? fs::NegativeOutput::ScanInverted : fs::NegativeOutput::ScanRaw;
                                });
  using Sc = fs::ScannerSettings;
  changed |= dimmed_body(ctx, on, [&] {
    bool c = slider_row(ctx, field_slider<&Sc::negative_exposure_ev>(
                                 scanner, {.label = "Exposure", .short_label = "EV", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&Sc::negative_contrast>(
                             scanner, {.label = "Contrast", .short_label = "Con", .decimals = 2}));
    c |= switch_row(ctx, "Shadow Ramp", field_value<&Sc::negative_shadow_ramp>(scanner));
    // The value is stored as a fraction and shown in thousandths: a stored 0.004 reads 4.0 ‰. Only
    // the display is scaled, so other code must go on using the fraction.
    c |= slider_row(
        ctx,
        field_slider<&Sc::negative_flare>(
            scanner,
            {.label = "Flare", .unit = " ‰", .short_label = "Flr", .decimals = 1, .display_scale = 1000.0f}));
    return c;
  });
  return changed;
}

bool scanner_rows(BodyCtx& ctx, fs::ScannerSettings& s, const FieldValue<bool>& show_tone_curve, bool slide) {
  static constexpr std::string_view kSpaces[] = {"OkLab", "CAM16"};
  using S = fs::ScannerSettings;
  // The slide exposure counts for slide film alone. `slide` comes from the chosen stock, so the
  // row wakes or fades with the film and not with a switch on this card.
  bool changed = dimmed_body(ctx, slide, [&] {
    return slider_row(
        ctx, field_slider<&S::slide_exposure_ev>(
                 s, {.label = "Exposure", .unit = " EV", .step = 0.05f, .decimals = 2, .is_signed = true}));
  });
  changed |= captioned(ctx, caption("Tone curve"), [&] {
    const SliderSpec power{.step = 0.05f, .decimals = 2};
    SliderSpec toe = power, shoulder = power;
    toe.label = "Toe";
    shoulder.label = "Shoulder";
    // Whether the curve is shown is a viewing setting, not part of the scanner's record, which is
    // why it comes in as a parameter. The curve itself is worked out from the scanner's current
    // settings.
    bool c = tone_curve_row(ctx, show_tone_curve.id, *show_tone_curve.value, fs::tone_curve_of(s),
                            show_tone_curve.default_value);
    c |= slider_pair_row(ctx, paired(field_slider<&S::tone_toe>(s, toe)),
                         paired(field_slider<&S::tone_shoulder>(s, shoulder)));
    c |= slider_row(
        ctx, field_slider<&S::tone_pivot_source>(s, {.label = "Pivot source", .step = 0.01f, .decimals = 2}));
    c |= slider_row(
        ctx,
        field_slider<&S::tone_pivot_offset_ev>(
            s, {.label = "Pivot offset", .unit = " EV", .step = 0.05f, .decimals = 2, .is_signed = true}));
    return c;
  });
  changed |= captioned(ctx, caption("Print reference"), [&] {
    return switched_slider_row(ctx, field_value<&S::correct_white>(s),
                               field_slider<&S::reference_white>(s, {.label = "White", .decimals = 3}));
  });
  using Gc = fs::GamutCompression;
  // The switch and the colour space share a row but are two fields of the gamut record, so turning
  // the compression off keeps the chosen space.
  changed |= switch_choice_row(ctx, field_value<&Gc::enabled>(s.gamut), "Gamut compress", kSpaces,
                               field_value<&Gc::space>(s.gamut));
  changed |= switch_row(ctx, "Highlight roll-off", field_value<&Gc::roll_off_highlights>(s.gamut));
  changed |= switch_row(ctx, "LUT approximation", field_value<&fs::LutParams::enabled>(nested<&S::lut>(s)));
  changed |= lut_rows(ctx, nested<&S::lut>(s));
  return changed;
}

bool scanner_module_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::ScannerSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The fill starts at 1, so a contrast below 1 fills to the left of that point and one above it
  // to the right.
  bool changed =
      slider_row(ctx, field_slider<&S::tone_contrast>(
                          s, {.label = "Contrast", .fill_origin = 1.0f, .step = 0.01f, .decimals = 2}));
  changed |= switched_slider_row(ctx, field_value<&S::correct_black>(s),
                                 field_slider<&S::reference_black>(s, {.label = "Black", .decimals = 3}));
  // The stock lives in the film card's settings. It is looked up in each pass, so a newly chosen
  // film takes effect here without being passed on.
  const bool slide = film_data::is_slide_film(src.state.modules.film_stock);
  changed |= advanced_section(
      ctx, [&] { return scanner_rows(
            ctx, s, field_value<&look::ViewingParams::show_tone_curve>(src.state.modules.viewing), slide); });
  return changed;
}

bool sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::SharpenSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Sharpen", field_value<&S::enabled>(s), [&] {
    bool c = slider_row(
        ctx, field_slider<&S::amount>(s, {.label = "Amount", .short_label = "Amt", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&S::radius_pct>(
                             s, {.label = "Radius", .unit = "%", .short_label = "R", .decimals = 2}));
    // One slider covers both ends named in its label: as the field is called luma_mix, the right
    // end is luma.
    c |= slider_row(ctx, field_slider<&S::luma_mix>(s, {.label = "Chroma / Luma", .decimals = 2}));
    return c;
  });
}

// ---- Application --------------------------------------------------------------

bool interface_rows(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFades[] = {"Instant", "Smooth", "Slow"};
  using V = look::ViewingParams;
  V& v = src.state.modules.viewing;
  // Binds how the picture and the sidebar are shown. The fields are viewing settings, kept apart
  // from the stages that render the picture.
  bool changed = enum_choice_row(ctx, "Full image fade-in", kFades, field_value<&V::fade>(v));
  changed |= switch_row(ctx, "Neutral accent", field_value<&V::neutral_accent>(v));
  row_note(ctx, "Replaces every yellow with plain light grey. Nothing changes shape or weight.");
  changed |= advanced_section(ctx, [&] {
    bool c = switch_row(ctx, "Nearest-neighbour zoom", field_value<&V::zoom_nearest>(v));
    c |= switch_row(ctx, "ISO 12646 viewing", field_value<&V::enable_iso_viewing_conditions>(v));
    c |= slider_row(ctx, field_slider<&V::iso_border_percent>(
                             v, {.label = "Border", .unit = "%", .step = 0.1f, .decimals = 1}));
    c |= slider_row(ctx,
                    field_slider<&V::main_area_margin>(v, {.label = "Margin", .unit = " px", .step = 1.0f}));
    return c;
  });
  return changed;
}

// The program's version and credits, and the pills to the profile data and its
// licence; it declares nothing.
bool about_rows(BodyCtx& ctx) {
  // There is no control to collect and none a filter could ask for, so the other passes and
  // filtered cards end here.
  if (ctx.pass != BodyPass::Draw || ctx.filter) return false;
  // Each text gets its own gap before it, so the notes are spaced like rows although none of them
  // is a control.
  const auto note = [&](std::string_view text) {
    row_gap_before(ctx);
    rows::note(text);
  };
  // The formatted string is a temporary that lives until this statement ends, long enough for the
  // view the lambda takes. Keeping that view for later would not be.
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

// The two calibration patterns the picture can be swapped for; it declares nothing.
bool debug_rows(BodyCtx& ctx) {
  static constexpr rows::PillButton kPatterns[] = {{rows::RowAction{kColourPattern}, "swatches", "Color Pattern"},
                                                   {rows::RowAction{kGreyPattern}, "circle-half", "Gray Pattern"}};
  // action_pills brings its own guard for the pass and the filter, so this function needs none.
  // The swap itself is left to whoever reads ctx.body_action.
  action_pills(ctx, kPatterns);
  return false;
}

// Edits six settings as one table of positions: the fields are turned into option numbers, the
// matrix changes the numbers, and they are turned back into fields. The six come from the
// performance, input and export records, so three of the cells can also be changed from other
// cards or change what those show.
bool performance_tier_picker(ModuleSources& src, BodyCtx& ctx) {
  using P = look::PerformanceParams;
  using E = look::ExportParams;
  using R = look::ResolutionMode;
  using Pr = look::Precision;
  P& p = src.state.modules.performance;
  E& e = src.state.modules.export_params;
  // A resolution cell lists the resolutions smallest first, so the mode m is option
  // 3 - m; a mode no cell offers (one sixteenth) chooses none and stays.
  const auto res_option = [](R m) {
    // Full (0) gives option 3, Half (1) gives 2 and Eighth (3) gives 0. A mode past 3 gives 4, the
    // length of the list, which matches no option and so shows none chosen.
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
  // Row r keeps its resolution at 2r and its precision at 2r + 1. The numbers given to res_cell
  // and prec_cell and the write-back below follow this layout, so a change of order must be made
  // in all three places.
  std::size_t cells[6] = {res_option(*draft_res.value),  prec_option(*draft_prec.value),
                          res_option(*clean_res.value),  prec_option(*clean_prec.value),
                          res_option(*export_res.value), prec_option(*export_prec.value)};
  // The cell points into `cells`, so the array has to stay alive until matrix has returned. The
  // default is turned into an option as well, because the matrix knows positions and not modes.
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
  // The matrix reports one flag for the whole table, so all six are handled after any change.
  // Those not touched turn back into the value they had.
  if (changed) {
    const auto write_res = [&](const FieldValue<R>& f, std::size_t option) {
      // A mode without an option arrives here as 4 and is skipped, so changing another cell leaves
      // it alone. Without the test, 3 - 4 would wrap round in the unsigned type and store a
      // meaningless mode.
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
           "These are limits, not targets: the render never goes finer than the setting, but it can go coarser when "
           "that is enough.");
  changed |= advanced_section(ctx, [&] {
    // One row: the switch at the left, the entries per stage held to the slider's reach
    // whichever way they arrive.
    const auto cache = field_slider<&look::PerformanceParams::cache_entries_per_stage>(
        p, {.label = "Cache", .unit = " per stage", .step = 1.0f, .mark_count = 7});
    // The slider works with a float while the setting is a whole count, so a copy is edited and
    // turned back below.
    float entries = static_cast<float>(p.cache_entries_per_stage);
    const auto on = field_value<&P::enable_cache>(p);
    bool c = switched_slider_row(ctx, on.id, *on.value, cache.id, entries, cache.spec,
                                 static_cast<float>(cache.default_value), on.default_value);
    // The count is rounded to a whole number and then capped, so a larger entry is stored as
    // kMaxCacheEntries. This also runs when only the switch was clicked; the count then goes back
    // as it was, unless it lay above the cap.
    if (c) p.cache_entries_per_stage = std::min(whole_number<std::size_t>(entries), look::kMaxCacheEntries);
    const std::string_view summary = ctx.facts_record().cache_summary;
    // The note belongs to the cache row above, so it has to come before the next switch is
    // declared.
    row_note(ctx, summary.empty() ? std::string_view("Cache: empty") : summary);
    c |= switch_row(ctx, "Buffer pooling", field_value<&P::enable_buffer_pooling>(p));
    row_note(ctx, "Reallocates every frame when off.");
    c |= switch_row(ctx, "GPU acceleration", field_value<&P::gpu>(p));
    c |= switch_row(ctx, "Frame meter", field_value<&P::frame_meter>(p));
    return c;
  });
  return changed;
}

}  // namespace

// Runs the body of one module for the pass set in ctx and returns whether it changed a value in
// `src`. Requests that are no change of value, such as a clicked pill or the module list, are left
// in ctx, so a caller has to look there even when this returns false.
bool run_body(ModuleId module, ModuleSources& src, BodyCtx& ctx) {
  // The switch has no default case, so a compiler that checks enums can point out a module id
  // added without a body.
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
      // The two band modules share one body and differ in the stage, the title and the editor,
      // which are all given here.
      return band_module_body<fs::SelectiveSettings>(src, ctx, "Selective", editors::selective_bands_row);
    case ModuleId::Colorize:
      return band_module_body<fs::ColorizeSettings>(src, ctx, "Colorize", editors::colorize_bands_row);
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
      // This card has no rows of its own. It sets a flag for the caller to draw the list, in the
      // plain draw pass only, so collecting controls doesn't ask for it.
      if (ctx.pass == BodyPass::Draw && !ctx.filter) ctx.wants_module_list = true;
      return false;
    case ModuleId::About:
      return about_rows(ctx);
    case ModuleId::Debug:
      return debug_rows(ctx);
  }
  // Reached only by a value that matches no case; it then reports no change and draws nothing.
  return false;
}

// The whole record is assigned anew, in place, so references to it stay valid. That covers more
// than the sliders: the route goes back to its default too, and with it the Print and Negative
// Conversion switches, as do the diffusion filter, the preflash and the table settings.
void reset_enlarger_defaults(fs::EnlargerSettings& s) { s = fs::EnlargerSettings{}; }

}  // namespace tintaver::sidebar
