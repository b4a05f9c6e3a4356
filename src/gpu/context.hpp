// The process-wide GPU context: one Vulkan compute device and queue of the program's
// own, every compute pipeline built once at creation, the run counters, and the
// ordered submission on one timeline semaphore through which resources are released
// only after the work that last used them has ended.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/resources.hpp"
#include "gpu/shaders.hpp"
#include "util/in_flight.hpp"
#include "util/lru.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

inline constexpr std::string_view kGpuTarget = "tintaver::gpu::context";

// The device limits the GPU layer reads.
struct Limits {
  std::uint32_t max_texture_side = 0;  // largest 2-D texture side
  std::uint32_t max_workgroups_per_dimension = 0;
  std::uint64_t max_binding_bytes = 0;     // largest storage-buffer binding
  std::uint64_t max_allocation_bytes = 0;  // largest single allocation
};

// The ten run counters, in order. The run loop zeroes all but `bytes_held`.
struct RunCounters {
  std::atomic<std::uint64_t> submissions{0}, uploads{0}, upload_us{0}, downloads{0}, drain_us{0}, copy_us{0},
      pool_hits{0}, pool_misses{0}, bytes_allocated{0}, bytes_held{0};

  void reset_run();
  // "GPU: {} submissions | {} up / {} down | ..." for the run report.
  std::string line() const;
};

// Switches a test may turn off when it builds a context of its own; the shared
// context takes every feature the device has.
struct ContextOptions {
  bool half_precision = true;
  bool device_addresses = true;
};

struct GpuBuffer;
struct GpuLut;
struct FrameTimestamps;
class BufferPool;
class TexturePool;

// A compute pipeline of the registry with its layouts.
struct Kernel {
  std::string label;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  KernelInterface interface;
};

class GpuContext : public std::enable_shared_from_this<GpuContext> {
 public:
  // Builds a context on the preferred device with the pipelines of `engine_kernels`
  // first in its registry, or nothing when no device can be had.
  static std::shared_ptr<GpuContext> create(const ContextOptions& options, KernelFamilies engine_kernels);
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  const Limits& limits() const { return limits_; }
  bool half_precision() const { return half_precision_; }
  bool float32_filterable() const { return float32_filterable_; }
  bool device_addresses() const { return device_addresses_; }
  bool has_timestamps() const { return timestamps_; }
  float timestamp_period() const { return timestamp_period_; }
  // What the window needs to draw display textures in place: whether their memory is
  // exported as file descriptors (VK_KHR_external_memory_fd, enabled when offered),
  // whether the device offers semaphores as file descriptors
  // (VK_KHR_external_semaphore_fd), and the device's and driver's identities, which an
  // OpenGL context must share to read the memory.
  bool exports_memory() const { return exports_memory_; }
  bool offers_semaphore_fds() const { return offers_semaphore_fds_; }
  const std::array<std::uint8_t, VK_UUID_SIZE>& device_uuid() const { return device_uuid_; }
  const std::array<std::uint8_t, VK_UUID_SIZE>& driver_uuid() const { return driver_uuid_; }
  // The calling thread's run counters: each thread that renders counts its own runs, so
  // that one pipeline's report holds none of another's work. Their `bytes_held` is the
  // pools' held bytes of the whole context, which `held_bytes` keeps.
  RunCounters& counters() const;
  std::atomic<std::uint64_t>& held_bytes() { return held_bytes_; }

  // The registry entry of a label at a precision (16-bit only with half precision).
  const Kernel& kernel(std::string_view label, bool half = false) const;
  // Builds the pipelines of a module's kernel families, named `owner`, and adds them to
  // the registry after the engine's; a second call for the same owner does nothing.
  // Safe while other threads run passes.
  void add_kernels(std::string_view owner, KernelFamilies families);
  // The labels of the registry in construction order, with their precision.
  std::vector<std::pair<std::string, bool>> registry() const;

  // The synchronous per-label timing table (present when TINTAVER_GPU_SYNC was set).
  bool sync_timing() const { return sync_timings_.has_value(); }
  void clear_sync_timings();
  void add_sync_timing(std::string_view label, std::uint64_t us);
  // Entries (label, passes, microseconds), largest total first.
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> sync_timing_entries() const;

  // Per-thread device timestamps of a stage run.
  void begin_frame_timestamps();
  std::shared_ptr<FrameTimestamps> end_frame_timestamps();
  std::shared_ptr<FrameTimestamps> thread_timestamps();

  // Submission on the one queue. Every command buffer begins with a full barrier, so
  // work runs in submission order; each submission signals the next timeline value.
  std::uint64_t submit(VkCommandBuffer cmd);
  std::uint64_t submitted() const { return submitted_.load(); }
  std::uint64_t completed();
  // Waits until every submission so far has finished.
  void drain();
  void wait_for(std::uint64_t value);
  // Runs `release` once the work up to `after` has finished.
  void release_after(std::uint64_t after, std::function<void()> release);
  // Runs the releases whose work has finished.
  void collect();

  // Memory and buffers.
  std::unique_ptr<GpuBuffer> create_buffer(std::uint64_t size, std::uint32_t usage, std::string_view label);
  void destroy_buffer(std::unique_ptr<GpuBuffer> buffer);
  BufferPool& buffer_pool() { return *buffer_pool_; }
  TexturePool& texture_pool() { return *texture_pool_; }
  std::uint32_t memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted,
                            VkMemoryPropertyFlags preferred) const;
  // Device-local memory made for `image` and bound to it; the caller frees it with the image.
  // Exported memory is a dedicated allocation an opaque file descriptor can be taken of;
  // `bytes`, when given, receives the allocation's size.
  VkDeviceMemory bind_image_memory(VkImage image, bool exported = false, std::uint64_t* bytes = nullptr);
  // A new file descriptor of exported memory (the caller owns it), or -1.
  int memory_fd(VkDeviceMemory memory) const;

  // The histogram's bin edges and sRGB decode table ("bin edges", "srgb decode"),
  // uploaded from the first caller's host tables exactly once, even when several
  // threads ask at once.
  std::pair<std::shared_ptr<GpuBuffer>, std::shared_ptr<GpuBuffer>> histogram_tables(
      std::span<const float> edges, std::span<const float> decoded);

  // The composed tables of the fused chains, the two most recent by key (the key hashes
  // every step the table composes), shared by every pipeline of the process: a new
  // pipeline finds the table an earlier one baked. A table kept here holds the context
  // by address only, so that the two do not keep each other alive; the context frees
  // the tables it still keeps before its device.
  std::shared_ptr<const GpuLut> composed_table(std::uint64_t key);
  void keep_composed_table(std::uint64_t key, std::shared_ptr<const GpuLut> table);
  // The composed table of `key`, kept here, else baked by `bake` and kept: pipelines
  // that miss on one key at once bake it once, the others waiting for the first's table
  // (see find_or_make). No lock is held while it is baked.
  Result<std::shared_ptr<const GpuLut>> composed_table_or_bake(
      std::uint64_t key, const std::function<Result<std::shared_ptr<const GpuLut>>()>& bake);
  void clear_composed_tables();

  VkDevice device() const { return device_; }
  VkSampler nearest_sampler() const { return nearest_sampler_; }
  // The linear-filtering sampler of the table reads; none without filterable f32 textures.
  VkSampler linear_sampler() const { return linear_sampler_; }
  // A 1 x 1 x 1 table texture ("lut3d dummy") bound where a kernel reads no table.
  VkImageView dummy_table() const { return dummy_table_view_; }
  // Takes the stand-in table, made by whoever creates the context (`registry`) right
  // after it opens; the context destroys it with its device.
  void adopt_dummy_table(VkImage image, VkDeviceMemory memory, VkImageView view);
  std::uint32_t queue_family() const { return queue_family_; }

 private:
  GpuContext() = default;
  bool open(const ContextOptions& options, KernelFamilies engine_kernels);
  // Builds the pipelines of `sources` and appends them to the registry.
  void build_pipelines(const std::vector<KernelSource>& sources);
  // Builds the pipelines of the texts `families` gives at this context's precisions;
  // returns how many.
  std::size_t build_families(KernelFamilies families);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  VkSampler nearest_sampler_ = VK_NULL_HANDLE;
  VkSampler linear_sampler_ = VK_NULL_HANDLE;
  VkImage dummy_table_ = VK_NULL_HANDLE;
  VkDeviceMemory dummy_table_memory_ = VK_NULL_HANDLE;
  VkImageView dummy_table_view_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkPhysicalDeviceProperties properties_{};

  Limits limits_;
  bool half_precision_ = false;
  bool float32_filterable_ = false;
  bool device_addresses_ = false;
  bool timestamps_ = false;
  bool exports_memory_ = false;
  bool offers_semaphore_fds_ = false;
  std::array<std::uint8_t, VK_UUID_SIZE> device_uuid_{}, driver_uuid_{};
  PFN_vkGetMemoryFdKHR get_memory_fd_ = nullptr;
  float timestamp_period_ = 0;
  std::string device_name_;

  // The registry in construction order; a deque, so that entries stay in place while
  // added sets are appended.
  std::deque<Kernel> kernels_;
  std::map<std::pair<std::string, bool>, std::size_t, std::less<>> kernel_index_;
  mutable std::shared_mutex kernels_mutex_;  // guards kernels_ and kernel_index_
  std::mutex add_mutex_;                     // one added set built at a time
  std::vector<std::string> added_owners_;

  std::mutex queue_mutex_;
  std::atomic<std::uint64_t> submitted_{0};
  std::mutex release_mutex_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> releases_;

  mutable std::mutex counters_mutex_;
  mutable std::unordered_map<std::thread::id, std::unique_ptr<RunCounters>> thread_counters_;
  std::atomic<std::uint64_t> held_bytes_{0};
  std::unique_ptr<BufferPool> buffer_pool_;
  std::unique_ptr<TexturePool> texture_pool_;

  struct SyncTimings {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> entries;
  };
  std::optional<SyncTimings> sync_timings_;

  std::mutex composed_mutex_;
  LruMap<std::uint64_t, std::shared_ptr<const GpuLut>> composed_tables_{2};
  InFlight<Result<std::shared_ptr<const GpuLut>>> composed_bakes_;  // the bakes under way, by key

  std::once_flag histogram_once_;
  std::shared_ptr<GpuBuffer> histogram_edges_, histogram_decoded_;

  std::atomic<std::uint32_t> timestamp_threads_{0};
  std::mutex timestamp_mutex_;
  std::unordered_map<std::thread::id, std::shared_ptr<FrameTimestamps>> timestamp_frames_;
};

// Whether a Vulkan physical device of this type is taken: a software (CPU) device
// only when `software_allowed` (TINTAVER_GPU_SOFTWARE=1).
bool device_type_usable(VkPhysicalDeviceType type, bool software_allowed);
// The info line of a device whose largest 2-D texture side is below the 8192 px the
// viewer needs (no context is made on it), or nothing when the side suffices.
inline constexpr std::uint32_t kMinTextureSide = 8192;
std::optional<std::string> texture_side_refusal(std::string_view device, std::uint32_t side);
// Whether TINTAVER_GPU_SOFTWARE is "1".
bool software_device_allowed();
// Whether the device folder `dev` (/dev) holds a node a hardware Vulkan driver opens:
// a DRM node under dri/ (render or card node: every Mesa driver, virtual GPUs among
// them), an NVIDIA device file or the Windows subsystem's GPU (dxg). Without one only a
// software device can be listed, and the loader and its drivers need not be loaded.
bool hardware_device_nodes_in(const std::filesystem::path& dev);
// Whether TINTAVER_GPU_SYNC turns the synchronous timing table on: set and valid
// UTF-8, whatever its value ("0" and the empty value included).
bool sync_switch_on(const char* value);

// A pooled buffer: releasing the last reference hands it back to its context's pool.
std::shared_ptr<GpuBuffer> pooled_buffer(GpuContext& ctx, std::uint64_t size, std::uint32_t usage);
void recycle_buffer(GpuContext& ctx, std::unique_ptr<GpuBuffer> buffer);

}  // namespace tintaver::gpu
