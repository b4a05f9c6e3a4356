/*
 * Runs the update from check to restart as dialog cards drawn over the whole window. Each frame
 * `steps` comes first: it creates the check's cell and copies the installer's status, and `draw`
 * then works from that copy. A click on the offer starts the installation, whose status cell
 * drives the second card until it is installed or failed. The cells are shared with the updater,
 * so the window only reads their state and never waits for them.
 */
#include "app/update_cards.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include "sidebar/panels/dialog.hpp"

namespace tintaver::app {

// The unit is chosen from the exact count before rounding, and GB is the last one, so 2^40 bytes
// read "1024.0 GB".
std::string format_byte_size(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < (std::uint64_t{1} << 20)) return fmt::format("{:.1f} KB", b / 1024.0);
  if (bytes < (std::uint64_t{1} << 30)) return fmt::format("{:.1f} MB", b / double(1 << 20));
  return fmt::format("{:.1f} GB", b / double(1 << 30));
}

void UpdateCards::start_check(const Window& window) {
  // `check_` is never reset, so there is one check for the life of this object.
  if (check_) return;
  check_ = std::make_shared<updater::UpdateCheckCell>();
  // An idle window waits for events: the finished check wakes it to show the offer.
  updater::spawn_update_check(check_, config_, [signal = window.repaint_signal()] { signal->request(); });
}

void UpdateCards::steps(const Window& window) {
  start_check(window);
  if (!offer_shown_ && !offer_dismissed_ && check_->get().state == updater::CheckState::Available)
    offer_shown_ = true;
  // The copy is taken anew each frame, so that one frame's drawing sees a single status even if
  // the installer moves on meanwhile.
  install_copy_.reset();
  if (install_status_) install_copy_ = install_status_->get();
  if (install_copy_ && (install_copy_->phase == updater::UpdatePhase::Installed ||
                        install_copy_->phase == updater::UpdatePhase::Failed))
    polling_install_ = false;
}

bool UpdateCards::checking() const {
  // `check_` is null until the first `steps`, hence the test before it is read.
  return config_.enabled() && check_ && check_->get().state == updater::CheckState::Pending;
}

void UpdateCards::draw(Window& window) {
  draw_offer(window);
  draw_install(window);
}

void UpdateCards::draw_offer(Window& window) {
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  if (offer_shown_) {
    const updater::UpdateCheck check = check_->get();
    if (check.state == updater::CheckState::Available) {
      const updater::UpdateInfo& info = check.info;
      const sidebar::dialog::DialogCard card =
          sidebar::dialog::update_offer(info.version, info.release_notes.value_or(""), info.release_date,
                                        TINTAVER_VERSION, format_byte_size(info.size));
      if (const auto clicked = sidebar::dialog::show(area, card)) {
        // Either button ends the offer; `offer_dismissed_` keeps `steps` from raising it again
        // while the check still says Available.
        offer_shown_ = false;
        offer_dismissed_ = true;
        if (*clicked == 1) {
          polling_install_ = true;
          auto target = updater::running_executable_path();
          if (!target) {
            // Without a target no installer runs: a cell already set to Failed sends the error
            // through the same card as a failed installation.
            install_status_ = std::make_shared<updater::UpdateStatusCell>();
            install_status_->set({updater::UpdatePhase::Failed, 0, 0, target.message()});
          } else {
            install_status_ = updater::spawn_update_install(config_, info.version, *target);
            installed_target_ = *target;
          }
          // `steps` has already run this frame, so the copy is refreshed here for `draw_install`,
          // which follows at once.
          install_copy_ = install_status_->get();
        }
      }
      window.request_repaint();
    }
  }
}

void UpdateCards::draw_install(Window& window) {
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  if (!install_copy_) return;
  const updater::UpdateStatus& status = *install_copy_;
  const bool finished =
      status.phase == updater::UpdatePhase::Installed || status.phase == updater::UpdatePhase::Failed;
  if (!finished && !polling_install_) return;
  window.request_repaint();
  if (status.phase == updater::UpdatePhase::Installed) {
    if (sidebar::dialog::show(area, sidebar::dialog::update_finished())) {
      if (auto runs = updater::check_restartable(installed_target_); !runs) {
        fmt::print(stderr, "{}\n", runs.message());
      } else {
        // Set before the window closes, as the path is read after that.
        relaunch_ = installed_target_;
        window.close();
      }
    }
    return;
  }
  if (status.phase == updater::UpdatePhase::Failed) {
    if (sidebar::dialog::show(area, sidebar::dialog::update_failed(status.message))) {
      // `status` refers into `install_copy_`, so it must not be read after these resets.
      install_status_.reset();
      install_copy_.reset();
      polling_install_ = false;
    }
    return;
  }
  std::optional<std::pair<std::string, std::string>> downloaded;
  std::optional<float> fraction;
  // A total of zero leaves the card without sizes or fraction and avoids dividing by zero; 512 of
  // 2048 bytes gives 0.25.
  if (status.total > 0) {
    downloaded.emplace(format_byte_size(status.done), format_byte_size(status.total));
    fraction = static_cast<float>(double(status.done) / double(status.total));
  }
  const auto clicked = sidebar::dialog::show(
      area, sidebar::dialog::update_progress(updater::headline(status), downloaded, fraction));
  // The cell is kept after a cancel, so the card goes on following its phase.
  if (clicked == std::optional<std::size_t>(0) && install_status_) install_status_->cancel();
}

}  // namespace tintaver::app
