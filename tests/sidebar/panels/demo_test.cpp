// The widget-scratch window's state: the sample frames and folders, the layouts the
// scenes start from, and the options that change it; and every scene drawn in a
// headless frame.
#include "sidebar/panels/demo.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "sheet/civil.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::demo {
namespace {

// Pins the scratch window's sample data, starting layouts and option handling to exact values,
// then draws scenes in headless ImGui frames. The tests build a DemoState with demo_sidebar,
// change it through apply_demo_options, demo_presets_state or demo_sheet_state, and read its
// fields back; the drawing tests hand the state to demo_ui between begin and end. The texture sink
// lies outside that state: EverySceneDrawsHeadless installs it before drawing and clears it before
// it goes out of scope. date_of turns a time in seconds into text, so that expected dates can be
// read in the checks.
std::string date_of(std::int64_t t) {
  const sheet::CivilTime c = sheet::civil_from_unix(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

TEST(Demo, SampleFramesAndFolders) {
  const std::vector<SampleFrame> frames = sample_frames();
  // The count fits file numbers without a gap: 4178 + 13 = 4191, and index 5 is 4183.
  ASSERT_EQ(frames.size(), 14u);
  EXPECT_EQ(frames.front().file, "DSCF4178.RAF");
  EXPECT_EQ(frames.back().file, "DSCF4191.RAF");
  EXPECT_EQ(date_of(frames[0].captured), "2024-07-04 16:59:04");
  EXPECT_EQ(frames[5].file, "DSCF4183.RAF");
  EXPECT_EQ(date_of(frames[5].captured), "2024-07-04 17:04:04");
  EXPECT_EQ(frames[6].file, "DSCF4184.RAF");
  // The clock time runs on by a minute a frame, 16:59:04 plus 6 minutes being 17:05:04, but the
  // date steps back a day between index 5 and index 6. The samples thus span two capture days.
  EXPECT_EQ(date_of(frames[6].captured), "2024-07-03 17:05:04");
  EXPECT_EQ(frames[2].rating, 2);
  EXPECT_EQ(frames[1].lens, "XF 16-55mm");
  // The lens is optional, and this frame has none, so the samples include a picture with that fact
  // missing.
  EXPECT_FALSE(frames[3].lens);
  EXPECT_TRUE(frames[3].flagged);
  EXPECT_FALSE(frames[4].flagged);
  const std::vector<SampleFolder> folders = sample_folders();
  ASSERT_EQ(folders.size(), 4u);
  // The folders checked here share the first frame's clock time and lie whole days before it: 6,
  // 60 and 114 days.
  EXPECT_EQ(date_of(folders[1].dated), "2024-06-28 16:59:04");
  EXPECT_EQ(date_of(folders[2].dated), "2024-05-05 16:59:04");
  EXPECT_EQ(date_of(folders[3].dated), "2024-03-12 16:59:04");
  EXPECT_EQ(kSampleFolder.find("/Volumes"), std::string_view::npos);
}

TEST(Demo, ScenesStartFromTheirLayouts) {
  EXPECT_EQ(demo_sidebar(Scene::CurateFav).sidebar.curation_mode, look::CurationMode::Star);
  EXPECT_EQ(demo_sidebar(Scene::CuratePins).sidebar.curation_mode, look::CurationMode::Pin);
  EXPECT_EQ(demo_sidebar(Scene::Slider).sidebar.curation_mode, look::CurationMode::Off);
  EXPECT_EQ(demo_sidebar(Scene::Menu).sidebar.menu_module, ModuleId::Denoise);
  const DemoState row = demo_sidebar(Scene::RowMenu);
  // The parsed id is dereferenced unchecked, so the name has to be one that parse_control_id
  // knows.
  EXPECT_EQ(row.sidebar.menu_control, *look::parse_control_id("denoise_strength"));
  EXPECT_EQ(row.sidebar.menu_submenu, look::ControlSubmenu::Module);
  EXPECT_EQ(demo_sidebar(Scene::Basic).sidebar.tab, look::SidebarTab::Basic);
  EXPECT_EQ(demo_sidebar(Scene::Favs).sidebar.tab, look::SidebarTab::Favs);
  const DemoState collapsed = demo_sidebar(Scene::PanelCollapsed);
  EXPECT_EQ(collapsed.sidebar.open.at(ModuleId::Grain), false);
  EXPECT_TRUE(collapsed.sidebar.seeded);
  EXPECT_EQ(collapsed.as_shot.temperature_k, 5003.0f);
  EXPECT_EQ(collapsed.as_shot.tint, 16.0f);
  EXPECT_EQ(scene_module(Scene::Denoise), ModuleId::Denoise);
  // module_scene and scene_module are inverse for Grain; a scene that belongs to no module, such
  // as Header, gives an empty result.
  EXPECT_EQ(scene_module(module_scene(ModuleId::Grain)), ModuleId::Grain);
  EXPECT_FALSE(scene_module(Scene::Header));
}

TEST(Demo, OptionsChangeTheState) {
  DemoState s = demo_sidebar(Scene::Panel);
  // A copy taken before the options run, so that the stars and pins can be compared afterwards.
  const look::SidebarState before = s.sidebar;
  DemoOptions o;
  // The list is split at commas. The unknown name does not spoil the known one: Grain stays
  // visible and Scanner is hidden.
  o.only = "grain,nosuch";
  // Above the range on purpose; the value stored for the Input module is cut to 1.0.
  o.progress = 1.7f;
  // NaN compares false with every number, so a range check made of < and > alone could let it
  // through.
  o.scroll = NAN;
  o.film = 100000;
  o.pin = *look::parse_control_id("grain_amount");
  apply_demo_options(s, o);
  EXPECT_TRUE(s.sidebar.visible.at(ModuleId::Grain));
  EXPECT_FALSE(s.sidebar.visible.at(ModuleId::Scanner));
  EXPECT_EQ(s.progress.at(ModuleId::Input), 1.0f);
  EXPECT_EQ(s.scroll, 0.0f) << "a scroll that is no number is ignored";
  const std::vector<film_data::StockEntry> films = stock_catalogue(false);
  EXPECT_EQ(s.develop.modules.film_stock, films.back().id) << "past the catalogue: its last stock";
  EXPECT_EQ(s.sidebar.starred, before.starred) << "curation off: --pin changes nothing";
  EXPECT_EQ(s.sidebar.pinned, before.pinned);

  DemoState pins = demo_sidebar(Scene::CuratePins);
  // The test does not assume whether the scene starts with this control pinned. It reads the state
  // first and expects the opposite.
  const bool was = pins.sidebar.pinned.contains(*o.pin);
  apply_demo_options(pins, DemoOptions{.pin = o.pin});
  EXPECT_NE(pins.sidebar.pinned.contains(*o.pin), was) << "--pin toggles as a curation click";
}

TEST(Demo, SampleSheetHoldsTheFramesAndFolders) {
  const sheet::Sheet sheet = sample_sheet();
  ASSERT_EQ(sheet.entries.size(), 14u);
  EXPECT_EQ(sheet.entries[0].path.filename(), "DSCF4178.RAF");
  ASSERT_TRUE(sheet.entries[5].info);
  EXPECT_EQ(sheet.entries[5].info->frame.rating, catalogue::Rating::Three);
  EXPECT_EQ(sheet.entries[0].info->facts.lens, "XF 35mm f/1.4");
  EXPECT_NE(sheet.entries[0].info->id, sheet.entries[1].info->id);
  ASSERT_EQ(sheet.subfolders.size(), 4u);
  EXPECT_EQ(sheet.subfolders[2].path.filename(), "May_Portraits");
  EXPECT_EQ(sheet.subfolders[2].folders, 3u);
  EXPECT_EQ(sheet.subfolders[2].nested_pictures, 412u);
  // The sample subfolders lie beside the sheet's own folder, not inside it: both have the same
  // parent.
  EXPECT_EQ(sheet.subfolders[2].path.parent_path(), sheet.folder.parent_path());
}

TEST(Demo, SamplePresetsAndNamedStates) {
  DemoState empty = demo_sidebar(Scene::Presets);
  EXPECT_TRUE(empty.presets.presets().empty());
  EXPECT_FALSE(empty.presets.error()) << "no trouble line for the scratch store";
  // These states need a preset to act on. They run one after another on the same state, so the
  // single check below covers all four.
  for (const char* name : {"menu", "edit", "rename", "applied"}) demo_presets_state(empty, name);
  EXPECT_FALSE(empty.presets_view.menu_target || empty.presets_view.draft || empty.presets_view.renaming ||
               empty.presets_view.applied)
      << "without presets these states change nothing";

  DemoState s = demo_sidebar(Scene::Presets);
  // The number given as presets is not a count: 1000 becomes the first entry's created value, and
  // the store still holds five presets.
  apply_demo_options(s, DemoOptions{.presets = 1000, .preset_state = "edit"});
  const std::vector<presets::PresetEntry>& entries = s.presets.presets();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].stem, "warm-portra");
  EXPECT_EQ(entries[0].preset.created, 1000u);
  EXPECT_EQ(entries[4].preset.name, "HP5 Push");
  EXPECT_EQ(entries[0].preset.mode, presets::PresetMode::WholeLook);
  EXPECT_EQ(entries[1].preset.mode, presets::PresetMode::Layered) << "two modules";
  EXPECT_EQ(entries[1].preset.modules.size(), 2u);
  EXPECT_TRUE(entries[0].preset.modules.contains(ModuleId::Scanner));
  EXPECT_TRUE(entries[0].preset.modules.contains(ModuleId::WhiteBalance));
  EXPECT_EQ(s.develop.modules.white_balance.temperature_k, 6100.0f);
  // The edited preset is tracked by its stem, while the draft carries the display name.
  EXPECT_EQ(s.presets_view.editing, "warm-portra");
  ASSERT_TRUE(s.presets_view.draft);
  EXPECT_EQ(s.presets_view.draft->name, "Warm Portra");

  // From here each named state is applied on top of the one before. The draft is replaced, and its
  // origin is a sample frame's file name without the extension: DSCF4182 is index 4.
  demo_presets_state(s, "new");
  EXPECT_EQ(s.presets_view.draft->name, "Warm Portra Hi");
  EXPECT_EQ(s.presets_view.draft->from, "DSCF4182");
  demo_presets_state(s, "search");
  EXPECT_EQ(s.presets_view.search_text, "warm");
  demo_presets_state(s, "rename-thumbs");
  EXPECT_EQ(s.sidebar.preset_view, look::PresetView::Thumbs);
  EXPECT_EQ(s.presets_view.renaming->key, "warm-portra");

  EXPECT_TRUE(demo_sheet_state(s, "selection"));
  // Zero-based positions among the 14 frames: the runs 0-1, 4-6 and 12-13 and the lone 9, so the
  // selection has gaps and reaches the last frame.
  EXPECT_EQ(s.sheet_view.selected, (std::set<std::size_t>{0, 1, 4, 5, 6, 9, 12, 13}));
  EXPECT_TRUE(demo_sheet_state(s, "plain"));
  EXPECT_EQ(s.sheet_form, contact_sheet::SheetHead::Plain);
  EXPECT_TRUE(demo_sheet_state(s, "folders"));
  EXPECT_EQ(s.sheet_form, contact_sheet::SheetHead::Folders);
  EXPECT_FALSE(s.sheet_view.filters_open);
  // The result tells whether the name was recognised.
  EXPECT_FALSE(demo_sheet_state(s, "nosuch"));
}

// Accepts every upload and drops the pixels. All textures share the handle 1, which is enough
// because these frames are built but not rendered, and which differs from a null handle.
struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

TEST(Demo, EverySceneDrawsHeadless) {
  NullSink sink;
  // Only the address is handed over, so the sink has to outlive the drawing and be taken out again
  // before this function returns.
  paint::set_texture_sink(&sink);
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
  for (Scene scene :
       {Scene::Slider, Scene::Mini, Scene::Header, Scene::PanelCollapsed, Scene::Panel, Scene::Denoise,
        Scene::CurateFav, Scene::CuratePins, Scene::Menu, Scene::RowMenu, Scene::Basic, Scene::Favs,
        Scene::Dialog, Scene::Presets, Scene::ContactSheet, module_scene(ModuleId::Scanner)}) {
    DemoState s = demo_sidebar(scene);
    apply_demo_options(s, DemoOptions{.presets = 1, .preset_state = "menu", .sheet_state = "folders"});
    // ImGui learns a window's content size in one frame and uses it in the next, so the second
    // pass covers the settled layout.
    for (int i = 0; i < 2; ++i) {
      gui.begin();
      demo_ui(s);
      ImDrawData* data = gui.end();
      // A plain filled rectangle takes 4 vertices, so more than 100 means that real content was
      // drawn and not just a background.
      EXPECT_GT(data->TotalVtxCount, 100) << int(scene);
    }
    if (scene == module_scene(ModuleId::Scanner)) {
      EXPECT_EQ(s.sidebar.tab, look::SidebarTab::Print);
    }
  }
  paint::set_texture_sink(nullptr);
}

// The slider scene shows the slider's heart, outlined and filled: both icons are
// uploaded. Drawn on a thread of its own, whose icon cache starts empty.
TEST(Demo, TheSliderSceneShowsBothHearts) {
  // Declared outside the thread so that the names outlive the sink. They are read only after join,
  // when the thread can no longer write them.
  std::vector<std::string> names;
  std::thread([&] {
    testing::PaintSink sink;
    testing::ImGuiFrames gui;
    ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
    DemoState s = demo_sidebar(Scene::Slider);
    gui.begin();
    demo_ui(s);
    gui.end();
    names = sink.names;
  }).join();
  const auto uploaded = [&](std::string_view icon) {
    // The colon after the icon name matters: "icon:heart:" does not match an upload that starts
    // with "icon:heart-fill:", so each heart is proved by its own upload.
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.starts_with(fmt::format("icon:{}:", icon)); });
  };
  EXPECT_TRUE(uploaded("heart"));
  EXPECT_TRUE(uploaded("heart-fill"));
}

}  // namespace
}  // namespace tintaver::sidebar::demo
