/*
 * Turns pairs of a control id and a number into typed requests and runs them through the module
 * bodies inside a throwaway GUI frame. Each module's body is first run to collect its rows, the
 * pairs are matched to those rows by id, and the resulting requests are applied before the next
 * module is looked at. The list of unmatched ids is shared by the whole walk and shrinks as rows
 * are found; what is left at the end becomes the error. The walk stops at the first failure and
 * does not undo modules already applied.
 */
#include "sidebar/controls/panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tintaver::sidebar {
namespace {

// The font atlas of every scratch context, built once per process on the CPU.
ImFontAtlas* shared_font_atlas() {
  // A function-local static is initialised once, even with several threads. The atlas is never
  // deleted, so it outlives each context that borrows it.
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas;
    a->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Called for its side effect of building the atlas, since no renderer backend does it here;
    // the pixels are not used.
    a->GetTexDataAsRGBA32(&pixels, &width, &height);
    return a;
  }();
  return atlas;
}

// One frame of a fresh GUI context of fixed size; the caller's context is current
// again once the frame is dropped.
class ScratchFrame {
 public:
  // Members initialise in declaration order, so the caller's context is read before CreateContext,
  // which can itself change the current one.
  ScratchFrame()
      : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext(shared_font_atlas())) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from loading or saving settings and from writing a log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // With no platform backend to fill them in, NewFrame needs a display size and a positive time
    // step set by hand.
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
  }
  ~ScratchFrame() {
    // EndFrame acts on the current context, so it comes before the destroy and the restore.
    // Nothing is rendered, so no draw data is built.
    ImGui::EndFrame();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  ScratchFrame(const ScratchFrame&) = delete;
  ScratchFrame& operator=(const ScratchFrame&) = delete;

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

std::size_t option_index(float v) {
  // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
  if (!(v > 0.0f)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  // Casting a double beyond the range of size_t is undefined, so large values and infinity stop
  // here. A value of 2.9 passes and gives 2.
  if (t >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(t);
}

std::string unmatched_text(std::span<const ControlId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + look::control_debug_form(ids[i]);
  return out + "]";
}

}  // namespace

Result<std::optional<ControlRequest>> set_override_request(std::span<const CollectedRow> rows, SetPair pair,
                                                           std::vector<ControlId>* unmatched) {
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const CollectedRow& r) { return row_id(r) == pair.id; });
  // A missing row is a success holding an empty optional, so the caller can tell it from a real
  // error.
  if (row == rows.end()) return std::optional<ControlRequest>();
  if (unmatched) std::erase(*unmatched, pair.id);
  if (std::holds_alternative<SliderRow>(*row))
    return std::optional(ControlRequest::number(pair.id, pair.value));
  if (std::holds_alternative<SwitchRow>(*row))
    return std::optional(ControlRequest::switch_to(pair.id, pair.value != 0.0f));
  if (std::holds_alternative<TripleRow>(*row)) return error("--set: {} takes no single value", pair.id);
  // Any row kind not tested above is treated as a choice, so a new kind of row needs its own
  // branch before this line.
  return std::optional(ControlRequest::option(pair.id, option_index(pair.value)));
}

Status apply_set_values_to_modules(ModuleSources& sources, const look::SidebarState& sidebar,
                                   std::span<const SetPair> pairs, std::vector<ControlId>& unmatched) {
  for (const SidebarSection& section : sidebar_sections()) {
    for (const ModuleDescriptor& module : section.modules) {
      // Collected inside the loop, after earlier modules were applied, so these rows are declared
      // from the already changed sources.
      const ModuleRows declared = run_module_body(module.id, sources, sidebar);
      std::vector<ControlRequest> requests;
      for (const SetPair& p : pairs) {
        if (look::group_module(p.id.control_group()) != module.id) continue;
        auto request = set_override_request(declared.rows, p, &unmatched);
        if (!request) return request.error();
        // The first star unwraps the Result, the second the optional inside it.
        if (*request) requests.push_back(**request);
      }
      if (requests.empty()) continue;
      if (auto applied = apply_module_requests(module.id, sources, sidebar, requests); !applied)
        return applied;
    }
  }
  return success();
}

Status apply_set_controls(ModuleSources& sources, const look::SidebarState& sidebar,
                          std::span<const SetPair> pairs) {
  if (pairs.empty()) return success();
  std::vector<ControlId> unmatched;
  for (const SetPair& p : pairs) unmatched.push_back(p.id);
  {
    // The inner braces end the frame, and so restore the caller's context, before the leftover ids
    // are reported; an early return does the same through the destructor.
    ScratchFrame frame;
    if (auto applied = apply_set_values_to_modules(sources, sidebar, pairs, unmatched); !applied)
      return applied;
  }
  if (!unmatched.empty())
    return error("--set named controls no module declares: {}", unmatched_text(unmatched));
  return success();
}

}  // namespace tintaver::sidebar
