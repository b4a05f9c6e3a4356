// Structured logging: levels, targets named after the module path
// ("tintaver::film_simulation::stage_trait"), and a filter chosen at start.
//
// The default filter is "debug" when the command line runs one of the diagnostic
// modes (--calibrate-neutral-filters, --raw-to-tiff, --render), else "info", with
// the GPU layers' own targets limited to warnings. TINTAVER_LOG replaces the whole
// default filter when it parses ("info,tintaver::gpu=debug"); NO_COLOR set to a
// non-empty value turns colour off. Lines go to standard output as "LEVEL message".
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintaver::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// Targets of the GPU layers, limited to warnings by the default filter.
inline constexpr std::string_view kGpuCoreTarget = "vulkan";
inline constexpr std::string_view kGpuDriverTarget = "vulkan_driver";
inline constexpr std::string_view kShaderTarget = "shaderc";

// A filter: comma-separated directives, each either a level ("debug") that sets the
// default or "target=level", which applies to the target and every target below it
// ("tintaver::gpu" covers "tintaver::gpu::context"). The longest matching target wins.
class Filter {
 public:
  // Strict parse: nothing but valid directives. Lenient parse skips unknown parts.
  static std::optional<Filter> parse(std::string_view text, bool lenient);
  bool enabled(std::string_view target, Level level) const;

 private:
  Level default_ = Level::Error;
  std::vector<std::pair<std::string, Level>> directives_;
};

// The level word of a command line: "debug" for the diagnostic modes, else "info".
std::string_view level_word(const std::vector<std::string>& args);

// The default filter text for a level word.
std::string default_filter_text(std::string_view level_word);

// Installs the process-wide subscriber. Called once, first thing in main.
void install(const std::vector<std::string>& args);

// Replaces the filter (tests, and installs without a command line).
void set_filter(const Filter& filter);

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);
// Writes `text` to standard error as it stands, without level or target (the stages'
// progress notes).
void plain(std::string_view text);

// What one thread logged while it was held back, in order, to be written later or not at
// all: work run ahead on a thread of its own tells its lines once the work it ran ahead
// of has shown that it goes on, after that work's own lines.
class HeldLines {
 public:
  // Writes the lines held, in order, and forgets them.
  void release();

 private:
  friend class HoldLines;
  friend void write(std::string_view, Level, std::string_view);
  friend void plain(std::string_view);
  struct Line {
    std::string target;
    std::optional<Level> level;  // none: a plain text
    std::string text;
  };
  std::vector<Line> lines_;
};

// While alive, what this thread logs goes into `held` instead of being written.
class HoldLines {
 public:
  explicit HoldLines(HeldLines& held);
  ~HoldLines();
  HoldLines(const HoldLines&) = delete;
  HoldLines& operator=(const HoldLines&) = delete;

 private:
  HeldLines* previous_;
};

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(target, Level::Debug)) write(target, Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(target, Level::Info)) write(target, Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(target, Level::Warn)) write(target, Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tintaver::log
