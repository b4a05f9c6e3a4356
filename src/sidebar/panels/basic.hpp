// The Basic tab: one captioned card per section of the chain from File to Print, each
// holding the modules that declare Basic controls with their headers and those
// controls, and a foot card with "Reset all", "EXPORT" and the white-balance
// eyedropper. Its rows never curate.
#pragma once

#include <optional>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/panels/tabs.hpp"

namespace tintaver::sidebar::basic {

// The actions the foot issues.
inline constexpr panel_cards::AppAction kExport{7, 0};
inline constexpr panel_cards::AppAction kResetAll{9, 0};
inline constexpr panel_cards::AppAction kWhiteBalancePicker{10, 0};

// What the foot reads of the frame: the batch export and its progress and fill, as
// the title bar's EXPORT pill has them, and whether the white-balance picker is on.
struct FootInputs {
  std::optional<widgets::PillJob> export_job;
  std::optional<float> export_progress;
  float export_fill = 0.0f;
  bool picker_active = false;
};

// The page into the current area of a panel `panel_width` wide.
void show_basic_tab(float panel_width, look::SidebarState& sidebar, ModuleSources& sources,
                    const CardInputs& inputs, const FootInputs& foot, panel_cards::PanelResponse& response);

// One section's card content: its modules, each with its header and, while open, its
// Basic controls less those the header shows.
void basic_section_card(float panel_width, const std::vector<BasicModule>& modules,
                        look::SidebarState& sidebar, ModuleSources& sources, const CardInputs& inputs,
                        panel_cards::PanelResponse& response);

// The foot card's content: the two pills and the eyedropper, whose clicks append
// their actions.
void basic_tab_foot(float panel_width, std::vector<panel_cards::AppAction>& actions, const FootInputs& foot);

}  // namespace tintaver::sidebar::basic
