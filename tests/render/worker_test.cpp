// The pipeline worker on its own thread: requests taken in order, replies only for
// renders that finish, the preview without profiles, and the two ways it ends; and the
// scanner's histograms of a device render, handed over in the reply.
#include "render/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "gpu/context.hpp"
#include "gpu/histogram.hpp"
#include "spectral/white_balance.hpp"
#include "support/gpu_context.hpp"
#include "support/render_job.hpp"

namespace tintaver::worker {
namespace {

using namespace film_simulation;
using tintaver::testing::look_job;

ImageFrame grey_patch(float value) {
  return ImageFrame(8, 8, 3, std::vector<float>(8 * 8 * 3, value));
}

render_core::RenderJob numbered(render_core::RenderJob job, std::uint64_t id) {
  job.request_id = id;
  return job;
}

TEST(PipelineWorker, AnswersFinishedRendersInOrderAndStopsOnShutdown) {
  auto [reply_sender, replies] = Channel<RenderReply>::make();
  std::atomic<int> repaints = 0;
  auto [requests, thread] =
      spawn_pipeline_worker(create_pipeline(4), std::move(reply_sender), [&] { repaints.fetch_add(1); });

  ::testing::internal::CaptureStderr();
  // A job superseded before the worker takes it: its cancel flag is already raised.
  render_core::RenderJob superseded = numbered(look_job(grey_patch(0.184f)), 1);
  superseded.cancel->store(true);
  send_render_job(requests, std::move(superseded));
  requests.send(request::SetCacheEntries{0});
  send_render_job(requests, numbered(look_job(grey_patch(0.184f)), 2));
  requests.send(request::ClearCaches{});
  // Cancelled while its stages run: no reply and nothing printed.
  render_core::RenderJob cancelled = numbered(look_job(grey_patch(0.3f)), 3);
  cancelled.progress = [flag = cancelled.cancel](std::string_view, std::size_t, std::size_t) {
    flag->store(true);
  };
  send_render_job(requests, std::move(cancelled));
  // A render that fails: the print's black point is measured under a light that does not exist.
  render_core::RenderJob failing =
      numbered(look_job(grey_patch(0.184f),
                        [](look::DevelopState& l) {
                          tintaver::testing::stage_of<ScannerSettings>(l).correct_black = true;
                        }),
               4);
  auto paper = std::make_shared<film_data::Profile>(*failing.paper_profile);
  paper->info.viewing_illuminant = "nowhere";
  failing.paper_profile = paper;
  send_render_job(requests, std::move(failing));
  // Without profiles: the preview, 0.25 pushed by one stop and sRGB-encoded.
  render_core::RenderJob preview =
      numbered(look_job(grey_patch(0.25f),
                        [](look::DevelopState& l) {
                          tintaver::testing::stage_of<ExposureSettings>(l).input_ev = 1.0f;
                          auto& wb = l.modules.white_balance;
                          const auto g = spectral::white_balance_gains(wb.temperature_k, wb.tint);
                          wb.red = 1.0f / g[0];
                          wb.green = 1.0f / g[1];
                          wb.blue = 1.0f / g[2];
                        }),
               5);
  preview.film_profile = nullptr;
  preview.paper_profile = nullptr;
  send_render_job(requests, std::move(preview));
  requests.send(request::Shutdown{});
  send_render_job(requests, numbered(look_job(grey_patch(0.184f)), 6));  // queued behind the shutdown
  thread.join();
  const std::string err = ::testing::internal::GetCapturedStderr();

  std::vector<RenderReply> got;
  while (auto r = replies.receive()) got.push_back(std::move(*r));
  ASSERT_EQ(got.size(), 2u) << err;
  EXPECT_EQ(got[0].request_id, 2u);
  EXPECT_GT(got[0].cache_bytes, 0u);  // a cache resized to 0 still holds one entry
  const auto* bytes = std::get_if<Rgba8>(&got[0].image);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->width, 8u);
  EXPECT_EQ(bytes->height, 8u);
  EXPECT_EQ(got[1].request_id, 5u);
  const auto* shown = std::get_if<Rgba8>(&got[1].image);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(shown->pixels.begin(), shown->pixels.begin() + 4),
            (std::vector<std::uint8_t>{187, 187, 187, 255}));
  EXPECT_LE(got[0].finished_at, got[1].finished_at);
  EXPECT_EQ(repaints.load(), 2);
  // Each picture of host bytes comes with its histogram, counted on the worker's thread.
  for (const RenderReply& reply : got) {
    const std::optional<OutputAnalysis> expected = display_histogram(std::get<Rgba8>(reply.image));
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(reply.display_histogram.has_value()) << reply.request_id;
    EXPECT_EQ(reply.display_histogram->luminance, expected->luminance) << reply.request_id;
    EXPECT_EQ(reply.display_histogram->rgb.channels, expected->rgb.channels) << reply.request_id;
  }

  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = err.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  EXPECT_EQ(count("[Worker] Pipeline error: "), 1u) << err;
  EXPECT_EQ(count("Processing cancelled"), 0u) << err;
  EXPECT_EQ(count("[Worker] Shutting down\n"), 1u) << err;
}

TEST(PipelineWorker, EndsSilentlyWhenItsRequestsClose) {
  auto [reply_sender, replies] = Channel<RenderReply>::make();
  ::testing::internal::CaptureStderr();
  std::thread thread;
  {
    auto spawned = spawn_pipeline_worker(create_pipeline(1), std::move(reply_sender), {});
    thread = std::move(spawned.second);
  }  // the only request sender is dropped here
  thread.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(replies.receive());
}

TEST(PipelineWorker, SendingToAnEndedWorkerNeitherBlocksNorReports) {
  auto [reply_sender, replies] = Channel<RenderReply>::make();
  auto [requests, thread] = spawn_pipeline_worker(create_pipeline(1), std::move(reply_sender), {});
  requests.send(request::Shutdown{});
  thread.join();
  send_render_job(requests, look_job(grey_patch(0.184f)));
  EXPECT_FALSE(replies.receive());
}

// A device render that measures hands the scanner's pair of histograms over in its
// reply, taken out of the job's analysis slot: the slot no longer holds it, and once
// the device has finished, polling the pair gives the scanner's counts of its output
// (every sampled pixel of the uniform patch in one luminance bin and one bin of each
// channel). A render on the host measures into the slot and its reply carries no pair.
TEST(GpuPipelineWorker, ReplyCarriesTheScannersHistogramPair) {
  TINTAVER_GPU_OR_FAIL(gpu);
  auto [reply_sender, replies] = Channel<RenderReply>::make();
  auto [requests, thread] = spawn_pipeline_worker(create_pipeline(1), std::move(reply_sender), {});
  render_core::RenderJob job =
      look_job(grey_patch(0.184f), [](look::DevelopState& l) { l.modules.performance.gpu = true; });
  const auto slot = std::make_shared<ScanAnalysisRequest>();
  job.scan_analysis = slot;
  send_render_job(requests, std::move(job));
  std::optional<RenderReply> reply = replies.receive();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->histograms) << "the scanner measured on the device";
  EXPECT_FALSE(slot->pending()) << "the pair left the slot with the reply";
  gpu->drain();
  const std::optional<gpu::PolledHistograms> polled = gpu::poll_histograms(*reply->histograms);
  ASSERT_TRUE(polled);
  ASSERT_TRUE(polled->first && polled->second && polled->rgb);
  const auto in_one_bin = [](const std::array<std::uint32_t, 256>& counts) {
    std::uint64_t total = 0;
    std::uint32_t largest = 0;
    for (const std::uint32_t n : counts) {
      total += n;
      largest = std::max(largest, n);
    }
    return total == 64 && largest == 64;
  };
  EXPECT_TRUE(in_one_bin(*polled->first));
  EXPECT_TRUE(in_one_bin(*polled->second));
  for (const auto& channel : *polled->rgb) EXPECT_TRUE(in_one_bin(channel));

  render_core::RenderJob host = look_job(grey_patch(0.184f));
  const auto host_slot = std::make_shared<ScanAnalysisRequest>();
  host.scan_analysis = host_slot;
  send_render_job(requests, std::move(host));
  std::optional<RenderReply> host_reply = replies.receive();
  ASSERT_TRUE(host_reply);
  EXPECT_FALSE(host_reply->histograms);
  const ScanAnalysisRequest::Published published = host_slot->latest();
  ASSERT_TRUE(published.output_luminance);
  EXPECT_TRUE(in_one_bin(*published.output_luminance));
  requests.send(request::Shutdown{});
  ::testing::internal::CaptureStderr();
  thread.join();
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tintaver::worker
