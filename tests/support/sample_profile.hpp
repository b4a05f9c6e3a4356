// A small profile text in the built-in layout (metadata, info, data) for reader and
// loader tests: 3 wavelengths, 2 exposure samples, a camera film with its adaptation.
#pragma once

#include <string>
#include <string_view>

namespace tintaver::film_data::testing {

// Builds a JSON array of n numbers, each its index plus a half: 3 gives [0.5, 1.5, 2.5], and 0
// gives [].
inline std::string surface_row(int n) {
  std::string row = "[";
  for (int k = 0; k < n; ++k) row += (k ? ", " : "") + std::to_string(k) + ".5";
  return row + "]";
}

inline std::string sample_profile() {
  // The same 15-number row is spliced in three times, between two raw string literals.
  const std::string surface = surface_row(15);
  return R"({
    "metadata": {"version": "1", "credits": "synthetic"},
    "info": {
        "stock": "test_stock",
        "name": "Test Stock",
        "type": "negative",
        "support": "film",
        "stage": "filming",
        "use": "still",
        "antihalation": "weak",
        "target_print": "test_paper",
        "channel_model": "color",
        "densitometer": "status_M",
        "log_sensitivity_density_over_min": 0.2,
        "reference_illuminant": "D55",
        "viewing_illuminant": "D50"
    },
    "data": {
        "wavelengths": [400, 405.0, 410],
        "log_sensitivity": [[1.0, 2.0, 3.0], [null, 2.5, 3.5], [1.5, 2.25, 3.25]],
        "hanatos2025_adaptation_window_params": [1, 2, 3, 4],
        "hanatos2025_adaptation_surface_params": [)" +
         surface + ", " + surface + ", " + surface + R"(],
        "channel_density": [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6], [null, null, null]],
        "base_density": [0.05, null, 0.07],
        "midscale_neutral_density": [0.5, 0.6, 0.7],
        "log_exposure": [-3.0, 4.0],
        "density_curves": [[0.1, 0.2, 0.3], [2.1, 2.2, null]],
        "density_curves_layers": [[[0.1, 0.1, 0.1], [0.0, 0.05, 0.1], [0.0, 0.05, 0.1]],
                                  [[1.0, 1.0, 1.0], [0.6, 0.7, 0.8], [0.5, 0.5, null]]],
        "density_curves_model": {
            "model_type": "cdfs",
            "centers": [[0.0, 1.0, 2.0], [0.1, 1.1, 2.1], [0.2, 1.2, 2.2]],
            "amplitudes": [[1.0, 1.0, 1.0], [1.0, 1.0, 1.0], [1.0, 1.0, 1.0]],
            "sigmas": [[0.5, 0.5, 0.5], [0.5, 0.5, 0.5], [0.5, 0.5, 0.5]]
        }
    }
})";
}

// `text` with the first occurrence of `from` replaced by `to` (the fixture must hold it).
inline std::string with(std::string text, std::string_view from, std::string_view to) {
  // Only the first match changes: replacing "null" touches the one in log_sensitivity and leaves
  // the later ones.
  const auto at = text.find(from);
  // The returned sentence is not JSON, so a stale search text cannot pass for an unedited fixture.
  if (at == std::string::npos) return "fixture does not hold the replaced text";
  return text.replace(at, from.size(), to);
}

}  // namespace tintaver::film_data::testing
