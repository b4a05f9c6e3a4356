// The hand-off of finished pictures to the window: the thumbnail caches register RGBA
// pictures as named GUI textures through a sink, and hold the handles it returns; a
// texture is released when its last handle goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "film_simulation/pipeline.hpp"

namespace tintaver::render {

// A texture the GUI renderer holds; the window's implementation frees it on destruction.
class GuiTexture {
 public:
  virtual ~GuiTexture() = default;
  virtual const std::string& name() const = 0;
};

using TextureHandle = std::shared_ptr<GuiTexture>;

class TextureSink {
 public:
  virtual ~TextureSink() = default;
  // Registers width x height x 4 RGBA bytes under the name, filtered linearly when
  // magnified and minified, edges clamped, no mip levels.
  virtual TextureHandle upload(std::string_view name, const film_simulation::Rgba8& picture) = 0;
  // Asks for another frame; callable from any thread.
  virtual void request_repaint() = 0;
};

}  // namespace tintaver::render
