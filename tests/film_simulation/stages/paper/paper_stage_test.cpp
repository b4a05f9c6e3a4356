// The paper development stage: the morphed curves, their ends and floor, one channel's
// contrast, and the copy when the film is scanned itself.
#include "film_simulation/stages/paper/paper_stage.hpp"

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

std::shared_ptr<const film_data::Profile> modelled_paper() {
  auto p = std::make_shared<film_data::Profile>(*testing::synthetic_stock("paper", true));
  auto& m = p->data.density_curves_model;
  m.centers = {3, 3, std::vector<float>{-0.6f, 0.0f, 0.6f, -0.5f, 0.1f, 0.7f, -0.4f, 0.2f, 0.8f}};
  m.amplitudes = {3, 3, std::vector<float>(9, 0.8f)};
  m.sigmas = {3, 3, std::vector<float>(9, 0.3f)};
  return p;
}

TEST(PaperStage, DevelopsThroughTheMorphedModel) {
  const auto paper = modelled_paper();
  ImageFrame in(1, 3, 3, {-9.0f, -9.0f, -9.0f, 0.3f, 0.3f, 0.3f, 9.0f, 9.0f, 9.0f});
  const ImageFrame out = develop_paper(in, *paper, Chemistry{});
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(out.at(0, 0, c), 0.0f, 1e-4f);  // below the grid: the first density
    EXPECT_NEAR(out.at(0, 2, c), 2.4f, 1e-3f);  // above it: the last, all three sub-layers
  }
  Chemistry red;
  red.gamma_factor_red = 1.3f;
  const ImageFrame contrast = develop_paper(in, *paper, red);
  EXPECT_NE(contrast.at(0, 1, 0), out.at(0, 1, 0));
  EXPECT_EQ(contrast.at(0, 1, 1), out.at(0, 1, 1));
  EXPECT_EQ(contrast.at(0, 1, 2), out.at(0, 1, 2));
}

TEST(PaperStage, CopiesWhenTheFilmIsScanned) {
  RunContext ctx;
  ctx.profiles.paper = modelled_paper();
  ctx.profiles.no_print = true;
  ImageFrame in(1, 2, 3, {0.1f, -0.2f, 0.3f, 1.0f, 2.0f, 3.0f});
  PaperStage stage(1);
  EXPECT_TRUE(stage.prepare(ctx));
  EXPECT_EQ((*stage.process(ctx, StageFrame(in), 1, {}))->host(), in);
}

}  // namespace
}  // namespace tintaver::film_simulation
