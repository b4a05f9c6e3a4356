// The presets panel's state, thumbnail source and start-up presets.
#include "app/presets_session.hpp"

#include "util/log.hpp"

namespace tintaver::app {
namespace {

constexpr std::string_view kLog = "tintaver::app";

}  // namespace

// The picture pointer must go together with the source: if it stayed, `follow_picture` would take
// the same picture as already handled and leave the source empty.
void PresetsSession::drop_thumbs() {
  thumbs_.reset();
  thumb_picture_.reset();
  thumb_source_.reset();
}

void PresetsSession::follow_picture(const raw_processing::SharedPicture& open, look::ResolutionMode mode) {
  if (!open) {
    thumb_picture_.reset();
    // Compared by pointer, so the small copy is built once per picture object and not on every
    // frame.
    thumb_source_.reset();
  } else if (open != thumb_picture_) {
    thumb_picture_ = open;
    const raw_processing::SharedPicture small =
        raw_processing::frame_at_resolution(*open, mode, look::ResolutionMode::Sixteenth);
    RenderInputCache cache;
    thumb_source_ = input_frame_from_decoded(*small, Extent{0, 0, small->width(), small->height()}, cache);
  }
}

void PresetsSession::note_listed(std::size_t count) {
  // The count starts out absent, so even a first listing of 0 is logged.
  if (count == listed_) return;
  listed_ = count;
  log::debug(kLog, "presets {} listed", *listed_);
}

}  // namespace tintaver::app
