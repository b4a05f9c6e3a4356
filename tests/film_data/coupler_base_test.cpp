/*
 * Checks which reference record a film profile gets, by stock name or by use and illuminant, and
 * how that record is scaled into a matrix. One profile is changed step by step, so the order of
 * the assignments matters.
 */
#include "film_data/coupler_base.hpp"

#include <gtest/gtest.h>

namespace tintaver::film_data {
namespace {

TEST(CouplerBase, MatchesNamedStocksThenKinds) {
  Profile p;
  p.info.stock = "kodak_kodachrome_64";
  EXPECT_FLOAT_EQ(film_reference_record(p)[8], 0.2492f);
  p.info.stock = "kodak_vision3_500t";
  p.info.use = ProfileUse::Cine;
  p.info.reference_illuminant = "t";
  EXPECT_FLOAT_EQ(film_reference_record(p)[0], 0.4313f);
  p.info.reference_illuminant = "D55";
  EXPECT_FLOAT_EQ(film_reference_record(p)[0], 0.4263f);
  p.info.use = ProfileUse::Still;
  EXPECT_FLOAT_EQ(film_reference_record(p)[6], 0.5159f);
  // The first factor scales the diagonal (m[0], m[8]) and the second the entries beside it. The
  // value at record index 6 appears at m[0], so the record is not in matrix order.
  const auto m = scaled_matrix3(film_reference_record(p), 2.0f, 0.5f);
  EXPECT_FLOAT_EQ(m[0], 0.5159f * 2);
  EXPECT_FLOAT_EQ(m[1], 0.4032f * 0.5f);
  EXPECT_FLOAT_EQ(m[3], 0.2227f * 0.5f);
  EXPECT_FLOAT_EQ(m[8], 0.2829f * 2);
}

}  // namespace
}  // namespace tintaver::film_data
