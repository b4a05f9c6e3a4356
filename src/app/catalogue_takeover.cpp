#include "app/catalogue_takeover.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <utility>

#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

}  // namespace

CatalogueTakeover::CatalogueTakeover(std::filesystem::path file, std::shared_ptr<RepaintSignal> wake)
    : file_(std::move(file)), wake_(std::move(wake)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    stop("a thread for the catalogue take-over");
  }
}

CatalogueTakeover::~CatalogueTakeover() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  stop_asked_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (const auto& kept : kept_)
    log::warn(kLog, "the look edited for {} was not stored: another window still holds the catalogue",
              kept.first.string());
}

// Pictures are kept by their absolute paths, which the thread finds whatever the
// working folder is by then.
static std::filesystem::path absolute_path(const std::filesystem::path& picture) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(picture, ec);
  return ec ? picture : absolute.lexically_normal();
}

bool CatalogueTakeover::keep_look(const std::filesystem::path& picture, std::optional<look::Look> look) {
  const std::filesystem::path key = absolute_path(picture);
  std::lock_guard g(lock_);
  if (taken_ || handed_) return false;
  kept_.insert_or_assign(key, std::move(look));
  return true;
}

void CatalogueTakeover::forget_look(const std::filesystem::path& picture) {
  const std::filesystem::path key = absolute_path(picture);
  std::lock_guard g(lock_);
  kept_.erase(key);
}

std::optional<std::optional<look::Look>> CatalogueTakeover::kept_look(const std::filesystem::path& picture) {
  const std::filesystem::path key = absolute_path(picture);
  std::lock_guard g(lock_);
  const auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  return found->second;
}

void CatalogueTakeover::ask_stored_look(const std::filesystem::path& picture) {
  {
    std::lock_guard g(lock_);
    asked_ = picture;
    answer_.reset();
  }
  stop_asked_.notify_all();
}

std::optional<HeldLook> CatalogueTakeover::stored_look() {
  std::lock_guard g(lock_);
  std::optional<HeldLook> out = std::move(answer_);
  answer_.reset();
  return out;
}

void CatalogueTakeover::answer(std::unique_lock<std::mutex>& held) {
  const std::filesystem::path picture = std::move(*asked_);
  asked_.reset();
  held.unlock();
  auto frame = catalogue::Catalogue::read_held_frame(file_, picture);
  if (!frame) log::warn(kLog, "{}", frame.message());
  held.lock();
  // A later question replaces this one's answer.
  if (!frame || asked_) return;
  answer_ = HeldLook{picture, *frame ? (*frame)->look : std::nullopt};
  held.unlock();
  wake_->request();
  held.lock();
}

catalogue::SharedCatalogue CatalogueTakeover::take() {
  std::lock_guard g(lock_);
  if (!taken_) return nullptr;
  handed_ = true;
  return std::move(taken_);
}

catalogue::SharedCatalogue CatalogueTakeover::try_open() {
  auto opened = catalogue::Catalogue::open_or_set_aside(file_);
  if (opened) return std::move(opened).value();
  // Held elsewhere is what this thread waits out; any other failure is said once.
  if (opened.message() != catalogue::open_error(file_, catalogue::kLockedByAnother).message &&
      opened.message() != last_failure_) {
    last_failure_ = opened.message();
    log::warn(kLog, "{}", opened.message());
  }
  return nullptr;
}

// The kept looks, in one batch over the pictures' records.
void CatalogueTakeover::store(catalogue::Catalogue& catalogue,
                              std::map<std::filesystem::path, std::optional<look::Look>> looks) {
  catalogue::FrameBatch batch;
  for (auto& [picture, look] : looks) {
    auto info = catalogue.identify(picture);
    if (!info) {
      log::warn(kLog, "{}", info.message());
      continue;
    }
    if (info->frame.look == look) continue;
    info->frame.look = std::move(look);
    batch.emplace_back(info->id, std::move(info->frame));
    log::info(kLog, "the look edited while another window held the catalogue is stored for {}",
              picture.string());
  }
  if (batch.empty()) return;
  if (auto written = catalogue.write_frames(batch); !written) log::warn(kLog, "{}", written.message());
}

void CatalogueTakeover::run() {
  (void)pthread_setname_np(pthread_self(), "catalogue-wait");
  catalogue::SharedCatalogue catalogue;
  // Once the stop is asked, one more try, begun after it: a catalogue let go before the
  // window closed is then found, even when a try under way had just missed it.
  bool last = false;
  for (;;) {
    catalogue = try_open();
    std::unique_lock g(lock_);
    if (catalogue || last) break;
    if (!stopping_ && asked_) answer(g);
    if (stopping_) {
      last = true;
      continue;
    }
    stop_asked_.wait_for(g, kTakeoverRetry, [&] { return stopping_ || asked_.has_value(); });
  }
  if (!catalogue) return;
  // The looks kept while a batch was written follow in the next; once none is left the
  // catalogue is handed over in the same breath, so that no look kept later is missed:
  // from then on the frame stores looks itself.
  bool handed = false;
  for (;;) {
    std::map<std::filesystem::path, std::optional<look::Look>> round;
    {
      std::lock_guard g(lock_);
      if (kept_.empty()) {
        if (!stopping_) taken_ = catalogue;
        handed = !stopping_;
        break;
      }
      round.swap(kept_);
    }
    store(*catalogue, std::move(round));
  }
  if (!handed) return;
  log::info(kLog, "the catalogue at {} is this window's now", file_.string());
  wake_->request();
}

}  // namespace tintaver::app
