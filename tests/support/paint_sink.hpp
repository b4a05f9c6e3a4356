// A texture sink for the sidebar painter that keeps the name of every upload and
// hands out numbered handles; installed for this thread while it lives.
#pragma once

#include <string>
#include <vector>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::testing {

struct PaintSink : sidebar::paint::TextureSink {
  PaintSink() { sidebar::paint::set_texture_sink(this); }
  ~PaintSink() override { sidebar::paint::set_texture_sink(nullptr); }
  PaintSink(const PaintSink&) = delete;
  PaintSink& operator=(const PaintSink&) = delete;

  ImTextureID upload(std::string_view name, int, int, std::span<const std::uint8_t>) override {
    names.emplace_back(name);
    return reinterpret_cast<ImTextureID>(names.size());
  }
  std::vector<std::string> names;
};

}  // namespace tintaver::testing
