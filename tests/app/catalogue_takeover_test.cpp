// The wait for a catalogue another holder has open: the looks kept meanwhile are stored
// over the pictures' records (their ratings stay) once the catalogue is let go, whether
// the wait finds it or the window closes first; a look put back is not stored.
#include "app/catalogue_takeover.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace tintaver::app {
namespace {

using profile_generator::TempDir;

class CatalogueTakeoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = dir_.write("a.png", std::string("not a picture, but bytes of its own"));
    holder_ = std::move(catalogue::Catalogue::open(file()).value());
    auto info = holder_->identify(picture_);
    ASSERT_TRUE(info) << info.message();
    ASSERT_TRUE(
        holder_->write_frames({{info->id, catalogue::Frame{catalogue::Rating::Three, std::nullopt}}}));
  }

  std::filesystem::path file() const { return dir_.path() / catalogue::kCatalogueFileName; }
  static look::Look lifted() { return look::read_look(R"({"exposure":{"input_ev":1.5}})").value(); }
  // The record of the picture in the catalogue, read once nobody holds it.
  catalogue::Frame record() const {
    auto opened = catalogue::Catalogue::open(file());
    EXPECT_TRUE(opened) << opened.message();
    if (!opened) return {};
    auto info = (*opened)->identify(picture_);
    EXPECT_TRUE(info) << info.message();
    return info ? info->frame : catalogue::Frame{};
  }

  TempDir dir_;
  std::filesystem::path picture_;
  catalogue::SharedCatalogue holder_;
  std::shared_ptr<RepaintSignal> signal_ = std::make_shared<RepaintSignal>();
};

TEST_F(CatalogueTakeoverTest, AKeptLookIsStoredWhenTheWindowClosesAfterTheCatalogueWasLetGo) {
  auto takeover = std::make_unique<CatalogueTakeover>(file(), signal_);
  EXPECT_TRUE(takeover->keep_look(picture_, lifted()));
  EXPECT_EQ(takeover->kept_look(picture_), std::optional<std::optional<look::Look>>(lifted()));
  EXPECT_EQ(takeover->take(), nullptr) << "held elsewhere";
  holder_.reset();
  takeover.reset();
  const catalogue::Frame stored = record();
  EXPECT_EQ(stored.rating, catalogue::Rating::Three);
  EXPECT_EQ(stored.look, std::optional<look::Look>(lifted()));
}

TEST_F(CatalogueTakeoverTest, ALookPutBackIsNotStoredAndNothingIsWhileTheCatalogueStaysHeld) {
  auto takeover = std::make_unique<CatalogueTakeover>(file(), signal_);
  EXPECT_TRUE(takeover->keep_look(picture_, lifted()));
  takeover->forget_look(dir_.path() / "." / "a.png");
  EXPECT_FALSE(takeover->kept_look(picture_));
  holder_.reset();
  takeover.reset();
  EXPECT_EQ(record(), (catalogue::Frame{catalogue::Rating::Three, std::nullopt}));

  holder_ = std::move(catalogue::Catalogue::open(file()).value());
  takeover = std::make_unique<CatalogueTakeover>(file(), signal_);
  EXPECT_TRUE(takeover->keep_look(picture_, lifted()));
  takeover.reset();
  holder_.reset();
  EXPECT_EQ(record(), (catalogue::Frame{catalogue::Rating::Three, std::nullopt}));
}

// Found by the wait once let go: the catalogue comes with the kept look stored, the
// window is asked for a frame, and later looks are the frame's to store.
TEST_F(CatalogueTakeoverTest, TheWaitTakesTheCatalogueOnceItIsLetGo) {
  CatalogueTakeover takeover(file(), signal_);
  EXPECT_TRUE(takeover.keep_look(picture_, lifted()));
  holder_.reset();
  ASSERT_TRUE(testing::wait_until([&] { return signal_->take(); }));
  const catalogue::SharedCatalogue taken = takeover.take();
  ASSERT_NE(taken, nullptr);
  auto info = taken->identify(picture_);
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info->frame.rating, catalogue::Rating::Three);
  EXPECT_EQ(info->frame.look, std::optional<look::Look>(lifted()));
  EXPECT_FALSE(takeover.keep_look(picture_, std::nullopt));
  EXPECT_EQ(takeover.take(), nullptr) << "taken once";
}

}  // namespace
}  // namespace tintaver::app
