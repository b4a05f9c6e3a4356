// The window's type faces, embedded from Debian's Inter family: three Inter Display
// weights under the names "InterTight", "InterTightMedium" and "InterTightSemiBold",
// and Inter Regular as "Inter"; each atlas carries the typographic signs the panels use.
#pragma once

#include <string_view>

struct ImFont;

namespace tintaver::app {

// The size of the window's body text, in points.
inline constexpr float kBodyFontSize = 14.0f;

// Loads every face at `size` points, rasterised at `pixels_per_point`, into the current
// ImGui context; the first becomes the default font.
void install_fonts(float size, float pixels_per_point);

// A face by its family name, or the default font when the family is not installed.
ImFont* font_family(std::string_view name);

}  // namespace tintaver::app
