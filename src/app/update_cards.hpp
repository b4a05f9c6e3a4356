// The update check started on the first frame, the offer card it leads to, and the
// installation card that follows "Update now" until the new version is installed
// (then "Restart now") or the update failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/platform.hpp"
#include "updater/check.hpp"
#include "updater/config.hpp"
#include "updater/install.hpp"

namespace tintaver::app {

// "512 bytes", "1.5 KB", "1024.0 KB" (for 1,048,575 bytes), "1.0 MB", "2.0 GB".
std::string format_byte_size(std::uint64_t bytes);

// The updates of the main window: the check, its offer and the installation's card.
class UpdateCards {
 public:
  // Starts the check on the first call; then takes in the offer and the installer's
  // status, at the head of every frame.
  void steps(const Window& window);
  // The offer, the installation's progress, its end; drawn over the whole window.
  void draw(Window& window);
  // Whether the check runs and has not answered yet.
  bool checking() const;
  // The installed executable to start once the App is released ("Restart now").
  const std::optional<std::filesystem::path>& relaunch() const { return relaunch_; }

 private:
  void start_check(const Window& window);
  void draw_offer(Window& window);
  void draw_install(Window& window);

  updater::UpdateConfig config_ = updater::built_in_config();
  std::shared_ptr<updater::UpdateCheckCell> check_;
  std::shared_ptr<updater::UpdateStatusCell> install_status_;
  std::optional<updater::UpdateStatus> install_copy_;
  std::filesystem::path installed_target_;
  std::optional<std::filesystem::path> relaunch_;
  bool offer_shown_ = false, offer_dismissed_ = false, polling_install_ = false;
};

}  // namespace tintaver::app
