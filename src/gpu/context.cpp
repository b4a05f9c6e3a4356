/*
 * Sets up Vulkan compute for the process and serves it to callers: it picks a device, builds the
 * compute pipelines, and then tracks submissions, memory and statistics. Work and clean-up are
 * ordered by one timeline semaphore: submit hands out rising numbers, completed reads how far the
 * device has come, and release_after holds clean-up back until a number is reached. The collect
 * calls inside submit and wait_for run the clean-up that has come due. Pooled buffers return
 * through recycle_buffer, which either keeps them or passes them to that same delayed release.
 * Separate mutexes guard the queue, the releases, the kernels, the composed tables, the counters
 * and the timings.
 */
#include "gpu/context.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "util/log.hpp"
#include "util/siphash.hpp"
#include "util/stop.hpp"
#include "util/utf8.hpp"

namespace tintaver::gpu {

// bytes_held is left out on purpose: it is a level, not a per-run sum, and GpuContext::counters
// refreshes it from the context's own total on each call. The stores are separate relaxed writes,
// so a reader running at the same time can see some counters cleared and others not yet.
void RunCounters::reset_run() {
  for (auto* c : {&submissions, &uploads, &upload_us, &downloads, &drain_us, &copy_us, &pool_hits,
                  &pool_misses, &bytes_allocated})
    c->store(0, std::memory_order_relaxed);
}

std::string RunCounters::line() const {
  return fmt::format(
      "GPU: {} submissions | {} up / {} down | upload {:.1f} ms | drain {:.1f} ms | copy {:.1f} ms | pool {} "
      "hit / "
      "{} miss ({:.0f} MB fresh, {:.0f} MB held)",
      submissions.load(), uploads.load(), downloads.load(), static_cast<double>(upload_us.load()) / 1000.0,
      static_cast<double>(drain_us.load()) / 1000.0, static_cast<double>(copy_us.load()) / 1000.0,
      pool_hits.load(), pool_misses.load(), static_cast<double>(bytes_allocated.load()) / 1e6,
      static_cast<double>(bytes_held.load()) / 1e6);
}

// A CPU device is taken only with permission, while the other types pass either way. Ranking comes
// later in open, so allowing software does not make it win over hardware.
bool device_type_usable(VkPhysicalDeviceType type, bool software_allowed) {
  return type != VK_PHYSICAL_DEVICE_TYPE_CPU || software_allowed;
}

// The value must be exactly "1". An unset variable, "true" or "1 " leaves software devices
// disallowed.
bool software_device_allowed() {
  const char* v = std::getenv("TINTAVER_GPU_SOFTWARE");
  return v != nullptr && std::string_view(v) == "1";
}

// Looks for device files without loading a driver. The test is by name alone and says nothing
// about whether a driver works; open still has to find a usable device afterwards.
bool hardware_device_nodes_in(const std::filesystem::path& dev) {
  std::error_code ec;
  const auto has_entry = [&](const std::filesystem::path& folder, auto&& taken) {
    // The error_code overloads keep a missing or unreadable folder from throwing: the iterator
    // then equals end, the loop does not run and the answer is false. Constructing the next
    // iterator sets ec afresh, so a failed look in dri does not spoil the look in dev itself.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (taken(it->path().filename().string())) return true;
    return false;
  };
  const auto drm = [](const std::string& name) {
    return name.starts_with("renderD") || name.starts_with("card");
  };
  // These names sit directly in the device folder rather than in its dri subfolder, so this test
  // is paired with dev itself.
  const auto other = [](const std::string& name) { return name.starts_with("nvidia") || name == "dxg"; };
  return has_entry(dev / "dri", drm) || has_entry(dev, other);
}

bool sync_switch_on(const char* value) {
  return value != nullptr && is_utf8(value);
}

// An empty result means the device is accepted, and a side equal to kMinTextureSide is still
// accepted. Otherwise the returned text is the full message, which open logs before giving up.
std::optional<std::string> texture_side_refusal(std::string_view device, std::uint32_t side) {
  if (side >= kMinTextureSide) return std::nullopt;
  return fmt::format(
      "{} draws textures of at most {} px, below the {} px the viewer needs; rendering on the CPU", device,
      side, kMinTextureSide);
}

namespace {

// Hardware first: discrete, integrated, virtual, other, then a software device.
int device_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 4;
    default:
      return 3;
  }
}

// Uses the usual two calls, one for the count and one for the data, and returns the first family
// with the compute bit. The same device gives the same index again, which open relies on when it
// asks a second time for the device it has chosen.
std::optional<std::uint32_t> compute_queue_family(VkPhysicalDevice device) {
  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &n, families.data());
  for (std::uint32_t i = 0; i < n; ++i)
    if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
  return std::nullopt;
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker names what a library holds only while the library is mapped. The
// software driver keeps process-wide tables (the processor's cache layout) in its own
// globals and is unloaded with the last instance, after which they would be reported
// as leaks of an unknown module that no suppression can name; in sanitizer builds it
// stays loaded to the end of the process, so they stay reachable.
void keep_software_driver_loaded() {
  // The static local makes this happen once per process, however many contexts are opened. If the
  // library is not installed dlopen returns null, which is harmless because the handle is not
  // used.
  static void* const handle = dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
  (void)handle;
}
#else
void keep_software_driver_loaded() {}
#endif

// Names the saved pipeline cache that belongs to this device and driver. A driver update changes
// driverVersion or the cache UUID and so gives another key, and the old data is then not offered
// to the new driver.
std::uint64_t driver_identity(const VkPhysicalDeviceProperties& p) {
  HashStream h;
  h.u32(p.vendorID)
      .u32(p.deviceID)
      .u32(p.driverVersion)
      .bytes(p.pipelineCacheUUID, VK_UUID_SIZE)
      .text(p.deviceName);
  return h.finish();
}

}  // namespace

// Returns null when open reports no usable device. The half-opened context is destroyed on that
// path, so open can return false at any stage before the device exists and leave the instance to
// the destructor. The constructor is called through new because make_shared could not reach a
// non-public one.
std::shared_ptr<GpuContext> GpuContext::create(const ContextOptions& options, KernelFamilies engine_kernels) {
  std::shared_ptr<GpuContext> ctx(new GpuContext());
  if (!ctx->open(options, engine_kernels)) return nullptr;
  return ctx;
}

// The order matters: device choice, then feature queries, then the logical device, then the
// semaphore, samplers and pools, and last the pipelines. build_families reads half_precision_ and
// device_addresses_, so both must be final before it runs. A false return means there is no
// suitable device, while failures after the device exists go through check.
bool GpuContext::open(const ContextOptions& options, KernelFamilies engine_kernels) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "tintaver";
  app.pEngineName = "tintaver";
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  // Where only a software device could be listed and none is allowed, the loader is not
  // asked: it would load every installed driver (the software one with its compiler
  // library) to list devices none of which would be taken.
  const bool software = software_device_allowed();
  if (!software && !hardware_device_nodes_in("/dev")) {
    log::debug(kGpuTarget, "no hardware device node under /dev, and no software device allowed");
    return false;
  }
  keep_software_driver_loaded();
  if (vkCreateInstance(&info, nullptr, &instance_) != VK_SUCCESS) {
    // The destructor tests this handle, so it is put back to null after a failed call.
    instance_ = VK_NULL_HANDLE;
    return false;
  }

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  // 99 is above the highest rank, so the first acceptable device is taken. The strict comparison
  // keeps the earliest of equals: with ranks 1, 0, 0 in listing order, the second device wins.
  int best = 99;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    // The instance asks for Vulkan 1.2, but a device may report less. Such devices are skipped
    // because the code below uses 1.2 structures and timeline semaphores.
    if (p.apiVersion < VK_API_VERSION_1_2 || !device_type_usable(p.deviceType, software)) continue;
    if (!compute_queue_family(d)) continue;
    if (device_rank(p.deviceType) < best) {
      best = device_rank(p.deviceType);
      physical_ = d;
      properties_ = p;
    }
  }
  if (physical_ == VK_NULL_HANDLE) return false;
  device_name_ = properties_.deviceName;
  if (auto refusal = texture_side_refusal(device_name_, properties_.limits.maxImageDimension2D)) {
    log::info(kGpuTarget, "{}", *refusal);
    return false;
  }
  // Dereferencing is fine here because a device without a compute family was skipped in the loop
  // above.
  queue_family_ = *compute_queue_family(physical_);

  VkPhysicalDeviceIDProperties ids{};
  ids.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
  VkPhysicalDeviceMaintenance3Properties m3{};
  m3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
  // The structures are chained props2, m3, ids, so one query fills all three. The UUIDs identify
  // the device and driver to other APIs that share its memory.
  m3.pNext = &ids;
  VkPhysicalDeviceProperties2 props2{};
  props2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  props2.pNext = &m3;
  vkGetPhysicalDeviceProperties2(physical_, &props2);
  limits_.max_texture_side = properties_.limits.maxImageDimension2D;
  // One limit serves both directions, so the smaller is kept: limits of 65535 and 1024 give 1024.
  limits_.max_workgroups_per_dimension = std::min(properties_.limits.maxComputeWorkGroupCount[0],
                                                  properties_.limits.maxComputeWorkGroupCount[1]);
  limits_.max_binding_bytes = properties_.limits.maxStorageBufferRange;
  limits_.max_allocation_bytes = m3.maxMemoryAllocationSize;
  std::copy_n(ids.deviceUUID, VK_UUID_SIZE, device_uuid_.begin());
  std::copy_n(ids.driverUUID, VK_UUID_SIZE, driver_uuid_.begin());
  std::uint32_t n_extensions = 0;
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n_extensions, nullptr);
  std::vector<VkExtensionProperties> offered(n_extensions);
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n_extensions, offered.data());
  const auto offers = [&](std::string_view name) {
    return std::any_of(offered.begin(), offered.end(),
                       [&](const VkExtensionProperties& e) { return name == e.extensionName; });
  };
  // Memory export is enabled on the device when offered. The semaphore extension is only recorded
  // as offered and is not added to the list of enabled extensions.
  exports_memory_ = offers(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
  offers_semaphore_fds_ = offers(VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME);
  std::vector<const char*> extensions;
  if (exports_memory_) extensions.push_back(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);

  VkPhysicalDeviceVulkan12Features have12{};
  have12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  VkPhysicalDeviceVulkan11Features have11{};
  have11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
  have11.pNext = &have12;
  VkPhysicalDeviceFeatures2 have{};
  have.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  have.pNext = &have11;
  vkGetPhysicalDeviceFeatures2(physical_, &have);
  // Submission numbers, waits and delayed releases all rest on the timeline semaphore, so there is
  // no fallback without it.
  if (!have12.timelineSemaphore) return false;

  // Half precision needs both 16-bit arithmetic in shaders and 16-bit values in storage buffers.
  // The caller's option can turn it off but cannot force it on where the device lacks either.
  half_precision_ = options.half_precision && have12.shaderFloat16 && have11.storageBuffer16BitAccess;
  device_addresses_ = options.device_addresses && have12.bufferDeviceAddress;
  std::uint32_t nfam = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &nfam, nullptr);
  std::vector<VkQueueFamilyProperties> families(nfam);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &nfam, families.data());
  // Timestamps need a queue family that writes valid bits and the right to reset queries from the
  // host. Missing one of them turns begin_frame_timestamps into a no-op.
  timestamps_ = families[queue_family_].timestampValidBits > 0 && have12.hostQueryReset;
  timestamp_period_ = properties_.limits.timestampPeriod;
  VkFormatProperties rgba32f;
  vkGetPhysicalDeviceFormatProperties(physical_, VK_FORMAT_R32G32B32A32_SFLOAT, &rgba32f);
  // Linear filtering of 32-bit float images is optional in Vulkan. This flag decides below whether
  // linear_sampler_ is created at all; without it the handle is not set here.
  float32_filterable_ =
      (rgba32f.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;

  // Only the features decided above are requested. Using a feature that was not enabled here is
  // invalid even where the device supports it, so a kernel that needs a new one must have it added
  // to this structure.
  VkPhysicalDeviceVulkan12Features want12{};
  want12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  want12.timelineSemaphore = VK_TRUE;
  want12.shaderFloat16 = half_precision_ ? VK_TRUE : VK_FALSE;
  want12.bufferDeviceAddress = device_addresses_ ? VK_TRUE : VK_FALSE;
  want12.hostQueryReset = timestamps_ ? VK_TRUE : VK_FALSE;
  VkPhysicalDeviceVulkan11Features want11{};
  want11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
  want11.storageBuffer16BitAccess = half_precision_ ? VK_TRUE : VK_FALSE;
  want11.pNext = &want12;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_info{};
  device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  device_info.pNext = &want11;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  device_info.ppEnabledExtensionNames = extensions.data();
  if (vkCreateDevice(physical_, &device_info, nullptr, &device_) != VK_SUCCESS) {
    // The destructor uses device_ to decide whether there is device state to tear down. At this
    // point the pools do not exist yet, so the handle must be null.
    device_ = VK_NULL_HANDLE;
    return false;
  }
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  if (exports_memory_) {
    // An extension function is fetched from the device rather than linked. If the lookup gives
    // null, exports_memory_ is cleared, so memory_fd returns -1 instead of calling through a null
    // pointer.
    get_memory_fd_ = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(device_, "vkGetMemoryFdKHR"));
    exports_memory_ = get_memory_fd_ != nullptr;
  }
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  VkSemaphoreTypeCreateInfo timeline_type{};
  timeline_type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  // The structure is zeroed, so the counter starts at 0. The first submission signals 1, which
  // leaves 0 free to mean "not used by the device" in wait_for and release_after.
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo sem{};
  sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  sem.pNext = &timeline_type;
  check(vkCreateSemaphore(device_, &sem, nullptr, &timeline_), "vkCreateSemaphore");
  VkSamplerCreateInfo sampler{};
  sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler.magFilter = sampler.minFilter = VK_FILTER_NEAREST;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  check(vkCreateSampler(device_, &sampler, nullptr, &nearest_sampler_), "vkCreateSampler");
  if (float32_filterable_) {
    sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
    check(vkCreateSampler(device_, &sampler, nullptr, &linear_sampler_), "vkCreateSampler");
  }

  buffer_pool_ = std::make_unique<BufferPool>();
  texture_pool_ = std::make_unique<TexturePool>();
  build_families(engine_kernels);
  if (sync_switch_on(std::getenv("TINTAVER_GPU_SYNC"))) sync_timings_.emplace();
  log::debug(
      kGpuTarget,
      "GPU context on {} (f16 {}, device addresses {}, timestamps {}, memory export {}, semaphore export {})",
      device_name_, half_precision_, device_addresses_, timestamps_, exports_memory_, offers_semaphore_fds_);
  return true;
}

// The context takes ownership of the three handles and destroys them in its destructor. A second
// call stops, since overwriting the handles would lose the first set.
void GpuContext::adopt_dummy_table(VkImage image, VkDeviceMemory memory, VkImageView view) {
  if (dummy_table_ != VK_NULL_HANDLE) stop("a GPU context adopts its stand-in table once");
  dummy_table_ = image;
  dummy_table_memory_ = memory;
  dummy_table_view_ = view;
}

void GpuContext::add_kernels(std::string_view owner, KernelFamilies families) {
  // The lock is held through the build, so two threads adding the same owner build it once: the
  // second waits, finds the name and returns. The name is recorded after the build, so an owner
  // whose build did not finish is not marked as present.
  std::lock_guard lock(add_mutex_);
  if (std::find(added_owners_.begin(), added_owners_.end(), owner) != added_owners_.end()) return;
  const std::size_t count = build_families(families);
  added_owners_.emplace_back(owner);
  log::debug(kGpuTarget, "{} kernels of {} added", count, owner);
}

// The callback fills the source list knowing which features are on, so it can choose variants to
// suit. The count returned is the number of sources, and an empty list is valid.
std::size_t GpuContext::build_families(KernelFamilies families) {
  std::vector<KernelSource> sources;
  families(sources, half_precision_, device_addresses_);
  build_pipelines(sources);
  return sources.size();
}

// Compilation runs in parallel without the registry lock, and the finished kernels are entered
// together at the end. Lookups through kernel therefore go on undisturbed while more kernels are
// being built.
void GpuContext::build_pipelines(const std::vector<KernelSource>& sources) {
  const DiskCache disk = DiskCache::standard();
  const std::uint64_t identity = driver_identity(properties_);
  const std::vector<std::uint8_t> cached = disk.load_pipelines(identity);
  VkPipelineCacheCreateInfo cache_info{};
  cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  cache_info.initialDataSize = cached.size();
  cache_info.pInitialData = cached.empty() ? nullptr : cached.data();
  VkPipelineCache cache = VK_NULL_HANDLE;
  if (vkCreatePipelineCache(device_, &cache_info, nullptr, &cache) != VK_SUCCESS) {
    // Data the driver refuses is dropped; the cache starts empty and is rewritten.
    cache_info.initialDataSize = 0;
    cache_info.pInitialData = nullptr;
    check(vkCreatePipelineCache(device_, &cache_info, nullptr, &cache), "vkCreatePipelineCache");
  }

  // One slot per source is made beforehand, so each task writes its own element and no lock is
  // needed. The slots also keep the source order, whichever task finishes first. The pipeline
  // cache is shared by the tasks, which Vulkan permits for a cache created without special flags.
  std::vector<Kernel> built(sources.size());
  // Each pipeline goes through the driver's compiler: build them side by side.
  tbb::parallel_for(std::size_t{0}, sources.size(), [&](std::size_t k) {
    const KernelSource& source = sources[k];
    std::vector<std::uint32_t> spirv;
    // SPIR-V is looked up by the shader text itself, so a changed shader misses and is compiled
    // again. The label serves for messages and plays no part in this lookup.
    if (auto hit = disk.load_spirv(source.text)) {
      spirv = std::move(*hit);
    } else {
      auto compiled = compile_glsl(source.text, source.label);
      if (!compiled) stop("{}", compiled.message());
      spirv = std::move(compiled).value();
      disk.store_spirv(source.text, spirv);
    }
    Kernel& kernel = built[k];
    kernel.label = source.label;
    kernel.interface = source.interface;

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Binding 0 is the uniform buffer and images follow from 1, so two images take 1 and 2.
    // Storage buffers start at kFirstBufferBinding whatever the number of images. The shaders and
    // the code that writes descriptors must use the same numbering.
    bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    for (std::size_t i = 0; i < source.interface.images.size(); ++i)
      bindings.push_back({static_cast<std::uint32_t>(1 + i), source.interface.images[i], 1,
                          VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    // With device addresses the shader gets its buffers as pointers in push constants, so they
    // have no bindings in the set.
    if (!device_addresses_)
      for (std::size_t i = 0; i < source.interface.buffers.size(); ++i)
        bindings.push_back({static_cast<std::uint32_t>(kFirstBufferBinding + i),
                            VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    VkDescriptorSetLayoutCreateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    check(vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &kernel.set_layout),
          "vkCreateDescriptorSetLayout");

    // One 64-bit address per buffer: three buffers make a range of 24 bytes. A range of size 0 is
    // not valid in Vulkan, so a kernel without buffers gets none.
    VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0,
                             static_cast<std::uint32_t>(8 * source.interface.buffers.size())};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &kernel.set_layout;
    if (device_addresses_ && push.size > 0) {
      layout_info.pushConstantRangeCount = 1;
      layout_info.pPushConstantRanges = &push;
    }
    check(vkCreatePipelineLayout(device_, &layout_info, nullptr, &kernel.layout), "vkCreatePipelineLayout");

    VkShaderModuleCreateInfo module_info{};
    module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize counts bytes, while the vector holds 32-bit words.
    module_info.codeSize = spirv.size() * 4;
    module_info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device_, &module_info, nullptr, &module), "vkCreateShaderModule");
    VkComputePipelineCreateInfo pipeline_info{};
    pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline_info.stage.module = module;
    pipeline_info.stage.pName = "main";
    pipeline_info.layout = kernel.layout;
    check(vkCreateComputePipelines(device_, cache, 1, &pipeline_info, nullptr, &kernel.pipeline),
          fmt::format("building the pipeline '{}'", source.label));
    // The module is needed only while the pipeline is being created.
    vkDestroyShaderModule(device_, module, nullptr);
  });
  {
    std::unique_lock lock(kernels_mutex_);
    for (std::size_t k = 0; k < sources.size(); ++k) {
      // The index stores the position the kernel is about to take, so emplace must come before the
      // push_back below. The key is the label together with the half flag, so a full and a half
      // variant may share a label, but two sources with the same pair stop.
      if (!kernel_index_.emplace(std::pair(sources[k].label, sources[k].half), kernels_.size()).second)
        stop("two GPU pipelines are labelled '{}'", sources[k].label);
      kernels_.push_back(std::move(built[k]));
    }
  }

  std::size_t size = 0;
  if (vkGetPipelineCacheData(device_, cache, &size, nullptr) == VK_SUCCESS && size > 0) {
    std::vector<std::uint8_t> data(size);
    if (vkGetPipelineCacheData(device_, cache, &size, data.data()) == VK_SUCCESS) {
      // The second call may write less than the first announced, so the vector is cut to what was
      // written. The disk is touched only if the data differs from what was loaded.
      data.resize(size);
      if (data != cached) disk.store_pipelines(identity, data);
    }
  }
  vkDestroyPipelineCache(device_, cache, nullptr);
}

// Teardown runs from users to owners: tables, pending releases, pooled resources, kernels, then
// the device and finally the instance.
GpuContext::~GpuContext() {
  // The tables go first, while the pools, the release queue and the device still exist for
  // whatever they give back.
  clear_composed_tables();
  if (device_ != VK_NULL_HANDLE) {
    // Once the device is idle, the submissions have signalled their numbers, so collect can run
    // the releases still waiting on them.
    vkDeviceWaitIdle(device_);
    collect();
    for (auto& t : texture_pool_->take_all()) destroy_texture_store(device_, *t);
    for (auto& b : buffer_pool_->take_all()) destroy_buffer(std::move(b));
    // destroy_buffer goes through release_after, so this second pass picks up whatever was queued
    // while the pools were emptied.
    collect();
    for (auto& k : kernels_) {
      vkDestroyPipeline(device_, k.pipeline, nullptr);
      vkDestroyPipelineLayout(device_, k.layout, nullptr);
      vkDestroyDescriptorSetLayout(device_, k.set_layout, nullptr);
    }
    // Vulkan accepts null handles in these calls, so a context that adopted no table needs no
    // extra test.
    vkDestroyImageView(device_, dummy_table_view_, nullptr);
    vkDestroyImage(device_, dummy_table_, nullptr);
    vkFreeMemory(device_, dummy_table_memory_, nullptr);
    vkDestroySampler(device_, nearest_sampler_, nullptr);
    if (linear_sampler_ != VK_NULL_HANDLE) vkDestroySampler(device_, linear_sampler_, nullptr);
    vkDestroySemaphore(device_, timeline_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// The shared pointer is copied under the lock, so the caller's table stays alive even if the map
// drops its own reference straight afterwards. A miss gives null.
std::shared_ptr<const GpuLut> GpuContext::composed_table(std::uint64_t key) {
  std::lock_guard lock(composed_mutex_);
  const auto* table = composed_tables_.get(key);
  return table ? *table : nullptr;
}

void GpuContext::keep_composed_table(std::uint64_t key, std::shared_ptr<const GpuLut> table) {
  if (!table) stop("a composed table kept by its context holds the context by address");
  std::lock_guard lock(composed_mutex_);
  composed_tables_.put(key, std::move(table));
}

// The first callback looks in the kept tables and the second bakes and keeps the result. A failed
// bake is returned but not stored, so a failure does not stay in the table map. composed_mutex_ is
// taken briefly by the lookup and by the store, and is not held while bake runs.
Result<std::shared_ptr<const GpuLut>> GpuContext::composed_table_or_bake(
    std::uint64_t key, const std::function<Result<std::shared_ptr<const GpuLut>>()>& bake) {
  using Made = Result<std::shared_ptr<const GpuLut>>;
  return find_or_make(
      composed_bakes_, key,
      [&]() -> std::optional<Made> {
        if (auto hit = composed_table(key)) return Made(std::move(hit));
        return std::nullopt;
      },
      [&]() -> Made {
        Made made = bake();
        if (made) keep_composed_table(key, *made);
        return made;
      });
}

void GpuContext::clear_composed_tables() {
  LruMap<std::uint64_t, std::shared_ptr<const GpuLut>> gone{2};
  {
    std::lock_guard lock(composed_mutex_);
    // The tables are swapped out under the lock and destroyed when gone leaves scope, after the
    // lock is released. Clean-up set off by a table can therefore reach this context without
    // meeting a held composed_mutex_.
    std::swap(gone, composed_tables_);
  }
}

// A request for half precision falls back to the full variant when the device has it turned off:
// ("blur", true) is then looked up as ("blur", false). An unknown label stops, since it means the
// kernel's family was not added.
const Kernel& GpuContext::kernel(std::string_view label, bool half) const {
  std::shared_lock lock(kernels_mutex_);
  auto it = kernel_index_.find(std::pair<std::string, bool>(std::string(label), half && half_precision_));
  if (it == kernel_index_.end()) stop("the GPU registry has no pipeline '{}'", label);
  return kernels_[it->second];
}

// Each key is put at the position its kernel holds in kernels_, so the list follows build order
// instead of the index's own order.
std::vector<std::pair<std::string, bool>> GpuContext::registry() const {
  std::shared_lock lock(kernels_mutex_);
  std::vector<std::pair<std::string, bool>> out(kernels_.size());
  for (const auto& [key, index] : kernel_index_) out[index] = key;
  return out;
}

void GpuContext::clear_sync_timings() {
  if (!sync_timings_) return;
  std::lock_guard lock(sync_timings_->mutex);
  sync_timings_->entries.clear();
}

// Does nothing unless sync timing was switched on in open. Each label holds a call count and a
// total in microseconds: calls of 40 and 60 leave (2, 100).
void GpuContext::add_sync_timing(std::string_view label, std::uint64_t us) {
  if (!sync_timings_) return;
  std::lock_guard lock(sync_timings_->mutex);
  auto& entry = sync_timings_->entries[std::string(label)];
  entry.first += 1;
  entry.second += us;
}

std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> GpuContext::sync_timing_entries() const {
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> out;
  if (!sync_timings_) return out;
  {
    std::lock_guard lock(const_cast<SyncTimings&>(*sync_timings_).mutex);
    for (const auto& [label, entry] : sync_timings_->entries)
      out.emplace_back(label, entry.first, entry.second);
  }
  // Largest total first, with equal totals in label order so that the output is stable. Totals
  // a=50, b=90, c=50 come out as b, a, c.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::get<2>(a) != std::get<2>(b) ? std::get<2>(a) > std::get<2>(b)
                                            : std::get<0>(a) < std::get<0>(b);
  });
  return out;
}

// Starts a frame for the calling thread, replacing one that was still open. Frames are kept by
// thread id, so begin, the recording and end must happen on the same thread.
void GpuContext::begin_frame_timestamps() {
  if (!timestamps_) return;
  auto frame = std::make_shared<FrameTimestamps>(*this, device_);
  std::lock_guard lock(timestamp_mutex_);
  // insert_or_assign reports true only for a new entry, so replacing a frame does not count the
  // thread twice. timestamp_threads_ thus matches the size of the map, and the other two methods
  // can skip the lock when it is 0.
  if (timestamp_frames_.insert_or_assign(std::this_thread::get_id(), std::move(frame)).second)
    timestamp_threads_.fetch_add(1);
}

std::shared_ptr<FrameTimestamps> GpuContext::end_frame_timestamps() {
  if (timestamp_threads_.load() == 0) return nullptr;
  std::lock_guard lock(timestamp_mutex_);
  auto it = timestamp_frames_.find(std::this_thread::get_id());
  if (it == timestamp_frames_.end()) return nullptr;
  auto frame = std::move(it->second);
  timestamp_frames_.erase(it);
  timestamp_threads_.fetch_sub(1);
  // Results can be read once this number is complete. It covers the thread's own earlier
  // submissions, and may also include later ones from other threads, which only makes the wait
  // longer.
  frame->ready_at = submitted();
  return frame;
}

std::shared_ptr<FrameTimestamps> GpuContext::thread_timestamps() {
  if (timestamp_threads_.load() == 0) return nullptr;
  std::lock_guard lock(timestamp_mutex_);
  auto it = timestamp_frames_.find(std::this_thread::get_id());
  return it == timestamp_frames_.end() ? nullptr : it->second;
}

// Returns the number that marks this work as finished, for use with wait_for, release_after or a
// buffer's last_use.
std::uint64_t GpuContext::submit(VkCommandBuffer cmd) {
  std::uint64_t value = 0;
  {
    // A Vulkan queue must not be used by two threads at once, and timeline values must rise with
    // each signal. Holding the lock from choosing the number to storing it meets both needs.
    std::lock_guard lock(queue_mutex_);
    value = submitted_.load() + 1;
    VkTimelineSemaphoreSubmitInfo timeline{};
    timeline.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &value;
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.pNext = &timeline;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &cmd;
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &timeline_;
    check(vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit");
    // Stored after the submission has been checked. Publishing the number earlier could make drain
    // wait for a signal that does not come.
    submitted_.store(value);
  }
  // Done outside queue_mutex_, because the releases run arbitrary callbacks. Frequent submitters
  // thereby free old resources without a separate call.
  collect();
  return value;
}

std::uint64_t GpuContext::completed() {
  std::uint64_t value = 0;
  check(vkGetSemaphoreCounterValue(device_, timeline_, &value), "vkGetSemaphoreCounterValue");
  return value;
}

// Blocks without a time limit until the counter reaches the value, then runs the releases that
// came due. Zero returns at once and does not collect.
void GpuContext::wait_for(std::uint64_t value) {
  if (value == 0) return;
  VkSemaphoreWaitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline_;
  info.pValues = &value;
  check(vkWaitSemaphores(device_, &info, UINT64_MAX), "vkWaitSemaphores");
  collect();
}

// Waits for what was submitted up to this call. Work that other threads submit meanwhile is not
// covered.
void GpuContext::drain() {
  wait_for(submitted());
}

// Runs the callback at once, on the calling thread, if the device did not use the resource or is
// already past that number. With 5 completed, a release after 5 runs now and one after 7 is queued
// for a later collect.
void GpuContext::release_after(std::uint64_t after, std::function<void()> release) {
  if (after == 0 || after <= completed()) {
    release();
    return;
  }
  std::lock_guard lock(release_mutex_);
  releases_.emplace_back(after, std::move(release));
}

void GpuContext::collect() {
  const std::uint64_t done = completed();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(release_mutex_);
    // Entries still waiting move to the front and the due ones behind them, both in their old
    // order. With 5 completed, entries 4, 7, 5 become 7 | 4, 5, and the last two are moved out.
    auto keep = std::stable_partition(releases_.begin(), releases_.end(),
                                      [done](const auto& r) { return r.first > done; });
    for (auto it = keep; it != releases_.end(); ++it) due.push_back(std::move(it->second));
    releases_.erase(keep, releases_.end());
  }
  // The callbacks run after release_mutex_ is given up, so one that calls release_after or
  // destroys another buffer does not block on it.
  for (auto& release : due) release();
}

// Bit i of type_bits says whether memory type i is allowed, so 0b0110 allows types 1 and 2. The
// first pass asks for the wanted and preferred flags together, the second for the wanted ones
// alone, and the lowest matching index wins. Preferred flags therefore cannot make the search
// fail.
std::uint32_t GpuContext::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted,
                                      VkMemoryPropertyFlags preferred) const {
  for (VkMemoryPropertyFlags flags : {wanted | preferred, wanted})
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
      if ((type_bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & flags) == flags) return i;
  stop("the device has no memory of the kind a buffer needs");
}

// Returns memory the caller must free. If bytes is given it receives the size the driver requires,
// which can exceed the plain pixel size.
VkDeviceMemory GpuContext::bind_image_memory(VkImage image, bool exported, std::uint64_t* bytes) {
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device_, image, &req);
  VkMemoryDedicatedAllocateInfo dedicated{};
  dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
  dedicated.image = image;
  VkExportMemoryAllocateInfo export_info{};
  export_info.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
  export_info.pNext = &dedicated;
  export_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The dedicated allocation hangs behind the export structure, so both apply to exported images
  // only. An ordinary image gets a plain allocation.
  if (exported) alloc.pNext = &export_info;
  if (bytes) *bytes = req.size;
  alloc.allocationSize = req.size;
  // Nothing is strictly wanted, so an image falls back from device-local memory to whatever type
  // the driver allows for it.
  alloc.memoryTypeIndex = memory_type(req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(device_, &alloc, nullptr, &memory), "vkAllocateMemory");
  check(vkBindImageMemory(device_, image, memory, 0), "vkBindImageMemory");
  return memory;
}

// Each thread has its own counters, so runs on different threads do not mix their figures. They
// are held by pointer, so the returned reference stays valid when the map grows.
RunCounters& GpuContext::counters() const {
  std::lock_guard lock(counters_mutex_);
  std::unique_ptr<RunCounters>& slot = thread_counters_[std::this_thread::get_id()];
  if (!slot) slot = std::make_unique<RunCounters>();
  slot->bytes_held.store(held_bytes_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *slot;
}

// Returns -1 both when export is off and when the driver refuses. The memory must have been
// allocated for export, as bind_image_memory does with exported set. A descriptor that is returned
// belongs to the caller, who must close it or hand it over.
int GpuContext::memory_fd(VkDeviceMemory memory) const {
  if (!exports_memory_) return -1;
  VkMemoryGetFdInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR;
  info.memory = memory;
  info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  int fd = -1;
  if (get_memory_fd_(device_, &info, &fd) != VK_SUCCESS) return -1;
  return fd;
}

// The usage flags decide both the Vulkan usage and the kind of memory. Buffers the host maps, and
// uniform buffers, get coherent host memory that stays mapped for life, so writes need no flush;
// others prefer device-local memory and leave mapped untouched.
std::unique_ptr<GpuBuffer> GpuContext::create_buffer(std::uint64_t size, std::uint32_t usage,
                                                     std::string_view) {
  auto b = std::make_unique<GpuBuffer>();
  b->context = this;
  b->size = size;
  b->usage = usage;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Vulkan does not allow a buffer of size 0, so at least 4 bytes are created. The size field
  // keeps the requested value: a request for 0 records 0.
  info.size = std::max<std::uint64_t>(size, 4);
  if (usage & kStorage) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (usage & kUniform) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  // A buffer the host reads is filled by a copy from the device, so kMapRead implies a copy
  // target. In the same way, kMapWrite implies a copy source.
  if (usage & (kCopyDst | kMapRead)) info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (usage & (kCopySrc | kMapWrite)) info.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  const bool addressed = device_addresses_ && (usage & kStorage);
  if (addressed) info.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
  check(vkCreateBuffer(device_, &info, nullptr, &b->buffer), "vkCreateBuffer");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, b->buffer, &req);
  const bool host = usage & (kMapRead | kMapWrite | kUniform);
  VkMemoryPropertyFlags wanted =
      host ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
  // Cached memory is preferred for reading back, because host reads from uncached memory are slow.
  // It is a preference only, so a device without such a type still gets a buffer.
  VkMemoryPropertyFlags preferred = (usage & kMapRead) ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                                       : (host ? 0 : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateFlagsInfo flags{};
  flags.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
  flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // Memory behind a buffer whose address is queried must be allocated with the device address
  // flag, or the query below is invalid.
  alloc.pNext = addressed ? &flags : nullptr;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = memory_type(req.memoryTypeBits, wanted, preferred);
  check(vkAllocateMemory(device_, &alloc, nullptr, &b->memory), "vkAllocateMemory");
  check(vkBindBufferMemory(device_, b->buffer, b->memory, 0), "vkBindBufferMemory");
  if (host) check(vkMapMemory(device_, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped), "vkMapMemory");
  if (addressed) {
    VkBufferDeviceAddressInfo address{};
    address.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    address.buffer = b->buffer;
    b->address = vkGetBufferDeviceAddress(device_, &address);
  }
  return b;
}

// Safe to call while the device may still be using the buffer: destruction waits for the number in
// last_use. A null pointer is ignored.
void GpuContext::destroy_buffer(std::unique_ptr<GpuBuffer> buffer) {
  if (!buffer) return;
  const std::uint64_t after = buffer->last_use.load();
  // std::function needs a copyable callable, which a unique_ptr capture would prevent, so the raw
  // pointer is captured and deleted by the callback. Freeing the memory also ends its mapping.
  GpuBuffer* raw = buffer.release();
  release_after(after, [device = device_, raw] {
    vkDestroyBuffer(device, raw->buffer, nullptr);
    vkFreeMemory(device, raw->memory, nullptr);
    delete raw;
  });
}

// Takes a matching buffer from the pool or creates one, and counts the hit or miss for the calling
// thread. On a hit the size leaves held_bytes, which counts only buffers lying idle in the pool.
std::shared_ptr<GpuBuffer> pooled_buffer(GpuContext& ctx, std::uint64_t size, std::uint32_t usage) {
  RunCounters& c = ctx.counters();
  std::unique_ptr<GpuBuffer> buffer = ctx.buffer_pool().take(size, usage);
  if (buffer) {
    c.pool_hits.fetch_add(1, std::memory_order_relaxed);
    ctx.held_bytes().fetch_sub(size, std::memory_order_relaxed);
  } else {
    c.pool_misses.fetch_add(1, std::memory_order_relaxed);
    c.bytes_allocated.fetch_add(size, std::memory_order_relaxed);
    buffer = ctx.create_buffer(size, usage, "pooled");
  }
  // The deleter recycles the buffer instead of destroying it. It also owns a reference to the
  // context, so the context and its pool outlive the pooled buffers still in use.
  return std::shared_ptr<GpuBuffer>(buffer.release(), [owner = ctx.shared_from_this()](GpuBuffer* b) {
    recycle_buffer(*owner, std::unique_ptr<GpuBuffer>(b));
  });
}

void recycle_buffer(GpuContext& ctx, std::unique_ptr<GpuBuffer> buffer) {
  // Read before the move below, after which the pointer is empty.
  const std::uint64_t size = buffer->size;
  std::uint64_t freed = 0;
  bool kept = false;
  auto destroy = ctx.buffer_pool().give(std::move(buffer), freed, kept);
  // The buffer's size is added before the freed bytes are taken off, so the unsigned total does
  // not dip below zero if what the pool gave up includes this buffer. Buffers the pool hands back
  // go to destroy_buffer, which waits for their last use.
  if (kept) ctx.held_bytes().fetch_add(size, std::memory_order_relaxed);
  ctx.held_bytes().fetch_sub(freed, std::memory_order_relaxed);
  for (auto& b : destroy) ctx.destroy_buffer(std::move(b));
}

}  // namespace tintaver::gpu
