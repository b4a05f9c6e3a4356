// A look applied to a develop state module by module, captured from it, and hashed;
// its text form is in look_text.cpp.
#include "look/look.hpp"

#include <algorithm>
#include <utility>

#include "film_data/profile_store.hpp"
#include "look/develop_state.hpp"
#include "look/module_forms.hpp"
#include "look/module_values.hpp"
#include "util/log.hpp"
#include "util/siphash.hpp"

namespace tintaver::look {
namespace {

// Moves settings between develop states and looks. Applying runs from resets through a per-module
// merge to a list of failures; capturing goes the other way, from state to map. A look bound for
// another picture passes through `without_crop_rect`, so rectangles stay with their pictures.
// Nothing is kept between calls: the state, the fallback white balance and the held profile come
// from the caller.
constexpr std::string_view kTarget = "tintaver::look";

}  // namespace

void reset_modules_missing_from(DevelopState& state, const Look& look,
                                const WhiteBalanceParams& white_balance_reset) {
  for (ModuleId id : kLookModules) {
    // Named modules keep their current record here, because `apply_look` merges the stored value
    // over it afterwards.
    if (look.contains(id)) continue;
    if (id == ModuleId::WhiteBalance) {
      state.modules.white_balance = white_balance_reset;
    } else {
      reset_module(id, state);
    }
  }
}

std::vector<LookFailure> apply_look(DevelopState& state, const Look& look, bool whole_look,
                                    const WhiteBalanceParams& white_balance_reset) {
  if (whole_look) {
    reset_modules_missing_from(state, look, white_balance_reset);
    // A crop belongs to its picture: only the rectangle a whole look holds crops, even
    // when its crop value (an older one, say) names the ratio alone.
    state.modules.crop_enabled = false;
    // Cleared by hand since a look that names the crop skips the reset above, and its value would
    // be merged over the old rectangle.
    state.modules.crop_rect = kWholePicture;
  }
  std::vector<LookFailure> failures;
  for (const auto& [id, stored] : look) {
    if (!is_look_module(id)) {
      failures.push_back({"not a look", id});
      continue;
    }
    // A failure does not end the loop: modules already applied stay applied and later ones still
    // get their turn.
    if (auto s = apply_module_settings_json(id, state, stored); !s) failures.push_back({s.message(), id});
  }
  return failures;
}

Look without_crop_rect(Look look) {
  if (const auto crop = look.find(ModuleId::Crop);
      crop != look.end() && crop->second.kind() == json::Kind::Object)
    crop->second.as_object().erase(kCropRectKey);
  return look;
}

Look keeping_own_crop(Look travelling, const std::optional<Look>& own) {
  travelling = without_crop_rect(std::move(travelling));
  const auto own_crop = own ? own->find(ModuleId::Crop) : Look::const_iterator{};
  // `own` is tested first, so the default-made iterator is not compared when there is no stored
  // look.
  if (!own || own_crop == own->end()) return travelling;
  const auto crop = travelling.find(ModuleId::Crop);
  if (crop == travelling.end()) {
    travelling.insert_or_assign(ModuleId::Crop, own_crop->second);
    return travelling;
  }
  const json::Value* rect = own_crop->second.kind() == json::Kind::Object
                                ? own_crop->second.as_object().find(kCropRectKey)
                                : nullptr;
  // With a travelling crop of ratio members only and an own crop holding a rectangle, the result
  // has the travelling ratio and the own rectangle.
  if (rect && crop->second.kind() == json::Kind::Object)
    crop->second.as_object().insert_or_assign(std::string(kCropRectKey), *rect);
  return travelling;
}

std::vector<LookFailure> apply_travelling_look(DevelopState& state, const Look& look, bool whole_look,
                                               const WhiteBalanceParams& white_balance_reset) {
  // Saved before the call because a whole look switches the crop off; put back afterwards even
  // when modules failed.
  const bool crop_enabled = state.modules.crop_enabled;
  const FractionBox crop_rect = state.modules.crop_rect;
  std::vector<LookFailure> failures =
      apply_look(state, without_crop_rect(look), whole_look, white_balance_reset);
  state.modules.crop_enabled = crop_enabled;
  state.modules.crop_rect = crop_rect;
  return failures;
}

Look capture_look_modules(const DevelopState& state, const std::vector<ModuleId>& modules) {
  Look look;
  for (ModuleId id : modules) look.insert_or_assign(id, module_settings_json(id, state));
  return look;
}

Look recapture_preset_modules(const DevelopState& state, const Look& stored,
                              const std::vector<ModuleId>& wanted) {
  std::vector<ModuleId> fresh;
  for (ModuleId id : wanted) {
    if (!stored.contains(id)) fresh.push_back(id);
  }
  Look look = capture_look_modules(state, fresh);
  for (const auto& [id, value] : stored) {
    // With Crop and Grain stored, and Grain and Hdr wanted, Hdr comes from the state, Grain from
    // the stored look, and Crop is dropped.
    if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) look.insert_or_assign(id, value);
  }
  return look;
}

// The first byte keeps no look apart from an empty one. Objects are sorted by key, so the member
// order of the source text does not matter, but the numeric ids do: reordering the module list
// changes hashes.
std::uint64_t look_hash(const std::optional<Look>& look) {
  HashStream h;
  h.u8(look ? 1 : 0);
  if (look) {
    for (const auto& [id, value] : *look)
      h.u64(static_cast<std::uint64_t>(id)).text(json::write_compact(value));
  }
  return h.finish();
}

film_data::SharedProfile shared_profile_for_stock(std::string_view stock_id,
                                                  const film_data::SharedProfile& held) {
  if (held && held->info.stock == stock_id) return held;
  auto loaded = film_data::load_profile(stock_id);
  if (!loaded) {
    log::warn(kTarget, "preset names a stock that will not load: {} ({})", stock_id, loaded.message());
    // A failed load gives null even when `held` has another stock's profile, so callers must
    // handle null.
    return nullptr;
  }
  return std::make_shared<const film_data::Profile>(std::move(*loaded));
}

LookSnapshot look_settings_snapshot(const std::optional<Look>& look) {
  DevelopState state = default_settings_snapshot();
  if (look) (void)apply_look(state, *look, true, kWhiteBalanceReset);
  return LookSnapshot{std::move(state.modules), std::move(state.stages)};
}

}  // namespace tintaver::look
