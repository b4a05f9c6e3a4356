/*
 * Checks the two-way mapping between control ids and their written names, and the features built
 * on it: name order, formatted output, bar items and the module a group belongs to. The first test
 * walks the whole list of ids and ties each name to a single id. The later tests look names up
 * with parse_control_id and compare the ids, texts or modules that follow from them.
 */
#include "look/control_id.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tintaver::look {
namespace {

TEST(ControlId, EveryNameRoundTripsAndNoNearMissParses) {
  const auto& ids = all_control_ids();
  std::set<std::string_view> names;
  std::size_t per_group[kControlGroupCount] = {};
  for (ControlId id : ids) {
    const std::string_view name = control_name(id);
    names.insert(name);
    ++per_group[id.group];
    ASSERT_EQ(parse_control_id(name), id) << name;
    EXPECT_EQ(control_name(*parse_control_id(name)), name);

    std::string text(name);
    std::string upper = text;
    // The shift is plain arithmetic and gives capitals only for lowercase letters, so the
    // underscore is left out of it: "grain_luma" becomes "GRAIN_LUMA".
    for (char& c : upper) c = c == '_' ? c : static_cast<char>(c - 'a' + 'A');
    std::string capital = text;
    capital[0] = upper[0];
    std::vector<std::string> near_misses = {text + "_", text + " ", upper, capital};
    // Each position gives one name with the character missing and one with it replaced. A new
    // control whose name is such a neighbour of an existing one would fail here, even if both
    // parse correctly.
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string deleted = text;
      deleted.erase(i, 1);
      near_misses.push_back(deleted);
      std::string changed = text;
      // An 'x' becomes 'y' so that the changed text always differs from the real name.
      changed[i] = changed[i] == 'x' ? 'y' : 'x';
      near_misses.push_back(changed);
    }
    for (const std::string& miss : near_misses)
      EXPECT_FALSE(parse_control_id(miss)) << name << " -> " << miss;
  }
  // The set drops duplicates, so two controls sharing a name would leave it short.
  EXPECT_EQ(names.size(), kControlCount);
  // Indexed by the group byte. Adding a control or moving one between groups means changing this
  // table, even when the total of 201 stays the same.
  const std::size_t expected[kControlGroupCount] = {18, 4,  4,  5, 4, 6, 4, 5, 8,  1, 6, 30,
                                                    20, 10, 23, 1, 1, 2, 5, 7, 17, 4, 6, 10};
  for (std::size_t g = 0; g < kControlGroupCount; ++g) EXPECT_EQ(per_group[g], expected[g]) << g;
  // This is the text of a bar item, which parse_bar_item accepts, but it is not a control.
  EXPECT_FALSE(parse_control_id("reset_all"));
  EXPECT_FALSE(parse_control_id("Grain_amount"));
}

TEST(ControlId, ShortestAndLongestNames) {
  std::size_t shortest = 99, longest = 0;
  for (ControlId id : all_control_ids()) {
    shortest = std::min(shortest, control_name(id).size());
    longest = std::max(longest, control_name(id).size());
  }
  EXPECT_EQ(shortest, 3u);
  EXPECT_EQ(longest, std::string_view("negative_conversion_shadow_ramp").size());
}

TEST(ControlId, SingleMemberGroupsIgnoreTheIndexByte) {
  for (ControlGroup g : {ControlGroup::FilmStock, ControlGroup::Selective, ControlGroup::Colorize}) {
    const ControlId made(g);
    EXPECT_EQ(made.index, 0);
    // With one member in the group the index says nothing, so index 7 must compare equal to index
    // 0. In group 13, which has ten members, the index does count.
    EXPECT_EQ(made, ControlId::from_bytes(static_cast<std::uint8_t>(g), 7));
  }
  EXPECT_NE(*parse_control_id("paper_enabled"), *parse_control_id("paper_stock"));
  EXPECT_NE(ControlId::from_bytes(13, 1), ControlId::from_bytes(13, 2));
  EXPECT_TRUE(ControlId().is_none());
}

TEST(ControlId, NameOrder) {
  auto id = [](std::string_view n) { return *parse_control_id(n); };
  EXPECT_TRUE(control_name_order(id("dir_amount"), id("dir_diffusion")));
  // A name that is a prefix of another sorts before it.
  EXPECT_TRUE(control_name_order(id("dir_diffusion"), id("dir_diffusion_tail")));
  EXPECT_FALSE(control_name_order(id("dir_diffusion_tail"), id("dir_diffusion")));
  EXPECT_TRUE(control_name_order(id("gamut_space"), id("gpu")));
  EXPECT_FALSE(control_name_order(id("gpu"), id("gamut_space")));
}

TEST(ControlId, WrittenFormsAndModules) {
  const ControlId grain_amount = *parse_control_id("grain_amount");
  // The name has 12 characters, so a width of 20 adds eight spaces after it, and a width of 14
  // adds two before it.
  EXPECT_EQ(fmt::format("[{:<20}]", grain_amount), "[grain_amount        ]");
  EXPECT_EQ(fmt::format("{:>14}", grain_amount), "  grain_amount");
  EXPECT_EQ(control_debug_form(*parse_control_id("hdr_mix")), "Hdr(Mix)");
  EXPECT_EQ(control_debug_form(*parse_control_id("film_stock")), "FilmStock(FilmStock)");
  EXPECT_EQ(bar_item_text(BarItem::reset_all()), "reset_all");
  EXPECT_EQ(bar_item_text(BarItem{grain_amount}), "grain_amount");
  EXPECT_EQ(parse_bar_item("reset_all").value(), BarItem::reset_all());
  EXPECT_EQ(parse_bar_item("grain_amount").value(), BarItem{grain_amount});
  EXPECT_EQ(parse_bar_item("nothing").message(), "no bar item named nothing");
  EXPECT_EQ(group_module(ControlGroup::NegativeConversion), ModuleId::NegativeConversion);
  EXPECT_EQ(group_module(ControlGroup::PaperDevelopment), ModuleId::PaperDevelopment);
  EXPECT_EQ(static_cast<int>(group_module(ControlGroup::NegativeConversion)), 19);
  EXPECT_EQ(group_module(ControlGroup::Performance), ModuleId::Performance);
  EXPECT_EQ(group_module(ControlGroup::Grain), ModuleId::Grain);
}

TEST(ControlId, FailingTestsPrintIdsAndEnumerationsByName) {
  EXPECT_EQ(::testing::PrintToString(control(GrainControl::grain_luma)), "grain_luma");
  EXPECT_EQ(::testing::PrintToString(control_named("film_stock")), "film_stock");
  EXPECT_EQ(::testing::PrintToString(ControlId{}), "no control");
  // Values outside the enumerations must still print something readable, so a failing test can
  // show a corrupt id or enumerator by its numbers.
  EXPECT_EQ(::testing::PrintToString(ControlId::from_bytes(200, 3)), "control 200.3");
  EXPECT_EQ(::testing::PrintToString(ModuleId::FilmDensity), "film_density");
  EXPECT_EQ(::testing::PrintToString(ResolutionMode::Quarter), "Quarter");
  EXPECT_EQ(::testing::PrintToString(static_cast<Fade>(7)), "variant 7 of 3");
}

}  // namespace
}  // namespace tintaver::look
