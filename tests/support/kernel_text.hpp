// Checks on the texts of kernel families: a family's 32-bit and 16-bit texts come from
// one kernel file through the preprocessor.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/shaders.hpp"

namespace tintaver::testing {

// Every non-overlapping occurrence of `from`, scanning left to right, replaced.
inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  return out.append(text, at, std::string::npos);
}

// The text with the first occurrence of a line emptied (its newline kept, as the
// preprocessor keeps one for every line it drops).
inline std::string without_line(std::string text, std::string_view line) {
  const auto at = text.find(line);
  return at == std::string::npos ? text : text.erase(at, line.size() - 1);
}

// Each family's 16-bit text, which follows its 32-bit one, differs from it only in the
// two 16-bit extension lines and in float16_t where the 32-bit text has float. Returns
// the number of families.
inline std::size_t expect_families_differ_in_precision_only(const std::vector<gpu::KernelSource>& sources) {
  std::size_t families = 0;
  for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
    if (!sources[i + 1].half) continue;
    EXPECT_EQ(sources[i].label, sources[i + 1].label);
    EXPECT_FALSE(sources[i].half) << sources[i].label;
    std::string text16 = without_line(
        sources[i + 1].text, "#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\n");
    text16 = without_line(std::move(text16), "#extension GL_EXT_shader_16bit_storage : require\n");
    EXPECT_NE(text16.find("float16_t"), std::string::npos) << sources[i].label;
    EXPECT_EQ(replace_all(text16, "float16_t", "float"), sources[i].text) << sources[i].label;
    ++families;
  }
  return families;
}

}  // namespace tintaver::testing
