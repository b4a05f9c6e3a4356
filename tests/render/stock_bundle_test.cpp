/*
 * Loads film and paper profiles by name, checking that the film is looked up first and that the
 * caller's ids come back in the bundle.
 */
#include "render/stock_bundle.hpp"

#include <gtest/gtest.h>

#include "util/embedded_assets.hpp"

namespace tintaver::render_core {
namespace {

struct StockIds {
  std::string film_stock;
  std::string paper_stock;
  // The last load passes 9, so finding 9 in the bundle shows a copied field and not this default.
  int further = 7;
};

TEST(ProfileStore, StockPairReportsTheFirstFailure) {
  const SettingsList settings;
  // Both names are wrong, yet the message names the film alone.
  auto both_unknown = load_stock_profiles(StockIds{"nope_film", "nope_paper"}, settings);
  ASSERT_FALSE(both_unknown);
  EXPECT_EQ(both_unknown.message(), "Stock 'nope_film' not found");
  ASSERT_FALSE(assets::names(film_data::kProfileGroup).empty()) << "no built-in profiles embedded";
  auto unknown_paper = load_stock_profiles(StockIds{"kodak_gold_200", "nope_paper"}, settings);
  ASSERT_FALSE(unknown_paper);
  EXPECT_EQ(unknown_paper.message(), "Stock 'nope_paper' not found");
  auto bundle = load_stock_profiles(StockIds{"kodak_gold_200", "kodak_supra_endura", 9}, settings);
  ASSERT_TRUE(bundle) << bundle.message();
  EXPECT_EQ(bundle->stock.further, 9);
  EXPECT_EQ(bundle->film->info.stock, "kodak_gold_200");
  EXPECT_EQ(bundle->paper->info.stock, "kodak_supra_endura");
}

}  // namespace
}  // namespace tintaver::render_core
