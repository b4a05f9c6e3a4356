// The catalogue while another window of the program holds it: a thread of its own tries
// to open it once a second until that window lets it go, reads the stored looks of the
// pictures this window opens meanwhile beside the holder, then stores the looks this
// window's pictures were edited to, and only then hands the catalogue to the frame,
// which never waits for any of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/platform.hpp"
#include "catalogue/catalogue.hpp"
#include "look/look.hpp"

namespace tintaver::app {

// How long the thread waits between two tries to open the catalogue.
inline constexpr std::chrono::milliseconds kTakeoverRetry{1000};

// The look a picture's record stores, as read from the catalogue while it is held
// elsewhere; none for no look.
struct HeldLook {
  std::filesystem::path picture;
  std::optional<look::Look> look;
};

class CatalogueTakeover {
 public:
  // Starts waiting for the catalogue file `file`; `wake` asks the window for a frame
  // once the catalogue is taken over.
  CatalogueTakeover(std::filesystem::path file, std::shared_ptr<RepaintSignal> wake);
  // Tries once more when the catalogue has not been taken over yet, stores what is kept
  // when that succeeds, and waits for the thread.
  ~CatalogueTakeover();
  CatalogueTakeover(const CatalogueTakeover&) = delete;
  CatalogueTakeover& operator=(const CatalogueTakeover&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // The look `picture` was left with here, to be stored over its record's look (its
  // rating stays); it replaces what was kept for the picture before. False once the
  // catalogue has been handed over, when the frame stores looks itself.
  bool keep_look(const std::filesystem::path& picture, std::optional<look::Look> look);
  // Forgets the look kept for `picture`: it is back to the look it opened with.
  void forget_look(const std::filesystem::path& picture);
  // The look kept for `picture`, when one is (itself none for no look).
  std::optional<std::optional<look::Look>> kept_look(const std::filesystem::path& picture);
  // Asks for the look `picture`'s record stores, in place of an earlier question; the
  // answer comes through `stored_look`, and a frame is asked for when it does. Nothing
  // comes when the catalogue cannot be read.
  void ask_stored_look(const std::filesystem::path& picture);
  std::optional<HeldLook> stored_look();
  // The catalogue, once it is this window's and every kept look is stored in it;
  // none before, and none after it was taken once.
  catalogue::SharedCatalogue take();

 private:
  void run();
  // Opens the catalogue, or gives none while it is held elsewhere or fails to open.
  catalogue::SharedCatalogue try_open();
  // Answers the question asked, reading the catalogue beside its holder.
  void answer(std::unique_lock<std::mutex>& held);
  static void store(catalogue::Catalogue& catalogue,
                    std::map<std::filesystem::path, std::optional<look::Look>> looks);

  std::filesystem::path file_;
  std::shared_ptr<RepaintSignal> wake_;
  std::mutex lock_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  // The looks to store, by the picture's absolute path; none stands for no look.
  std::map<std::filesystem::path, std::optional<look::Look>> kept_;
  std::optional<std::filesystem::path> asked_;
  std::optional<HeldLook> answer_;
  catalogue::SharedCatalogue taken_;
  bool handed_ = false;
  std::string last_failure_;  // the thread's alone
  std::thread thread_;
};

}  // namespace tintaver::app
