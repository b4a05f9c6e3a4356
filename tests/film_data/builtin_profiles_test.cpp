// The built-in profile table against the stock list and info blocks the program ships;
// skipped until the profiles are embedded.
#include <gtest/gtest.h>

#include "film_data/profile_store.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::film_data {
namespace {

// One expected profile, kept as plain C strings and enums so the table can be written as literals.
// expected_info turns a row into the ProfileInfo that a loaded profile is compared with.
struct InfoRow {
  // Doubles as the lookup key: load_profile takes it as it stands, and the embedded file name is
  // this plus ".json".
  const char* stock;
  const char* name;
  ProfileType type;
  ProfileSupport support;
  ProfileStage stage;
  ProfileUse use;
  Antihalation antihalation;
  // Set for the negative stocks of the filming stage; positive films and everything in the
  // printing stage have none. Each target named is itself a row of the printing stage.
  const char* target_print;  // nullptr: none
  // "status_M" goes with negative stocks of the filming stage, "status_A" with positive films and
  // with the printing stage.
  const char* densitometer;
  float density_over_min;
  // Printing rows use "TH-KG3"; filming rows use "D55", apart from the two stocks with "T".
  const char* reference;
  const char* viewing;
};

// Short aliases keep each row to a line or two. Negative describes papers and print films as well
// as camera negatives, so the type alone does not tell the stage.
constexpr auto N = ProfileType::Negative;
constexpr auto P = ProfileType::Positive;
// Support does not settle the stage either: the two cine print films are Film and yet Printing.
constexpr auto Film = ProfileSupport::Film;
constexpr auto Paper = ProfileSupport::Paper;
constexpr auto Filming = ProfileStage::Filming;
constexpr auto Printing = ProfileStage::Printing;
constexpr auto Still = ProfileUse::Still;
constexpr auto Cine = ProfileUse::Cine;
constexpr auto Strong = Antihalation::Strong;
constexpr auto Weak = Antihalation::Weak;
// Print targets that several rows share, spelled once so that they cannot drift apart.
constexpr const char* kCa = "fujifilm_crystal_archive_typeii";
constexpr const char* kEndura = "kodak_portra_endura";

// In table order (file names sorted by byte).
const InfoRow kRows[] = {
    {"fujifilm_c200", "Fujifilm C200", N, Film, Filming, Still, Weak, kCa, "status_M", 1.0f, "D55", "D50"},
    {"fujifilm_crystal_archive_typeii", "Fujifilm Crystal Archive Type II", N, Paper, Printing, Still, Strong,
     nullptr, "status_A", 1.0f, "TH-KG3", "D50"},
    {"fujifilm_pro_400h", "Fujifilm Pro 400H", N, Film, Filming, Still, Strong, kCa, "status_M", 1.0f, "D55",
     "D50"},
    {"fujifilm_provia_100f", "Fujifilm Provia 100F", P, Film, Filming, Still, Strong, nullptr, "status_A",
     0.2f, "D55", "D50"},
    {"fujifilm_velvia_100", "Fujifilm Velvia 100", P, Film, Filming, Still, Strong, nullptr, "status_A", 0.2f,
     "D55", "D50"},
    {"fujifilm_xtra_400", "Fujifilm X-Tra 400", N, Film, Filming, Still, Weak, kCa, "status_M", 1.0f, "D55",
     "D50"},
    {"kodak_2383", "Kodak Vision 2383", N, Film, Printing, Cine, Strong, nullptr, "status_A", 1.0f, "TH-KG3",
     "K75P"},
    {"kodak_2393", "Kodak Vision Premier 2393", N, Film, Printing, Cine, Strong, nullptr, "status_A", 1.0f,
     "TH-KG3", "K75P"},
    {"kodak_ektachrome_100", "Kodak Ektachrome 100", P, Film, Filming, Still, Strong, nullptr, "status_A",
     0.2f, "D55", "D50"},
    {"kodak_ektacolor_edge", "Kodak Ektacolor Edge", N, Paper, Printing, Still, Strong, nullptr, "status_A",
     1.0f, "TH-KG3", "D50"},
    {"kodak_ektar_100", "Kodak Ektar 100", N, Film, Filming, Still, Strong, kEndura, "status_M", 0.2f, "D55",
     "D50"},
    {"kodak_endura_premier", "Kodak Professional Endura Premier", N, Paper, Printing, Still, Strong, nullptr,
     "status_A", 1.0f, "TH-KG3", "D50"},
    {"kodak_gold_200", "Kodak Gold 200", N, Film, Filming, Still, Weak, kEndura, "status_M", 0.2f, "D55",
     "D50"},
    {"kodak_kodachrome_64", "Kodak Kodachrome 64", P, Film, Filming, Still, Weak, nullptr, "status_A", 0.2f,
     "D55", "D50"},
    {"kodak_portra_160", "Kodak Portra 160", N, Film, Filming, Still, Strong, kEndura, "status_M", 0.2f,
     "D55", "D50"},
    {"kodak_portra_400", "Kodak Portra 400", N, Film, Filming, Still, Strong, kEndura, "status_M", 0.2f,
     "D55", "D50"},
    {"kodak_portra_800", "Kodak Portra 800", N, Film, Filming, Still, Strong, kEndura, "status_M", 0.2f,
     "D55", "D50"},
    {"kodak_portra_800_push1", "Kodak Portra 800 (Push 1)", N, Film, Filming, Still, Strong, kEndura,
     "status_M", 0.2f, "D55", "D50"},
    {"kodak_portra_800_push2", "Kodak Portra 800 (Push 2)", N, Film, Filming, Still, Strong, kEndura,
     "status_M", 0.2f, "D55", "D50"},
    {"kodak_portra_endura", "Kodak Professional Portra Endura", N, Paper, Printing, Still, Strong, nullptr,
     "status_A", 1.0f, "TH-KG3", "D50"},
    {"kodak_supra_endura", "Kodak Professional Supra Endura", N, Paper, Printing, Still, Strong, nullptr,
     "status_A", 1.0f, "TH-KG3", "D50"},
    {"kodak_ultra_endura", "Kodak Professional Ultra Endura", N, Paper, Printing, Still, Strong, nullptr,
     "status_A", 1.0f, "TH-KG3", "D50"},
    {"kodak_ultramax_400", "Kodak Ultramax 400", N, Film, Filming, Still, Weak, kEndura, "status_M", 0.2f,
     "D55", "D50"},
    {"kodak_verita_200d", "Kodak Verita 200D", N, Film, Filming, Cine, Strong, "kodak_2383", "status_M", 0.2f,
     "D55", "D50"},
    {"kodak_vision3_200t", "Kodak Vision3 200T", N, Film, Filming, Cine, Strong, "kodak_2383", "status_M",
     0.2f, "T", "D50"},
    {"kodak_vision3_250d", "Kodak Vision3 250D", N, Film, Filming, Cine, Strong, "kodak_2383", "status_M",
     0.2f, "D55", "D50"},
    {"kodak_vision3_500t", "Kodak Vision3 500T", N, Film, Filming, Cine, Strong, "kodak_2383", "status_M",
     0.2f, "T", "D50"},
    {"kodak_vision3_50d", "Kodak Vision3 50D", N, Film, Filming, Cine, Strong, "kodak_2383", "status_M", 0.2f,
     "D55", "D50"},
};

// Fields not set here keep the defaults of ProfileInfo.
ProfileInfo expected_info(const InfoRow& r) {
  ProfileInfo i;
  i.stock = r.stock;
  i.name = r.name;
  i.type = r.type;
  i.support = r.support;
  i.stage = r.stage;
  i.use = r.use;
  i.antihalation = r.antihalation;
  // A null pointer must not reach a string, whose construction from null is undefined, so a row
  // without a target leaves the field at its default.
  if (r.target_print) i.target_print = r.target_print;
  // The same for every row, so it has no column in the table.
  i.channel_model = ChannelModel::Color;
  i.densitometer = r.densitometer;
  i.log_sensitivity_density_over_min = r.density_over_min;
  i.reference_illuminant = r.reference;
  i.viewing_illuminant = r.viewing;
  return i;
}

TEST(BuiltinProfiles, TableHoldsTheShippedStocksWithTheirInfo) {
  const auto names = assets::names(kProfileGroup);
  ASSERT_FALSE(names.empty()) << "no built-in profiles embedded";
  // The loop walks both lists by one index, so a difference in length has to stop the test before
  // it reads past the shorter one.
  ASSERT_EQ(names.size(), std::size(kRows));
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Position matters as well as membership. Byte order puts "kodak_vision3_500t" before
    // "kodak_vision3_50d", because '0' sorts before 'd'; a new stock needs its row at the matching
    // place.
    EXPECT_EQ(names[k], std::string(kRows[k].stock) + ".json");
    auto p = load_profile(kRows[k].stock);
    // Stops here on failure, since the lines below read through p.
    ASSERT_TRUE(p) << p.message();
    EXPECT_EQ(p->info, expected_info(kRows[k])) << kRows[k].stock;
    const bool camera = p->info.stage == ProfileStage::Filming;
    // Adaptation data must be present for filming stocks and absent for printing ones; a profile
    // with it on the wrong side fails.
    EXPECT_EQ(p->data.adaptation.has_value(), camera) << kRows[k].stock;
    EXPECT_EQ(p->data.density_curves_model.centers.rows, 3u);
    EXPECT_EQ(p->data.density_curves_layers.rows, 3u);
  }
  // Loading twice gives two equal, independent profiles.
  auto a = load_profile("kodak_vision3_500t");
  auto b = load_profile("kodak_vision3_500t");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->data.density_curves.values, b->data.density_curves.values);
  // Equal values at different addresses show that each load owns its curve storage, so changing
  // one profile's curves cannot alter the other's.
  EXPECT_NE(a->data.density_curves.values.data(), b->data.density_curves.values.data());
}

}  // namespace
}  // namespace tintaver::film_data
