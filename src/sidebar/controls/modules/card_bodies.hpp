// The module cards' bodies: one function per develop module, `<name>_body` in the card
// file `<name>.cpp` named after the module's row, that declares the module's rows in
// order, for every pass of the body context.
#pragma once

#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar {

// The codes of the actions the bodies raise (`BodyCtx::body_action`).
inline constexpr std::uint8_t kApplyCrop = 14;
inline constexpr std::uint8_t kCancelCrop = 15;
inline constexpr std::uint8_t kResetCrop = 16;
inline constexpr std::uint8_t kSaveCalibration = 18;
inline constexpr std::uint8_t kColourPattern = 19;
inline constexpr std::uint8_t kGreyPattern = 20;
inline constexpr std::uint8_t kProfileData = 21;
inline constexpr std::uint8_t kProfileLicence = 22;

// The address of the profile data project, which the About module shows.
inline constexpr std::string_view kProfileDataAddress = "https://tintaver.org/profiles";

// Every member of the enlarger's settings at its default, the route Print included.
void reset_enlarger_defaults(film_simulation::EnlargerSettings& s);

// The body of every module of `TINTAVER_MODULES`; true when the pass set a value.
// Each card file also holds its module's essentials, `<name>_essentials`.
#define TINTAVER_CARD_BODY(id, name, ...)                 \
  bool name##_body(ModuleSources& sources, BodyCtx& ctx); \
  extern const ModuleEssentials name##_essentials;
TINTAVER_MODULES(TINTAVER_CARD_BODY)
#undef TINTAVER_CARD_BODY

// Runs the body of a module; false for the three modules that declare nothing.
bool run_body(ModuleId id, ModuleSources& sources, BodyCtx& ctx);

}  // namespace tintaver::sidebar
