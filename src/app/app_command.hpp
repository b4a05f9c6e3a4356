// The commands the title bar, the right panel and the pinned popover hand back to the
// frame, carried out together once per frame after the saves; and the list walks
// they use to step through pictures and stocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sidebar/controls/panel_cards.hpp"

namespace tintaver::app {

enum class CommandKind : std::uint8_t {
  OpenFile = 0,
  PreviousPicture = 1,
  NextPicture = 2,
  PreviousFilm = 3,
  NextFilm = 4,
  PreviousPaper = 5,
  NextPaper = 6,
  Export = 7,
  ExportLut = 8,
  ResetLook = 9,
  ToggleWbPicker = 10,
  AddBand = 11,
  ToggleMask = 12,
  SelectBand = 13,
  EditCrop = 14,
  CancelCrop = 15,
  ResetCrop = 16,
  RemoveCrop = 17,
  SaveNeutralFilters = 18,
  RampsPattern = 19,
  StepsPattern = 20,
  OpenProjectPage = 21,
  OpenProjectLicence = 22,
  RevealModule = 23,
};
inline constexpr std::uint8_t kCommandKinds = 24;

// A kind, a sub value (band kind, module) and a value (band index).
struct AppCommand {
  CommandKind kind = CommandKind::OpenFile;
  std::uint8_t sub = 0;
  std::uint64_t value = 0;
  bool operator==(const AppCommand&) const = default;
};

// The command of a panel's action code and argument; none for a code beyond the kinds.
std::optional<AppCommand> command_of(const sidebar::panel_cards::AppAction& action);

// The profile data project's licence text, which the About module's second button
// opens (its first opens the project's page the module shows).
inline constexpr std::string_view kProjectLicenceAddress = "https://tintaver.org/profiles/licence";

// The place before or after `index` in a list of `count`, wrapping at both ends.
std::size_t wrapped_step(std::size_t index, std::size_t count, bool forward);

// The picture before or after `current` among `pictures` (compared as paths), or none
// when it is not among them.
std::optional<std::filesystem::path> neighbour_picture(std::span<const std::filesystem::path> pictures,
                                                       const std::filesystem::path& current, bool forward);

// The film (or, with `paper`, print paper) id before or after `current` in the stock
// catalogue, or none when `current` is not one of them.
std::optional<std::string_view> neighbour_stock(std::string_view current, bool paper, bool forward);

}  // namespace tintaver::app
