/*
 * Checks how a module's collected rows, its declared header items, the job status and the sidebar
 * state are merged into the header that gets drawn. Each test builds a HeadSource, passes it
 * through pinned_values and inspects the resulting items, pins and curation. Items are variants
 * read by position, so the expected indices follow the order in which the module declares them.
 * The last test covers push_pin_item, which appends to a header directly.
 */
#include "sidebar/controls/modules/pinned.hpp"

#include <gtest/gtest.h>

namespace tintaver::sidebar {
namespace {

namespace head = widgets::head;

const ControlId kEnabled = look::control(look::DenoiseControl::denoise_enabled),
                kStrength = look::control(look::DenoiseControl::denoise_strength);

// A Denoise module that is switched on with its strength at 0.25. Tests change the sidebar between
// calls of spec_for, and each call builds a new header from the state at that moment.
struct Denoise {
  // Has to stay declared above rows, whose initialiser reads it, because members are initialised
  // in declaration order. Two decimals make the value read "0.25".
  SliderSpec spec{.label = "Strength", .range_min = 0, .range_max = 1, .decimals = 2};
  std::vector<CollectedRow> rows{SwitchRow{"Denoise", kEnabled, true, std::nullopt},
                                 SliderRow{spec, 0.25f, 0.0f, kStrength}};
  look::SidebarState sidebar;

  widgets::HeadSpec spec_for(bool open, HeadStatus status = {}) {
    const HeadSource src{std::nullopt,
                         &module_descriptor(ModuleId::Denoise),
                         module_essentials(ModuleId::Denoise).head,
                         rows,
                         open,
                         false};
    return pinned_values(src, {}, status, sidebar);
  }
};

TEST(PinnedValues, APinnedSliderBecomesAChipOfTheCollapsedHeaderAndItsReadoutStepsBack) {
  Denoise d;
  d.sidebar.pinned.insert(kStrength);
  widgets::HeadSpec collapsed = d.spec_for(false);
  // Only the switch is left among the items, because the pinned strength is shown as a chip and
  // would otherwise appear twice.
  ASSERT_EQ(collapsed.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<head::Switch>(collapsed.items[0]));
  EXPECT_TRUE(std::get<head::Switch>(collapsed.items[0]).on);
  ASSERT_EQ(collapsed.pins.size(), 1u);
  EXPECT_EQ(collapsed.pins[0].control, kStrength);
  EXPECT_EQ(collapsed.pins[0].label, "Strength");
  EXPECT_FALSE(collapsed.curation);

  widgets::HeadSpec open = d.spec_for(true);
  ASSERT_EQ(open.items.size(), 2u);
  EXPECT_EQ(std::get<head::Readout>(open.items[1]).text, "0.25");
  // An open header has no chips. The readout keeps its place after the switch but is muted.
  EXPECT_TRUE(std::get<head::Readout>(open.items[1]).muted);
  EXPECT_TRUE(open.pins.empty());
}

TEST(PinnedValues, DroppedDeclarationsShowOnlyWhileChoosingTitleBars) {
  Denoise d;
  // The slot is the module with the position of the declaration in its header, so 1 is the
  // strength readout and 0 the switch.
  d.sidebar.head_dropped.insert({ModuleId::Denoise, 1});
  EXPECT_EQ(d.spec_for(false).items.size(), 1u);
  d.sidebar.curation_mode = look::CurationMode::Pin;
  const widgets::HeadSpec choosing = d.spec_for(false);
  ASSERT_EQ(choosing.items.size(), 2u);
  ASSERT_TRUE(choosing.curation);
  // The curation entries run parallel to the items. The dropped readout is listed again with shown
  // off, and its key is the same slot that head_dropped holds.
  ASSERT_EQ(choosing.curation->items.size(), 2u);
  EXPECT_TRUE(choosing.curation->items[0].shown);
  EXPECT_FALSE(choosing.curation->items[1].shown);
  EXPECT_EQ(std::get<look::HeaderSlot>(choosing.curation->items[1].key),
            (look::HeaderSlot{ModuleId::Denoise, 1}));
}

TEST(PinnedValues, SlotsCountsAndTints) {
  look::SidebarState sidebar;
  const std::vector<CollectedRow> none;
  const HeadSource input{
      std::nullopt, &module_descriptor(ModuleId::Input), module_essentials(ModuleId::Input).head, none, false,
      false};
  // With no slot text in the status the readout falls back to "No image"; a first slot replaces
  // it.
  EXPECT_EQ(std::get<head::Readout>(pinned_values(input, {}, {}, sidebar).items[0]).text, "No image");
  HeadStatus status;
  status.slots = {"IMG_0001.CR2"};
  EXPECT_EQ(std::get<head::Readout>(pinned_values(input, {}, status, sidebar).items[0]).text, "IMG_0001.CR2");

  // The count travels in the first field of the source, which the other modules here leave empty,
  // and one band takes the singular.
  for (const auto& [bands, text] : {std::pair<std::size_t, const char*>{1, "1 band"}, {3, "3 bands"}}) {
    const HeadSource selective{bands,
                               &module_descriptor(ModuleId::Selective),
                               module_essentials(ModuleId::Selective).head,
                               none,
                               false,
                               false};
    const widgets::HeadSpec spec = pinned_values(selective, {}, {}, sidebar);
    EXPECT_EQ(std::get<head::Readout>(spec.items[1]).text, text);
  }

  SliderSpec temperature{.label = "Temperature",
                         .range_min = 1800,
                         .range_max = 12000,
                         .track_colouring = TrackColouring::ramp_of(RampKind::Temperature)};
  temperature.fill_origin = 5003.0f;
  // The tint depends on the side of the neutral 5003 on which the value lies: 6500 is above it and
  // takes the warm end, 3200 is below and takes the other.
  for (const auto& [value, warm] : {std::pair{6500.0f, true}, std::pair{3200.0f, false}}) {
    const std::vector<CollectedRow> rows{SliderRow{
        temperature, value, 5003.0f, look::control(look::WhiteBalanceControl::white_balance_temperature)}};
    const HeadSource wb{std::nullopt,
                        &module_descriptor(ModuleId::WhiteBalance),
                        module_essentials(ModuleId::WhiteBalance).head,
                        rows,
                        false,
                        false};
    const widgets::HeadSpec spec = pinned_values(wb, {}, {}, sidebar);
    EXPECT_EQ(std::get<head::Readout>(spec.items[0]).tint,
              widgets::track_tint(RampKind::Temperature, warm, 0.0f));
  }
}

// A job's progress and glow fill the pill of the module the status names; with no
// module named every pill takes them.
TEST(PinnedValues, TheRunningJobFillsOnlyItsOwnPill) {
  look::SidebarState sidebar;
  const std::vector<CollectedRow> none;
  // Finds the first pill among a module's header items. It is returned by value because the header
  // is a temporary that does not outlive the call.
  const auto pill = [&](ModuleId module, const HeadStatus& status) {
    const HeadSource src{
        std::nullopt, &module_descriptor(module), module_essentials(module).head, none, false, false};
    for (const widgets::HeadItem& item : pinned_values(src, {}, status, sidebar).items)
      if (const auto* p = std::get_if<head::Pill>(&item)) return *p;
    // The fatal gtest macros need a function returning void, so this records the failure and hands
    // back an empty pill for the comparisons to go on with.
    ADD_FAILURE() << "no pill";
    return head::Pill{};
  };
  HeadStatus status;
  status.pill_progress = 0.4f;
  status.pill_glow = 0.5f;
  // With no module named both pills show 0.4 and 0.5. Naming one leaves the other with no progress
  // at all, which is not the same as zero progress, and a glow of 0.
  for (const auto& [named, export_fills, lut_fills] :
       {std::tuple{std::optional<ModuleId>(), true, true},
        std::tuple{std::optional(ModuleId::LutExport), false, true},
        std::tuple{std::optional(ModuleId::Export), true, false}}) {
    status.pill_module = named;
    const head::Pill e = pill(ModuleId::Export, status), l = pill(ModuleId::LutExport, status);
    EXPECT_EQ(e.text, "EXPORT");
    EXPECT_EQ(l.text, "BAKE");
    EXPECT_EQ(e.progress, export_fills ? std::optional(0.4f) : std::nullopt);
    EXPECT_EQ(e.glow, export_fills ? 0.5f : 0.0f);
    EXPECT_EQ(l.progress, lut_fills ? std::optional(0.4f) : std::nullopt);
    EXPECT_EQ(l.glow, lut_fills ? 0.5f : 0.0f);
  }
}

TEST(Pinned, PushedHeaderItemsKeepTheirOrder) {
  widgets::HeadSpec spec;
  const look::ControlId a = *look::parse_control_id("grain_amount"),
                        b = *look::parse_control_id("print_exposure");
  widgets::HeadSpec& handed =
      push_pin_item(push_pin_item(spec, head::Switch{true, a}), head::Switch{false, b});
  EXPECT_EQ(&handed, &spec);
  ASSERT_EQ(spec.items.size(), 2u);
  EXPECT_EQ(std::get<head::Switch>(spec.items[0]).control, a);
  EXPECT_EQ(std::get<head::Switch>(spec.items[1]).control, b);
}

}  // namespace
}  // namespace tintaver::sidebar
