/*
 * Loads the embedded faces into the ImGui font atlas and keeps them in a process-wide map by
 * family name. install_fonts() fills the map and font_family() reads it, so the lookup is useful
 * only after an install.
 */
#include "app/fonts.hpp"

#include <imgui.h>

#include <array>
#include <map>
#include <string>

#include "util/embedded_assets.hpp"

namespace tintaver::app {
namespace {

struct Face {
  std::string_view family, file;
};
constexpr std::array<Face, 4> kFaces{{
    {"InterTight", "InterDisplay-Regular.otf"},
    {"InterTightMedium", "InterDisplay-Medium.otf"},
    {"InterTightSemiBold", "InterDisplay-SemiBold.otf"},
    {"Inter", "Inter-Regular.otf"},
}};

// Basic Latin and Latin-1, then – — … → · µ ³ γ − ‰ ° one by one.
constexpr ImWchar kRanges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2026, 0x2026, 0x2192, 0x2192,
                               0x03B3, 0x03B3, 0x2212, 0x2212, 0x2030, 0x2030, 0};

// The transparent comparator lets a string_view be looked up without building a string.
std::map<std::string, ImFont*, std::less<>>& installed() {
  static std::map<std::string, ImFont*, std::less<>> fonts;
  return fonts;
}

}  // namespace

void install_fonts(float size, float pixels_per_point) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  // Clearing the atlas destroys its fonts, so the old pointers must go too; callers must not keep
  // any across an install.
  installed().clear();
  for (const Face& face : kFaces) {
    auto bytes = assets::file("fonts", face.file);
    if (!bytes) continue;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the embedded bytes live for the whole process
    std::snprintf(config.Name, sizeof(config.Name), "%.*s", int(face.family.size()), face.family.data());
    // Sizes are in pixels: 14 points at 2 pixels per point loads at 28.
    ImFont* font =
        io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes->data()), int(bytes->size()),
                                       size * pixels_per_point, &config, kRanges);
    if (font) installed().emplace(std::string(face.family), font);
  }
  if (installed().empty())
    io.Fonts->AddFontDefault();
  else
    io.FontDefault = font_family("InterTight");
}

// Can return null when no default font is set.
ImFont* font_family(std::string_view name) {
  const auto it = installed().find(name);
  return it != installed().end() ? it->second : ImGui::GetIO().FontDefault;
}

}  // namespace tintaver::app
