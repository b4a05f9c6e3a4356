/*
 * Pins down the JSON form of the sidebar state by writing it and reading it back. The cases go
 * through read_text, which parses the text and then hands the value to read_sidebar_state, so a
 * failure at either step comes back as one message. Unknown control and module names are dropped
 * on reading, while unknown variants and wrong shapes refuse the whole state. The last two tests
 * start from a filled state and from a very long list.
 */
#include "look/sidebar_layout.hpp"

#include <gtest/gtest.h>

namespace tintaver::look {
namespace {

// The parse result is dereferenced unchecked, so pass only names that parse_control_id accepts.
ControlId id(std::string_view name) {
  return *parse_control_id(name);
}

// The parser's error is returned before the reader runs, so RefusedValues can check messages from
// both steps through this one call.
Result<SidebarState> read_text(std::string_view text) {
  auto v = json::parse_unique(text);
  if (!v) return v.error();
  return read_sidebar_state(*v);
}

TEST(SidebarLayout, DefaultStateWritesItsNineteenKeysInOrder) {
  EXPECT_EQ(
      write_sidebar_state(default_sidebar_state(), 0),
      "{\n  \"density\": {},\n  \"open\": {},\n  \"visible\": {},\n  \"starred\": [],\n  \"fav_groups\": "
      "[],\n"
      "  \"pinned\": [],\n  \"bar_pinned\": [],\n  \"head_dropped\": [],\n  \"preset_view\": \"list\",\n"
      "  \"left_folded\": [],\n  \"left_accordion\": null,\n  \"left_presets\": null,\n"
      "  \"sheet_density\": \"roomy\",\n  \"right_closed\": false,\n  \"left_closed\": false,\n"
      "  \"left_w\": null,\n  \"right_w\": null,\n  \"tab\": \"File\",\n  \"seeded\": false\n}");
  // An empty object gives the defaults, so no key is required at the top level.
  EXPECT_EQ(read_text("{}").value(), default_sidebar_state());
}

TEST(SidebarLayout, ReaderCases) {
  struct Case {
    const char* text;
    void (*check)(const SidebarState&);
  };
  const Case cases[] = {
      {R"({"starred": ["grain_amount", "no_such_control", "grain_amount"]})",
       [](const SidebarState& s) { EXPECT_EQ(s.starred, ControlSet{id("grain_amount")}); }},
      {R"({"bar_pinned": ["reset_all", "hdr_enabled", "nothing", "hdr_enabled"]})",
       [](const SidebarState& s) {
         // Unlike starred, which is a set, bar_pinned is a list: "nothing" is dropped, but the
         // second "hdr_enabled" stays, in its place.
         EXPECT_EQ(s.bar_pinned, (std::vector<BarItem>{BarItem::reset_all(), BarItem{id("hdr_enabled")},
                                                       BarItem{id("hdr_enabled")}}));
       }},
      {R"({"density": {"film_stock": "Favorite", "no_module": "Full", "grain": "Full"}})",
       [](const SidebarState& s) {
         // "Favorite" is accepted as another spelling of Essential, and an unknown module loses
         // only its own entry.
         EXPECT_EQ(s.density,
                   (std::map<ModuleId, ModuleDensity>{{ModuleId::FilmStock, ModuleDensity::Essential},
                                                      {ModuleId::Grain, ModuleDensity::Full}}));
       }},
      {R"({"head_dropped": [{"module": "grain", "index": 2}, {"module": "nowhere", "index": 1}]})",
       [](const SidebarState& s) {
         EXPECT_EQ(s.head_dropped, (std::set<HeaderSlot>{{ModuleId::Grain, 2}}));
       }},
      {R"({"left_w": null, "right_w": 412})",
       [](const SidebarState& s) {
         EXPECT_EQ(s.left_w, std::nullopt);
         EXPECT_EQ(s.right_w, 412.0f);
       }},
      {R"({"fav_groups": [{"controls": ["halation", "halation"]}]})",
       [](const SidebarState& s) {
         // Stops the check here if the group was not read, because the next lines index element 0.
         ASSERT_EQ(s.fav_groups.size(), 1u);
         EXPECT_EQ(s.fav_groups[0].name, std::nullopt);
         EXPECT_EQ(s.fav_groups[0].controls, (std::vector<ControlId>{id("halation"), id("halation")}));
         EXPECT_TRUE(s.fav_groups[0].titles_dropped.empty());
       }},
      {R"({"from_a_newer_version": {"x": [1, 2]}, "tab": {"Film": null}})",
       [](const SidebarState& s) { EXPECT_EQ(s.tab, SidebarTab::Film); }},
      {R"([{}, {}, {}, [], [], [], [], [], "thumbs"])",
       [](const SidebarState& s) {
         // An array is read by position in the order of the written keys. "thumbs" is the ninth
         // element, so it lands in preset_view, and the ten keys after it keep their defaults.
         SidebarState expected;
         expected.preset_view = PresetView::Thumbs;
         EXPECT_EQ(s, expected);
       }},
      {R"({"left_folded": ["Scopes"], "sheet_density": "tight", "seeded": true, "left_closed": true})",
       [](const SidebarState& s) {
         EXPECT_EQ(s.left_folded, std::set<LeftSection>{LeftSection::Scopes});
         EXPECT_EQ(s.sheet_density, SheetDensity::Tight);
         EXPECT_TRUE(s.seeded && s.left_closed);
       }},
  };
  for (const Case& c : cases) {
    auto s = read_text(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.message();
    c.check(*s);
  }
}

TEST(SidebarLayout, RefusedValues) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared whole, so a change of wording fails here. In the first case column 17 is
  // the opening quote of the second "tab".
  const Case cases[] = {
      {R"({"tab": "File", "tab": "App"})", "duplicate field `tab` at line 1 column 17"},
      {R"({"density": {"film_stock": "Dense"}})",
       "unknown variant `Dense`, expected one of `Essential`, `Favorite`, `Full`"},
      {R"({"head_dropped": [{"module": "grain"}]})", "missing field `index`"},
      {R"({"head_dropped": [["grain"]]})", "invalid length 1, expected struct RawSlot with 2 elements"},
      {R"({"left_folded": ["Elsewhere"]})", "unknown variant `Elsewhere`, expected `Info` or `Scopes`"},
      {R"("sidebar")", "invalid type: string \"sidebar\", expected struct SidebarState"},
      {R"({"fav_groups": [7]})", "invalid type: integer `7`, expected struct FavGroup"},
  };
  for (const Case& c : cases) {
    auto s = read_text(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.message(), c.message) << c.text;
  }
}

TEST(SidebarLayout, WrittenStateReadsBackAndWholeSizesKeepTheirPoint) {
  SidebarState s;
  // A whole float must be written as 412.0, not 412, and NaN, which JSON cannot express, as null.
  s.left_w = 412.0f;
  s.right_w = std::numeric_limits<float>::quiet_NaN();
  s.starred = {id("grain_amount"), id("halation")};
  s.fav_groups.push_back(
      {"Evening look", {id("grain_mix"), id("grain_mix")}, {ModuleId::NegativeConversion}});
  s.fav_groups.push_back({std::nullopt, {id("halation")}, {}});
  s.bar_pinned = {BarItem::reset_all(), BarItem{id("hdr_enabled")}};
  s.head_dropped = {{ModuleId::Grain, 2}};
  s.density[ModuleId::Scanner] = ModuleDensity::Full;
  s.tab = SidebarTab::Print;
  s.dirty = true;
  // Depth 1 indents the state as a nested value: its keys sit at 4 spaces, a group's brace at 6
  // and the group's fields at 8, as the search below expects.
  const std::string text = write_sidebar_state(s, 1);
  EXPECT_NE(text.find("\"left_w\": 412.0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"right_w\": null,"), std::string::npos) << text;
  EXPECT_NE(
      text.find("{\n        \"name\": null,\n        \"controls\": [\n          \"halation\"\n        ],\n"
                "        \"titles_dropped\": []\n      }"),
      std::string::npos)
      << text;
  auto back = read_text(text);
  ASSERT_TRUE(back) << back.message();
  // Two things do not survive the trip: the NaN width, written as null, comes back empty, and
  // dirty is not written, so it comes back false.
  SidebarState expected = s;
  expected.right_w.reset();
  expected.dirty = false;
  EXPECT_EQ(*back, expected);
}

TEST(SidebarLayout, ThousandsOfEntriesLoad) {
  std::string text = R"({"starred": [)";
  // 5000 entries go 24 times through 201 names and then 176 further, so the set ends with each
  // name once. The literal 201 has to match kControlCount, or the size check below fails.
  for (int i = 0; i < 5000; ++i)
    text += (i ? ",\"" : "\"") + std::string(control_name(all_control_ids()[i % 201])) + "\"";
  text += "]}";
  auto s = read_text(text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->starred.size(), kControlCount);
}

}  // namespace
}  // namespace tintaver::look
