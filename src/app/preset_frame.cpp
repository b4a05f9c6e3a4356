// The App's presets beyond their actions: the view's preview of the preset under the
// pointer, rendered from a copy of the look, and the thumbnails of the presets
// panel's thumbnail view, rendered on a worker of their own.
#include "app/app.hpp"
#include "look/look.hpp"
#include "render/stock_bundle.hpp"
#include "sidebar/panels/presets_panel_view.hpp"
#include "util/siphash.hpp"

namespace tintaver::app {
namespace {

namespace pp = sidebar::presets_panel;

// The result points into `entries`, so it holds only while that list is unchanged. It is null both
// when nothing is previewed and when the previewed key is no longer listed, and the callers then
// fall back to the plain look.
const presets::PresetEntry* previewed(const pp::PresetsPanelState& view,
                                      const std::vector<presets::PresetEntry>& entries) {
  if (!view.preview) return nullptr;
  const auto at = pp::find_preset(entries, *view.preview);
  return at ? &entries[*at] : nullptr;
}

}  // namespace

RenderInputs App::render_inputs() const {
  const presets::PresetEntry* entry = previewed(preset_session_.view(), preset_session_.store().presets());
  const film_data::SharedProfile &film = renders_.film_profile(), &paper = renders_.paper_profile();
  if (!entry) return RenderInputs{develop_.modules, render_core::snapshot_of(develop_.stages), film, paper};
  // The preset is applied to a copy, so `develop_` keeps the user's look and ending the preview
  // needs no undo.
  look::DevelopState copy = look::copy_develop_state(develop_);
  (void)look::apply_travelling_look(copy, entry->preset.modules,
                                    entry->preset.mode == presets::PresetMode::WholeLook, as_shot_);
  RenderInputs inputs{std::move(copy.modules), render_core::snapshot_of(copy.stages), nullptr, nullptr};
  // The preset may name other stocks than the open look, so each profile is looked up again for
  // the copy's stock. With neither profile loaded, both stay null.
  if (film || paper) {
    inputs.film = look::shared_profile_for_stock(inputs.modules.film_stock, film);
    inputs.paper = look::shared_profile_for_stock(inputs.modules.paper_stock, paper);
  }
  return inputs;
}

// The key must change whenever a preview changes what `render_inputs` returns. Moving the pointer
// from one preset to another leaves the look digest alone, so the previewed preset goes into the
// hash as well; its mode and modules are included because a preset can be overwritten while its
// stem stays the same.
std::uint64_t App::render_key() const {
  const std::uint64_t key = look::look_digest(develop_.modules, develop_.stages);
  const presets::PresetEntry* entry = previewed(preset_session_.view(), preset_session_.store().presets());
  if (!entry) return key;
  return HashStream()
      .u64(key)
      .text(entry->stem)
      .enumeration(entry->preset.mode)
      .text(look::write_look(entry->preset.modules))
      .finish();
}

void App::update_preset_thumbs(Window& window) {
  const bool shown =
      sidebar_.preset_view == look::PresetView::Thumbs && !preset_session_.view().draft && textures_;
  if (!shown) {
    preset_session_.drop_thumbs();
    return;
  }
  presets::PresetThumbs& thumbs = preset_session_.thumbs();
  // Each finished picture is stored under the key it came back with, before the sync below brings
  // in the current keys.
  for (presets::FinishedThumb& done : thumbs.collect_finished())
    thumbs.store_thumbnail(done.stem, textures_->upload("preset-thumbs", done.picture), done.key);

  const raw_processing::SharedPicture open = session_.picture() ? session_.picture()->image : nullptr;
  preset_session_.follow_picture(open, develop_.modules.input.resolution_mode);
  // Without a picture, an empty path and a size of 0 by 0 give the key.
  const std::uint64_t source_key =
      open ? presets::thumbnail_source_key(session_.path().value_or(std::filesystem::path()), open->width(),
                                           open->height())
           : presets::thumbnail_source_key({}, 0, 0);
  const std::vector<presets::PresetEntry>& entries = preset_session_.store().presets();
  // The callback holds the shared signal by value instead of the window, so it stays valid however
  // late it is called.
  const std::shared_ptr<RepaintSignal> signal = window.repaint_signal();
  const std::optional<RenderInput>& source = preset_session_.thumb_source();
  const presets::ThumbState state{develop_,
                                  entries,
                                  source ? &*source : nullptr,
                                  renders_.film_profile(),
                                  renders_.paper_profile(),
                                  [signal] { signal->request(); },
                                  renders_.memory(),
                                  as_shot_};
  // Both keys go in before the update: one for the source picture, one for the current look
  // together with the listed presets.
  thumbs.sync(source_key,
              presets::presets_digest(look::look_digest(develop_.modules, develop_.stages), entries), state);
  thumbs.update(state);
}

}  // namespace tintaver::app
