#include "app/app.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "app/fonts.hpp"
#include "settings.hpp"
#include "sidebar/theme.hpp"

namespace tintaver::app {
namespace {

// Body text size in points; the heading and small styles scale it.
constexpr float kBodySize = 14.0f;
constexpr float kHeadingScale = 1.4f;
constexpr float kSmallScale = 0.85f;

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoScrollWithMouse;

float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// A borderless area at a fixed rectangle, filled with `fill`.
bool begin_area(const char* name, ImVec2 pos, ImVec2 size, ImU32 fill) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  const bool open = ImGui::Begin(name, nullptr, kAreaFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return open;
}

void centred_text(const char* text, ImFont* font, float scale, ImU32 colour) {
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(scale);
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

// The viewer's placeholder while no picture is open.
void draw_placeholder() {
  ImGui::Dummy(ImVec2(0, round_to_32nd(ImGui::GetContentRegionAvail().y / 3.0f)));
  centred_text("Drop RAW file here", font_family("InterTightSemiBold"), kHeadingScale, IM_COL32(160, 160, 160, 255));
  ImGui::Dummy(ImVec2(0, 10));
  centred_text("or click 'Load RAW' in the sidebar", font_family("Inter"), 1.0f, IM_COL32(96, 96, 96, 255));
  ImGui::Dummy(ImVec2(0, 20));
  centred_text("Supported formats: DNG, NEF, CR2, CR3, ARW, RAF, ORF, RW2, PEF, and more", font_family("Inter"),
               kSmallScale, IM_COL32(96, 96, 96, 255));
}

void apply_theme() {
  if (light_theme()) ImGui::StyleColorsLight();
  else ImGui::StyleColorsDark();
}

}  // namespace

bool light_theme() { return theme_choice() == ThemeChoice::Light; }

ImU32 panel_fill() { return light_theme() ? IM_COL32(214, 214, 214, 255) : IM_COL32(11, 11, 11, 255); }

// A side column's width: the stored one, else the card column's, held between the
// column's narrowest and the widest a sidebar may be.
static float column_width(std::optional<float> stored, float sidebar::theme::Metrics::*narrowest) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const float lo = metric(narrowest), hi = std::max(lo, metric(&Metrics::max_sidebar_w));
  return std::round(std::clamp(stored.value_or(metric(&Metrics::card_width)), lo, hi));
}

App::App(LaunchOptions options)
    : options_(std::move(options)),
      screenshot_(ScreenshotRequest::from_option(options_.screenshot)) {
  Settings settings = load_settings();
  sidebar_ = std::move(settings.sidebar);
  saved_size_ = settings.window_size;
}

void App::update(Window& window) {
  using sidebar::theme::Metrics;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float bar_height = sidebar::theme::metric(&Metrics::bar_height);
  const ImU32 fill = panel_fill();

  window.chrome().first_button_centre = {bar_height * 0.5f + 4.0f, bar_height * 0.5f};
  if (begin_area("titlebar", ImVec2(0, 0), ImVec2(display.x, bar_height), fill)) {
    if (ImGui::IsWindowHovered() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !ImGui::IsAnyItemActive()) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      window.drag_by(delta.x, delta.y);
    }
  }
  ImGui::End();

  const float body_h = std::max(0.0f, display.y - bar_height);
  const float left_w = sidebar_.left_closed ? 0.0f : column_width(sidebar_.left_w, &Metrics::min_left_w);
  const float right_w = sidebar_.right_closed ? 0.0f : column_width(sidebar_.right_w, &Metrics::min_right_w);
  if (left_w > 0) {
    begin_area("left_panel", ImVec2(0, bar_height), ImVec2(left_w, body_h), fill);
    ImGui::End();
  }
  if (right_w > 0) {
    begin_area("right_panel", ImVec2(display.x - right_w, bar_height), ImVec2(right_w, body_h), fill);
    ImGui::End();
  }
  if (begin_area("viewer", ImVec2(left_w, bar_height), ImVec2(std::max(0.0f, display.x - left_w - right_w), body_h),
                 fill))
    draw_placeholder();
  ImGui::End();

  save_size_when_settled(window);
  write_screenshot(screenshot_, window, false);
}

// The window size is stored whenever it differs from the stored one and no button is
// held, so a drag of the window's edge is saved once, at its end.
void App::save_size_when_settled(Window& window) {
  if (screenshot_.path || ImGui::IsAnyMouseDown()) return;
  const std::array<float, 2> size = window.inner_size();
  if (saved_size_ == size) return;
  saved_size_ = size;
  save_window_size(size[0], size[1]);
}

DemoApp::DemoApp(DemoLaunchOptions options)
    : options_(std::move(options)), screenshot_(ScreenshotRequest::from_option(options_.screenshot)) {}

void DemoApp::update(Window& window) {
  begin_area("scratch", ImVec2(0, 0), ImGui::GetIO().DisplaySize, panel_fill());
  ImGui::End();
  write_screenshot(screenshot_, window, false);
}

std::unique_ptr<WindowApp> create_main_app(Window& window, LaunchOptions options) {
  install_fonts(kBodySize, window.pixels_per_point());
  apply_theme();
  return std::make_unique<App>(std::move(options));
}

std::unique_ptr<WindowApp> create_demo_app(Window& window, DemoLaunchOptions options) {
  install_fonts(kBodySize, window.pixels_per_point());
  apply_theme();
  return std::make_unique<DemoApp>(std::move(options));
}

int run_window_mode(const std::vector<std::string>& args) {
  WindowOptions parsed = parse_window_options(args);
  if (parsed.theme) set_theme_choice(*parsed.theme);
  if (const auto* exit = std::get_if<WindowExit>(&parsed.start)) {
    fmt::print(stderr, "{}\n", exit->message);
    return exit->status;
  }
  WindowConfig config;
  if (auto* main = std::get_if<LaunchOptions>(&parsed.start)) {
    config.title = kMainTitle;
    if (main->screenshot) {
      config.size = main->screenshot->size;
      config.pixels_per_point = main->screenshot->pixels_per_point;
    } else {
      config.size = load_settings().window_size;
    }
    return run_window(config, [options = std::move(*main)](Window& w) mutable {
      return create_main_app(w, std::move(options));
    });
  }
  auto& demo = std::get<DemoLaunchOptions>(parsed.start);
  config.title = kDemoTitle;
  if (demo.screenshot) {
    config.size = demo.screenshot->size;
    config.pixels_per_point = demo.screenshot->pixels_per_point;
  }
  return run_window(config, [options = std::move(demo)](Window& w) mutable {
    return create_demo_app(w, std::move(options));
  });
}

}  // namespace tintaver::app
