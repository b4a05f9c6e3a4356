/*
 * Judges fills in a grabbed screen and works out, in a headless frame, where a modal card and its
 * button lie, so live tests know where to look and press.
 */
#include "support/live_window.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver {

bool all_grey(const PngImage& png, int x0, int x1, int y0, int y1, int grey) {
  // Clamping judges a range that overhangs the picture by its inside part; for grey 19, channel
  // values 17 to 21 pass.
  for (int y = std::max(y0, 0); y < std::min(y1, png.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, png.width); ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(png.at(x, y)[c]) - grey) > 2) return false;
  // An empty or reversed range tests no pixel, so it must not count as a match.
  return x0 < x1 && y0 < y1;
}

CardButton card_button(const sidebar::dialog::DialogCard& card, std::size_t index) {
  namespace dialog = sidebar::dialog;
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
  CardButton out;
  // Dear ImGui fits a window to contents measured the frame before, so the second frame's
  // rectangle replaces the first's.
  for (int frame = 0; frame < 2; ++frame) {
    gui.begin();
    dialog::show(ImRect(0, 0, 1600, 1000), card);
    const ImGuiWindow* window = ImGui::FindWindowByName(("##dialog/" + card.title).c_str());
    if (window != nullptr)
      out = {window->Rect(), dialog::button_rects(card, window->Rect()).at(index).GetCenter()};
    gui.end();
  }
  return out;
}

void keep(const PngImage& png, const std::string& name) {
  stbi_write_png((std::filesystem::current_path() / name).c_str(), png.width, png.height, 4, png.rgba.data(),
                 png.width * 4);
}

}  // namespace tintaver
