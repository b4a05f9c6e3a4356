/*
 * Changes the sidebar's saved choices: starred and pinned controls, favourites groups, pinned bar
 * items, the current tab and the columns. The functions work directly on the state passed in, and
 * user edits raise `dirty` when they change something. Starring and grouping are tied together, so
 * removing a star also takes the control out of the groups. Two further functions only read: they
 * split control lists into runs by module and build the views of the favourites groups.
 */
#include "sidebar/controls/state.hpp"

#include <algorithm>

namespace tintaver::sidebar {

void seed_default_sets(SidebarState& s) {
  // The flag makes this a one-time step, so defaults the user later unstars or unpins do not come
  // back on the next call. The inserts merge with what is already in the sets.
  if (s.seeded) return;
  s.seeded = true;
  for (const SidebarSection& section : sidebar_sections()) {
    for (const ModuleDescriptor& module : section.modules) {
      const ModuleEssentials& e = module_essentials(module.id);
      s.starred.insert(e.starred.begin(), e.starred.end());
      s.pinned.insert(e.pinned.begin(), e.pinned.end());
    }
  }
}

void curate_toggle(SidebarState& s, ControlId id) {
  switch (s.curation_mode) {
    case look::CurationMode::Off:
      return;
    case look::CurationMode::Pin:
      s.dirty = true;
      // erase returns how many entries it removed, so zero means the control was not pinned and
      // has to be added.
      if (!s.pinned.erase(id)) s.pinned.insert(id);
      return;
    case look::CurationMode::Star:
      s.dirty = true;
      // Unstarring also clears the control from the groups, which keeps grouped controls a subset
      // of the starred ones. Starring again does not put it back in its old groups.
      if (s.starred.erase(id))
        remove_from_fav_groups(s, id);
      else
        s.starred.insert(id);
      return;
  }
}

void remove_from_fav_groups(SidebarState& s, ControlId id) {
  for (look::FavGroup& g : s.fav_groups) {
    const auto it = std::find(g.controls.begin(), g.controls.end(), id);
    if (it == g.controls.end()) continue;
    // A group left empty stays in the list, so the indices of the other groups do not shift.
    g.controls.erase(it);
    s.dirty = true;
  }
}

void toggle_bar_item(SidebarState& s, BarItem item) {
  s.dirty = true;
  const auto it = std::find(s.bar_pinned.begin(), s.bar_pinned.end(), item);
  if (it != s.bar_pinned.end())
    s.bar_pinned.erase(it);
  else
    s.bar_pinned.push_back(item);
}

std::size_t new_fav_group(SidebarState& s) {
  s.dirty = true;
  s.fav_groups.emplace_back();
  // Returns an index because a reference could dangle when the vector grows.
  return s.fav_groups.size() - 1;
}

look::SidebarTab module_tab(ModuleId module) {
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules)
      if (m.id == module) return section.tab;
  // The fallback for a module that no section lists.
  return look::SidebarTab::File;
}

void jump_to_module(SidebarState& s, ModuleId module) {
  s.tab = module_tab(module);
  // Makes the module visible and asks for it to be revealed; its entry in `open` is not touched
  // here.
  s.visible[module] = true;
  s.reveal_module = module;
  s.dirty = true;
}

std::vector<ControlRun> controls_by_module(std::span<const ControlId> controls,
                                           const std::set<ModuleId>& titles_dropped) {
  std::vector<ControlRun> runs;
  for (ControlId id : controls) {
    const ModuleId module = look::group_module(id.control_group());
    // Only neighbours are joined, so the given order is kept: controls of modules A, A, B, A give
    // three runs, with A twice. The last value is true unless the module's title was dropped.
    if (runs.empty() || runs.back().module != module)
      runs.push_back({module, {}, !titles_dropped.contains(module)});
    runs.back().controls.push_back(id);
  }
  return runs;
}

std::vector<FavGroupView> fav_group_views(std::span<const look::FavGroup> groups, std::size_t first_index,
                                          std::vector<ControlId>& shown) {
  std::vector<FavGroupView> views;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<ControlId> kept;
    for (ControlId id : groups[g].controls)
      if (std::find(shown.begin(), shown.end(), id) == shown.end()) kept.push_back(id);
    shown.insert(shown.end(), kept.begin(), kept.end());
    // `first_index` turns a position in the span into an index in the full list. A group whose
    // controls were all shown already still gets a view, with no runs.
    views.push_back({first_index + g, groups[g].name, controls_by_module(kept, groups[g].titles_dropped)});
  }
  return views;
}

void apply_column_action(SidebarState& s, const ColumnAction& action) {
  using Kind = ColumnAction::Kind;
  const std::size_t n = s.bar_pinned.size();
  if (action.kind == Kind::Move) {
    s.bar_menu = {look::BarMenu::Kind::Item, action.target};
    // The test for an empty bar keeps `n - 1` from wrapping round to a huge unsigned number.
    const std::size_t to = std::min(action.target, n == 0 ? 0 : n - 1);
    if (action.index < n && action.index != to) {
      s.dirty = true;
      const BarItem item = s.bar_pinned[action.index];
      s.bar_pinned.erase(s.bar_pinned.begin() + static_cast<std::ptrdiff_t>(action.index));
      // `to` is the item's final position, counted after the erase. Moving index 0 of A, B, C to 2
      // leaves B, C and then gives B, C, A.
      s.bar_pinned.insert(s.bar_pinned.begin() + static_cast<std::ptrdiff_t>(to), item);
    }
    return;
  }
  // Every action other than a move closes the bar menu, even when it changes nothing else.
  s.bar_menu = {};
  switch (action.kind) {
    case Kind::Column:
      (action.right ? s.right_closed : s.left_closed) ^= true;
      s.dirty = true;
      return;
    case Kind::Application:
      if (s.tab != look::SidebarTab::App) {
        s.tab = look::SidebarTab::App;
        s.dirty = true;
      }
      return;
    case Kind::Unpin:
      // The item is known to be pinned, so the toggle can only remove it. It is passed by value,
      // so erasing it from the vector does not disturb the argument.
      if (action.index < n) toggle_bar_item(s, s.bar_pinned[action.index]);
      return;
    case Kind::Move:
      // Not reached, since a move has already returned above.
      return;
  }
}

void seed_demo_favourites(SidebarState& s, std::size_t count) {
  struct Demo {
    std::optional<std::string_view> name;
    std::vector<std::string_view> controls;
    std::optional<ModuleId> dropped;
  };
  const Demo demos[] = {
      {"Evening look", {"grain_amount", "grain_mix", "white_balance_temperature", "white_balance_tint"}, {}},
      {std::nullopt, {"negative_conversion_flare", "print_black_level", "tone_contrast"}, {}},
      {"Halation", {"halation", "scatter_amount", "boost_ev"}, {}},
      {"Print pass",
       {"print_gamma", "negative_conversion_exposure", "negative_conversion_contrast"},
       ModuleId::NegativeConversion},
  };
  // Stars are replaced but existing groups are kept, so the demo groups are added after them.
  s.starred.clear();
  s.dirty = true;
  for (std::size_t d = 0; d < std::min<std::size_t>(count, std::size(demos)); ++d) {
    const Demo& demo = demos[d];
    // A demo without a name creates no group: its controls are starred only and stay loose
    // favourites.
    if (!demo.name) {
      for (std::string_view name : demo.controls) s.starred.insert(*look::parse_control_id(name));
      continue;
    }
    const std::size_t g = new_fav_group(s);
    s.fav_groups[g].name = std::string(*demo.name);
    for (std::string_view name : demo.controls) {
      // Each name in the table must be one that `parse_control_id` accepts, as its result is used
      // directly.
      const ControlId id = *look::parse_control_id(name);
      // Taken out of any earlier group first, so the control moves here and is not listed twice.
      remove_from_fav_groups(s, id);
      s.starred.insert(id);
      s.fav_groups[g].controls.push_back(id);
    }
    if (demo.dropped) s.fav_groups[g].titles_dropped.insert(*demo.dropped);
  }
}

}  // namespace tintaver::sidebar
