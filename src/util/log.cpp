/*
 * Decides which log lines are wanted and sends them out. A filter text is parsed into a default
 * level plus per-target directives, which sit with the logger in one process-wide state behind a
 * shared mutex. Callers ask for a target and level first, since writing does not consult the
 * filter again. A thread-local pointer can divert a thread's lines into a holding list, whose
 * release sends them through the same two writing functions.
 */
#include "util/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "util/text.hpp"

namespace tintaver::log {
namespace {

std::optional<Level> parse_level(std::string_view s) {
  if (s == "trace") return Level::Trace;
  if (s == "debug") return Level::Debug;
  if (s == "info") return Level::Info;
  if (s == "warn") return Level::Warn;
  if (s == "error") return Level::Error;
  if (s == "off") return Level::Off;
  return std::nullopt;
}

// Spaces and tabs around a directive and its parts are not part of them.
constexpr std::string_view kBlanks = " \t";

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  // The cast matters because std::isalnum is undefined for a negative char, which a non-ASCII byte
  // can be.
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-')) return false;
  return true;
}

// A prefix counts only when it ends at a "::" boundary: "vulkan" covers "vulkan::x" but not
// "vulkan_driver", where the next two characters are "_d".
bool target_covers(std::string_view directive, std::string_view target) {
  if (target.substr(0, directive.size()) != directive) return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

struct State {
  std::shared_mutex lock;
  // A lenient parse always yields a filter, so the dereference holds, and lines logged before
  // install are already filtered at "info".
  Filter filter = *Filter::parse(default_filter_text("info"), true);
  std::shared_ptr<spdlog::logger> logger;
};

// Never destroyed: a thread that is left running when the process ends (the contact
// sheet's scan and its tile workers are detached) may still log while the statics go.
State& state() {
  static State* s = new State;
  return *s;
}

std::shared_ptr<spdlog::logger> make_logger(bool colour) {
  std::shared_ptr<spdlog::logger> logger;
  if (colour) {
    logger =
        std::make_shared<spdlog::logger>("tintaver", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    logger->set_pattern("%^%l%$ %v");
  } else {
    logger = std::make_shared<spdlog::logger>("tintaver", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    logger->set_pattern("%l %v");
  }
  // The logger passes every level, leaving Filter as the sole judge; flushing from trace up pushes
  // each line out as it is logged.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
    case Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::off;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text, bool lenient) {
  Filter f;
  bool any = false;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma), kBlanks);
    if (!part.empty()) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        if (auto l = parse_level(part)) {
          // A later bare level overwrites an earlier one, so "info,debug" leaves the default at
          // Debug.
          f.default_ = *l;
          any = true;
        } else if (valid_target(part)) {
          // A target without a level lets everything from it through.
          f.directives_.emplace_back(std::string(part), Level::Trace);
          any = true;
        } else if (!lenient) {
          return std::nullopt;
        }
      } else {
        const std::string_view t = trim(part.substr(0, eq), kBlanks);
        const auto l = parse_level(trim(part.substr(eq + 1), kBlanks));
        if (l && valid_target(t)) {
          f.directives_.emplace_back(std::string(t), *l);
          any = true;
        } else if (!lenient) {
          return std::nullopt;
        }
      }
    } else if (!lenient && comma != std::string_view::npos) {
      // An empty part with a comma after it fails a strict parse, as in "info,,debug"; the empty
      // rest after a trailing comma, as in "info,", is accepted.
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Reached by strict text with no directive at all, such as an empty string.
  if (!any && !lenient) return std::nullopt;
  return f;
}

bool Filter::enabled(std::string_view target, Level level) const {
  Level threshold = default_;
  std::size_t best = 0;
  bool matched = false;
  for (const auto& [t, l] : directives_) {
    // Longer targets win whatever their order; with ">=" the later of two equal targets wins.
    if (target_covers(t, target) && (!matched || t.size() >= best)) {
      threshold = l;
      best = t.size();
      matched = true;
    }
  }
  // Off needs its own test, because a level of Off would otherwise pass a threshold of Off (5 >=
  // 5).
  return threshold != Level::Off && level >= threshold;
}

std::string_view level_word(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--calibrate-neutral-filters" || a == "--raw-to-tiff" || a == "--render") return "debug";
  return "info";
}

std::string default_filter_text(std::string_view word) {
  // For "info" this gives "info,vulkan=warn,vulkan_driver=warn,shaderc=warn". The driver needs its
  // own directive, as "vulkan" does not cover it.
  return fmt::format("{},{}=warn,{}=warn,{}=warn", word, kGpuCoreTarget, kGpuDriverTarget, kShaderTarget);
}

void install(const std::vector<std::string>& args) {
  std::optional<Filter> filter;
  const char* env = std::getenv("TINTAVER_LOG");
  if (env) filter = Filter::parse(env, false);
  // A variable that is set but empty counts as refused too.
  const bool env_refused = env && !filter;
  if (!filter) filter = Filter::parse(default_filter_text(level_word(args)), true);
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colour = !(no_colour != nullptr && no_colour[0] != '\0');
  State& s = state();
  std::unique_lock lock(s.lock);
  s.filter = *filter;
  s.logger = make_logger(colour);
  // Released before the warning below, since write locks the same mutex and would deadlock.
  lock.unlock();
  if (env_refused && s.filter.enabled("tintaver::log", Level::Warn))
    write("tintaver::log", Level::Warn,
          fmt::format("TINTAVER_LOG={} does not parse; the default filter is used", env));
}

void set_filter(const Filter& filter) {
  State& s = state();
  std::unique_lock lock(s.lock);
  s.filter = filter;
}

bool enabled(std::string_view target, Level level) {
  State& s = state();
  std::shared_lock lock(s.lock);
  return s.filter.enabled(target, level);
}

namespace {
// The innermost list this thread's lines go to; null means they are written at once.
thread_local HeldLines* held_here = nullptr;
}  // namespace

// Remembering the previous list lets holds nest, so they must end in reverse order, on the thread
// that made them.
HoldLines::HoldLines(HeldLines& held) : previous_(held_here) {
  held_here = &held;
}
HoldLines::~HoldLines() {
  held_here = previous_;
}

void HeldLines::release() {
  // The lines are moved out first because write and plain append to a list again if this thread is
  // still holding, possibly to this very one.
  std::vector<Line> lines = std::move(lines_);
  lines_.clear();
  for (const auto& line : lines) {
    if (line.level)
      write(line.target, *line.level, line.text);
    else
      plain(line.text);
  }
}

// Bypasses both logger and filter, and adds no newline.
void plain(std::string_view text) {
  if (held_here) {
    held_here->lines_.push_back({std::string(), std::nullopt, std::string(text)});
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void write(std::string_view target, Level level, std::string_view message) {
  if (held_here) {
    // Target and message are copied, as the views may not outlive the call.
    held_here->lines_.push_back({std::string(target), level, std::string(message)});
    return;
  }
  (void)target;
  State& s = state();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::shared_lock lock(s.lock);
    // Copying the pointer keeps the logger alive if install replaces it meanwhile, and lets the
    // output happen outside the lock.
    logger = s.logger;
  }
  if (!logger) {
    std::unique_lock lock(s.lock);
    // Checked again because another thread may have made the logger between the two locks.
    if (!s.logger) {
      const char* no_colour = std::getenv("NO_COLOR");
      s.logger = make_logger(!(no_colour != nullptr && no_colour[0] != '\0'));
    }
    logger = s.logger;
  }
  // The message goes in as an argument, so braces in it are not read as format fields.
  logger->log(to_spdlog(level), "{}", message);
}

}  // namespace tintaver::log
