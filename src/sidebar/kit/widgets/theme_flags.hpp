// The process-wide display flags the window writes once per frame and every widget
// reads when it paints: the light theme, and the neutral (grey) accent.
#pragma once

#include <atomic>
#include <cstdint>

namespace tintaver::sidebar::widgets {

inline std::atomic<bool> g_light_theme{false};
inline std::atomic<bool> g_neutral_accent{false};

inline bool light_theme() {
  return g_light_theme.load(std::memory_order_relaxed);
}
inline void set_light_theme(bool light) {
  g_light_theme.store(light, std::memory_order_relaxed);
}
inline bool neutral_accent() {
  return g_neutral_accent.load(std::memory_order_relaxed);
}
inline void set_neutral_accent(bool neutral) {
  g_neutral_accent.store(neutral, std::memory_order_relaxed);
}

// The dark or the light colour of a pair, by the current theme.
inline std::uint32_t themed(std::uint32_t dark, std::uint32_t light) {
  return light_theme() ? light : dark;
}

}  // namespace tintaver::sidebar::widgets
