// The diffusion filter: a soft-effect glass that spreads part of the light into a
// core glow, a halo and a bloom. Its settings record and the profile that turns it
// into one Gaussian mixture per channel for the blur engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "film_simulation/field_table.hpp"
#include "film_simulation/optical_blur.hpp"

namespace tintaver::film_simulation {

enum class DiffusionFamily : std::uint8_t { Glimmerglass, BlackProMist, ProMist, CineBloom };

inline constexpr std::array<std::string_view, 4> kDiffusionFamilyNames{"Glimmerglass", "BlackProMist",
                                                                       "ProMist", "CineBloom"};

struct DiffusionSettings {
  bool enabled = false;
  DiffusionFamily family = DiffusionFamily::BlackProMist;
  float strength = 0.5f;       // mapped to the mix through the strength curve
  float spatial_scale = 1.0f;  // factor on every width
  float halo_warmth = 0.0f;    // added to the family's warmth
  float core_intensity = 1.0f;
  float halo_intensity = 1.0f;
  float bloom_intensity = 1.0f;
  float core_size = 1.0f;
  float halo_size = 1.0f;
  float bloom_size = 1.0f;

  static constexpr auto fields() {
    using D = DiffusionSettings;
    return std::tuple{
        field("enabled", &D::enabled).control("diffusion_enabled"),
        field("family", &D::family).control("diffusion_family"),
        field("strength", &D::strength)
            .within(0.125f, 2.0f)
            .label("Diffusion")
            .decimals(3)
            .control("diffusion"),
        field("spatial_scale", &D::spatial_scale)
            .within(0.0f, 4.0f)
            .label("Size")
            .decimals(2)
            .control("diffusion_size"),
        field("halo_warmth", &D::halo_warmth)
            .within(-1.5f, 1.5f)
            .label("Halo warmth")
            .decimals(2)
            .control("diffusion_warmth"),
        field("core_intensity", &D::core_intensity)
            .within(0.0f, 4.0f)
            .label("Core")
            .decimals(2)
            .control("diffusion_core"),
        field("halo_intensity", &D::halo_intensity)
            .within(0.0f, 4.0f)
            .label("Halo")
            .decimals(2)
            .control("diffusion_halo"),
        field("bloom_intensity", &D::bloom_intensity)
            .within(0.0f, 4.0f)
            .label("Bloom")
            .decimals(2)
            .control("diffusion_bloom"),
        field("core_size", &D::core_size)
            .within(0.1f, 4.0f)
            .label("Size")
            .decimals(2)
            .control("diffusion_core_size"),
        field("halo_size", &D::halo_size)
            .within(0.1f, 4.0f)
            .label("Size")
            .decimals(2)
            .control("diffusion_halo_size"),
        field("bloom_size", &D::bloom_size)
            .within(0.1f, 4.0f)
            .label("Size")
            .decimals(2)
            .control("diffusion_bloom_size"),
    };
  }

  // The filter spreads light at all: switched on with a positive strength and scale.
  bool is_active() const { return enabled && strength > 0.0f && spatial_scale > 0.0f; }
  bool operator==(const DiffusionSettings&) const = default;
};

enum class ComponentShape : std::uint8_t { Flat, PowerLaw };

// One part of the filter's glow: `count` Gaussians spaced evenly in logarithm from
// width / spread to width x spread.
struct DiffusionComponent {
  ComponentShape shape = ComponentShape::Flat;
  float exponent = 0.0f;  // of the power law: weights fall as width^(2 - exponent)
  std::size_t count = 1;
  float width_um = 0.0f;
  float spread = 1.0f;
};

// A component's widths in micrometres (ascending) and their weights, summing to 1.
struct ComponentTerms {
  std::vector<float> widths;
  std::vector<float> weights;
};
ComponentTerms component_terms(float size_factor, const DiffusionComponent& component);

// The filter as one Gaussian mixture per channel and a mix, or none when it spreads
// no light; `full` chooses the three-term tail shape over the two-term one.
std::optional<BlurMixture> diffusion_profile(const DiffusionSettings& settings, bool full,
                                             float um_per_pixel);

}  // namespace tintaver::film_simulation
