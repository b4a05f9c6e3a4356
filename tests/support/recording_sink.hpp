// A texture sink that keeps what it was given: the name and size of every upload.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "render/texture_sink.hpp"

namespace tintaver::testing {

// Owns its name and a full copy of the pixels, so a test can inspect them after the caller's
// picture is gone.
class RecordedTexture : public render::GuiTexture {
 public:
  RecordedTexture(std::string name, film_simulation::Rgba8 picture)
      : name_(std::move(name)), picture(std::move(picture)) {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_;

 public:
  film_simulation::Rgba8 picture;
};

// Each upload adds an entry in call order, even under a repeated name. The list shares ownership
// with the returned handle, so a texture stays readable after the renderer drops it. The repaint
// count is atomic, but the list has no lock: read it while no upload is running.
class RecordingSink : public render::TextureSink {
 public:
  render::TextureHandle upload(std::string_view name, const film_simulation::Rgba8& picture) override {
    auto texture = std::make_shared<RecordedTexture>(std::string(name), picture);
    uploads.push_back(texture);
    return texture;
  }
  void request_repaint() override { repaints.fetch_add(1); }

  std::vector<std::shared_ptr<RecordedTexture>> uploads;
  std::atomic<int> repaints{0};
};

}  // namespace tintaver::testing
