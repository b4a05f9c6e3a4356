// The HDR stage's model of the whole (cropped) picture, which a draft publishes and clean
// renders of regions apply so that a region renders as in the whole frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/view_regions.hpp"
#include "film_simulation/stages/hdr/hdr_fusion.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"

namespace tintaver::app {

// The fusion context: the model a draft published with the key of the HDR stage's input
// and settings it was made for (valid while they keep that key), the sink of the draft in
// flight that fills it, and the key a draft was last asked to fill it for.
class FusionContext {
 public:
  // The model held for one key; a draft that ended without publishing one leaves it
  // null, so that the clean render goes ahead without waiting for it.
  struct Held {
    std::uint64_t key = 0;
    std::shared_ptr<const film_simulation::FusionModel> model;
    std::uint64_t sequence = 0;
  };

  // The key of what the HDR stage sees and does in a draft of `source`; none while it
  // does nothing, while a preset is previewed or without a source.
  static std::optional<std::uint64_t> key_for(const look::DevelopState& develop, bool previewing,
                                              const raw_processing::PictureImage* source);

  // The model held for `key`; none for another key or none at all.
  const Held* valid(const std::optional<std::uint64_t>& key) const;
  // What a clean render of `region` applies of the model held for `key`; null while no
  // model is held for it.
  std::shared_ptr<const film_simulation::FusionReference> reference(const std::optional<std::uint64_t>& key,
                                                                    const RenderRegion& region) const;
  // The key a draft was last asked to fill the context for.
  const std::optional<std::uint64_t>& asked() const { return asked_; }

  // A sink for the draft about to be sent, to fill the context for `key`.
  std::shared_ptr<film_simulation::FusionSink> ask(std::uint64_t key);
  // The draft about to be sent fills nothing.
  void drop_sink() { sink_.reset(); }
  // The draft that carried the sink ended: what it published becomes the held model.
  void take();
  // A new picture: nothing held, nothing asked.
  void forget();

 private:
  std::optional<Held> held_;
  std::shared_ptr<film_simulation::FusionSink> sink_;
  std::uint64_t sink_key_ = 0;
  std::optional<std::uint64_t> asked_;
};

}  // namespace tintaver::app
