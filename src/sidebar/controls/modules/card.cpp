/*
 * Draws a module's header from rows collected beforehand, turns what was clicked there into
 * requests, actions and layout changes, and draws the body while the module is open. Header edits
 * do not write settings directly: they become `ControlRequest`s that an apply pass of the same
 * module body carries out, so each setting is written by the row that declares it. Reset is the
 * exception and writes the state at once. Whatever the frame must act on gathers in the shared
 * `PanelResponse`, to which each card adds. Menus and folds live in the sidebar state and so last
 * from frame to frame.
 */
#include "sidebar/controls/modules/card.hpp"

#include <algorithm>

#include "look/module_values.hpp"
#include "sidebar/controls/module_header.hpp"
#include "sidebar/controls/modules/card_bodies.hpp"
#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar {
namespace {

using theme::metric;
using theme::Metrics;

// The header's report turned into what the card carries out.
struct HeaderReport {
  widgets::HeadOutcome outcome;
  std::vector<ControlRequest> requests;
  std::vector<panel_cards::AppAction> actions;
};

// The requests of the header's events (switches and options in order, then the
// slider values in order) and its actions, which are not requests.
HeaderReport header_report(widgets::HeadOutcome outcome) {
  HeaderReport report;
  // An event of another kind than these three is passed over without a request or an action.
  for (const widgets::HeadEvent& event : outcome.events) {
    if (const auto* set = std::get_if<widgets::head::SwitchSet>(&event))
      report.requests.push_back(ControlRequest::switch_to(set->control, set->on));
    else if (const auto* picked = std::get_if<widgets::head::ChoicePicked>(&event))
      report.requests.push_back(ControlRequest::option(picked->control, picked->index));
    else if (const auto* action = std::get_if<widgets::HeadAction>(&event))
      report.actions.push_back({action->code, action->arg});
  }
  // Slider values follow the switches and options, so a request that switches something on is
  // ahead of the number set in the same frame.
  for (const widgets::PinChange& pin : outcome.pin_changes)
    report.requests.push_back(ControlRequest::number(pin.control, pin.value));
  // Moved last, since both loops above read from `outcome`.
  report.outcome = std::move(outcome);
  return report;
}

HeaderReport draw_header(const look::SidebarState& sidebar, const ModuleDescriptor& module,
                         const ModuleRows& rows, bool open, const CardInputs& inputs, bool faded) {
  const HeadSource source{rows.band_count, &module, rows.head, rows.rows, open, rows.differs};
  const widgets::HeadSpec spec = pinned_values(source, inputs.tools, inputs.status, sidebar);
  if (!faded) return header_report(widgets::module_header(spec));
  // The scope lasts until the return and so covers the header call. Unlike the body of a disabled
  // module, the header is dimmed but not put under a `DisabledScope`.
  paint::OpacityScope dim(kDimmedOpacity);
  return header_report(widgets::module_header(spec));
}

void toggle_module_menu(look::SidebarState& sidebar, ModuleId module) {
  // One slot holds the open menu: pressing the same module again empties it, pressing another
  // replaces it.
  sidebar.menu_module = sidebar.menu_module == module ? std::nullopt : std::optional(module);
  if (sidebar.menu_module) cards::press_opens_menu();
}

// Repeats the request on each call while this module's menu is open, with the anchor taken from
// the current header. The request keeps the address of `module`, so the descriptor has to outlive
// the response.
void request_module_menu(const look::SidebarState& sidebar, const ModuleDescriptor& module,
                         const ModuleRows& rows, const ImRect& anchor, panel_cards::PanelResponse& response) {
  if (sidebar.menu_module != module.id) return;
  panel_cards::ModuleMenuRequest request{&module, anchor, std::nullopt};
  // Without a collected header switch `switch_pin` stays empty; otherwise it tells whether that
  // switch is already among the bar's pinned items.
  if (const auto sw = module_switch_state(module.id, rows.rows)) {
    const bool pinned = std::find(sidebar.bar_pinned.begin(), sidebar.bar_pinned.end(),
                                  look::BarItem{sw->control}) != sidebar.bar_pinned.end();
    request.switch_pin = panel_cards::ModuleMenuRequest::SwitchPin{pinned, {}};
  }
  response.module_menu = request;
}

void toggle_open(look::SidebarState& sidebar, ModuleId module) {
  // Stores the opposite of what `module_open` reports, so the click reverses what is on screen
  // even if that did not come from a stored entry.
  sidebar.open[module] = !panel_cards::module_open(sidebar, module);
  sidebar.dirty = true;
}

ChangeNote run_apply(ModuleSources& sources, const look::SidebarState& sidebar, ModuleId module,
                     std::span<const ControlRequest> requests) {
  return apply_body_requests(sidebar, requests, [&](BodyCtx& ctx) { return run_body(module, sources, ctx); })
      .change;
}

}  // namespace

// The essentials name the switch and the rows hold its value, so both are needed. The result is
// empty when the header has no module switch or when the body collected no switch row with that
// id.
std::optional<ModuleSwitchState> module_switch_state(ModuleId module, std::span<const CollectedRow> rows) {
  const auto head = module_essentials(module).head;
  const auto item = std::find_if(head.begin(), head.end(),
                                 [](const HeadItem& h) { return h.kind == HeadItem::Kind::ModuleSwitch; });
  if (item == head.end()) return std::nullopt;
  for (const CollectedRow& row : rows) {
    const auto* sw = std::get_if<SwitchRow>(&row);
    if (sw && sw->id == item->control) return ModuleSwitchState{sw->id, sw->value};
  }
  return std::nullopt;
}

void reset_module_values(ModuleId module, ModuleSources& sources) {
  // These two modules return early because their reset values come from elsewhere than
  // `look::reset_module`.
  if (module == ModuleId::WhiteBalance) {
    sources.state.modules.white_balance = sources.as_shot;
    return;
  }
  if (module == ModuleId::Enlarger) {
    reset_enlarger_defaults(
        look::find_stage_settings<film_simulation::EnlargerSettings>(sources.state.stages));
    return;
  }
  look::reset_module(module, sources.state);
}

// Fills a context from the layout and the card's inputs, runs the body once, then carries what the
// body noted back to the layout and the response. The returned context still points at `sidebar`,
// so it must not outlive it.
BodyCtx draw_module_body(ModuleId module, ModuleSources& sources, look::SidebarState& sidebar,
                         std::span<const ControlId> hidden, const CardInputs& inputs,
                         panel_cards::PanelResponse& response,
                         std::optional<std::span<const ControlId>> only) {
  BodyCtx ctx;
  ctx.filter = only;
  ctx.pass = BodyPass::Draw;
  ctx.sidebar = &sidebar;
  ctx.hidden = hidden;
  ctx.curation = sidebar.curation_mode;
  ctx.facts = inputs.facts;
  ctx.band_sample = inputs.band_sample;
  ctx.band_sample_stage = inputs.band_sample_stage;
  ctx.band_pick = inputs.band_pick;
  ctx.band_pick_value = inputs.band_pick_value;
  // The set lists the closed folds, so a module that was never touched starts with Advanced open.
  ctx.advanced_open = !sidebar.advanced_closed.contains(module);
  const bool changed = run_body(module, sources, ctx);
  if (ctx.wants_module_list) show_module_visibility_list(sidebar);
  // The rows are already drawn by now, so the flipped fold shows from the next pass on.
  if (ctx.advanced_clicked) {
    if (ctx.advanced_open)
      sidebar.advanced_closed.insert(module);
    else
      sidebar.advanced_closed.erase(module);
  }
  if (!ctx.curate_click.is_none()) response.curation_clicks.push_back(ctx.curate_click);
  // Stored before the test below, so a menu target from this very pass can already get its
  // request. Later passes without a new target reuse the stored control as long as the body
  // reports an anchor.
  if (!ctx.menu_target.is_none()) sidebar.menu_control = ctx.menu_target;
  if (ctx.menu_anchor && sidebar.menu_control != ControlId()) {
    const Rect& a = *ctx.menu_anchor;
    response.control_menu =
        panel_cards::ControlMenuRequest{.control = sidebar.menu_control,
                                        .anchor = ImRect(a.left, a.top, a.right, a.bottom),
                                        .module = module};
  }
  if (ctx.body_action)
    response.actions.push_back({ctx.body_action->tag, ctx.body_action->list, ctx.body_action->word});
  response.report_applied(ctx.change);
  // `|=` keeps a flag raised by another module earlier in the frame.
  response.body_flag |= changed;
  return ctx;
}

ImRect show_module_card(ModuleSources& sources, look::SidebarState& sidebar, const ModuleDescriptor& module,
                        float content_width, const CardInputs& inputs, panel_cards::PanelResponse& response) {
  const bool open = panel_cards::module_open(sidebar, module.id);
  // A copy of the layout as the card found it: collecting, drawing the header and applying its
  // requests all read this one, while the clicks below change the live `sidebar`.
  const look::SidebarState curation_sets = sidebar;
  const std::optional<std::string_view> reason = panel_cards::disabled_reason(module.id, sources.state);
  // Collected before the header is drawn, since the header takes its values and its switch from
  // these rows.
  const ModuleRows rows = run_module_body(module.id, sources, curation_sets);
  return panel_cards::module_card_frame(content_width, [&] {
    HeaderReport header = draw_header(curation_sets, module, rows, open, inputs, reason.has_value());
    // Applied before the body is drawn, so a switch flipped in the header already shows its new
    // state in the rows below in this frame.
    if (!header.requests.empty())
      response.report_applied(run_apply(sources, curation_sets, module.id, header.requests));
    response.actions.insert(response.actions.end(), header.actions.begin(), header.actions.end());
    for (const widgets::CurateKey& key : header.outcome.curate_clicks) {
      if (const auto* slot = std::get_if<look::HeaderSlot>(&key)) {
        // `erase` returns zero when the slot was not dropped, and then it is inserted: one click
        // drops the slot, the next restores it.
        if (!sidebar.head_dropped.erase(*slot)) sidebar.head_dropped.insert(*slot);
        sidebar.dirty = true;
      } else {
        response.curation_clicks.push_back(std::get<ControlId>(key));
      }
    }
    // Toggled before the request is made, so the menu opens in the frame of its click and a
    // closing click makes no request.
    if (header.outcome.menu) toggle_module_menu(sidebar, module.id);
    request_module_menu(sidebar, module, rows, header.outcome.row.rect, response);
    if (header.outcome.collapse_clicked) toggle_open(sidebar, module.id);
    // Comes after the header's requests, so a reset in the same frame wins over them, and before
    // the body, which then draws the reset values.
    if (header.outcome.reset_clicked) reset_module_values(module.id, sources);
    response.body_flag |= header.outcome.changed;
    // `open` was read at the top, so a collapse click in this frame changes the body only in the
    // next one.
    if (!open) return;
    rows::advance(metric(&Metrics::row_gap));
    // Written outside the scopes below, so the reason stays at full strength above the dimmed
    // rows.
    if (reason) rows::note(*reason);
    const auto draw = [&] {
      // The controls the header shows are passed as hidden, so the body does not repeat them.
      draw_module_body(module.id, sources, sidebar, header.outcome.shown_controls, inputs, response);
    };
    if (!reason) {
      draw();
      return;
    }
    // Both scopes have to be alive during `draw()`: the first fades the rows, the second makes
    // them inert.
    paint::OpacityScope faded(kDimmedOpacity);
    paint::DisabledScope inert;
    draw();
  });
}

// Handles actions, reset, fold and menu itself but leaves the header's requests unapplied. The
// caller has to hand them to `apply_card_requests`, or edits made in the header are lost.
SummaryRows module_summary_rows(ModuleSources& sources, look::SidebarState& sidebar,
                                const ModuleDescriptor& module, const ModuleRows& rows,
                                const CardInputs& inputs, panel_cards::PanelResponse& response) {
  const bool open = panel_cards::module_open(sidebar, module.id);
  const HeadSource source{rows.band_count, &module, rows.head, rows.rows, open, rows.differs};
  widgets::HeadSpec spec = pinned_values(source, inputs.tools, inputs.status, sidebar);
  constexpr std::uint8_t kOpenInTab = 23;
  // The added button carries the module's id as its argument, so the action alone tells which
  // module to open.
  HeaderReport header = header_report(widgets::module_header(push_pin_item(
      spec, widgets::head::Round{{kOpenInTab, static_cast<std::uint8_t>(module.id)}, "arrow-square-out"})));
  response.actions.insert(response.actions.end(), header.actions.begin(), header.actions.end());
  if (header.outcome.reset_clicked) {
    reset_module_values(module.id, sources);
    response.body_flag = true;
  }
  if (header.outcome.collapse_clicked) toggle_open(sidebar, module.id);
  if (header.outcome.menu) toggle_module_menu(sidebar, module.id);
  request_module_menu(sidebar, module, rows, header.outcome.row.rect, response);
  response.body_flag |= header.outcome.changed;
  return {header.outcome.shown_controls, std::move(header.requests)};
}

void apply_card_requests(ModuleSources& sources, const look::SidebarState& sidebar, ModuleId module,
                         std::span<const ControlRequest> requests, panel_cards::PanelResponse& response) {
  // Returns before the flag is raised, so a frame without requests does not count as a change.
  if (requests.empty()) return;
  response.report_applied(run_apply(sources, sidebar, module, requests));
  response.body_flag = true;
}

// With requests A1, B1, A2 for modules A and B, A's body runs once with A1 and A2, then B's with
// B1. B1 thus takes effect after A2, so the order holds within a module but not across modules.
ChangeNote draw_modules_for_controls(ModuleSources& sources, const look::SidebarState& sidebar,
                                     std::span<const ControlRequest> requests) {
  ChangeNote applied = ChangeNote::Unset;
  std::vector<ModuleId> handled;
  for (const ControlRequest& r : requests) {
    const ModuleId module = look::group_module(r.id.control_group());
    if (std::find(handled.begin(), handled.end(), module) != handled.end()) continue;
    handled.push_back(module);
    std::vector<ControlRequest> own;
    for (const ControlRequest& q : requests)
      if (look::group_module(q.id.control_group()) == module) own.push_back(q);
    applied = panel_cards::fold_applied(applied, run_apply(sources, sidebar, module, own));
  }
  return applied;
}

void panel_scroll_area(ImDrawList* list, const ImRect& visible) {
  const paint::Colour backdrop =
      widgets::light_theme() ? paint::argb(255, 214, 214, 214) : paint::argb(255, 11, 11, 11);
  // The strip is as wide as the visible area and one `row_gap` high, going from the opaque
  // backdrop at the top to full transparency.
  const float bottom = visible.Min.y + metric(&Metrics::row_gap);
  cards::paint_vertical_fade(list, ImRect(visible.Min, ImVec2(visible.Max.x, bottom)), backdrop, 0u);
}

}  // namespace tintaver::sidebar
