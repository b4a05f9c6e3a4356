// The persisted forms of the module parameter records: the JSON values the module
// registry writes and reads for the input, crop, denoise, capture-sharpen, white
// balance, export, LUT-export, interface and performance modules, and the members
// the settings file holds of the viewing, behaviour and performance preferences.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "look/params.hpp"
#include "look/record_form.hpp"
#include "util/json.hpp"

namespace tintaver::look {

json::Value serialize_input_params(const InputParams& p);
Result<InputParams> deserialize_input_params(const json::Value& v);

json::Value serialize_crop_ratio_params(const CropRatioParams& p);
Result<CropRatioParams> deserialize_crop_ratio_params(const json::Value& v);

// The crop module's value: the aspect ratio's members and, while the picture is
// cropped, "crop_rect": the rectangle as four fractions of the whole picture (x, y,
// width, height). A value without "crop_rect", or with null there, crops nothing.
struct CropModule {
  CropRatioParams ratio;
  std::optional<std::array<float, 4>> rect;
  bool operator==(const CropModule&) const = default;
};
inline constexpr std::string_view kCropRectKey = "crop_rect";
json::Value serialize_crop_module(const CropModule& m);
// A rectangle is read only when it lies in the picture with both sides above 0.
Result<CropModule> deserialize_crop_module(const json::Value& v);
json::Value serialize_chroma_denoise_params(const ChromaDenoiseParams& p);
Result<ChromaDenoiseParams> deserialize_chroma_denoise_params(const json::Value& v);
json::Value serialize_capture_sharpen_params(const CaptureSharpenParams& p);
Result<CaptureSharpenParams> deserialize_capture_sharpen_params(const json::Value& v);
json::Value serialize_white_balance_params(const WhiteBalanceParams& p);
Result<WhiteBalanceParams> deserialize_white_balance_params(const json::Value& v);

// The export module's value: `params` and `behaviour`.
json::Value serialize_export_module(const ExportParams& params, const BehaviourParams& behaviour);
// Both members are required; a value merged over the current one always has them.
Result<std::pair<ExportParams, BehaviourParams>> deserialize_export_module(const json::Value& v);
json::Value serialize_lut_export_params(const LutExportParams& p);
Result<LutExportParams> deserialize_lut_export_params(const json::Value& v);
json::Value serialize_viewing_params(const ViewingParams& p);
Result<ViewingParams> deserialize_viewing_params(const json::Value& v);
json::Value serialize_performance_params(const PerformanceParams& p);
// The cache entries are held to the most the cache takes, as in the settings file.
Result<PerformanceParams> deserialize_performance_params(const json::Value& v);

// Settings-file road: the members are appended to the root object being written, in
// declaration order, and read from the root object's members in text order.
void serialize_viewing_params_flat(const ViewingParams& p, TextObjectWriter& root);
void serialize_performance_params_flat(const PerformanceParams& p, TextObjectWriter& root);
MemberResult<ViewingParams> deserialize_viewing_params(std::span<const json::TextMember> root);
MemberResult<BehaviourParams> deserialize_behaviour_params(std::span<const json::TextMember> root);
MemberResult<PerformanceParams> deserialize_performance_params(std::span<const json::TextMember> root);

}  // namespace tintaver::look
