// The updater against a loopback HTTPS server the suite starts itself (a test CA, a
// server certificate for 127.0.0.1, a release key made here), with the server's
// scripted faults and hostile archives as case tables.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/paths.hpp"
#include "support/update_server.hpp"
#include "support/wait.hpp"
#include "updater/check.hpp"
#include "updater/https.hpp"
#include "updater/install.hpp"
#include "updater/signature.hpp"
#include "updater/unpack.hpp"
#include "updater/version.hpp"

namespace tintaver::updater {
namespace {

namespace fs = std::filesystem;

using testing::file_text;
using testing::linux_platform;
using testing::release_manifest;
using testing::wait_until;
using testing::write_file_text;

std::string read_file(const fs::path& p) {
  return file_text(p);
}
// Tests pass paths such as big/tintaver and find/a/deep/Tintaver without creating their folders
// first, so the helper behind this has to make missing parent folders.
void write_file(const fs::path& p, const std::string& text) {
  write_file_text(p, text);
}

// Gives the digest in lowercase hex, the form a manifest must carry: the "upper" case in
// InstallationFaults shows that the same digest in capitals is refused.
std::string sha256_of(const std::string& bytes) {
  Sha256 d;
  d.update(bytes);
  return d.finish_hex();
}

// The loopback server for the whole suite, with the hostile archives beside it.
class UpdaterServer : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture. Every test then shares one server and one
  // folder tree, so what a test publishes stays there for later ones. That is why tests and table
  // rows use names of their own for their folders.
  static void SetUpTestSuite() {
    // The process id in the folder name keeps two test runs on one machine from writing into each
    // other's tree.
    server_ = new testing::UpdateServer(fs::temp_directory_path() /
                                        ("tintaver_updater_" + std::to_string(::getpid())));
    ASSERT_TRUE(server_->started());
    dir_ = server_->dir();
    // The single quotes keep a path with spaces in one piece when the shell started by std::system
    // splits the command.
    const std::string script = "python3 '" + std::string(testing::kSourceDir) +
                               "/tests/updater/make_archives.py' '" + (dir_ / "archives").string() + "'";
    fs::create_directories(dir_ / "archives");
    ASSERT_EQ(std::system(script.c_str()), 0);
    base_ = server_->base();
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static std::string sign(const std::string& message) { return server_->sign(message); }
  // The trailing underscore in signed_ only avoids the C++ keyword; it is a parameter, not a
  // member. With false the manifest is published without a signature, which the "unsigned" case
  // relies on.
  UpdateConfig publish(const std::string& name, const std::string& manifest, bool signed_ = true) {
    return server_->publish(name, manifest, signed_);
  }
  UpdateConfig config(const std::string& name) const { return server_->config(name); }
  static void route(const std::string& json) { server_->route(json); }
  static std::string manifest(const std::string& version, const std::string& platforms) {
    return release_manifest(version, platforms);
  }
  static std::string platform(const std::string& url, const std::string& sha, std::uint64_t size) {
    return linux_platform(url, sha, size);
  }

  // Publishes the archive under /<name>/ and a manifest offering 0.7.7 with it.
  UpdateConfig publish_release(const std::string& name, const std::string& archive, std::string sha = {},
                               std::int64_t size_delta = 0, std::string scheme = "https") {
    const std::string bytes = read_file(dir_ / "archives" / archive);
    write_file(dir_ / "www" / name / "update.tar.gz", bytes);
    // An empty sha stands for the true digest, so a case that bends only the size or the scheme
    // cannot fail on the checksum instead.
    if (sha.empty()) sha = sha256_of(bytes);
    std::string url = base_ + "/" + name + "/update.tar.gz";
    if (scheme != "https") url.replace(0, 5, scheme);
    // Only the size claimed in the manifest moves, never the served file. The sum is signed
    // because the delta can be negative: for an archive of 1000 bytes, -10 publishes 990 and the
    // download then turns out longer than promised.
    return publish(
        name, manifest("0.7.7", platform(url, sha,
                                         static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes.size()) +
                                                                    size_delta))));
  }

  // A stand-in for the running executable in a folder of its own.
  fs::path target(const std::string& name) {
    // The folder holds nothing but this file, so a test can count its entries afterwards: one
    // entry means that no temporary or backup was left beside the target.
    const fs::path t = dir_ / "targets" / name / "tintaver";
    write_file(t, "#!/bin/sh\necho old\n");
    // A freshly written text file has no execute bits. Setting the mode here gives the tests a
    // known 0755 to compare with after a replacement.
    fs::permissions(t, fs::perms(0755));
    return t;
  }

  // fs::is_empty throws when the path does not exist, so this needs the tmp folder to be there
  // already; a missing folder does not count as empty.
  static bool temp_empty() { return fs::is_empty(dir_ / "tmp"); }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and valid only
  // between the two. The static helpers dereference it without a check.
  static inline testing::UpdateServer* server_ = nullptr;
  static inline fs::path dir_;
  static inline std::string base_;
};

TEST(SemVer, PrecedenceIgnoresBuildMetadata) {
  const auto v = [](const char* s) { return parse_semver(s).value(); };
  EXPECT_EQ(precedence(v("0.7.6+build.5"), v("0.7.6")), std::strong_ordering::equal);
  EXPECT_EQ(precedence(v("0.7.7-beta.1"), v("0.7.6")), std::strong_ordering::greater);
  EXPECT_EQ(precedence(v("0.7.7-beta.1"), v("0.7.7")), std::strong_ordering::less);
  // Numeric identifiers compare as numbers, so 2 comes before 10; compared as text, "10" would
  // come first. The next two lines hold the remaining rules: a longer list of identifiers wins
  // when the shared part is equal, and a numeric identifier ranks below one with letters.
  EXPECT_EQ(precedence(v("1.0.0-alpha.2"), v("1.0.0-alpha.10")), std::strong_ordering::less);
  EXPECT_EQ(precedence(v("1.0.0-alpha"), v("1.0.0-alpha.1")), std::strong_ordering::less);
  EXPECT_EQ(precedence(v("1.0.0-1"), v("1.0.0-alpha")), std::strong_ordering::less);
  // Each string breaks one rule: a missing third number, a leading letter, a leading zero, an
  // empty pre-release, empty build metadata, and a trailing space that must not be trimmed away.
  for (const char* bad : {"0.7", "v0.7.7", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3 "})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

// " at line {} column {}" of the `nth` (from 0) occurrence of `what` in `text`.
std::string place_of(const std::string& text, const std::string& what, int nth) {
  // The text must hold at least nth + 1 occurrences, because a failed search is not caught here.
  // Each further search starts one character after the last hit, so nth = 1 gives the second
  // occurrence.
  std::size_t at = text.find(what);
  for (int i = 0; i < nth; ++i) at = text.find(what, at + 1);
  const std::size_t line_start = text.rfind('\n', at);
  // Columns count from 1. With a newline at index 1 and the match at index 4, the column is 4 - 1
  // = 3. On the first line there is no newline to subtract, hence at + 1.
  const std::size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

TEST_F(UpdaterServer, CheckCases) {
  // Nothing is published under /x/ and the digest is made up. The check still reports such a
  // release as available, so it judges the manifest alone and leaves the archive to the
  // installation.
  const std::string good = platform(base_ + "/x/update.tar.gz", std::string(64, 'a'), 1234);
  // The same platform twice, and an archive whose address is given twice: the reader
  // does not choose between them.
  const std::string two_platforms =
      manifest("0.7.7", good + ",\n  " + platform(base_ + "/y/update.tar.gz", std::string(64, 'b'), 99));
  std::string two_urls = manifest("0.7.7", good);
  // The inserted text ends in a comma, so the JSON stays well formed and the repeated key is the
  // only thing wrong with it.
  two_urls.insert(two_urls.find("\"sha256\""), "\"url\": \"" + base_ + "/y/update.tar.gz\", ");
  route(R"({"/e404/updates/manifest.json": {"status": 404}, "/e500/updates/manifest.json": {"status": 500},
            "/slow/updates/manifest.json": {"hold_answer": true},
            "/plain/updates/manifest.json": {"location": "http://127.0.0.1:9/updates/manifest.json"}})");
  struct Case {
    std::string name;
    std::string manifest;
    bool signed_;
    CheckState state;
    std::string message;  // exact, or a prefix when it ends in "…"
  };
  // Versions are judged against a running 0.7.6. In "noplatform", replace(1, 5, ...) skips the
  // opening quote and turns linux-x86_64 into macos-x86_64. In "huge", the padding is spaces,
  // which JSON allows after the value, so the manifest would parse and only its size can fail it:
  // the spaces alone are 1048577 bytes, one more than the limit.
  const std::vector<Case> cases = {
      {"same", manifest("0.7.6", good), true, CheckState::UpToDate, ""},
      {"metadata", manifest("0.7.6+build.5", good), true, CheckState::UpToDate, ""},
      {"beta", manifest("0.7.7-beta.1", good), true, CheckState::Available, ""},
      {"e404", "", true, CheckState::Failed, "Server returned status: 404 Not Found"},
      {"e500", "", true, CheckState::Failed, "Server returned status: 500 Internal Server Error"},
      {"slow", manifest("0.7.7", good), true, CheckState::Failed, "Failed to fetch manifest: …"},
      {"plain", "", true, CheckState::Failed, "Failed to fetch manifest: …"},
      {"html", "<html><body>Oops</body></html>", true, CheckState::Failed, "Failed to parse manifest: …"},
      {"unsigned", manifest("0.7.7", good), false, CheckState::Failed, "Manifest signature does not verify"},
      {"twoparts", manifest("0.7", good), true, CheckState::Failed, "Invalid manifest version: …"},
      {"letter", manifest("v0.7.7", good), true, CheckState::Failed, "Invalid manifest version: …"},
      {"noplatform", manifest("0.7.7", platform("https://x/y", "a", 1).replace(1, 5, "macos")), true,
       CheckState::Failed, "No update available for platform: linux-x86_64"},
      {"nodate", R"({"version": "0.7.7", "platforms": {}})", true, CheckState::Failed,
       "Failed to parse manifest: missing field `release_date`"},
      {"twice", R"({"version": "0.7.7", "version": "0.7.8", "release_date": "d", "platforms": {}})", true,
       CheckState::Failed, "Failed to parse manifest: duplicate field `version`…"},
      {"array", "[1]", true, CheckState::Failed,
       "Failed to parse manifest: invalid type: sequence, expected struct UpdateManifest…"},
      {"platformtype", manifest("0.7.7", R"("linux-x86_64": 3)"), true, CheckState::Failed,
       "Failed to parse manifest: invalid type: integer `3`, expected struct PlatformUpdate…"},
      {"twoplatforms", two_platforms, true, CheckState::Failed,
       "Failed to parse manifest: duplicate field `linux-x86_64`" +
           place_of(two_platforms, "\"linux-x86_64\"", 1)},
      {"twourls", two_urls, true, CheckState::Failed,
       "Failed to parse manifest: duplicate field `url`" + place_of(two_urls, "\"url\"", 1)},
      {"huge", manifest("0.7.7", good) + std::string((1 << 20) + 1, ' '), true, CheckState::Failed,
       "Failed to fetch manifest: the answer is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty manifest means that nothing is published under the name, and the answer comes from
    // the route set above. The "slow" case has both a signed manifest and a route that holds it
    // back.
    UpdateConfig cfg = c.manifest.empty() ? config(c.name) : publish(c.name, c.manifest, c.signed_);
    // The server never answers this one: the check gives up at its time-out.
    if (c.name == "slow") cfg.check_timeout = std::chrono::seconds(1);
    const UpdateCheck got = check_for_update(cfg);
    EXPECT_EQ(got.state, c.state) << got.message;
    // The ellipsis takes three bytes in UTF-8, so dropping three from the end leaves the prefix to
    // compare. Rows without it must match the whole message.
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(got.message.starts_with(c.message.substr(0, c.message.size() - 3))) << got.message;
    } else {
      EXPECT_EQ(got.message, c.message);
    }
  }
  // The wrong signature: the one of another text.
  UpdateConfig forged = publish("forged", manifest("0.7.7", good));
  // This has to follow publish, which writes the matching signature first. The replacement is a
  // real signature made by the same helper, so it fails for its content and not for its form.
  write_file(dir_ / "www/forged/updates/manifest.json.sig", sign("something else"));
  EXPECT_EQ(check_for_update(forged).message, "Manifest signature does not verify");
  // A server whose certificate the system trust anchors do not vouch for.
  UpdateConfig untrusted = publish("untrusted", manifest("0.7.7", good));
  untrusted.ca_file.clear();
  EXPECT_TRUE(check_for_update(untrusted).message.starts_with("Failed to fetch manifest: "));

  // The table compares only state and message; this looks at the details an available update
  // carries. The 1234 is the size given to `good` at the top of the test.
  const UpdateCheck beta = check_for_update(publish("beta", manifest("0.7.7-beta.1", good)));
  EXPECT_EQ(beta.info, (UpdateInfo{"0.7.7-beta.1", "2026-12-01", "Better grain", 1234}));
  // An explicit null for the notes reads like an absent field: the update is still offered,
  // without notes.
  const UpdateCheck no_notes = check_for_update(publish(
      "nonotes",
      R"({"version": "0.7.7", "release_date": "d", "release_notes": null, "platforms": {)" + good + "}}"));
  EXPECT_EQ(no_notes.state, CheckState::Available);
  EXPECT_FALSE(no_notes.info.release_notes);
}

TEST_F(UpdaterServer, NoAddressFetchesNothing) {
  auto cell = std::make_shared<UpdateCheckCell>();
  // A thread started for the check would hold the callback, and with it the token,
  // until it has stored its outcome; so either the token is still held or the cell
  // is no longer pending.
  auto token = std::make_shared<int>(0);
  // The lambda's copy raises the count to 2 during the call and is gone when the statement ends,
  // so a count of 1 afterwards means no copy was kept.
  spawn_update_check(cell, UpdateConfig{}, [token] {});
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(cell->get().state, CheckState::Pending);
  // Called directly, the check has to return an outcome, so the same empty configuration gives
  // Failed here while the spawned form leaves its cell pending.
  EXPECT_EQ(check_for_update(UpdateConfig{}).state, CheckState::Failed);
}

TEST_F(UpdaterServer, SpawnedCheckStoresItsOutcome) {
  auto cell = std::make_shared<UpdateCheckCell>();
  // The manifest lists no platform at all, yet the outcome is UpToDate. The version is therefore
  // compared before the platform is looked up; the other order would end in the "No update
  // available for platform" failure.
  spawn_update_check(cell, publish("spawned", manifest("0.7.6", "")));
  EXPECT_TRUE(wait_until([&] { return cell->get().state != CheckState::Pending; }));
  EXPECT_EQ(cell->get().state, CheckState::UpToDate);
}

TEST_F(UpdaterServer, GoodArchiveReplacesTheTarget) {
  const UpdateConfig cfg = publish_release("good", "good.tar.gz");
  const fs::path t = target("good");
  UpdateStatusCell cell;
  ASSERT_TRUE(download_and_install_update(cfg, "0.7.7", cell, t));
  EXPECT_EQ(read_file(t), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(t).permissions(), fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.parent_path()), fs::directory_iterator()), 1);
  const UpdateStatus s = cell.get();
  EXPECT_EQ(s.phase, UpdatePhase::Installed);
  EXPECT_EQ(s.done, s.total);
  EXPECT_TRUE(temp_empty());
}

TEST_F(UpdaterServer, InstallationFaults) {
  // An empty sha means the archive's true digest, and size_delta is added to its true size. The
  // server always offers 0.7.7; offered is the version the caller asks to install, so a row with
  // 0.7.8 plays a server that changed its offer in between.
  struct Case {
    std::string name;
    std::string archive;
    std::string sha;
    std::int64_t size_delta;
    std::string scheme;
    std::string offered;
    std::string message;  // a prefix when it ends in "…"
  };
  const std::string good = read_file(dir_ / "archives/good.tar.gz");
  std::string upper = sha256_of(good);
  // The inner cast is needed because std::toupper is undefined for negative values, which a plain
  // char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The signs of size_delta read backwards at first: -10 promises ten bytes fewer than are served,
  // so the archive is "longer", and +10 makes it end early. The rows from "dotdot" on have a true
  // size and digest, so they get past the download checks and fail on what the archive holds.
  const std::vector<Case> cases = {
      {"upper", "good.tar.gz", upper, 0, "https", "0.7.7",
       "Checksum mismatch!\nExpected: " + upper + "\nGot: " + sha256_of(good)},
      {"longer", "good.tar.gz", "", -10, "https", "0.7.7", "Failed to read download: the archive is longer…"},
      {"shorter", "good.tar.gz", "", 10, "https", "0.7.7",
       "Failed to read download: the archive ended after…"},
      {"http", "good.tar.gz", "", 0, "http", "0.7.7",
       "Failed to download update: the archive address does not use HTTPS"},
      {"changed", "good.tar.gz", "", 0, "https", "0.7.8",
       "The server now offers version 0.7.7 instead of 0.7.8"},
      {"dotdot", "dotdot.tar.gz", "", 0, "https", "0.7.7", "Failed to extract archive: entry \"../x\"…"},
      {"absolute", "absolute.tar.gz", "", 0, "https", "0.7.7", "Failed to extract archive: entry \"/x\"…"},
      {"symlink", "symlink.tar.gz", "", 0, "https", "0.7.7",
       "Failed to extract archive: entry \"a\" is a symbolic link"},
      {"hardlink", "hardlink.tar.gz", "", 0, "https", "0.7.7",
       "Failed to extract archive: entry \"b\" is a hard link"},
      {"device", "device.tar.gz", "", 0, "https", "0.7.7",
       "Failed to extract archive: entry \"null\" is a device"},
      {"fifo", "fifo.tar.gz", "", 0, "https", "0.7.7", "Failed to extract archive: entry \"pipe\" is a FIFO"},
      {"bomb", "bomb.tar.gz", "", 0, "https", "0.7.7",
       "Failed to extract archive: entry \"tintaver\" unpacks past the size limit"},
      {"crowd", "crowd.tar.gz", "", 0, "https", "0.7.7",
       "Failed to extract archive: entry \"f32\" is past the limit of 32 entries"},
      {"nobinary", "nobinary.tar.gz", "", 0, "https", "0.7.7", "Could not find binary in update archive"},
      {"plaintar", "plain.tar.gz", "", 0, "https", "0.7.7", "Failed to extract archive: invalid gzip header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateConfig cfg = publish_release(c.name, c.archive, c.sha, c.size_delta, c.scheme);
    // Small limits let small archives trip them: 1 << 20 is 1048576 unpacked bytes, and the 32
    // appears in the message the "crowd" row expects. They apply to every row, so the other
    // archives must stay below them to fail for their own reason.
    cfg.max_unpacked_bytes = 1 << 20;
    cfg.max_entries = 32;
    const fs::path t = target(c.name);
    UpdateStatusCell cell;
    const Status s = download_and_install_update(cfg, c.offered, cell, t);
    ASSERT_FALSE(s);
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(s.message().starts_with(c.message.substr(0, c.message.size() - 3))) << s.message();
    } else {
      EXPECT_EQ(s.message(), c.message);
    }
    EXPECT_EQ(read_file(t), "#!/bin/sh\necho old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(temp_empty());
    // Seen from dir_/tmp, the entry "../x" would land at dir_/x; unpacked one folder deeper it
    // would land inside tmp, which the check above covers. "/x" is where the absolute entry would
    // go.
    EXPECT_FALSE(fs::exists(dir_ / "x") || fs::exists("/x"));
  }
}

TEST_F(UpdaterServer, DowngradeIsRefused) {
  // The manifest and the caller agree on 0.7.5, so the check for a changed offer passes and only
  // the comparison with the running version can refuse it.
  UpdateConfig cfg = publish("downgrade", manifest("0.7.5", platform(base_ + "/a", std::string(64, 'a'), 1)));
  UpdateStatusCell cell;
  const fs::path t = target("downgrade");
  EXPECT_EQ(download_and_install_update(cfg, "0.7.5", cell, t).message(),
            "Version 0.7.5 is not newer than the running 0.7.6");
  EXPECT_EQ(read_file(t), "#!/bin/sh\necho old\n");
}

TEST_F(UpdaterServer, SetuidFileUnpacksWithoutTheBit) {
  const fs::path t = target("setuid");
  UpdateStatusCell cell;
  ASSERT_TRUE(download_and_install_update(publish_release("setuid", "setuid.tar.gz"), "0.7.7", cell, t));
  // The permissions read back include the set-user-ID bit, so equality with 0755 fails if that bit
  // survives unpacking.
  EXPECT_EQ(fs::status(t).permissions(), fs::perms(0755));
}

// A cancel taken before installing begins stops the attempt wherever the download
// stands: while the server holds the body after its first chunk, and after the last
// byte has come but before the connection ends. Each case waits on the status the
// frame would see, and the server goes on only when the test lets it.
TEST_F(UpdaterServer, CancelDuringASlowDownload) {
  const std::uint64_t size = fs::file_size(dir_ / "archives/several_chunks.tar.gz");
  // With more than four chunks, a body held after its first chunk is certain to be incomplete,
  // which the "heldbody" case needs.
  ASSERT_GT(size, 4u * kChunkBytes);
  struct Case {
    std::string name;
    std::string route;                                     // the archive's route, holding on "release-<name>"
    std::function<bool(const UpdateStatus&)> cancel_when;  // the status the cancel waits for
  };
  const std::vector<Case> cases = {
      {"heldbody", "hold", [](const UpdateStatus& s) { return s.done > 0; }},
      {"lastbyte", "hold_end", [size](const UpdateStatus& s) { return s.done == size; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateConfig cfg = publish_release(c.name, "several_chunks.tar.gz");
    // For the first case this builds {"/heldbody/update.tar.gz": {"hold": "release-heldbody"}}.
    route(R"({"/)" + c.name + R"(/update.tar.gz": {")" + c.route + R"(": "release-)" + c.name + R"("}})");
    const fs::path t = target(c.name);
    auto cell = spawn_update_install(cfg, "0.7.7", t);
    // Waiting for Failed as well ends the wait at once when the download breaks, and the phase
    // assertion below then prints its message.
    ASSERT_TRUE(
        wait_until([&] { return c.cancel_when(cell->get()) || cell->get().phase == UpdatePhase::Failed; }));
    // One snapshot is used for all the checks that follow, so phase and byte count belong to the
    // same moment although the worker may go on updating the cell.
    const UpdateStatus before = cell->get();
    ASSERT_EQ(before.phase, UpdatePhase::Downloading) << before.message;
    if (c.route == "hold") {
      EXPECT_LT(before.done, size);
    }
    EXPECT_TRUE(cell->cancel());
    // Creating this file lets the server go on, so it must come after the cancel. The other way
    // round, the download could finish and installing begin, and the cancel would be refused.
    write_file(server_->www() / ("release-" + c.name), "");
    // cancel() only records the request; the worker stops later and stores Failed itself, so the
    // outcome has to be waited for.
    ASSERT_TRUE(wait_until([&] { return cell->get().phase == UpdatePhase::Failed; }));
    EXPECT_EQ(cell->get().message, "The update was cancelled");
    EXPECT_EQ(read_file(t), "#!/bin/sh\necho old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(temp_empty());
  }
}

// A cancel and the step into installing exclude each other: a cancel taken first
// stops every later phase; once installing has begun a cancel is refused.
TEST(UpdateStatusCell, CancelAndInstallingExcludeEachOther) {
  for (const UpdatePhase phase : {UpdatePhase::Downloading, UpdatePhase::Extracting}) {
    // Each phase gets a fresh cell, because a cancel once taken makes the cell refuse the later
    // step.
    UpdateStatusCell cell;
    ASSERT_TRUE(cell.advance(UpdateStatus{phase, 10, 10, {}}));
    EXPECT_TRUE(cell.cancel());
    EXPECT_TRUE(cell.cancel_requested());
    EXPECT_FALSE(cell.advance(UpdateStatus{UpdatePhase::Installing, 10, 10, {}}));
    EXPECT_EQ(cell.get().phase, phase);
  }
  // Finished phases refuse a cancel just as Installing does, and a refused one leaves no request
  // behind.
  for (const UpdatePhase phase : {UpdatePhase::Installing, UpdatePhase::Installed, UpdatePhase::Failed}) {
    UpdateStatusCell cell;
    ASSERT_TRUE(cell.advance(UpdateStatus{phase, 10, 10, {}}));
    EXPECT_FALSE(cell.cancel());
    EXPECT_FALSE(cell.cancel_requested());
  }
}

TEST_F(UpdaterServer, FailedCopyLeavesTheOldFile) {
  const fs::path t = target("copyfail");
  const fs::path big = dir_ / "big" / "tintaver";
  write_file(big, std::string(1 << 16, 'n'));
  // A file-size limit below the new file makes the copy's writes fail.
  struct sigaction ignore {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an error
  // that the copy can report.
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_action {};
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // The new file has 1 << 16 = 65536 bytes, so the copy fails partway, after at most 4096. Only
  // the soft limit is lowered; the hard limit stays as it was, so the old value can be restored
  // without privileges.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The limit holds for the whole process, so nothing but this call runs under it. Limit and
  // signal handling are put back before the first expectation, which may itself write output.
  const Status s = replace_executable(big, t);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_TRUE(s.message().starts_with("Failed to install new binary: ")) << s.message();
  EXPECT_EQ(read_file(t), "#!/bin/sh\necho old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterServer, FindTakesRegularFilesDepthFirstInNameOrder) {
  const fs::path root = dir_ / "find";
  write_file(root / "b/tintaver.exe", "x");
  write_file(root / "a/deep/Tintaver", "x");
  fs::create_directories(root / "0");
  // This name sorts first and its link leads to a regular file, so the search must judge the entry
  // itself and not what it points to. The folder aa/tintaver below tests the same for a folder
  // with a matching name.
  fs::create_symlink("/bin/sh", root / "0/tintaver");
  fs::create_directories(root / "aa/tintaver");
  // Folder a is searched to its end before b is entered. A search level by level would reach
  // b/tintaver.exe first, since it lies one folder higher.
  EXPECT_EQ(find_update_executable(root, kExecutableNames), root / "a/deep/Tintaver");
}

TEST_F(UpdaterServer, RelaunchRunsTheFileWithoutArguments) {
  const fs::path stub = dir_ / "stub" / "tintaver";
  const fs::path record = dir_ / "stub" / "ran";
  write_file(stub, "#!/bin/sh\necho \"$#\" > '" + record.string() + "'\n");
  // The stub has no execute bit yet, so starting it must fail, and the failure must reach the
  // caller as a message instead of a process id.
  EXPECT_TRUE(restart_app(stub).message().starts_with("Failed to restart: "));
  fs::permissions(stub, fs::perms(0755));
  auto pid = restart_app(stub);
  ASSERT_TRUE(pid) << pid.message();
  ::waitpid(*pid, nullptr, 0);
  // The stub has ended by now, so its record is complete. It holds the argument count, and 0 means
  // that it was started without any.
  EXPECT_EQ(read_file(record), "0\n");
  EXPECT_FALSE(restart_app(dir_ / "stub"));
}

}  // namespace
}  // namespace tintaver::updater
