/*
 * Checks the stage that turns RGB pixels into the film's layer exposures, either directly for each
 * pixel or through a baked table. The film profile and an optional scene illuminant arrive in the
 * RunContext, while the stage's settings choose the path and the table's form. From these come the
 * conversion inputs and a table key, and the stage keeps its baked tables in a cache under that
 * key. The tests compare the two paths, pin down what does and does not change the key, and expect
 * bad input to come back as an error.
 */
#include "film_simulation/stages/spectral/spectral_stage.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/profile_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

// Reference grey, black, a colour and the same colour twice as bright.
ImageFrame probe_pixels() {
  // One row of four pixels, so the tests address them as columns 0 to 3 in the order above.
  return ImageFrame(1, 4, 3,
                    {0.184f, 0.184f, 0.184f, 0.0f, 0.0f, 0.0f, 0.3f, 0.12f, 0.05f, 0.6f, 0.24f, 0.1f});
}

// Builds a new profile object on each call. Keys that agree between two calls therefore come from
// the profile's contents, not from its address.
RunContext film_context() {
  RunContext ctx;
  ctx.profiles.film = std::make_shared<const film_data::Profile>(tintaver::testing::make_test_film());
  return ctx;
}

// Fatal assertions of GoogleTest need a function returning void, so a failure is recorded here and
// an empty frame returned. A caller that indexes fixed pixels should check the size first.
ImageFrame run(SpectralStage& stage, const RunContext& ctx, const ImageFrame& input) {
  EXPECT_TRUE(stage.prepare(ctx));
  auto out = stage.process(ctx, StageFrame(input), 7, Carry{});
  if (!out) ADD_FAILURE() << out.message();
  return out ? (*out)->host() : ImageFrame();
}

TEST(SpectralStage, DirectAndTablePathsKeepTheExamples) {
  const RunContext ctx = film_context();
  struct Case {
    bool table;
    LutInterpolation interpolation;
    // The direct path is held to rounding error, while the table paths are also allowed the error
    // of interpolating between entries.
    float tolerance;
  };
  for (const Case c :
       {Case{false, LutInterpolation::Tetrahedral, 1e-5f}, Case{true, LutInterpolation::Tetrahedral, 2e-2f},
        Case{true, LutInterpolation::Trilinear, 2e-2f}}) {
    SpectralStage stage(2);
    stage.settings().lut = {c.table, LutResolution::Large, c.interpolation};
    const ImageFrame out = run(stage, ctx, probe_pixels());
    ASSERT_EQ(out.width(), 4u);
    // Only the green layer is pinned to 1 for reference grey. The other two layers depend on the
    // film's balance.
    EXPECT_NEAR(out.at(0, 0, 1), 1.0f, c.tolerance) << c.table;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(out.at(0, 1, ch), 0.0f, c.tolerance) << c.table;
      EXPECT_GT(out.at(0, 2, ch), 0.0f);
      // The tolerance grows with the value, and the small constant keeps it above zero for tiny
      // responses. On a table path, a doubled response of 1.0 may be off by about 0.02.
      EXPECT_NEAR(out.at(0, 3, ch), 2.0f * out.at(0, 2, ch), c.tolerance * out.at(0, 3, ch) + 1e-6f)
          << c.table;
    }
  }
}

TEST(SpectralStage, TableFollowsTheDirectConversion) {
  const RunContext ctx = film_context();
  ImageFrame colours(4, 4, 3);
  // The values cycle through eleven steps from 0.02 to 0.62. Eleven is not a multiple of three, so
  // the cycle drifts across the channels and the pixels get differing mixes.
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours.samples()[i] = 0.02f + 0.06f * static_cast<float>(i % 11);
  SpectralStage direct(1), table(1);
  direct.settings().lut.enabled = false;
  const ImageFrame exact = run(direct, ctx, colours);
  const ImageFrame baked = run(table, ctx, colours);
  // Allows 5% of the exact value plus 0.001, so an exposure of 0.5 may differ by 0.026.
  for (std::size_t i = 0; i < exact.size(); ++i)
    EXPECT_NEAR(baked.samples()[i], exact.samples()[i], 0.05f * exact.samples()[i] + 1e-3f) << i;
}

TEST(SpectralStage, TableKeyAndCaches) {
  RunContext ctx = film_context();
  SpectralStage stage(4);
  stage.resize_cache(4);
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  const film_data::Profile& film = *ctx.profiles.film;
  auto first = spectral_host_table(film, spectral_run(film, ctx, s), s, stage.host_tables());
  ASSERT_TRUE(first.ok()) << first.message();

  // The interpolation reads the same bake, though it moves the chain key.
  SpectralSettings trilinear = s;
  trilinear.lut.interpolation = LutInterpolation::Trilinear;
  // Compares addresses: the second request must find the table already baked, not bake an equal
  // one.
  EXPECT_EQ(
      spectral_host_table(film, spectral_run(film, ctx, trilinear), trilinear, stage.host_tables())->get(),
      first->get());
  // The chain key has to move all the same, because the interpolation changes the stage's output
  // even where the table is shared.
  EXPECT_NE(trilinear.chain_key(1), s.chain_key(1));
  SpectralSettings off = s;
  off.lut.enabled = false;
  // Switching the table off leaves its key alone, so switching it on again can find the earlier
  // bake.
  EXPECT_EQ(spectral_table_key(*ctx.profiles.film, "D55", off),
            spectral_table_key(*ctx.profiles.film, "D55", s));

  // The scene illuminant replaces the film's in the key and in the conversion.
  const std::uint64_t balanced =
      spectral_table_key(*ctx.profiles.film, upsampling_illuminant(ctx, *ctx.profiles.film), s);
  ctx.scene_illuminant = "BB3200";
  EXPECT_EQ(upsampling_illuminant(ctx, *ctx.profiles.film), "BB3200");
  EXPECT_NE(spectral_table_key(*ctx.profiles.film, upsampling_illuminant(ctx, *ctx.profiles.film), s),
            balanced);
  EXPECT_EQ(spectral_upsample_inputs(*ctx.profiles.film, "BB3200", s).reference_illuminant, "BB3200");

  // Another profile under the same stock id gets its own table.
  auto edited = tintaver::testing::make_test_film(600.0f);
  EXPECT_NE(spectral_table_key(edited, "D55", s),
            spectral_table_key(*film_context().profiles.film, "D55", s));

  // Clearing the outputs keeps the tables; clearing the caches drops them.
  stage.clear_output_cache();
  // The lookup goes by a freshly built profile and still reaches the first table, which shows that
  // the key rests on contents.
  EXPECT_EQ(stage.host_tables().get(spectral_table_key(*film_context().profiles.film, "D55", s)).get(),
            first->get());
  stage.clear_cache();
  EXPECT_EQ(stage.host_tables().size(), 0u);
}

TEST(SpectralStage, AdaptationBlockReachesTheConversion) {
  film_data::Profile film = tintaver::testing::make_test_film();
  SpectralSettings s;
  auto in = spectral_upsample_inputs(film, "D55", s);
  EXPECT_FALSE(in.adaptation_window);
  EXPECT_FALSE(in.adaptation_surface);
  // Giving the profile an adaptation block is enough to turn on both the window and the surface
  // under default settings.
  film.data.adaptation = film_data::Hanatos2025Adaptation{};
  film.data.adaptation->window = {300.0f, 5.0f, 900.0f, 5.0f};
  in = spectral_upsample_inputs(film, "D55", s);
  EXPECT_TRUE(in.adaptation_window && in.adaptation_surface);
  EXPECT_TRUE(in.input_compression);
  s.adaptation_surface = false;
  s.input_compression = InputCompression::Off;
  in = spectral_upsample_inputs(film, "D55", s);
  // The setting governs only the surface. The window still comes through from the profile.
  EXPECT_TRUE(in.adaptation_window);
  EXPECT_FALSE(in.adaptation_surface);
  EXPECT_FALSE(in.input_compression);
  EXPECT_EQ(in.input_colour_space, "ProPhoto RGB");
}

TEST(SpectralStage, BadInputIsAnError) {
  RunContext ctx = film_context();
  SpectralStage stage(1);
  EXPECT_TRUE(stage.prepare(ctx));
  // Preparation does not look at the frame, so a wrong channel count first shows when the frame is
  // processed.
  EXPECT_FALSE(stage.process(ctx, StageFrame(ImageFrame(2, 2, 4)), 1, Carry{}).ok());
  ctx.scene_illuminant = "TH-KG3";
  for (bool table : {false, true}) {
    stage.settings().lut.enabled = table;
    EXPECT_TRUE(stage.prepare(ctx));
    auto out = stage.process(ctx, StageFrame(probe_pixels()), 2, Carry{});
    ASSERT_FALSE(out.ok());
    // The message must name the illuminant on both paths, so the table path has to pass on the
    // failure met while baking.
    EXPECT_NE(out.message().find("TH-KG3"), std::string::npos) << out.message();
  }
  // The context holds its profile as const, so the malformed one is made as a separate copy and
  // swapped in.
  auto odd = std::make_shared<film_data::Profile>(*ctx.profiles.film);
  odd->data.log_sensitivity.rows = 80;
  ctx.profiles.film = odd;
  // Without this reset the run could fail on the illuminant again and prove nothing about the 80
  // rows.
  ctx.scene_illuminant.reset();
  EXPECT_TRUE(stage.prepare(ctx));
  EXPECT_FALSE(stage.process(ctx, StageFrame(probe_pixels()), 3, Carry{}).ok());
}

}  // namespace
}  // namespace tintaver::film_simulation
