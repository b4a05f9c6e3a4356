// A headless Dear ImGui context for widget tests: a font atlas built on the CPU, a
// fixed display, input set before each frame and one full-screen window to draw in.
// No GL: the tests read the draw lists the frame produced.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace tintaver::testing {

class ImGuiFrames {
 public:
  ImGuiFrames() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // As the OpenGL 3 renderer does: draw lists past 65536 vertices are split.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiFrames() {
    if (in_frame_) end();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  ImGuiFrames(const ImGuiFrames&) = delete;
  ImGuiFrames& operator=(const ImGuiFrames&) = delete;

  // Pointer and buttons for the next frame.
  void mouse(ImVec2 pos, bool down = false) {
    ImGui::GetIO().MousePos = pos;
    ImGui::GetIO().MouseDown[0] = down;
  }
  void shift(bool on) { ImGui::GetIO().KeyShift = on; }
  void ctrl(bool on) { ImGui::GetIO().KeyCtrl = on; }

  // Starts a frame with one borderless window over the whole display at the origin.
  void begin() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    in_frame_ = true;
  }
  // Ends the frame and renders it into draw data.
  ImDrawData* end() {
    ImGui::End();
    ImGui::Render();
    in_frame_ = false;
    return ImGui::GetDrawData();
  }
  ImDrawList* list() const { return ImGui::GetWindowDrawList(); }

  // A primary click at `at`: a frame hovering, one pressing, one releasing, each
  // drawing with `draw`; the release frame's result is returned.
  template <typename Draw>
  auto click(ImVec2 at, Draw&& draw) {
    decltype(draw()) result{};
    for (bool down : {false, true, false}) {
      mouse(at, down);
      begin();
      result = draw();
      end();
    }
    return result;
  }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
  bool in_frame_ = false;
};

}  // namespace tintaver::testing
