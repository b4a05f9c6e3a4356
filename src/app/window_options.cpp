/*
 * Turns the argument list into one of three outcomes: settings for the main window, settings for
 * the demo window, or an exit with a status and a message. parse_window_options fills both sets of
 * settings side by side, copies the shared ones across if a demo scene was asked for, and returns
 * just one set. The small parsers each read one option's text, and their errors become exits
 * through refuse. The theme cell is the only state kept between calls: set_theme_choice writes it,
 * while parse_window_options merely reports the theme it read.
 */
#include "app/window_options.hpp"

#include <fmt/format.h>

#include <cfloat>
#include <cstdio>
#include <mutex>

#include "cli/controls.hpp"
#include "cli/dispatch.hpp"
#include "util/text.hpp"

namespace tintaver::app {
namespace {

// Guards the write alone. theme_choice reads the cell without it, so the choice has to be set
// before other threads ask for it.
std::once_flag theme_once;
std::optional<ThemeChoice> theme_cell;

using cli::has_flag;
using cli::option_value;

std::optional<std::string> text_option(const std::vector<std::string>& args, std::string_view name) {
  const std::string* v = option_value(args, name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

// An absent option and a value that does not parse both come out empty, so a caller that must
// refuse a bad number, as --zoom does, calls option_value itself.
std::optional<float> number_option(const std::vector<std::string>& args, std::string_view name) {
  const std::string* v = option_value(args, name);
  return v ? cli::parse_float(*v) : std::nullopt;
}

std::optional<std::uint64_t> count_option(const std::vector<std::string>& args, std::string_view name) {
  const std::string* v = option_value(args, name);
  return v ? cli::parse_unsigned(*v, UINT64_MAX) : std::nullopt;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

WindowExit refuse(std::string message) {
  return WindowExit{cli::kExitUsage, std::move(message)};
}

// The sheet action: a `--sheet-rate` that parses first, then the first flag present.
Result<std::optional<SheetAction>> sheet_action(const std::vector<std::string>& args) {
  if (const std::string* rate = option_value(args, "--sheet-rate")) {
    // A rate that fails to parse ends the search with its error; the flags below are then not
    // tried.
    auto stars = parse_sheet_rate(*rate);
    if (!stars) return stars.error();
    return std::optional<SheetAction>(SheetAction{SheetAction::Kind::Rate, stars.value()});
  }
  // The order here is the precedence, whatever the order on the command line: with both
  // --sheet-open and --sheet-clear, Clear is taken.
  constexpr std::array<std::pair<std::string_view, SheetAction::Kind>, 7> flags{{
      {"--sheet-clear", SheetAction::Kind::Clear},
      {"--sheet-lens", SheetAction::Kind::Lens},
      {"--sheet-menu", SheetAction::Kind::Menu},
      {"--sheet-open", SheetAction::Kind::Open},
      {"--sheet-paste", SheetAction::Kind::Paste},
      {"--sheet-trash", SheetAction::Kind::Trash},
      {"--sheet-export", SheetAction::Kind::Export},
  }};
  for (const auto& [flag, kind] : flags)
    if (has_flag(args, flag)) return std::optional<SheetAction>(SheetAction{kind, 0});
  // Success without an action, which the caller must tell apart from an error.
  return std::optional<SheetAction>();
}

}  // namespace

void set_theme_choice(ThemeChoice choice) {
  // A second call changes nothing; the first choice stays.
  std::call_once(theme_once, [&] { theme_cell = choice; });
}

std::optional<ThemeChoice> theme_choice() {
  return theme_cell;
}

Result<std::vector<look::BarItem>> parse_bar_pins(const std::string& text) {
  std::vector<look::BarItem> items;
  for (std::string_view piece : split_commas(text)) {
    // Skipping empty pieces lets a trailing or doubled comma through. A text with no names gives
    // an empty list, which the caller stores as pins that were set, unlike an absent option.
    if (piece.empty()) continue;
    auto item = look::parse_bar_item(piece);
    if (!item) return error("ERROR: --bar-pins: no control named {}", piece);
    items.push_back(item.value());
  }
  return items;
}

Result<BarMenuChoice> parse_bar_menu(const std::string& text) {
  if (text == "pin") return BarMenuChoice::Pin;
  if (text == "overflow") return BarMenuChoice::Overflow;
  return error("ERROR: --bar-menu: no menu called {} (overflow|pin)", text);
}

std::optional<FavsState> parse_favs_state(const std::string& text) {
  const std::string_view t = trim(text);
  if (t == "rename") return FavsState::Rename;
  if (t == "menu") return FavsState::Menu;
  if (t == "drag") return FavsState::Drag;
  // The caller stores this as it is, so an unknown state has the same effect as leaving the option
  // out.
  return std::nullopt;
}

Result<look::SheetDensity> parse_sheet_density(const std::string& text) {
  const std::string_view t = trim(text);
  // The position of a name is cast to the enumerator, so the names must stand in the order of the
  // enumerators, counted from zero.
  const auto names = look::variant_names<look::SheetDensity>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == t) return static_cast<look::SheetDensity>(i);
  return error("--sheet-density: no density named {}", text);
}

// Pieces that are not numbers are dropped without an error: "3, x,7" gives 3 and 7. Order and
// duplicates are kept.
std::vector<std::uint64_t> parse_sheet_select(const std::string& text) {
  std::vector<std::uint64_t> indices;
  for (std::string_view piece : split_commas(text))
    if (auto n = cli::parse_unsigned(std::string(trim(piece)), UINT64_MAX)) indices.push_back(*n);
  return indices;
}

Result<std::uint8_t> parse_sheet_rate(const std::string& text) {
  const auto stars = cli::parse_unsigned(std::string(trim(text)), 255);
  if (!stars) return error("--sheet-rate: {} is not a number of stars", text);
  // Parsing alone lets 6 through, so the star range needs its own check before the narrowing cast.
  if (*stars > 5) return error("--sheet-rate: {} is not nought to five", text);
  return static_cast<std::uint8_t>(*stars);
}

std::optional<std::array<float, 2>> parse_window_size(const std::string& text) {
  // Splits at the first x of either case: "1280x800" gives 1280 and 800. Both halves must parse,
  // or there is no size at all.
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const auto w = cli::parse_float(text.substr(0, x));
  const auto h = cli::parse_float(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::array<float, 2>{*w, *h};
}

std::optional<DemoScene> parse_demo_scene(const std::string& text) {
  constexpr std::array<std::pair<std::string_view, NamedScene>, 15> scenes{{
      {"slider", NamedScene::Slider},
      {"mini", NamedScene::Mini},
      {"header", NamedScene::Header},
      {"panel", NamedScene::Panel},
      {"panel-collapsed", NamedScene::PanelCollapsed},
      {"denoise", NamedScene::Denoise},
      {"curate-fav", NamedScene::CurateFav},
      {"curate-pins", NamedScene::CuratePins},
      {"menu", NamedScene::Menu},
      {"row-menu", NamedScene::RowMenu},
      {"basic", NamedScene::Basic},
      {"favs", NamedScene::Favs},
      {"dialog", NamedScene::Dialog},
      {"presets", NamedScene::Presets},
      {"contact-sheet", NamedScene::ContactSheet},
  }};
  for (const auto& [name, scene] : scenes)
    if (text == name) return DemoScene(scene);
  constexpr std::string_view kModule = "module:";
  if (!text.starts_with(kModule)) return std::nullopt;
  // "module:grain" or "module:grain,hdr": every name must be a module's.
  std::vector<look::ModuleId> modules;
  const std::string_view list = std::string_view(text).substr(kModule.size());
  std::size_t start = 0;
  while (true) {
    // Clamping a missing comma to the list's length makes it both the end of the last piece and
    // the sign to stop. For "grain,hdr" the first comma is 5, giving "grain"; the next search
    // starts at 6 and clamps to 9, giving "hdr".
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const auto id = look::module_id_from_name(list.substr(start, comma - start));
    // One unknown name rejects the whole list. An empty piece is looked up too, not skipped as in
    // parse_bar_pins.
    if (!id) return std::nullopt;
    modules.push_back(*id);
    if (comma == list.size()) break;
    start = comma + 1;
  }
  return DemoScene(std::move(modules));
}

namespace {

// The title bar's pins and menu, the pinned control and the contact sheet's options;
// the refusal of the first that does not read.
std::optional<WindowExit> read_bar_and_sheet_options(const std::vector<std::string>& args,
                                                     LaunchOptions& main, DemoLaunchOptions& demo) {
  // A refusal leaves `main` and `demo` partly filled, which does no harm because the caller then
  // returns the exit and drops both.
  if (const std::string* pins = option_value(args, "--bar-pins")) {
    auto items = parse_bar_pins(*pins);
    if (!items) return refuse(items.error().message);
    main.bar_pins = items.value();
  }
  if (const std::string* menu = option_value(args, "--bar-menu")) {
    auto choice = parse_bar_menu(*menu);
    if (!choice) return refuse(choice.error().message);
    main.bar_menu = choice.value();
  }
  if (const std::string* pin = option_value(args, "--pin")) {
    demo.pin = look::parse_control_id(*pin);
    if (!demo.pin) return refuse(fmt::format("--pin: no control named {}", *pin));
  }
  if (const std::string* favs = option_value(args, "--favs-state")) demo.favs_state = parse_favs_state(*favs);
  demo.preset_state = text_option(args, "--preset-state");
  demo.sheet_state = text_option(args, "--sheet-state");
  main.sheet_expanded = has_flag(args, "--sheet-expanded");
  if (const std::string* density = option_value(args, "--sheet-density")) {
    auto d = parse_sheet_density(*density);
    if (!d) return refuse(d.error().message);
    main.sheet_density = d.value();
  }
  if (const std::string* select = option_value(args, "--sheet-select"))
    main.sheet_select = parse_sheet_select(*select);
  auto action = sheet_action(args);
  if (!action) return refuse(action.error().message);
  main.sheet_action = action.value();
  return std::nullopt;
}

}  // namespace

WindowOptions parse_window_options(const std::vector<std::string>& args) {
  WindowOptions out;
  LaunchOptions main;
  DemoLaunchOptions demo;

  main.dev = has_flag(args, "--dev");
  if (main.dev) std::fputs("Developer mode enabled\n", stderr);

  main.export_now = has_flag(args, "--export-now");
  const auto screenshot_path = text_option(args, "--screenshot");
  main.open = text_option(args, "--open");
  const auto ppp = number_option(args, "--ppp");
  const auto size_text = text_option(args, "--size");
  if (screenshot_path) {
    ScreenshotOption shot{*screenshot_path, ppp, {1600, 1000}};
    // A size that does not parse leaves 1600 by 1000 in place. Without --screenshot the size has
    // no effect.
    if (size_text)
      if (auto size = parse_window_size(*size_text)) shot.size = *size;
    main.screenshot = shot;
  }

  // Read before the other options that can refuse, so that their exits still carry the chosen
  // theme.
  if (const std::string* theme = option_value(args, "--theme")) {
    if (*theme == "light")
      out.theme = ThemeChoice::Light;
    else if (*theme == "dark")
      out.theme = ThemeChoice::Dark;
    else
      return {out.theme, refuse(fmt::format("--theme: expected light or dark, got {}", *theme))};
  }

  // Only fetched here. The scene is parsed after the bar, sheet and set-pair checks, so their
  // refusals come before that of an unknown scene.
  const std::string* demo_text = option_value(args, "--demo");
  demo.only = text_option(args, "--only");
  demo.progress = main.progress = number_option(args, "--progress");
  demo.scroll = number_option(args, "--scroll");
  demo.film = count_option(args, "--film");
  demo.bands = count_option(args, "--bands");
  demo.presets = count_option(args, "--presets");
  demo.fav_groups = count_option(args, "--fav-groups");

  if (auto refused = read_bar_and_sheet_options(args, main, demo)) return {out.theme, std::move(*refused)};
  main.preset_hover = text_option(args, "--preset-hover");
  main.preset_apply = text_option(args, "--preset-apply");
  main.tune = has_flag(args, "--tune");
  main.tune_scale = number_option(args, "--tune-scale");

  auto pairs = cli::collect_set_pairs(args);
  if (!pairs) return {out.theme, refuse(pairs.error().message)};
  // Resolved only as a check: the result is discarded and the pairs are kept as collected.
  if (auto resolved = cli::resolve_set_pairs(pairs.value()); !resolved)
    return {out.theme, refuse("ERROR: " + resolved.error().message)};
  main.set_pairs = pairs.value();

  std::optional<DemoScene> scene;
  if (demo_text) {
    scene = parse_demo_scene(*demo_text);
    // Unlike the refusals, an unknown scene ends with the success status.
    if (!scene) return {out.theme, WindowExit{cli::kExitOk, "Unknown --demo scene. Known scenes: slider"}};
  }

  if (const std::string* zoom = option_value(args, "--zoom")) {
    const auto z = cli::parse_float(*zoom);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negatives.
    if (!z || !(*z > 0)) {
      return {out.theme, refuse("ERROR: --zoom: expected a positive number of device pixels a source pixel")};
    }
    // Converts device pixels to points: --zoom 3 with --ppp 2 gives 1.5. A missing --ppp counts as
    // 1, and the FLT_MIN floor keeps a zero or negative one from dividing by zero or turning the
    // zoom negative.
    main.zoom = *z / std::max(ppp.value_or(1.0f), FLT_MIN);
  }

  if (scene) {
    // These options were read into `main` and have to be copied by hand, so a new option that both
    // windows use needs a line here. What is not copied, such as the zoom and the sheet action,
    // was still checked above but is dropped for a demo.
    demo.scene = *scene;
    demo.set_pairs = main.set_pairs;
    demo.bar_pins = main.bar_pins;
    demo.screenshot = main.screenshot;
    demo.open = main.open;
    demo.sheet_density = main.sheet_density;
    demo.tune_scale = main.tune_scale;
    demo.args = args;
    out.start = std::move(demo);
  } else {
    out.start = std::move(main);
  }
  return out;
}

}  // namespace tintaver::app
