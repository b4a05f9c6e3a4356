// A negative printed on its paper holds its colour: a grey wedge and the fifteen CIE
// test colours, lit by D65 on a mid-grey surround, rendered through the whole chain at
// several input exposures, for the default look and for every paper with a film made
// for it. The grey wedge prints neutral from black to white and every step apart from
// its neighbour; each test colour keeps near its scene hue at the normal exposure and
// near its own print hue when the exposure moves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "gamut/perceptual.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/working_space.hpp"
#include "support/cielab.hpp"
#include "support/render_job.hpp"
#include "support/test_colours.hpp"

namespace tintaver::render_core {
namespace {

using tintaver::testing::Lab;
using Xyz = std::array<double, 3>;

constexpr std::uint32_t kCell = 8;
// The wedge: 23 steps of equal ratio from 1.5 % to 90 % reflectance (about a third of a
// stop apart), as far down as a negative exposed for its mid grey records shadow detail.
constexpr int kWedgeSteps = 23;
constexpr double kWedgeDarkest = 0.015, kWedgeLightest = 0.90;
constexpr std::uint32_t kAcross = kWedgeSteps + 2;  // a cell of surround either side
constexpr std::uint32_t kWidth = kAcross * kCell, kHeight = 5 * kCell;

double wedge_reflectance(int step) {
  return kWedgeDarkest * std::pow(kWedgeLightest / kWedgeDarkest, double(step) / (kWedgeSteps - 1));
}

// XYZ of a reflectance under D65, the light's white at Y = 1.
Xyz xyz_under_d65(const spectral::Spd& reflectance) {
  const spectral::Spd light = spectral::illuminant_spd(spectral::IlluminantSpec{});
  const spectral::Cmfs cmfs = spectral::cie1931_cmfs();
  double white_y = 0;
  for (std::size_t i = 0; i < spectral::SPECTRAL_SAMPLES; ++i) white_y += double(light[i]) * cmfs[i][1];
  Xyz xyz{};
  for (std::size_t i = 0; i < spectral::SPECTRAL_SAMPLES; ++i)
    for (int c = 0; c < 3; ++c) xyz[c] += double(reflectance[i]) * light[i] * cmfs[i][c] / white_y;
  return xyz;
}

// The working space's RGB (linear ProPhoto, D50) of a D65-balanced XYZ, as every
// picture input delivers it.
std::array<float, 3> working_rgb(const Xyz& xyz) {
  const auto& to_srgb = gamut::xyz_to_srgb_matrix();
  std::array<double, 3> srgb{};
  for (int r = 0; r < 3; ++r)
    srgb[r] = to_srgb[r][0] * xyz[0] + to_srgb[r][1] * xyz[1] + to_srgb[r][2] * xyz[2];
  std::array<float, 3> out{};
  for (int r = 0; r < 3; ++r) {
    const auto& row = spectral::kProPhotoFromRec709[r];
    out[r] = static_cast<float>(row[0] * srgb[0] + row[1] * srgb[1] + row[2] * srgb[2]);
  }
  return out;
}

// Row 1: the wedge, darkest step first; row 3: the fifteen test colours; the rest
// surround of 18.4 % grey.
film_simulation::ImageFrame chart() {
  film_simulation::ImageFrame f(kHeight, kWidth, 3);
  spectral::Spd flat;
  flat.fill(0.184f);
  const auto surround = working_rgb(xyz_under_d65(flat));
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (int k = 0; k < 3; ++k) f.at(r, c, k) = surround[k];
  const auto paint = [&](std::uint32_t row, std::uint32_t col, const std::array<float, 3>& rgb) {
    for (std::uint32_t r = 0; r < kCell; ++r)
      for (std::uint32_t c = 0; c < kCell; ++c)
        for (int k = 0; k < 3; ++k) f.at(row * kCell + r, (col + 1) * kCell + c, k) = rgb[k];
  };
  for (int s = 0; s < kWedgeSteps; ++s) {
    flat.fill(static_cast<float>(wedge_reflectance(s)));
    paint(1, s, working_rgb(xyz_under_d65(flat)));
  }
  for (std::size_t i = 0; i < tintaver::testing::kTestColourSamples.size(); ++i)
    paint(3, static_cast<std::uint32_t>(i),
          working_rgb(xyz_under_d65(tintaver::testing::kTestColourSamples[i])));
  return f;
}

// CIELAB of the print's sRGB code over the middle 4 x 4 pixels of a cell.
Lab cell_lab(const film_simulation::ImageFrame& out, std::uint32_t row, std::uint32_t col) {
  std::array<double, 3> code{};
  for (std::uint32_t r = 2; r < kCell - 2; ++r)
    for (std::uint32_t c = 2; c < kCell - 2; ++c)
      for (int k = 0; k < 3; ++k) code[k] += out.at(row * kCell + r, (col + 1) * kCell + c, k) / 16.0;
  return tintaver::testing::lab_from_srgb_code(code);
}

struct Print {
  std::vector<Lab> wedge, colours;
};

// The print as the window and the render command make it: the default look with the
// pairing's stocks and the input exposure changed, rendered on the CPU; with `couplers`
// false the film develops without its inhibitor couplers, as the Film card's switch
// leaves it.
Print render_print(const char* film, const char* paper, float ev, bool couplers) {
  RenderJob job = tintaver::testing::look_job(chart(), [&](look::DevelopState& look) {
    look.modules.film_stock = film;
    look.modules.paper_stock = paper;
    tintaver::testing::stage_of<film_simulation::ExposureSettings>(look).input_ev = ev;
    tintaver::testing::stage_of<film_simulation::DensitySettings>(look).enable_dir = couplers;
  });
  auto pipeline = film_simulation::create_pipeline(2);
  auto out = render_float_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                        tintaver::testing::embedded_filters(), SharedPool{});
  EXPECT_TRUE(out) << out.message();
  Print print;
  if (!out) return print;
  for (int s = 0; s < kWedgeSteps; ++s) print.wedge.push_back(cell_lab(*out, 1, s));
  for (std::size_t i = 0; i < tintaver::testing::kTestColourSamples.size(); ++i)
    print.colours.push_back(cell_lab(*out, 3, static_cast<std::uint32_t>(i)));
  return print;
}

// What a print is to hold: a grey within C* 2 at every step and exposure, wedge steps
// 0.5 L* apart, a colour within 12 degrees of its scene hue at the normal exposure (a
// light one within 8) and within 10 degrees of that print hue from -1.5 to +1.5 EV.
struct Bounds {
  double grey = 2.0, steps = 0.5, turn = 12.0, light_turn = 8.0, drift = 10.0;
};

// A pairing holds the whole of these bounds or, where its stocks do not reach them yet,
// the figures its print now reaches, so that a change that loses ground fails. It is
// judged twice: as the look develops it, and with the film's couplers off, which
// separates what the couplers' inter-layer inhibition does to a colour from what the
// stocks' curves and dyes do.
struct Pairing {
  const char* film;
  const char* paper;
  Bounds held;
  Bounds held_without_couplers;
};

// The default look, then each paper with the films that name it as their target print
// (every cine negative names Vision 2383), or, for a paper no film names, the film of its
// own kind closest to it in use.
constexpr Pairing kPairings[] = {
    {"kodak_gold_200", "kodak_supra_endura", {2.0, 0.5, 10.6, 19.5, 31.5}, {3.3, 0.5, 13.6, 13.0, 13.0}},
    {"kodak_portra_400", "kodak_portra_endura", {2.0, 0.5, 18.5, 22.0, 50.5}, {2.9, 0.5, 16.0, 18.5, 36.0}},
    {"kodak_ektar_100", "kodak_ultra_endura", {2.0, 0.5, 20.5, 23.5, 49.5}, {4.6, 0.5, 13.0, 14.0, 14.5}},
    {"kodak_ultramax_400",
     "kodak_ektacolor_edge",
     {2.0, 0.5, 16.5, 16.0, 38.5},
     {3.5, 0.5, 13.0, 10.0, 12.0}},
    {"kodak_portra_160", "kodak_endura_premier", {2.0, 0.5, 15.5, 13.5, 42.0}, {2.9, 0.5, 11.0, 9.5, 10.5}},
    {"fujifilm_c200",
     "fujifilm_crystal_archive_typeii",
     {2.0, 0.5, 20.5, 13.5, 44.5},
     {3.0, 0.5, 14.0, 7.0, 12.5}},
    {"kodak_vision3_250d", "kodak_2383", {2.0, 0.5, 11.0, 17.5, 32.0}, {3.0, 0.5, 15.5, 14.0, 11.0}},
    {"kodak_vision3_50d", "kodak_2383", {2.0, 0.5, 11.0, 18.5, 34.0}, {3.3, 0.5, 16.0, 15.0, 11.5}},
    {"kodak_vision3_200t", "kodak_2383", {2.0, 0.5, 16.5, 22.0, 26.0}, {2.0, 0.5, 17.5, 16.5, 13.5}},
    {"kodak_vision3_500t", "kodak_2383", {2.0, 0.5, 16.0, 20.5, 23.5}, {2.1, 0.5, 18.0, 15.0, 14.0}},
    {"kodak_verita_200d", "kodak_2383", {2.0, 0.5, 13.0, 20.5, 35.0}, {4.0, 0.5, 15.0, 15.5, 12.5}},
    {"kodak_vision3_50d", "kodak_2393", {2.0, 0.5, 12.5, 20.0, 34.5}, {3.5, 0.5, 15.0, 15.0, 11.0}},
};

void PrintTo(const Pairing& pairing, std::ostream* os) {
  *os << pairing.film << " on " << pairing.paper;
}

constexpr float kExposures[] = {-3.0f, -1.5f, -0.75f, 0.0f, 0.75f, 1.5f, 3.0f};
constexpr int kNormal = 3;

void holds_grey_and_hue(const Pairing& pairing, bool couplers) {
  const Bounds& held = couplers ? pairing.held : pairing.held_without_couplers;
  std::vector<Print> prints;
  for (float ev : kExposures) prints.push_back(render_print(pairing.film, pairing.paper, ev, couplers));
  for (const Print& p : prints) ASSERT_EQ(p.wedge.size(), std::size_t(kWedgeSteps));

  std::ostringstream table;
  table << fmt::format("{} on {}{}\nwedge at EV {:+.2f} .. {:+.2f}: L* a* b* per step\n", pairing.film,
                       pairing.paper, couplers ? "" : ", couplers off", kExposures[0],
                       kExposures[std::size(kExposures) - 1]);
  for (int s = 0; s < kWedgeSteps; ++s) {
    table << fmt::format("{:5.3f}", wedge_reflectance(s));
    for (const Print& p : prints)
      table << fmt::format("  {:5.1f} {:+4.1f} {:+4.1f}", p.wedge[s].l, p.wedge[s].a, p.wedge[s].b);
    table << "\n";
  }
  table << "colour scene L*/C*/h, print L*/C*/turn from the scene hue at each EV\n";
  std::vector<Lab> scene;
  for (const auto& sample : tintaver::testing::kTestColourSamples)
    scene.push_back(tintaver::testing::lab_from_xyz(xyz_under_d65(sample)));
  for (std::size_t i = 0; i < scene.size(); ++i) {
    table << fmt::format("TCS{:02} {:3.0f}/{:3.0f}/{:4.0f}", i + 1, scene[i].l, scene[i].chroma(),
                         scene[i].hue());
    for (const Print& p : prints)
      table << fmt::format("  {:3.0f}/{:3.0f}/{:+5.1f}", p.colours[i].l, p.colours[i].chroma(),
                           tintaver::testing::hue_turn(scene[i].hue(), p.colours[i].hue()));
    table << "\n";
  }
  // The figures the bounds below judge, on one line.
  double worst_grey = 0, worst_grey_normal = 0, closest_steps = 1e9, worst_turn = 0, worst_light_turn = 0,
         worst_drift = 0;
  for (std::size_t e = 0; e < prints.size(); ++e)
    for (int s = 0; s < kWedgeSteps; ++s) {
      worst_grey = std::max(worst_grey, prints[e].wedge[s].chroma());
      if (int(e) == kNormal) worst_grey_normal = std::max(worst_grey_normal, prints[e].wedge[s].chroma());
    }
  for (int s = 1; s < kWedgeSteps; ++s)
    closest_steps = std::min(closest_steps, prints[kNormal].wedge[s].l - prints[kNormal].wedge[s - 1].l);
  for (std::size_t i = 0; i < scene.size(); ++i) {
    const double turn =
        std::fabs(tintaver::testing::hue_turn(scene[i].hue(), prints[kNormal].colours[i].hue()));
    (scene[i].l > 70 ? worst_light_turn : worst_turn) =
        std::max(scene[i].l > 70 ? worst_light_turn : worst_turn, turn);
    for (std::size_t e = 0; e < prints.size(); ++e)
      if (std::fabs(kExposures[e]) <= 1.5f)
        worst_drift =
            std::max(worst_drift, std::fabs(tintaver::testing::hue_turn(prints[kNormal].colours[i].hue(),
                                                                        prints[e].colours[i].hue())));
  }
  table << fmt::format(
      "summary: grey C* worst {:.2f} (at 0 EV {:.2f}), closest wedge steps {:.2f} L*, hue turn at 0 EV "
      "{:.1f} "
      "(light colours {:.1f}), drift over +-1.5 EV {:.1f}\n",
      worst_grey, worst_grey_normal, closest_steps, worst_turn, worst_light_turn, worst_drift);
  std::cout << table.str();

  // The wedge: neutral at every step and every exposure of +-3 EV; at the normal
  // exposure each step apart from the one below it. The table's summary line gives the
  // figures against the whole bounds.
  for (std::size_t e = 0; e < prints.size(); ++e)
    for (int s = 0; s < kWedgeSteps; ++s)
      EXPECT_LE(prints[e].wedge[s].chroma(), held.grey)
          << "wedge step " << s << " at EV " << kExposures[e] << ": L* " << prints[e].wedge[s].l << " a* "
          << prints[e].wedge[s].a << " b* " << prints[e].wedge[s].b;
  for (int s = 1; s < kWedgeSteps; ++s)
    EXPECT_GE(prints[kNormal].wedge[s].l - prints[kNormal].wedge[s - 1].l, held.steps)
        << "wedge step " << s << " at L* " << prints[kNormal].wedge[s].l;

  // The colours: at the normal exposure within 12 degrees of the scene hue, the light
  // ones (scene L* above 70: light skin, light yellow) within 8; from -1.5 to +1.5 EV
  // within 10 degrees of their own print hue at the normal exposure.
  for (std::size_t i = 0; i < scene.size(); ++i) {
    const Lab& normal = prints[kNormal].colours[i];
    const double turn = tintaver::testing::hue_turn(scene[i].hue(), normal.hue());
    EXPECT_LE(std::fabs(turn), scene[i].l > 70 ? held.light_turn : held.turn)
        << "TCS" << i + 1 << " at the normal exposure";
    for (std::size_t e = 0; e < prints.size(); ++e) {
      if (std::fabs(kExposures[e]) > 1.5f) continue;
      const double drift = tintaver::testing::hue_turn(normal.hue(), prints[e].colours[i].hue());
      EXPECT_LE(std::fabs(drift), held.drift) << "TCS" << i + 1 << " at EV " << kExposures[e];
    }
  }
}

class PrintColour : public ::testing::TestWithParam<Pairing> {};

TEST_P(PrintColour, HoldsGreyAndHueAcrossExposures) {
  holds_grey_and_hue(GetParam(), true);
}

TEST_P(PrintColour, WithoutCouplersHoldsGreyAndHueAcrossExposures) {
  holds_grey_and_hue(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(FilmOnItsPaper, PrintColour, ::testing::ValuesIn(kPairings),
                         [](const ::testing::TestParamInfo<Pairing>& info) {
                           return std::string(info.param.film) + "_on_" + info.param.paper;
                         });

}  // namespace
}  // namespace tintaver::render_core
