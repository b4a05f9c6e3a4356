// Picture loading and developing: a picture file becomes the linear float RGB
// picture the film simulation starts from, in its working space (linear ProPhoto RGB,
// spectral/working_space.hpp) whichever the route. Stills go through the image codecs and
// the input colour-space conversion; raw files through the own Bayer decoder or
// LibRaw; then chroma denoise, capture sharpening and the working resolution. With
// the GPU switch and a shared context, the own decoder and the develop steps run on
// the device and leave the picture resident there; host pixels come home on demand.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gpu/device_frame.hpp"
#include "look/params.hpp"
#include "raw/chroma_denoise.hpp"
#include "raw/imageload.hpp"
#include "raw/librawload.hpp"
#include "util/channel.hpp"
#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::raw_processing {

struct InputSpace {
  look::Gamut gamut = look::Gamut::DaVinciWideGamut;
  look::InputGamma gamma = look::InputGamma::DaVinciIntermediate;
};

// How read_picture decodes.
struct LoadOptions {
  look::DemosaicParams demosaic;
  InputSpace still_space;
  look::ResolutionMode resolution_mode = look::ResolutionMode::Full;
  gpu::HighlightHandling highlights = gpu::HighlightHandling::Inpaint;
  look::Interpolation interpolation = look::Interpolation::Draft;
  bool gpu = false;  // whether the shared GPU context may be used
};

// The options of an Input module record, with the GPU switch of the preferences.
LoadOptions load_options(const look::InputParams& input, bool gpu = false);

// What develop_raw applies.
struct DevelopParams {
  look::ChromaDenoiseParams denoise;
  look::CaptureSharpenParams sharpen;
  bool gpu = false;  // whether the shared GPU context may be used
};

// A small float RGB picture of the whole frame for metering.
struct Metering {
  std::size_t width = 0, height = 0;
  std::vector<float> samples;
};

// The colour a picture holds where its sensor clipped, when it has one.
using ClipWhite = std::optional<std::array<float, 3>>;

// One picture as linear float RGB (height x width x 3), shared by reference: made on
// the host, or resident on the GPU as an f32 frame whose host pixels are read back
// once, on first request. Its metering thumbnail is made once, on first request, or
// taken over from the picture it was made from. A developed raw knows its clip white:
// the colour its samples were held at where the sensor clipped.
class PictureImage {
 public:
  PictureImage(std::uint32_t width, std::uint32_t height, FrameSamples host,
               std::shared_ptr<const Metering> metering = nullptr, ClipWhite clip_white = std::nullopt);
  explicit PictureImage(std::shared_ptr<gpu::DeviceFrame> device,
                        std::shared_ptr<const Metering> metering = nullptr,
                        ClipWhite clip_white = std::nullopt);
  PictureImage(const PictureImage&) = delete;
  PictureImage& operator=(const PictureImage&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const FrameSamples& host() const;
  // The resident frame, or nothing for a picture made on the host. Its readers
  // never write it: every device step makes a new frame.
  const std::shared_ptr<gpu::DeviceFrame>& gpu() const { return gpu_; }
  std::shared_ptr<const Metering> metering() const;
  // The clip white; nothing for a picture that is not a developed raw.
  const ClipWhite& clip_white() const { return clip_white_; }
  // A number no other picture of the process carries (never 0): renders seed their
  // cache keys with it, so two pictures of one size never share a stage's output.
  std::uint64_t identity() const { return identity_; }
  // The host samples of a picture made on the host that no one else holds, taken over
  // without a copy; the holder is let go. Nothing, and the holder kept, when another
  // holds the picture too or it lives on the GPU.
  static std::optional<FrameSamples> take_host(std::shared_ptr<const PictureImage>& holder);

 private:
  std::uint64_t identity_;
  std::uint32_t width_, height_;
  ClipWhite clip_white_;
  std::shared_ptr<gpu::DeviceFrame> gpu_;
  mutable std::once_flag host_once_;
  mutable FrameSamples host_;
  mutable std::once_flag metering_once_;
  mutable std::shared_ptr<const Metering> metering_;
};

// The host pixels of a resident picture, read back from its frame.
FrameSamples host_image_from_device(const gpu::DeviceFrame& frame);

using SharedPicture = std::shared_ptr<const PictureImage>;

// The metering thumbnail of a picture: at most 256 on its longer side.
Metering metering_source(const PictureImage& picture);

// The result of read_picture.
class DecodedPicture {
 public:
  std::optional<std::filesystem::path> raw_path;
  std::optional<librawload::ShotFacts> facts;
  std::optional<float> clip_level;
  std::optional<float> capture_radius;
  std::optional<std::array<float, 3>> as_shot_gains;
  SharedPicture image;
  std::uint32_t scale_divisor = 1;
  bool is_fuji_raw = false;
  std::uint8_t mosaic_code = 255;
  mutable chroma_denoise::NoiseCell noise_model;

  // The camera's own rendering of the shot, oriented; raw files only, read once.
  const std::optional<imageload::Rgb8Image>& graded_preview() const;

 private:
  mutable std::once_flag preview_once_;
  mutable std::optional<imageload::Rgb8Image> preview_;
};

using SharedDecoded = std::shared_ptr<const DecodedPicture>;

// The embedded JPEG of a raw file, decoded and oriented; nothing when there is none.
std::optional<imageload::Rgb8Image> load_graded_preview(const std::filesystem::path& raw_path);

struct DenoiseCache {
  SharedPicture picture;  // absent when no denoise ran
  look::ChromaDenoiseParams params;
};

struct LoadedPicture {
  SharedPicture image;
  SharedDecoded decoded;
  DenoiseCache denoise;
  std::optional<double> denoise_ms;
};

namespace event {
struct Reading {};
struct Decoding {};
struct ChromaDenoise {
  float fraction;
};
struct CaptureSharpen {
  float fraction;
};
struct Downscaling {};
// The file read and decoded, not developed yet: the window develops it once the look
// the picture opens with is known.
struct Decoded {
  SharedDecoded decoded;
};
struct Loaded {
  LoadedPicture picture;
};
struct Failed {
  std::string message;
};
}  // namespace event

using LoadEvent = std::variant<event::Reading, event::Decoding, event::ChromaDenoise, event::CaptureSharpen,
                               event::Downscaling, event::Decoded, event::Loaded, event::Failed>;

// The sending end of the frame's load channel, when there is one.
using ProgressSender = std::optional<Channel<LoadEvent>::Sender>;

void report_progress(const ProgressSender& sender, LoadEvent e);

Result<SharedDecoded> read_picture(const std::filesystem::path& path, const LoadOptions& options,
                                   const ProgressSender& progress);
LoadedPicture develop_raw(const SharedDecoded& decoded, const DevelopParams& params,
                          look::ResolutionMode mode, const std::optional<DenoiseCache>& previous,
                          const ProgressSender& progress);
Result<LoadedPicture> load_picture(const std::filesystem::path& path, const LoadOptions& options,
                                   const DevelopParams& params, const ProgressSender& progress);

// The picture at a coarser resolution mode; never enlarged.
SharedPicture frame_at_resolution(const PictureImage& picture, look::ResolutionMode current,
                                  look::ResolutionMode wanted);

// Thread bodies: read one picture and report it decoded (or the failure), and develop
// a decoded picture and report the result. A develop checks `cancel` before each pass
// and between sharpening iterations; once it is raised the run ends without a result
// and only its progress so far was sent.
void picture_read_thread(std::filesystem::path path, LoadOptions options, ProgressSender sender);
void develop_thread(ProgressSender sender, SharedDecoded decoded, DevelopParams params,
                    look::ResolutionMode mode, std::optional<DenoiseCache> previous,
                    std::shared_ptr<const std::atomic<bool>> cancel);

}  // namespace tintaver::raw_processing
