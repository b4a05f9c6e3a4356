/*
 * Follows the ways to a profile, by stock id, by film and paper pair and from raw bytes, and then
 * the catalogue that lists the stocks. The id tests load real stocks, so they depend on that data
 * being available to the test program; the bytes test feeds edited sample text to
 * profile_from_bytes instead. The catalogue test pins the list's size and order.
 */
#include "film_data/profile_store.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_data/stock_catalogue.hpp"
#include "support/sample_profile.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::film_data {
namespace {

TEST(ProfileStore, UnknownStockIdsAreNotFound) {
  // Ids must match exactly. Several of these are near misses of kodak_gold_200, which the next
  // test loads: other capitals, an added extension, a backslash for an underscore.
  const char* ids[] = {"Kodak_Gold_200", "", "kodak_gold_200.json", "kodak\\gold_200", "no_such_film"};
  for (const char* id : ids) {
    auto p = load_profile(id);
    ASSERT_FALSE(p) << id;
    EXPECT_EQ(p.message(), fmt::format("Stock '{}' not found", id));
  }
}

// The pair is the film and the paper each read alone; of two stocks that cannot be
// read, the film's failure is the one told.
TEST(ProfileStore, APairIsItsTwoStocksAndTheFilmFailsFirst) {
  auto pair = load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(pair) << pair.message();
  const auto film = load_profile("kodak_gold_200"), paper = load_profile("kodak_supra_endura");
  ASSERT_TRUE(film && paper);
  EXPECT_EQ(pair->first->info.stock, film->info.stock);
  EXPECT_EQ(pair->second->info.stock, paper->info.stock);
  // Float equality fails on NaN, so this comparison needs stocks whose base density has no
  // unmeasured value.
  EXPECT_EQ(pair->first->data.base_density, film->data.base_density);
  EXPECT_EQ(pair->second->data.base_density, paper->data.base_density);
  struct Case {
    const char *film, *paper, *message;
  };
  for (const Case& c : {Case{"no_film", "kodak_supra_endura", "Stock 'no_film' not found"},
                        Case{"kodak_gold_200", "no_paper", "Stock 'no_paper' not found"},
                        Case{"no_film", "no_paper", "Stock 'no_film' not found"}}) {
    auto failed = load_profile_pair(c.film, c.paper);
    ASSERT_FALSE(failed) << c.film << " " << c.paper;
    EXPECT_EQ(failed.message(), c.message);
  }
}

TEST(ProfileStore, BytesAreCheckedAndNanTokensReadAsUnmeasured) {
  // A bare NaN is not JSON, so it has to become null before the parse.
  const std::string nan_text =
      testing::with(testing::sample_profile(), "[0.05, null, 0.07]", "[0.05, NaN, 0.07]");
  auto p = profile_from_bytes("test_stock", nan_text);
  ASSERT_TRUE(p) << p.message();
  EXPECT_TRUE(std::isnan(p->data.base_density[1]));

  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte (0x80 to 0xBF). The
  // message lacks the "Failed to parse profile" prefix that the reader's errors get below.
  auto bad_utf8 = profile_from_bytes("test_stock", "{\"info\": \"\xC3\x28\"}");
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.message().rfind("Invalid UTF-8: ", 0), 0u) << bad_utf8.message();

  // NaN is replaced everywhere, also inside strings; a NaN in a number position that
  // must not be null is then a type error of the reader.
  auto in_name =
      profile_from_bytes("test_stock", testing::with(testing::sample_profile(), "Test Stock", "NaNo"));
  ASSERT_TRUE(in_name);
  // The first three letters of NaNo become null and the o stays.
  EXPECT_EQ(in_name->info.name, "nullo");
  auto broken =
      profile_from_bytes("x", testing::with(testing::sample_profile(), "[-3.0, 4.0]", "[-3.0, NaN]"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(
      broken.message().rfind("Failed to parse profile 'x': invalid type: null, expected f32 at line ", 0), 0u)
      << broken.message();
}

TEST(StockCatalogue, OrderGroupsAndSlideFilms) {
  const auto all = stock_catalogue();
  ASSERT_EQ(all.size(), 28u);
  EXPECT_EQ(all.front().id, "kodak_vision3_50d");
  // Camera films fill the indices below kCameraFilmCount, and the entry at that index is the first
  // after them. Adding or moving a stock at these borders changes the expected ids.
  EXPECT_EQ(all[kCameraFilmCount - 1].id, "kodak_kodachrome_64");
  EXPECT_EQ(all[kCameraFilmCount].id, "kodak_portra_endura");
  EXPECT_EQ(all.back().short_name, "Crystal Archive II");
  EXPECT_EQ(find_stock("fujifilm_xtra_400")->full_name, "Fujifilm Xtra 400");
  EXPECT_EQ(find_stock("kodak_portra_800_push1")->short_name, "Portra 800 +1");
  EXPECT_EQ(find_stock("kodak_2383")->group, "Kodak Cine");
  EXPECT_EQ(find_stock("Kodak_2383"), nullptr);

  std::vector<std::string_view> slides;
  for (const StockEntry& e : all)
    if (is_slide_film(e.id)) slides.push_back(e.id);
  // The order is the catalogue's, since the loop walks it from the front.
  EXPECT_EQ(slides, (std::vector<std::string_view>{"fujifilm_velvia_100", "fujifilm_provia_100f",
                                                   "kodak_ektachrome_100", "kodak_kodachrome_64"}));
  for (const char* id : {"kodak_2383", "unknown", "", "fujifilm_velvia_100 ", "Slide Film"})
    EXPECT_FALSE(is_slide_film(id)) << id;
}

}  // namespace
}  // namespace tintaver::film_data
