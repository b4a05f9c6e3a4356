// A look: the stored values of the look modules, keyed by module in module order;
// read from text, written as text, and applied to a develop state module by module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "film_data/profile.hpp"
#include "look/develop_state.hpp"
#include "look/module_id.hpp"
#include "look/params.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver::look {

using Look = std::map<ModuleId, json::Value>;

// Reads a look object from text: members named after no module are dropped, and a
// module named twice keeps the later value.
Result<Look> read_look(std::string_view text);
// A look from an object of the value tree; other values give the empty look.
Look look_from_value(const json::Value& v);
// The look as a JSON object whose members come in module order.
std::string write_look(const Look& look);

struct LookFailure {
  std::string message;
  ModuleId module;
};

// Resets every look module that the look does not name; the white balance module
// takes `white_balance_reset`.
void reset_modules_missing_from(DevelopState& state, const Look& look,
                                const WhiteBalanceParams& white_balance_reset);

// Applies each module of the look in module order: the current value is written,
// the stored value merged over it and the result read back. A module that fails to
// read keeps its record; modules that are not look modules are turned away with
// "not a look". With `whole_look`, modules the look does not name are reset first,
// and the crop is off unless the look's own crop value holds a rectangle.
std::vector<LookFailure> apply_look(DevelopState& state, const Look& look, bool whole_look,
                                    const WhiteBalanceParams& white_balance_reset);

// A look as it travels to another picture (a preset, a pasted look): the crop's
// rectangle belongs to the picture it was drawn on and is left out; the ratio travels.
Look without_crop_rect(Look look);
// A travelling look as it is stored on a picture whose own stored look is `own`: the
// picture keeps its crop rectangle (and, when the travelling look names no crop, its
// whole crop member).
Look keeping_own_crop(Look travelling, const std::optional<Look>& own);
// `apply_look` of a look from elsewhere: the crop's ratio may change, the open
// picture's crop (on or off, its rectangle) stays as it is.
std::vector<LookFailure> apply_travelling_look(DevelopState& state, const Look& look, bool whole_look,
                                               const WhiteBalanceParams& white_balance_reset);

// The current settings of the given modules as a look, in module order.
Look capture_look_modules(const DevelopState& state, const std::vector<ModuleId>& modules);

// The look a preset gets when its set of modules changes: modules it keeps hold their
// stored values, newly wanted ones take the current settings, dropped ones go.
Look recapture_preset_modules(const DevelopState& state, const Look& stored,
                              const std::vector<ModuleId>& wanted);

// SipHash-1-3 (zero keys) of 0x00 for no look, or of 0x01 and, per entry in module
// order, the id as eight little-endian bytes, the value's compact JSON and 0xFF.
std::uint64_t look_hash(const std::optional<Look>& look);

// The held profile when it is the stock's, else the stock's profile freshly loaded;
// none, with a warning, when it will not load.
film_data::SharedProfile shared_profile_for_stock(std::string_view stock_id,
                                                  const film_data::SharedProfile& held);

struct LookSnapshot {
  ModuleState modules;
  SettingsList stages;
};

// The defaults with a stored look applied as a whole look; modules that fail to
// read keep their defaults, silently.
LookSnapshot look_settings_snapshot(const std::optional<Look>& look);

}  // namespace tintaver::look
