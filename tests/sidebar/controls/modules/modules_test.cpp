/*
 * Checks the module registry as a whole: the order of modules, which module declares which
 * control, and whether each control agrees with the settings field behind it. That agreement is
 * found by experiment: bind_fields changes one field at a time in a fresh snapshot, collects the
 * rows again and records the controls whose shown value moved. The main test then compares range,
 * default and options of those controls with the field's own description. Other tests draw the
 * Input body to measure a note's height and list the modules that count as changed for given
 * edits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "look/stage_enums.hpp"
#include "sidebar/controls/modules/card_bodies.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "support/imgui_frame.hpp"
#include "support/stage_records.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

// Flattens the sections into one list. The size is asserted first because the slice of seven below
// would otherwise run past a short list.
TEST(ModuleRegistry, WalksGoSectionBySection) {
  std::vector<ModuleId> walk;
  for (const SidebarSection& s : sidebar_sections())
    for (const ModuleDescriptor& d : s.modules) walk.push_back(d.id);
  ASSERT_EQ(walk.size(), kModuleCount);
  EXPECT_EQ(
      std::vector<ModuleId>(walk.begin(), walk.begin() + 7),
      (std::vector<ModuleId>{ModuleId::Input, ModuleId::Denoise, ModuleId::CaptureSharpen, ModuleId::Export,
                             ModuleId::LutExport, ModuleId::Crop, ModuleId::Exposure}));
  // With the length already known, a set of the same size shows that no module appears twice and
  // so none is left out.
  EXPECT_EQ(std::set<ModuleId>(walk.begin(), walk.end()).size(), kModuleCount);
  EXPECT_EQ(module_descriptor(ModuleId::PaperDevelopment).title, "Paper Development");
  EXPECT_EQ(sidebar_sections()[3].tab, look::SidebarTab::Film);
}

// Counts declarations by control key. A multiset is needed, since a plain set would hide a control
// declared twice.
TEST(ModuleRegistry, EveryControlIsDeclaredOnceByItsOwnModule) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  std::multiset<std::uint16_t> declared;
  for (std::uint8_t m = 0; m < kModuleCount; ++m) {
    const auto module = static_cast<ModuleId>(m);
    for (const CollectedRow& row : run_module_body(module, sources, sidebar).rows) {
      const ControlId c = row_id(row);
      // A body may also show a control whose group belongs to another module. Such a row is not
      // counted there, only in the module that owns the group.
      if (look::group_module(c.control_group()) == module) declared.insert(c.key());
    }
  }
  EXPECT_EQ(declared.size(), look::kControlCount);
  // The total alone could hide one control missing while another is doubled, so each id is also
  // checked by itself; the message names the culprit.
  for (ControlId c : look::all_control_ids()) EXPECT_EQ(declared.count(c.key()), 1u) << look::control_name(c);
}

TEST(ModuleRegistry, TheSharedRowBuildersDeclareTheirRowsTogether) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  // The rows of a builder: the controls from `first` to `last` in their group's list.
  struct Case {
    const char* what;
    ModuleId module;
    // Both ends are included, and the range follows the index of controls within one group, so
    // first and last must come from the same group.
    ControlId first, last;
    // How many rows of each kind the range holds. For scatter and halation that is 4 sliders, 3
    // triples and 1 switch, eight rows in all.
    std::size_t sliders, triples, switches;
  };
  using look::control;
  using D = look::FilmDensityControl;
  using O = look::OpticalControl;
  using E = look::EnlargerControl;
  const Case cases[] = {
      {"DIR couplers", ModuleId::FilmDensity, control(D::dir_samelayer), control(D::dir_saturation_blue), 8,
       0, 0},
      {"DIR diffusion", ModuleId::FilmDensity, control(D::dir_diffusion),
       control(D::dir_diffusion_tail_weight), 3, 0, 0},
      {"scatter and halation", ModuleId::Optical, control(O::scatter_scale), control(O::halation_renormalize),
       4, 3, 1},
      {"the camera's diffusion filter", ModuleId::Optical, control(O::diffusion_size),
       control(O::diffusion_bloom_size), 8, 0, 0},
      {"the enlarger's diffusion filter", ModuleId::Enlarger, control(E::print_diffusion_size),
       control(E::print_diffusion_bloom_size), 8, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<CollectedRow> rows = run_module_body(c.module, sources, sidebar).rows;
    std::vector<std::size_t> at;
    std::size_t sliders = 0, triples = 0, switches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ControlId id = row_id(rows[i]);
      // Keeps only rows of the range and remembers their positions in the module's whole row list,
      // which the adjacency check needs.
      if (id.group != c.first.group || id.index < c.first.index || id.index > c.last.index) continue;
      at.push_back(i);
      // holds_alternative gives a bool, which adds 0 or 1.
      sliders += std::holds_alternative<SliderRow>(rows[i]);
      triples += std::holds_alternative<TripleRow>(rows[i]);
      switches += std::holds_alternative<SwitchRow>(rows[i]);
    }
    EXPECT_EQ(sliders, c.sliders) << c.what;
    EXPECT_EQ(triples, c.triples) << c.what;
    EXPECT_EQ(switches, c.switches) << c.what;
    // A row of any further kind in the range would make the list longer than the three counts
    // together. The assertion also protects front and back below from an empty list.
    ASSERT_EQ(at.size(), c.sliders + c.triples + c.switches) << c.what;
    // Positions are collected in rising order, so they are adjacent exactly when the span equals
    // the count: rows 4 to 11 give 11 - 4 + 1 = 8. A foreign row in between would make the span 9.
    EXPECT_EQ(at.back() - at.front() + 1, at.size())
        << c.what << ": the rows are declared one after the other";
  }
}

// Which control moves a field: each field of every record the panel edits that a
// control could show (a ranged number, a switch, an enumeration) is set to a value of
// its own, and the control whose shown value follows it is the field's control.
struct FieldControl {
  // The owner's name and the field key joined by a dot, with nested records adding further parts;
  // it serves the failure messages.
  std::string field;
  // Empty for switches and enumerations, which the test relies on to tell them from ranged
  // numbers.
  std::optional<film_simulation::FieldRange> range;
  // A slider's and a switch's default is the field's; a choice's is the option it shows
  // while the field holds its default.
  double default_value = 0.0;
  std::optional<std::size_t> variants;  // the variants of an enumeration field
};

// The value a control shows, as a number: a slider's value, a switch's state or a
// choice's option; none for the other kinds.
std::optional<double> shown_value(const CollectedRow& row) {
  if (const auto* r = std::get_if<SliderRow>(&row)) return r->value;
  if (const auto* r = std::get_if<SwitchRow>(&row)) return r->value ? 1.0 : 0.0;
  if (const auto* r = std::get_if<ChoiceRow>(&row)) return static_cast<double>(r->index);
  if (const auto* r = std::get_if<IndexedChoiceRow>(&row)) return static_cast<double>(r->index);
  return std::nullopt;
}

// Runs the collect pass of each module on the given state and keeps the rows that show a single
// number, keyed by control. If several bodies show the same control, the row of the last module
// stays.
std::map<std::uint16_t, CollectedRow> collected_controls(look::DevelopState& state) {
  // The as-shot white balance is the record's default, so every reset is the row's default.
  ModuleSources sources{state, look::WhiteBalanceParams{}};
  const look::SidebarState sidebar;
  std::map<std::uint16_t, CollectedRow> controls;
  for (std::uint8_t m = 0; m < kModuleCount; ++m)
    for (const CollectedRow& row : run_module_body(static_cast<ModuleId>(m), sources, sidebar).rows)
      if (shown_value(row)) controls.insert_or_assign(row_id(row).key(), row);
  return controls;
}

// Finds a record inside whichever state it is given. Taking the state as an argument, and not
// holding a reference, lets the same path be used on many fresh snapshots.
template <typename R>
using Locate = std::function<R&(look::DevelopState&)>;

// Visits the fields of record R and adds to bound each control that follows one of them. A control
// may gain several entries, and the caller uses their number to tell a clear link from none or an
// ambiguous one.
template <typename R>
void bind_fields(const std::string& owner, Locate<R> locate,
                 const std::map<std::uint16_t, CollectedRow>& baseline,
                 std::multimap<std::uint16_t, FieldControl>& bound) {
  film_simulation::for_each_field<R>([&](const auto& row) {
    using T = typename std::decay_t<decltype(row)>::Type;
    const std::string name = owner + "." + std::string(row.key);
    // A field that is itself a record is handled by recursion. The new locator first finds the
    // outer record and then the member, and it captures the outer locator by value so that it does
    // not depend on this call's frame.
    if constexpr (requires { T::fields(); }) {
      bind_fields<T>(
          name, [locate, member = row.member](look::DevelopState& s) -> T& { return locate(s).*member; },
          baseline, bound);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      // A new snapshot for each field, so it differs from the baseline in this one value and any
      // control that moves does so because of it.
      look::DevelopState state = look::default_settings_snapshot();
      T& value = locate(state).*row.member;
      FieldControl control{name, row.range, 0.0, std::nullopt};
      if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T>) {
        // A switch's or a choice's default is what it shows while the field holds its
        // default: the field's state, or the option storing the field's value.
        if constexpr (std::is_same_v<T, bool>) {
          value = !value;
        } else {
          // Steps to the next variant and wraps round: with three variants, 2 becomes 0. This
          // needs values running from 0 without gaps, and at least two variants for the value to
          // change.
          control.variants = look::variant_names<T>().size();
          value = static_cast<T>((static_cast<std::size_t>(value) + 1) % *control.variants);
        }
        // The snapshot may hold a value other than the record's own default. The field is
        // therefore set to that default in a second state, and what the control shows there is
        // taken as its expected default.
        look::DevelopState at_default = look::default_settings_snapshot();
        locate(at_default).*row.member = film_simulation::field_default(row);
        const auto shown = collected_controls(at_default);
        for (const auto& [key, moved] : collected_controls(state)) {
          const auto base = baseline.find(key);
          // Skips controls that the baseline lacks, which have nothing to be compared with, and
          // those whose shown value did not follow the field.
          if (base == baseline.end() || shown_value(moved) == shown_value(base->second)) continue;
          const auto at_its_default = shown.find(key);
          if (at_its_default == shown.end()) continue;
          FieldControl c = control;
          c.default_value = *shown_value(at_its_default->second);
          bound.insert({key, c});
        }
      } else {
        // A number without a range is not expected behind a slider here, so the field is passed
        // over. The return leaves only the callback, and the walk goes on with the next field.
        if (!row.range) return;
        const auto at = [&](float share) {
          return static_cast<T>(row.range->lo + share * (row.range->hi - row.range->lo));
        };
        // Picks a point well inside the range, so that a limit cannot cancel the change. For 0 to
        // 8 it is 3, or 5 if the field already holds 3. Integer fields lose any fraction in the
        // cast.
        value = at(0.375f) != value ? at(0.375f) : at(0.625f);
        // Goes through float because the slider's default is a float. Otherwise a default such as
        // 0.1 held as a double would not compare equal.
        control.default_value = static_cast<float>(film_simulation::field_default(row));
        // The same comparison as for switches and choices, but the default comes from the field
        // itself, so no second state has to be collected.
        for (const auto& [key, moved] : collected_controls(state)) {
          const auto base = baseline.find(key);
          if (base != baseline.end() && shown_value(moved) != shown_value(base->second))
            bound.insert({key, control});
        }
      }
    }
  });
}

// The default a switch or a choice reports; none for a slider.
std::optional<double> reported_default(const CollectedRow& row) {
  // The two levels are kept apart: a switch with a default of false gives 0, while a switch
  // without a default gives none.
  if (const auto* r = std::get_if<SwitchRow>(&row))
    return r->default_value ? std::optional<double>(*r->default_value ? 1.0 : 0.0) : std::nullopt;
  const auto index = [](std::optional<std::size_t> i) {
    return i ? std::optional<double>(static_cast<double>(*i)) : std::nullopt;
  };
  if (const auto* r = std::get_if<ChoiceRow>(&row)) return index(r->default_index);
  if (const auto* r = std::get_if<IndexedChoiceRow>(&row)) return index(r->default_index);
  return std::nullopt;
}

// Builds the baseline, ties fields to controls by moving them, and then checks each baseline
// control against its one field. A slider must have the field's limits and default, and a switch
// or choice the field's default and, with listed exceptions, one option per variant.
TEST(ModuleRegistry, EveryControlTakesItsRangeChoicesAndDefaultFromItsFieldRow) {
  look::DevelopState fresh = look::default_settings_snapshot();
  const std::map<std::uint16_t, CollectedRow> baseline = collected_controls(fresh);
  std::multimap<std::uint16_t, FieldControl> bound;
  // The pointer parameter only carries the type S, which selects the stage record; its value is
  // never read.
  const auto stage = [&]<typename S>(const char* name, S*) {
    bind_fields<S>(
        name, [](look::DevelopState& s) -> S& { return look::find_stage_settings<S>(s.stages); }, baseline,
        bound);
  };
  testing::for_each_stage_record(stage);
  using M = look::DevelopState;
  // Records outside the stage list are named one by one. A control whose record is missing here
  // would follow no field and fail the assertions below, so a new settings record with controls
  // needs its own entry.
  bind_fields<look::InputParams>(
      "input", [](M & s) -> auto& { return s.modules.input; }, baseline, bound);
  bind_fields<look::CropRatioParams>(
      "crop", [](M & s) -> auto& { return s.crop.ratio; }, baseline, bound);
  bind_fields<look::ChromaDenoiseParams>(
      "denoise", [](M & s) -> auto& { return s.modules.denoise; }, baseline, bound);
  bind_fields<look::CaptureSharpenParams>(
      "capture", [](M & s) -> auto& { return s.modules.capture_sharpen; }, baseline, bound);
  bind_fields<look::WhiteBalanceParams>(
      "white_balance", [](M & s) -> auto& { return s.modules.white_balance; }, baseline, bound);
  bind_fields<look::ExportParams>(
      "export", [](M & s) -> auto& { return s.modules.export_params; }, baseline, bound);
  bind_fields<look::LutExportParams>(
      "lut_export", [](M & s) -> auto& { return s.modules.lut_export; }, baseline, bound);
  bind_fields<look::ViewingParams>(
      "viewing", [](M & s) -> auto& { return s.modules.viewing; }, baseline, bound);
  bind_fields<look::PerformanceParams>(
      "performance", [](M & s) -> auto& { return s.modules.performance; }, baseline, bound);
  bind_fields<look::BehaviourParams>(
      "behaviour", [](M & s) -> auto& { return s.modules.behaviour; }, baseline, bound);

  // Switches that show a state derived from another setting, not a field of their own.
  const std::set<std::string> derived = {"half_resolution_decode", "spectral_gamut_compression",
                                         "paper_enabled", "negative_conversion_enabled"};
  // The resolution choices offer no option for one sixteenth.
  const std::set<std::string> fewer_options = {"draft_resolution", "clean_resolution", "export_resolution"};
  std::map<std::string, std::size_t> kinds;
  for (const auto& [key, control] : baseline) {
    const std::string name(look::control_name(row_id(control)));
    // Null when no field moved the control and also when several did. The failure message prints
    // the number, which tells the two cases apart.
    const FieldControl* field = bound.count(key) == 1 ? &bound.find(key)->second : nullptr;
    if (const auto* slider = std::get_if<SliderRow>(&control)) {
      ++kinds["slider"];
      // Stops the test, because the checks below read through the pointer.
      ASSERT_NE(field, nullptr) << name << " follows one ranged field of a record, not " << bound.count(key);
      ASSERT_TRUE(field->range) << name << " over " << field->field;
      EXPECT_EQ(slider->spec.range_min, field->range->lo) << name << " over " << field->field;
      EXPECT_EQ(slider->spec.range_max, field->range->hi) << name << " over " << field->field;
      EXPECT_EQ(slider->default_value, static_cast<float>(field->default_value))
          << name << " over " << field->field;
      continue;
    }
    ++kinds[std::holds_alternative<SwitchRow>(control) ? "switch" : "choice"];
    const std::optional<double> reported = reported_default(control);
    // Must come before the field check: these switches have no field of their own, so demanding
    // exactly one would be wrong for them.
    if (derived.contains(name)) {
      EXPECT_FALSE(reported) << name << " is derived and has no default of its own";
      continue;
    }
    ASSERT_NE(field, nullptr) << name << " follows one field of a record, not " << bound.count(key);
    EXPECT_FALSE(field->range) << name << " over " << field->field;
    ASSERT_TRUE(reported) << name << " reports its field's default";
    EXPECT_EQ(*reported, field->default_value) << name << " over " << field->field;
    const auto* choice = std::get_if<ChoiceRow>(&control);
    // Only ChoiceRow is compared with the number of variants; for an IndexedChoiceRow or a switch
    // the pointer is null and the check is skipped.
    if (choice && field->variants && !fewer_options.contains(name)) {
      EXPECT_EQ(choice->options.size(), *field->variants) << name << ": one option per variant";
    }
  }
  // Lower bounds, so the test cannot pass merely because few or no controls were collected.
  EXPECT_GT(kinds["slider"], 80u);
  EXPECT_GT(kinds["switch"], 30u);
  EXPECT_GT(kinds["choice"], 20u);
}

TEST(ModuleRegistry, TheViewNoteStandsUnderAShownViewRow) {
  testing::ImGuiFrames f;
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  const ControlId view = look::control(look::InputControl::view_mode);
  // The Input body's height and the top of its second row, drawn with the facts given.
  const auto draw = [&](const BodyFacts& facts, std::span<const ControlId> hidden) {
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.sidebar = &sidebar;
    ctx.facts = &facts;
    ctx.hidden = hidden;
    const float top = ImGui::GetCursorScreenPos().y;
    run_body(ModuleId::Input, sources, ctx);
    const float height = ImGui::GetCursorScreenPos().y - top;
    f.end();
    return height;
  };
  BodyFacts noted;
  noted.view_note = "No embedded JPEG in this file — showing the render instead.";
  const std::vector<ControlId> none, view_hidden{view};
  // The note must add more than 10 pixels to the same body drawn without it.
  EXPECT_GT(draw(noted, none), draw({}, none) + 10.0f);
  // With the view row hidden the note has nothing to stand under, so the heights must match
  // exactly.
  EXPECT_EQ(draw(noted, view_hidden), draw({}, view_hidden));
}

// Applies one edit to a default state and lists the modules that then count as changed. Comparing
// the whole list catches a module marked wrongly as well as one that is missed.
TEST(ModuleRegistry, DiffersFromDefaults) {
  auto fresh = [] { return look::default_settings_snapshot(); };
  struct Case {
    const char* what;
    // A plain function pointer, which works because the lambdas in the table capture nothing. The
    // second argument lets a case change the as-shot values too.
    void (*change)(look::DevelopState&, look::WhiteBalanceParams&);
    // Must be written in the order of ModuleId, since the loop below collects the modules in that
    // order.
    std::vector<ModuleId> differ;
  };
  const Case cases[] = {
      {"nothing", [](look::DevelopState&, look::WhiteBalanceParams&) {}, {}},
      {"white balance at an as-shot value",
       [](look::DevelopState& s, look::WhiteBalanceParams& shot) {
         // A temperature of 6100 would differ from the default, but white balance is judged
         // against the as-shot values, which are set to the same record here, so no module
         // differs.
         s.modules.white_balance.temperature_k = 6100.0f;
         shot = s.modules.white_balance;
       },
       {}},
      {"the tint alone",
       [](look::DevelopState& s, look::WhiteBalanceParams&) { s.modules.white_balance.tint = 3.0f; },
       {ModuleId::WhiteBalance}},
      {"a scanned negative",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         // Two modules share the route, so a single edit marks both of them. The negative contrast
         // below is shared in the same way.
         look::find_stage_settings<fs::EnlargerSettings>(s.stages).route = fs::NegativeOutput::ScanInverted;
       },
       {ModuleId::Enlarger, ModuleId::NegativeConversion}},
      {"the negative contrast",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         look::find_stage_settings<fs::ScannerSettings>(s.stages).negative_contrast = 1.2f;
       },
       {ModuleId::NegativeConversion, ModuleId::Scanner}},
      {"a NaN border",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         // NaN is unequal to every number and to itself, so it can never match the default and the
         // module counts as changed.
         s.modules.viewing.iso_border_percent = std::nanf("");
       },
       {ModuleId::Interface}},
      {"selective on without a band",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         // The switch alone is enough to mark the module, even though there is no band for it to
         // act on.
         look::find_stage_settings<fs::SelectiveSettings>(s.stages).enabled = true;
       },
       {ModuleId::Selective}},
      {"another paper",
       [](look::DevelopState& s, look::WhiteBalanceParams&) { s.modules.paper_stock = "kodak_2383"; },
       {ModuleId::PaperStock}},
  };
  for (const Case& c : cases) {
    look::DevelopState state = fresh();
    look::WhiteBalanceParams shot = state.modules.white_balance;
    c.change(state, shot);
    // Built after the edit, so that the as-shot values the case may have changed are the ones
    // compared.
    ModuleSources sources{state, shot};
    std::vector<ModuleId> differ;
    for (std::uint8_t m = 0; m < kModuleCount; ++m)
      if (module_differs_from_default(static_cast<ModuleId>(m), sources))
        differ.push_back(static_cast<ModuleId>(m));
    EXPECT_EQ(differ, c.differ) << c.what;
  }
}

}  // namespace
}  // namespace tintaver::sidebar
