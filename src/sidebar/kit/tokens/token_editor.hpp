// The design-token editor: a developer's floating window, opened only from the
// command line, that lists every token by group with its description, resets or
// scales them, filters them by name, and copies the ones that moved off the design
// as source lines. It edits a working copy and publishes the whole copy into the
// live store at the end of every frame in which the copy changed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar::theme {

struct TokenEditor {
  std::string filter;
  Tokens tokens = Tokens::DESIGN;
  float scale = 1.0f;
  bool open = false;
};

// The first state: with a usable `--tune-scale` factor the design scaled by it and
// open; else the design, scale 1 and open exactly with `--tune`.
TokenEditor make_token_editor(std::optional<float> tune_scale, bool tune);

// One frame of the editor in the current GUI frame; nothing while closed.
void show_token_editor(TokenEditor& editor);

// The group a token belongs to: the part of its name before the first "_" when
// that names a group, else "the panel itself".
std::string_view token_group(std::string_view name);
// What a group sizes and the source that reads it, shown in the tooltip.
std::string_view group_description(std::string_view group);
// A description as the tooltip shows it: lines trimmed and joined into paragraphs,
// "**" and backquotes removed, "--" made an em dash.
std::string reflow_description(std::string_view description);

struct TokenItem {
  std::string_view name;
  std::string_view description;
  float* value;
  float design;
  bool moved() const { return !(*value == design); }
};
struct TokenGroup {
  std::string_view name;
  std::vector<TokenItem> items;
};
// The kept entries (names containing `filter`) in groups of adjacent tokens with one
// group name, in record order.
std::vector<TokenGroup> token_groups(std::span<const TokenEntry> working, std::span<const TokenEntry> design,
                                     std::string_view filter);
// "{}  ({})", or "{}  ({} of {} moved)" when some moved.
std::string group_heading(const TokenGroup& group);

}  // namespace tintaver::sidebar::theme
