// The band list the Selective and Colorize modules share: a band's head row (enabled
// switch, title, fold caret, remove and eyedropper buttons, a colour readout), its
// fold flag kept in the GUI's memory by position, and the foot strip with its
// "Add {}" pill; the swatch and hue-chip colours the heads show; and the whole
// Colorize band list, whose bands take a target hue, two qualifier windows, the tint
// amount ramp and an opacity.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::editors {

// What a head shows besides its title: nothing, a swatch dot, or two hue chips joined
// by an arrow (a source hue range with its chroma and the band's result).
struct SwatchDot {
  paint::Colour colour = 0;
};
struct HueChips {
  float source_from = 0, source_to = 0, result_from = 0, result_to = 0, source_chroma = 0, result_chroma = 0;
};
using BandHeadReadout = std::variant<std::monostate, SwatchDot, HueChips>;

struct BandHeadActions {
  bool enabled_changed = false;
  bool pick = false;
  bool remove = false;
  bool fold = false;
};

struct BandListResult {
  bool changed = false;
  std::optional<std::size_t> pick;  // the band whose eyedropper was pressed
};

// The id of band `index` of a list named `word` ("colband", "selband") under the
// current id scope.
ImGuiID band_id(std::string_view word, std::size_t index);

// The fold flag of a band, kept by id in the window's state storage for the session.
bool is_folded(ImGuiID band);
void set_folded(ImGuiID band, bool folded);

// A band's head row; `armed` lights its eyedropper (the band being edited).
BandHeadActions band_head(std::size_t index, bool& enabled, std::string_view title, bool folded,
                          const BandHeadReadout& readout, bool armed = false);
// A round glyph button whose right edge is at `cursor`, which then moves left past it;
// `lit` shows it in use: a bright disc under a dark glyph.
bool head_button(float& cursor, float cy, std::size_t index, std::string_view icon, std::string_view word,
                 bool danger, bool lit = false);
// The foot strip that ends a band list; true when its "Add {noun}" pill was pressed.
bool add_band_button(std::string_view noun);

// The end of a band list's pass: the band whose remove button was pressed leaves the
// list, then the foot strip's "Add {noun}" pill appends a default band; true when
// either changed the list.
template <typename Band>
bool finish_band_list(std::vector<Band>& bands, std::optional<std::size_t> remove, std::string_view noun) {
  bool changed = false;
  if (remove) {
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  if (add_band_button(noun)) {
    bands.emplace_back();
    changed = true;
  }
  return changed;
}

// An opaque sRGB colour of OKLCh (hue in degrees), each byte at 62 % in the dark theme.
paint::Colour oklch_swatch(float l, float c, float h);
// A 46 × 20 capsule shading from one hue to another at `chroma`; its right edge.
float hue_chip(ImDrawList* list, float left, float cy, float hue_from, float hue_to, float chroma);

// The Colorize module's bands, edited in place; `armed` is the band being edited.
BandListResult show_colorize_bands(std::vector<film_simulation::colorize::Band>& bands,
                                   const film_simulation::MaskData* distribution, bool advanced,
                                   std::optional<std::size_t> armed = std::nullopt);

// The action code of a band's eyedropper: the band editor on that band, or closed.
inline constexpr std::uint8_t kSelectBand = 13;

// The band list as a row of a module body: drawn in the draw pass (inert while
// curating, absent under a filter, since bands are no controls), counted in the
// collect pass. The band the panel's picker is armed on (`band_pick` naming this
// list, `band_pick_value` its index) shows a lit eyedropper; a pressed eyedropper
// becomes the body's select-band action naming the list, `stage` as its code, and
// the band's index.
template <typename Bands, typename Show>
bool band_list_row(BodyCtx& ctx, Bands& bands, film_simulation::BandStage stage, Show&& show) {
  if (ctx.pass == BodyPass::Collect) ctx.band_count = bands.size();
  if (ctx.pass != BodyPass::Draw || ctx.filter) return false;
  row_gap_before(ctx);
  const film_simulation::MaskData* sample = ctx.band_sample_stage == stage ? ctx.band_sample : nullptr;
  const std::optional<std::size_t> armed =
      ctx.band_pick == stage ? std::optional<std::size_t>(ctx.band_pick_value) : std::nullopt;
  if (ctx.curating()) {
    disabled_scope(kUncuratedOpacity, [&] { show(bands, sample, ctx.advanced_open, armed); });
    return false;
  }
  const BandListResult result = show(bands, sample, ctx.advanced_open, armed);
  if (result.pick) ctx.body_action = PanelAction{kSelectBand, static_cast<std::uint8_t>(stage), *result.pick};
  if (result.changed) ctx.note_change(true);
  return result.changed;
}

// The Colorize module's bands row.
bool colorize_bands_row(BodyCtx& ctx, std::vector<film_simulation::colorize::Band>& bands);

}  // namespace tintaver::sidebar::editors
