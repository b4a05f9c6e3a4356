// The program's own Bayer decoder and the decision to use it: a raw file that is a
// plain 2x2 Bayer mosaic with every LibRaw-only control at its default is balanced,
// optionally inpainted, demosaiced with RCD (bilinearly for small frames, by 2x2
// cells at half size), converted by the camera matrix and oriented; anything else is
// declined with a reason so that the caller runs LibRaw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gpu/device_frame.hpp"
#include "look/params.hpp"
#include "raw/cfa.hpp"
#include "raw/librawload.hpp"
#include "util/result.hpp"

namespace tintaver::raw_decode {

inline constexpr float kEps = 1e-5f;
inline constexpr float kEpsSq = 1e-10f;
inline constexpr std::size_t kRcdMinSide = 25;    // RCD needs both sides at least this long
inline constexpr std::size_t kRing = 6;           // bilinear border of an RCD decode
inline constexpr std::size_t kRcdTileRows = 64;   // rows of an RCD decode's tiles
inline constexpr std::size_t kRcdTileCols = 512;  // columns of an RCD decode's tiles
inline constexpr float kInpaintClip = 0.995f;
inline constexpr float kRecoveryBoost = librawload::kRecoveryBoost;

// Why no mosaic could be read.
struct MosaicError {
  enum class Kind { NoDecoder, NotBayer, NotMosaic };
  Kind kind = Kind::NotMosaic;
  std::string text;
  std::string shown() const;
};

// Reads the cropped mosaic: the program's own raw reader first, LibRaw's unpack second.
// The mosaic may read its samples where they lie in `bytes`, which then outlive it.
std::variant<cfa::RawMosaic, MosaicError> read_mosaic(std::span<const std::uint8_t> bytes,
                                                      const librawload::Crop& crop, std::uint8_t mosaic_code);

// A picture as 32-bit float RGB, height x width x 3, row-major.
struct RgbPicture {
  FrameSamples pixels;
  std::uint32_t width = 0, height = 0;
};

// The colour data the own decoder develops with.
struct DecodeColour {
  std::array<float, 4> pre_mul{};
  std::array<std::array<float, 4>, 3> rgb_cam{};
  std::int64_t colors = 3;
  // The camera's as-shot white in the balanced plane (its largest channel 1): what
  // clipped lights roll off to with inpainting. Daylight's white when the file
  // gives no as-shot white.
  std::array<float, 3> neutral{1.0f, 1.0f, 1.0f};
};

// The as-shot white of valid camera colour in the plane balanced with the daylight
// multipliers, its largest channel 1; nothing when it is not usable.
std::optional<std::array<float, 3>> as_shot_neutral(const librawload::CameraColour& colour);

// Gains of red, green and blue: the daylight multipliers normalised by the smallest
// (highlights Clip) or the largest (recovery on).
std::array<float, 3> white_gains(const DecodeColour& colour, gpu::HighlightHandling highlights);

// The balanced photosite plane, after inpainting with highlights Inpaint.
cfa::Plane balance_plane(const cfa::RawMosaic& mosaic, const DecodeColour& colour,
                         gpu::HighlightHandling highlights);

// Red, green and blue at a photosite, interpolated from its neighbours.
std::array<float, 3> bilinear_at(std::span<const float> plane, std::size_t w, std::size_t h,
                                 std::uint8_t pattern, std::size_t r, std::size_t c);

// A demosaiced grid held as three planes, one after another in one block of frame
// memory: let go, the block is the size of a three-channel frame of the grid, which
// the first stage's output then takes up again instead of faulting in fresh pages.
struct Grid {
  Grid() = default;
  // Three planes of w x h samples, left unwritten.
  Grid(std::size_t w, std::size_t h);
  Grid(Grid&&) noexcept = default;
  Grid& operator=(Grid&&) noexcept = default;
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  std::size_t width = 0, height = 0;
  FrameSamples samples;                    // the three planes one after another
  std::array<std::span<float>, 3> planes;  // views of `samples`
  // With inpainting: per pixel, one bit for each colour blown at its photosites (the
  // reflected 3 x 3 window at full size, the cell at half size).
  FrameBytes clipped;
};

// Whole-number halves rounded up.
inline std::array<std::size_t, 2> half_dims(std::size_t w, std::size_t h) {
  return {w - w / 2, h - h / 2};
}

// The vector lanes RCD's row kernels run on: the widest the processor has, or the
// baseline's. Both give the same floats.
enum class RcdLanes { Widest, Baseline };

// RCD, worked out in tiles of `tile_rows` x `tile_cols` pixels spread over the pool
// (the grid does not depend on the tiles' size).
Grid rcd(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
         std::size_t tile_rows = kRcdTileRows, std::size_t tile_cols = kRcdTileCols,
         RcdLanes lanes = RcdLanes::Widest);
Grid bilinear(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern);
Grid half_size(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern);

// The rows of the output matrix: the working space (linear ProPhoto RGB) from linear
// Rec. 709, times the camera matrix, as LibRaw's output colour 4 makes it.
std::array<std::array<float, 3>, 3> output_matrix(const DecodeColour& colour);
// The clip of the highlight blend: the smallest gain with recovery on.
float blend_clip(const DecodeColour& colour);

// The decoded colour of light the sensor clipped in every colour, as both decode
// routes leave it before any rebuilding: each colour at its balanced ceiling, through
// the camera matrix, held to the output's range. Nothing when a channel of it is not
// positive.
std::optional<std::array<float, 3>> clip_white(const DecodeColour& colour, gpu::HighlightHandling highlights);

// Camera matrix, highlight blend, clamp, boost and orientation.
RgbPicture to_output(const Grid& grid, const DecodeColour& colour, gpu::HighlightHandling highlights,
                     int flip, float boost);

// The whole CPU decode of a mosaic (scale 1 or 2).
RgbPicture decode_raw_cpu(const cfa::RawMosaic& mosaic, const DecodeColour& colour, unsigned scale,
                          gpu::HighlightHandling highlights, int flip, float boost);

// The same decode on the device, left resident; an error names a buffer the device
// cannot hold.
Result<std::shared_ptr<gpu::DeviceFrame>> decode_raw_gpu(gpu::GpuContext& ctx, const cfa::RawMosaic& mosaic,
                                                         const DecodeColour& colour, unsigned scale,
                                                         gpu::HighlightHandling highlights, int flip,
                                                         float boost);

// A raw file decoded by the own decoder: on the host, or resident on the device
// (then `picture` holds the size and no pixels).
struct DecodedRaw {
  librawload::Facts facts;
  std::optional<float> capture_radius;
  RgbPicture picture;
  std::shared_ptr<gpu::DeviceFrame> device;
  std::uint8_t mosaic_code = 1;
};

// The reason the own decoder declined, or nothing when a demosaic choice or control
// alone settles it (checked before the file is touched).
std::optional<std::string> control_reason(const look::DemosaicParams& demosaic);

// Decodes with the own decoder, or declines with the reason (logged at debug); on
// the device when a context is given and the decode fits it.
std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes,
                                                 gpu::HighlightHandling highlights, bool half,
                                                 const look::DemosaicParams& demosaic,
                                                 gpu::GpuContext* gpu = nullptr);
// The device a decode may run on, asked for only once the mosaic has been read, so
// that a device still being set up on another thread (its drivers loading) is waited
// for after the file's unpacking instead of before it.
struct DeviceSource {
  // The device, waiting while it is still being set up; nothing for none.
  std::function<gpu::GpuContext*()> get;
  // Whether `get` would wait now: meanwhile the decode balances the plane the host
  // route starts from, which a device found after all leaves unused.
  std::function<bool()> pending;
};
std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes,
                                                 gpu::HighlightHandling highlights, bool half,
                                                 const look::DemosaicParams& demosaic,
                                                 const DeviceSource& device);

}  // namespace tintaver::raw_decode
