// The open picture: reading it, developing it once the look it opens with is known,
// the loading status the window shows meanwhile, the failure card, and the files
// dropped on the window.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/platform.hpp"
#include "app/progress_toast.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"

namespace tintaver::app {

// The status fraction of a load event (none for the finished ones).
std::optional<float> load_status_fraction(const raw_processing::LoadEvent& event);

// How far the load's steps have come, for the module headers: the reading and
// decoding step's fraction, and those of the two develop steps while they report.
struct LoadSteps {
  float step = 0.0f;
  std::optional<float> denoise, sharpen;
};
// The steps after `event`; a finished load clears both develop steps.
void follow_load_steps(LoadSteps& steps, const raw_processing::LoadEvent& event);

// The texts of the open-failure card for a dropped path that is not a picture.
std::string unsupported_drop_text(const std::filesystem::path& path);
std::string empty_folder_text(const std::filesystem::path& folder);

// What the window does at the session's turns: before a file is read, when its look
// is due, once it is developed and when it failed.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The look whose input and performance settings read and develop the picture.
  virtual const look::DevelopState& session_look() const = 0;
  // A picture is about to be read from `path`.
  virtual void picture_opening(const std::filesystem::path& path) = 0;
  // Whether a picture that has been read waits for the folder scan to read its entry's
  // record: the stored look is part of opening, so the picture is neither developed
  // nor shown before it.
  virtual bool look_waits_for_entry() const = 0;
  // A picture read from its file, before it develops; `take_look` when the look it
  // opens with is to be put in place (a reload that keeps the look keeps it).
  virtual void picture_read(const raw_processing::DecodedPicture& decoded, bool take_look) = 0;
  // A new load began: its first step is shown.
  virtual void load_begins() = 0;
  // The developed picture became current; `same_size` when it has the size the
  // previous one had.
  virtual void picture_loaded(bool same_size) = 0;
  // The picture did not open: nothing is left to render.
  virtual void picture_failed() = 0;
};

// How a reload that a settings change asked for treats the picture on screen.
struct ReloadFlags {
  bool keep_look = false;  // the look stays, the opening look is not taken
  bool keep_view = false;  // the zoom and pan stay
  bool pending = false;    // the crop editor stays
};

// The picture session: the file, its developed picture and the load in flight.
class PictureSession {
 public:
  PictureSession();
  ~PictureSession();
  PictureSession(const PictureSession&) = delete;
  PictureSession& operator=(const PictureSession&) = delete;

  // Opens a picture: its events arrive through the load channel; a file that does not
  // open is reported there. It is only read here: it is developed once the look it
  // opens with is known, so that its denoise and capture sharpening are its own.
  void open(const std::filesystem::path& path, SessionHost& host);
  // Develops the open picture again with the look's denoise and sharpening; a picture
  // with no raw data kept is opened again.
  void develop_again(SessionHost& host);
  // Raises the cancel flag of the develop in flight, if any, and forgets it.
  void stop_develop();
  // Stops the develop in flight and drops the load's events unread.
  void close();
  // The load events of this frame, in arrival order.
  void drain(Window& window, ProgressToast& toast, SessionHost& host);
  // The first dropped file or folder opens, or explains why it does not.
  void take_drops(const Window& window, SessionHost& host);
  // A test pattern takes the picture's place: the load in flight and the file go.
  void show_pattern(raw_processing::LoadedPicture pattern);

  bool loading() const { return loading_; }
  const std::optional<std::string>& status_text() const { return status_text_; }
  float status_fraction() const { return status_fraction_; }
  const LoadSteps& load_steps() const { return load_steps_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  const std::optional<raw_processing::LoadedPicture>& picture() const { return picture_; }
  // The file the picture in hand was loaded from: while another file loads, `path()`
  // already names that one and the picture is still the previous file's.
  const std::optional<std::filesystem::path>& picture_path() const { return picture_path_; }
  // The picture in hand while it is the one `path()` names; none while another file loads.
  const raw_processing::LoadedPicture* named_picture() const;
  const std::optional<std::filesystem::path>& dialog_folder() const { return dialog_folder_; }
  void set_dialog_folder(std::optional<std::filesystem::path> folder) { dialog_folder_ = std::move(folder); }
  // The failure card's text, while it shows.
  const std::optional<std::string>& failure() const { return failure_; }
  void dismiss_failure() { failure_.reset(); }
  ReloadFlags& reload() { return reload_; }
  const ReloadFlags& reload() const { return reload_; }

 private:
  // A new load channel with the loading status; the previous picture's events are
  // dropped unread.
  Channel<raw_processing::LoadEvent>::Sender begin_load(std::string status, SessionHost& host);
  void take_event(raw_processing::LoadEvent& event, ProgressToast& toast, SessionHost& host);
  // A picture read from its file: its opening look is put in place (unless a reload
  // keeps the look) and it is developed with that look's denoise and sharpening.
  void develop_read(raw_processing::SharedDecoded decoded, SessionHost& host);
  // Develops `decoded` on a thread of its own, which reports through `sender` and stops
  // once `develop_cancel_` is raised.
  void start_develop(Channel<raw_processing::LoadEvent>::Sender sender, raw_processing::SharedDecoded decoded,
                     std::optional<raw_processing::DenoiseCache> previous, const look::ModuleState& m);
  void finish_load(raw_processing::LoadedPicture picture, SessionHost& host);
  void fail(const std::string& message, SessionHost& host);

  Channel<raw_processing::LoadEvent>::Receiver load_events_;
  // Raised to stop the develop in flight: by the next develop, a new picture and the
  // window's close.
  std::shared_ptr<std::atomic<bool>> develop_cancel_;
  std::optional<std::filesystem::path> path_, dialog_folder_;
  std::optional<raw_processing::LoadedPicture> picture_;
  std::optional<std::filesystem::path> picture_path_;
  // A picture that has been read but waits for its entry's record (look_waits_for_entry).
  std::optional<raw_processing::SharedDecoded> awaiting_look_;
  std::optional<std::string> failure_;
  std::optional<std::string> status_text_;
  float status_fraction_ = 0.0f;
  LoadSteps load_steps_;
  bool loading_ = false;
  ReloadFlags reload_;
};

}  // namespace tintaver::app
