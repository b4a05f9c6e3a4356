/*
 * Carries a picture from its file to the developed result the window shows, with the slow work on
 * detached threads. open starts a read thread, and drain, run on the window's side, takes that
 * thread's events from load_events_. The decoded event leads to develop_read, which starts a
 * second thread with a channel of its own, and its last event ends in finish_load or fail. Putting
 * a new receiver in load_events_ is what cuts off an older load, since its late events then have
 * no reader here. path_ changes as soon as a load begins, while picture_ and picture_path_ change
 * only when it ends.
 */
#include "app/picture_session.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "app/sheet_session.hpp"
#include "app/view_renders.hpp"
#include "raw/picture_paths.hpp"
#include "settings/settings.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

}  // namespace

// Both develop steps share the span from 0.1 to 0.95: a step at 0.5 gives 0.1 + 0.85 * 0.5 =
// 0.525, and a finished one stays just below the 0.97 of downscaling.
std::optional<float> load_status_fraction(const raw_processing::LoadEvent& event) {
  using namespace raw_processing::event;
  return std::visit(
      [](const auto& e) -> std::optional<float> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Reading>)
          return 0.0f;
        else if constexpr (std::is_same_v<E, Decoding>)
          return 0.05f;
        else if constexpr (std::is_same_v<E, ChromaDenoise> || std::is_same_v<E, CaptureSharpen>)
          return 0.1f + 0.85f * e.fraction;
        else if constexpr (std::is_same_v<E, Downscaling>)
          return 0.97f;
        else if constexpr (std::is_same_v<E, Decoded>)
          return 0.1f;
        else
          return 1.0f;
      },
      event);
}

// A decoded event matches no branch, so the step stays at 0.5 until a develop step reports. The
// denoise fraction is kept while sharpening reports.
void follow_load_steps(LoadSteps& steps, const raw_processing::LoadEvent& event) {
  using namespace raw_processing::event;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Reading>) {
          steps = {0.0f, std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<E, Decoding>) {
          steps.step = 0.5f;
        } else if constexpr (std::is_same_v<E, ChromaDenoise>) {
          // Set here too because a load begun by develop_again starts from 0 and has no read
          // thread to move it on.
          steps.step = 1.0f;
          steps.denoise = e.fraction;
        } else if constexpr (std::is_same_v<E, CaptureSharpen>) {
          steps.step = 1.0f;
          steps.sharpen = e.fraction;
        } else if constexpr (std::is_same_v<E, Downscaling>) {
          steps = {0.9f, std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<E, Loaded> || std::is_same_v<E, Failed>) {
          steps = {1.0f, std::nullopt, std::nullopt};
        }
      },
      event);
}

std::string unsupported_drop_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // "a.txt" gives "txt", while "README" and "photo." leave nothing after the dot and read as
  // "unknown". So does an extension that is not UTF-8, which keeps invalid bytes out of the card's
  // text.
  if (ext.empty() || !is_utf8(ext)) ext = "unknown";
  return fmt::format("Unsupported file type: .{}\n\nPlease drop a RAW image file (DNG, NEF, CR2, ARW, etc.)",
                     ext);
}

std::string empty_folder_text(const std::filesystem::path& folder) {
  return fmt::format("No RAW files in {}\n\nDrop a folder that holds a shoot, or a RAW file of its own.",
                     folder.string());
}

PictureSession::PictureSession() : load_events_(closed_receiver<raw_processing::LoadEvent>()) {}

PictureSession::~PictureSession() {
  close();
}

void PictureSession::close() {
  stop_develop();
  load_events_ = closed_receiver<raw_processing::LoadEvent>();
}

// The pointer leads into picture_, so it must not be kept across a call that loads, fails or
// replaces the picture. A test pattern has no path and gives null.
const raw_processing::LoadedPicture* PictureSession::named_picture() const {
  if (!picture_ || !path_ || !picture_path_ || !same_path(*picture_path_, *path_)) return nullptr;
  return &*picture_;
}

void PictureSession::open(const std::filesystem::path& path, SessionHost& host) {
  stop_develop();
  // `path` may be path_ itself, as develop_again passes it, so path_ must not be reset while
  // `path` is still needed.
  path_ = path;
  if (path.has_parent_path())
    dialog_folder_ = path.parent_path();
  else
    dialog_folder_.reset();
  host.picture_opening(path);
  Channel<raw_processing::LoadEvent>::Sender sender = begin_load("Reading file...", host);
  // Read after picture_opening and load_begins, so that changes the host makes to its look in
  // those calls count for this read.
  const look::ModuleState& m = host.session_look().modules;
  try {
    std::thread(raw_processing::picture_read_thread, path,
                raw_processing::load_options(m.input, m.performance.gpu),
                raw_processing::ProgressSender(std::move(sender)))
        .detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
}

Channel<raw_processing::LoadEvent>::Sender PictureSession::begin_load(std::string status, SessionHost& host) {
  failure_.reset();
  awaiting_look_.reset();
  auto [sender, receiver] = Channel<raw_processing::LoadEvent>::make();
  load_events_ = std::move(receiver);
  loading_ = true;
  status_text_ = std::move(status);
  status_fraction_ = 0.0f;
  load_steps_ = {};
  // Called last, so that the host already sees the new status and loading() as true.
  host.load_begins();
  // A structured binding is not moved implicitly on return, so the move is written out.
  return std::move(sender);
}

void PictureSession::drain(Window& window, ProgressToast& toast, SessionHost& host) {
  if (awaiting_look_) {
    if (host.look_waits_for_entry()) {
      window.request_repaint();
      return;
    }
    raw_processing::SharedDecoded decoded = std::move(*awaiting_look_);
    // Moving the value out leaves the optional engaged; without the reset the next frame would
    // develop an emptied picture.
    awaiting_look_.reset();
    develop_read(std::move(decoded), host);
  }
  while (loading_) {
    // The member is read anew on each pass: after a decoded event develop_read has replaced it,
    // and the same loop goes on with the develop thread's channel.
    std::optional<raw_processing::LoadEvent> event = load_events_.try_receive();
    if (!event) {
      window.request_repaint();
      return;
    }
    // The fraction and the steps are updated before take_event, so that host calls made from there
    // see the state of this event.
    status_fraction_ = load_status_fraction(*event).value_or(status_fraction_);
    follow_load_steps(load_steps_, *event);
    take_event(*event, toast, host);
    // loading_ is still true while the picture waits for its look, so the loop has to be left
    // here.
    if (awaiting_look_) return;
  }
}

void PictureSession::take_event(raw_processing::LoadEvent& event, ProgressToast& toast, SessionHost& host) {
  std::visit(
      [&](auto& e) {
        using namespace raw_processing::event;
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Reading>) {
          status_text_ = "Reading file...";
          toast_step(toast, 1);
        } else if constexpr (std::is_same_v<E, Decoding>) {
          status_text_ = "Decoding RAW...";
          toast_step(toast, 1);
        } else if constexpr (std::is_same_v<E, ChromaDenoise>) {
          status_text_ = "Chroma denoise...";
          toast_step(toast, 2);
        } else if constexpr (std::is_same_v<E, CaptureSharpen>) {
          status_text_ = "Capture sharpening...";
          toast_step(toast, 2);
        } else if constexpr (std::is_same_v<E, Downscaling>)
          status_text_ = "Downscaling...";
        else if constexpr (std::is_same_v<E, Decoded>) {
          if (host.look_waits_for_entry()) {
            awaiting_look_ = std::move(e.decoded);
            return;
          }
          develop_read(std::move(e.decoded), host);
        } else if constexpr (std::is_same_v<E, Loaded>) {
          status_text_.reset();
          // Cleared before finish_load: if the host starts another load from picture_loaded, its
          // loading_ must not be overwritten afterwards.
          loading_ = false;
          finish_load(std::move(e.picture), host);
        } else {
          fail(e.message, host);
        }
      },
      event);
}

// Also drops a picture that was on screen before. path_ stays, so develop_again then opens the
// file afresh.
void PictureSession::fail(const std::string& message, SessionHost& host) {
  status_text_.reset();
  loading_ = false;
  reload_ = {};
  fmt::print(stderr, "ERROR: {}\n", message);
  failure_ = message;
  picture_.reset();
  picture_path_.reset();
  host.picture_failed();
}

void PictureSession::develop_read(raw_processing::SharedDecoded decoded, SessionHost& host) {
  // Comes before the modules are read below, because the host may put the opening look in place
  // here, and its settings are the ones to develop with.
  host.picture_read(*decoded, !reload_.keep_look);
  auto [sender, receiver] = Channel<raw_processing::LoadEvent>::make();
  load_events_ = std::move(receiver);
  start_develop(std::move(sender), std::move(decoded), std::nullopt, host.session_look().modules);
}

void PictureSession::develop_again(SessionHost& host) {
  if (!picture_ || !picture_->decoded) {
    if (path_) open(*path_, host);
    return;
  }
  Channel<raw_processing::LoadEvent>::Sender sender = begin_load("Developing...", host);
  log::debug(kLog, "develop again   {}", path_ ? path_->filename().string() : std::string());
  // The decoded data is shared with the picture on screen, which stays in place until the new one
  // is loaded.
  start_develop(std::move(sender), picture_->decoded, picture_->denoise, host.session_look().modules);
}

void PictureSession::start_develop(Channel<raw_processing::LoadEvent>::Sender sender,
                                   raw_processing::SharedDecoded decoded,
                                   std::optional<raw_processing::DenoiseCache> previous,
                                   const look::ModuleState& m) {
  stop_develop();
  // Each develop gets a flag of its own. Lowering the old one again could let a cancelled thread
  // that has not yet looked at it run on.
  develop_cancel_ = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread(raw_processing::develop_thread, raw_processing::ProgressSender(std::move(sender)),
                std::move(decoded),
                raw_processing::DevelopParams{m.denoise, m.capture_sharpen, m.performance.gpu},
                m.input.resolution_mode, std::move(previous),
                std::shared_ptr<const std::atomic<bool>>(develop_cancel_))
        .detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
}

// Does not wait for the thread, which holds its own share of the flag and can outlive the session.
// The read thread has no such flag and runs to its end.
void PictureSession::stop_develop() {
  if (develop_cancel_) develop_cancel_->store(true);
  develop_cancel_.reset();
}

void PictureSession::finish_load(raw_processing::LoadedPicture picture, SessionHost& host) {
  // Compared before picture_ is replaced. A first picture or a missing image counts as a different
  // size, as does 6000x4000 after 4000x6000.
  const bool same_size = picture_ && picture_->image && picture.image &&
                         picture_->image->width() == picture.image->width() &&
                         picture_->image->height() == picture.image->height();
  picture_ = std::move(picture);
  picture_path_ = path_;
  host.picture_loaded(same_size);
  // Cleared after picture_loaded, so that the host can still read it there. The other two flags
  // are left alone.
  reload_.keep_look = false;
  // Stored only now, so that a file that takes the program down is not reopened at every start.
  if (path_) save_last_file(*path_);
  log::debug(kLog, "load   {}x{}   {}", picture_->image->width(), picture_->image->height(),
             path_ ? path_->filename().string() : std::string());
}

void PictureSession::take_drops(const Window& window, SessionHost& host) {
  const std::vector<std::string>& dropped = window.dropped_paths();
  if (dropped.empty() || dropped.front().empty()) return;
  const std::filesystem::path path(dropped.front());
  std::error_code ec;
  // With the error code a path that cannot be examined does not throw; it counts as no folder and
  // goes on to the file checks.
  if (std::filesystem::is_directory(path, ec)) {
    if (auto first = first_picture_in(path))
      open(*first, host);
    else
      failure_ = empty_folder_text(path);
  } else if (is_raw_file(path) || is_still_image(path)) {
    open(path, host);
  } else {
    // Only the card's text is set: the picture on screen and a load in flight go on.
    failure_ = unsupported_drop_text(path);
  }
}

void PictureSession::show_pattern(raw_processing::LoadedPicture pattern) {
  // A late result of the earlier load can then no longer take the pattern's place.
  load_events_ = closed_receiver<raw_processing::LoadEvent>();
  awaiting_look_.reset();
  loading_ = false;
  status_text_.reset();
  path_.reset();
  failure_.reset();
  picture_ = std::move(pattern);
  picture_path_.reset();
}

}  // namespace tintaver::app
