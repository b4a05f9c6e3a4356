/*
 * Picks nine base numbers for a film and scales them into a 3 x 3 matrix. The choice goes from the
 * specific to the general: the stock id first, then positive film, then non-cine use, and last the
 * reference light. The scaling step takes any such record, so the two functions share no state.
 */
#include "film_data/coupler_base.hpp"

#include <cctype>
#include <string_view>

namespace tintaver::film_data {
namespace {

constexpr CouplerBase kProvia{0.1448f, 0.2003f, 0.0516f, 0.125f, 0.0518f, 0.3089f, 0.2786f, 0.1257f, 0.348f};
constexpr CouplerBase kVelvia{0.0707f, 0.2367f, 0.0119f, 0.038f, 0.0111f, 0.1413f, 0.2398f, 0.0662f, 0.144f};
constexpr CouplerBase kKodachrome{0.1699f, 0.2188f, 0.0625f, 0.0692f, 0.1153f,
                                  0.2359f, 0.2942f, 0.0841f, 0.2492f};
constexpr CouplerBase kPositive{0.1449f, 0.156f,  0.0496f, 0.0874f, 0.0571f,
                                0.2462f, 0.2291f, 0.1029f, 0.2651f};
constexpr CouplerBase kTungstenCine{0.4313f, 0.3157f, 0.3145f, 0.389f, 0.2423f,
                                    0.2506f, 0.4601f, 0.4433f, 0.4414f};
constexpr CouplerBase kDaylightCine{0.4263f, 0.2781f, 0.2051f, 0.5015f, 0.295f,
                                    0.2449f, 0.5456f, 0.5434f, 0.3766f};
constexpr CouplerBase kStillNegative{0.4032f, 0.2488f, 0.2227f, 0.434f, 0.1829f,
                                     0.1799f, 0.5159f, 0.5934f, 0.2829f};

}  // namespace

CouplerBase film_reference_record(const Profile& film) {
  const std::string_view stock = film.info.stock;
  if (stock == "fujifilm_provia_100f") return kProvia;
  if (stock == "fujifilm_velvia_100") return kVelvia;
  if (stock == "kodak_kodachrome_64") return kKodachrome;
  // Tested before the use, so a positive film gets this record even when its use is Cine.
  if (film.info.type == ProfileType::Positive) return kPositive;
  if (film.info.use != ProfileUse::Cine) return kStillNegative;
  const std::string& light = film.info.reference_illuminant;
  // Only the first letter counts, in either case; an empty name falls through to daylight. The
  // cast matters because toupper is undefined for negative char values.
  if (!light.empty() && std::toupper(static_cast<unsigned char>(light[0])) == 'T') return kTungstenCine;
  return kDaylightCine;
}

std::array<float, 9> scaled_matrix3(const CouplerBase& v, float same, float inter) {
  // With same 2 and inter 0.5, kProvia's first row starts 0.2786 * 2 = 0.5572, then 0.1448 * 0.5 =
  // 0.0724.
  return {v[6] * same,  v[0] * inter, v[1] * inter,  //
          v[2] * inter, v[7] * same,  v[3] * inter,  //
          v[4] * inter, v[5] * inter, v[8] * same};
}

}  // namespace tintaver::film_data
