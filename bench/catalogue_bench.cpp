// The catalogue and the contact sheet: identifying a 50 MB file when its memo holds
// and when it is new (with the streamed digest beside the whole-file one, which must
// agree), frame-filter probes, a batch of 1,000 frames, listing a folder of 2,000
// names, and one preview and one render tile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <xxhash.h>

#include <fstream>
#include <random>

#include "catalogue/catalogue.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet_thumbs.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;
using catalogue::FrameId;

// Times the catalogue and sheet code against real files in a scratch folder. The folder is wiped
// on first use in a process, before the database inside it is opened, so nothing remembered by an
// earlier run can make a new file look known. Every benchmark that needs a catalogue shares that
// single one, and entries written by one are still there for the next. Distinct salts and
// generator seeds keep their files and ids apart. Setup is done before the loops or with the timer
// paused, so that mostly the call under test is measured.
fs::path bench_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "tintaver-catalogue-bench";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

catalogue::SharedCatalogue bench_catalogue() {
  static const catalogue::SharedCatalogue cat = *catalogue::Catalogue::open(bench_dir() / "catalogue.mdb");
  return cat;
}

// 50 MB of pseudo-random bytes; `salt` makes each file new to the catalogue.
fs::path big_file(std::uint64_t salt) {
  const fs::path path = bench_dir() / fmt::format("big-{}.dng", salt);
  // 50,000,000 / 8 gives 6,250,000 words, which is exactly 50 MB when written out.
  std::vector<std::uint64_t> words(50'000'000 / 8);
  // The salt is the seed, so equal salts give identical bytes and a different salt changes both
  // the content and the file name.
  std::mt19937_64 gen(salt);
  for (auto& w : words) w = gen();
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), words.size() * 8);
  return path;
}

void report_peak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 204800 reads as 200. It is the high-water mark of the whole
  // process and never falls, so a benchmark run later also shows the peak of those before it.
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_IdentifyUnchanged(benchmark::State& state) {
  const fs::path path = big_file(1);
  auto cat = bench_catalogue();
  (void)cat->identify(path);
  // The call before the loop has already entered this file in the catalogue, so each timed call
  // meets a file whose size and content have not changed since.
  for (auto _ : state) benchmark::DoNotOptimize(cat->identify(path));
  report_peak(state);
}
BENCHMARK(BM_IdentifyUnchanged)->Unit(benchmark::kMicrosecond);

void BM_IdentifyNew(benchmark::State& state) {
  auto cat = bench_catalogue();
  // Starts well clear of salts 1 and 2, which the other benchmarks use for their own files, and
  // goes up by one per iteration so that no two passes share content.
  std::uint64_t salt = 100;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = big_file(salt++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(cat->identify(path));
    state.PauseTiming();
    // Deleted off the clock, so at most one of these 50 MB files is on disk at a time.
    fs::remove(path);
    state.ResumeTiming();
  }
  report_peak(state);
}
BENCHMARK(BM_IdentifyNew)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same digest fed in 1 MiB pieces, as a streaming reader would: its value must
// equal the whole-file identity.
void BM_StreamedDigest(benchmark::State& state) {
  const fs::path path = big_file(2);
  auto known = bench_catalogue()->identify(path);
  std::vector<char> chunk(1 << 20);
  for (auto _ : state) {
    XXH3_state_t* s = XXH3_createState();
    XXH3_128bits_reset(s);
    std::ifstream in(path, std::ios::binary);
    // A short last read sets the stream's fail state but still delivers bytes, hence the gcount
    // test. With 50,000,000 bytes, 47 full pieces leave 716,928; the 48th read fails with that
    // count and is still hashed, and the next one returns 0 and ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
      XXH3_128bits_update(s, chunk.data(), static_cast<std::size_t>(in.gcount()));
    const XXH128_hash_t h = XXH3_128bits_digest(s);
    XXH3_freeState(s);
    // A failed identify counts as a mismatch too, and `known` is tested first so that it is not
    // dereferenced when empty.
    if (!known || h.high64 != known->id.high || h.low64 != known->id.low)
      state.SkipWithError("digests differ");
  }
  report_peak(state);
}
BENCHMARK(BM_StreamedDigest)->Unit(benchmark::kMillisecond);

void BM_FilterProbes(benchmark::State& state) {
  std::vector<FrameId> ids(5000);
  std::mt19937_64 gen(3);
  for (auto& id : ids) id = FrameId{gen(), gen()};
  const auto filter = catalogue::FrameFilter::from_ids(ids.size(), ids);
  std::size_t i = 0;
  for (auto _ : state) {
    // A fresh random 128-bit id is practically certain to be absent, so this probe times a miss,
    // while the next one takes an id the filter was built from and times a hit.
    benchmark::DoNotOptimize(filter.contains(FrameId{gen(), gen()}));
    benchmark::DoNotOptimize(filter.contains(ids[i++ % ids.size()]));
  }
  // Each iteration makes two probes, so the item rate counts probes, not loop passes.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FilterProbes);

void BM_WriteThousandFrames(benchmark::State& state) {
  auto cat = bench_catalogue();
  // Declared outside the loop so the sequence continues from batch to batch and each one brings
  // new ids; reseeding inside would write the same 1,000 frames again.
  std::mt19937_64 gen(4);
  for (auto _ : state) {
    catalogue::FrameBatch batch;
    for (int i = 0; i < 1000; ++i)
      batch.emplace_back(FrameId{gen(), gen()}, catalogue::Frame{catalogue::Rating::Three, look::Look{}});
    if (!cat->write_frames(batch)) state.SkipWithError("write failed");
  }
  report_peak(state);
}
BENCHMARK(BM_WriteThousandFrames)->Unit(benchmark::kMillisecond);

void BM_ScanTwoThousandNames(benchmark::State& state) {
  const fs::path dir = bench_dir() / "folder";
  fs::create_directories(dir);
  // Every fourth name is a jpg, from IMG_0000.jpg and IMG_0001.NEF onwards, giving 500 jpg and
  // 1,500 NEF names. The files are empty, since they are only created and closed.
  for (int i = 0; i < 2000; ++i)
    std::ofstream(dir / fmt::format("IMG_{:04}.{}", i, i % 4 == 0 ? "jpg" : "NEF"));
  for (auto _ : state) benchmark::DoNotOptimize(sheet::scan_folder(dir));
}
BENCHMARK(BM_ScanTwoThousandNames)->Unit(benchmark::kMicrosecond);

// A 24 MP DNG with a 1600 x 1067 embedded preview, as a camera writes.
const catalogue::FrameInfo& tile_picture() {
  // Written and identified once, on the first call. Tile benchmarks reach it through tile_job
  // before their loops, so making the DNG is not timed.
  static const catalogue::FrameInfo info = [] {
    testing::DngSpec spec;
    spec.width = 6000;
    spec.height = 4000;
    spec.preview_jpeg = testing::flat_jpeg(1600, 1067, {180, 120, 90});
    spec.preview_width = 1600;
    spec.preview_height = 1067;
    testing::write_dng(bench_dir() / "tile.dng", spec);
    return *bench_catalogue()->identify(bench_dir() / "tile.dng");
  }();
  return info;
}

sheet::TileJob tile_job(sheet::TileKind kind) {
  const auto& info = tile_picture();
  return sheet::TileJob{std::nullopt,
                        std::nullopt,
                        info.id,
                        bench_dir() / "tile.dng",
                        0,
                        look::look_hash(std::nullopt) + 1,
                        kind,
                        false,
                        bench_catalogue(),
                        nullptr};
}

void BM_PreviewTile(benchmark::State& state) {
  const auto job = tile_job(sheet::TileKind::Preview);
  for (auto _ : state) {
    // The stored preview is reset before every pass, off the clock, so the write is not measured
    // and a pass cannot profit from the one before.
    state.PauseTiming();
    (void)bench_catalogue()->store_preview(job.id, {});
    state.ResumeTiming();
    // An empty stored preview does not decode, so the embedded one is made again.
    benchmark::DoNotOptimize(sheet::make_preview_tile(job));
  }
}
BENCHMARK(BM_PreviewTile)->Unit(benchmark::kMillisecond);

void BM_RenderTile(benchmark::State& state) {
  auto job = tile_job(sheet::TileKind::Render);
  for (auto _ : state) {
    ++job.look_hash;  // never the stored one
    benchmark::DoNotOptimize(sheet::make_render_tile(job));
  }
}
BENCHMARK(BM_RenderTile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tintaver
