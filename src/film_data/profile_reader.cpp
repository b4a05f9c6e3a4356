/*
 * Turns the JSON text of a profile into a Profile, stopping at the first error. read_profile_text
 * parses the text into a tree with positions, and read_record then matches that tree against lists
 * of Field entries whose readers write straight into the target. The info block goes directly into
 * ProfileInfo. The data block takes two steps: it is read into a DataHelper of nested vectors,
 * then convert_profile_data checks the shapes and packs the values into flat row-major arrays. A
 * Source travels with the readers so that their errors carry a position; the convert functions
 * have none, and read_data adds it.
 */
#include "film_data/profile_reader.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace tintaver::film_data {
namespace {

using json::Kind;
using Value = json::Located;
using Rows = std::vector<std::vector<float>>;

// Stands for null in the measured arrays. NaN equals nothing, itself included, so it has to be
// tested for with std::isnan and not with ==.
const float kUnmeasured = std::numeric_limits<float>::quiet_NaN();

// The text being read, for positions in error messages.
struct Source {
  // Only a view: the caller's text must outlive the Source and the readers that refer to it.
  std::string_view text;

  Error at(std::size_t offset, std::string_view message) const {
    return data_error_at(text, offset, message);
  }
  Error type_error(const Value& v, std::string_view expected) const {
    return at(v.end, fmt::format("invalid type: {}, expected {}", describe_data_value(v.value), expected));
  }
};

// ---- values -------------------------------------------------------------------

Status read_f32(const Source& src, const Value& v, float& out) {
  if (!v.is_number()) return src.type_error(v, "f32");
  out = v.value.as_f32();
  return success();
}

// A number, or null for an unmeasured value that becomes `unmeasured`.
Status read_f32_or_null(const Source& src, const Value& v, float& out, std::optional<float> unmeasured) {
  // Without a replacement value null is not special: it goes on to read_f32 and fails there as a
  // type error.
  if (v.kind() == Kind::Null && unmeasured) {
    out = *unmeasured;
    return success();
  }
  return read_f32(src, v, out);
}

Status read_string(const Source& src, const Value& v, std::string& out) {
  if (v.kind() != Kind::String) return src.type_error(v, "a string");
  out = v.value.as_string();
  return success();
}

Status read_optional_string(const Source& src, const Value& v, std::optional<std::string>& out) {
  // Null gives the same result as leaving the member out, which target_print allows by not being
  // required.
  if (v.kind() == Kind::Null) {
    out.reset();
    return success();
  }
  std::string s;
  if (auto st = read_string(src, v, s); !st) return st;
  out = std::move(s);
  return success();
}

// An array whose elements are read one by one with `read_element`.
template <typename T, typename ReadElement>
Status read_sequence(const Source& src, const Value& v, std::vector<T>& out, ReadElement read_element) {
  if (v.kind() != Kind::Array) return src.type_error(v, "a sequence");
  // Sized once before the loop, so the references handed to the element reader stay valid. An
  // error leaves the vector partly filled, and an empty array is accepted.
  out.resize(v.items.size());
  for (std::size_t k = 0; k < v.items.size(); ++k)
    if (auto st = read_element(v.items[k], out[k]); !st) return st;
  return success();
}

// The rule for null is passed down unchanged from blocks to rows to numbers, so one argument at
// the top settles it for a whole array.
Status read_numbers(const Source& src, const Value& v, std::vector<float>& out,
                    std::optional<float> unmeasured) {
  return read_sequence(src, v, out,
                       [&](const Value& x, float& o) { return read_f32_or_null(src, x, o, unmeasured); });
}

// Rows may differ in length here; the convert functions look at the shape later.
Status read_rows(const Source& src, const Value& v, Rows& out, std::optional<float> unmeasured) {
  return read_sequence(src, v, out, [&](const Value& x, std::vector<float>& o) {
    return read_numbers(src, x, o, unmeasured);
  });
}

Status read_row_blocks(const Source& src, const Value& v, std::vector<Rows>& out,
                       std::optional<float> unmeasured) {
  return read_sequence(src, v, out,
                       [&](const Value& x, Rows& o) { return read_rows(src, x, o, unmeasured); });
}

// The index of the spelling a value names, or the message (without position).
Result<std::size_t> enum_index(const Value& v, std::span<const std::string_view> names) {
  // Two forms are accepted: a bare name such as "x", or an object with the name as its single key
  // and null as content, {"x": null}. Names are compared exactly, including case.
  const auto index_of = [&](const std::string& text) -> Result<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == text) return k;
    return Error{unknown_variant(text, names)};
  };
  if (v.kind() == Kind::String) return index_of(v.value.as_string());
  if (v.kind() != Kind::Object) return Error{"expected value"};
  if (v.members.size() != 1)
    return error("invalid length {}, expected a map with a single variant key", v.members.size());
  auto index = index_of(v.members.front().key);
  if (!index) return index;
  // These enums carry no data, so null is the one content accepted beside the key.
  const Value& content = v.members.front().value;
  if (content.kind() != Kind::Null)
    return error("invalid type: {}, expected unit variant", describe_data_value(content.value));
  return index;
}

template <typename E>
Status read_enum(const Source& src, const Value& v, E& out) {
  auto index = enum_index(v, Spellings<E>::names);
  // enum_index reports without a position, so the end of the value is added here.
  if (!index) return src.at(v.end, index.message());
  // The position in the name list becomes the enumerator's value, so Spellings<E>::names must
  // follow the order of the enumerators: for ProfileType, index 1 becomes Positive.
  out = static_cast<E>(*index);
  return success();
}

// ---- records -------------------------------------------------------------------

struct Field {
  std::string_view key;
  // Consulted for the object form only; the array form needs an element for an optional field too,
  // which can be null for target_print.
  bool required;
  // Writes into the target through a captured reference or pointer, so a field list must not
  // outlive the object it fills.
  std::function<Status(const Value&)> read;
};

// A record in object form (members in any order, unknown ones skipped) or array form
// (the members in declaration order).
Status read_record(const Source& src, const Value& v, std::string_view name, std::vector<Field>& fields) {
  if (v.kind() == Kind::Array) {
    // Elements are read before the length is judged, so a wrong type early in the array is
    // reported ahead of a missing element. ProfileInfo has 13 fields, so 12 good elements end in
    // "invalid length 12".
    const std::size_t n = std::min(v.items.size(), fields.size());
    for (std::size_t k = 0; k < n; ++k)
      if (auto st = fields[k].read(v.items[k]); !st) return st;
    if (v.items.size() < fields.size())
      return src.at(v.end, fmt::format("invalid length {}, expected struct {} with {} elements",
                                       v.items.size(), name, fields.size()));
    // Points at the first surplus element rather than at the end of the array.
    if (v.items.size() > fields.size()) return src.at(v.items[fields.size()].end, "trailing characters");
    return success();
  }
  if (v.kind() != Kind::Object) return src.type_error(v, fmt::format("struct {}", name));
  // Indexed like the field list. A repeated known field is refused at its key before its value is
  // read, while an unknown name matches no field and may repeat.
  std::vector<bool> seen(fields.size(), false);
  for (const json::LocatedMember& m : v.members) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].key != m.key) continue;
      if (seen[k]) return src.at(m.key_end, fmt::format("duplicate field `{}`", m.key));
      seen[k] = true;
      if (auto st = fields[k].read(m.value); !st) return st;
      break;
    }
  }
  // Checked after all members, so their order in the text does not matter. The first missing field
  // in list order is the one named.
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k].required && !seen[k])
      return src.at(v.end, fmt::format("missing field `{}`", fields[k].key));
  return success();
}

Status read_info(const Source& src, const Value& v, ProfileInfo& info) {
  // These helpers build readers that run later, inside read_record. They keep the address of the
  // member itself, because the parameter they were given ends with the helper call.
  const auto text = [&src](std::string& out) {
    return [&src, p = &out](const Value& x) { return read_string(src, x, *p); };
  };
  const auto enumeration = [&src](auto& out) {
    return [&src, p = &out](const Value& x) { return read_enum(src, x, *p); };
  };
  // The order of this list is also the order of the array form, so moving or inserting an entry
  // changes how such records are read.
  std::vector<Field> fields{
      {"stock", true, text(info.stock)},
      {"name", true, text(info.name)},
      {"type", true, enumeration(info.type)},
      {"support", true, enumeration(info.support)},
      {"stage", true, enumeration(info.stage)},
      {"use", true, enumeration(info.use)},
      {"antihalation", true, enumeration(info.antihalation)},
      {"target_print", false,
       [&](const Value& x) { return read_optional_string(src, x, info.target_print); }},
      {"channel_model", true, enumeration(info.channel_model)},
      {"densitometer", true, text(info.densitometer)},
      {"log_sensitivity_density_over_min", true,
       [&](const Value& x) { return read_f32(src, x, info.log_sensitivity_density_over_min); }},
      {"reference_illuminant", true, text(info.reference_illuminant)},
      {"viewing_illuminant", true, text(info.viewing_illuminant)},
  };
  return read_record(src, v, "ProfileInfo", fields);
}

// The data block as written, before conversion.
struct DataHelper {
  // Two- and three-dimensional arrays stay nested here because the JSON may hold uneven rows;
  // their shape is settled in convert_profile_data.
  std::vector<float> wavelengths;
  Rows log_sensitivity;
  std::vector<float> window;
  Rows surface;
  Rows channel_density;
  std::vector<float> base_density;
  std::vector<float> midscale_neutral_density;
  std::vector<float> log_exposure;
  Rows density_curves;
  std::vector<Rows> density_curves_layers;
  DensityCurvesModelType model_type = DensityCurvesModelType::Cdfs;
  Rows centers;
  Rows amplitudes;
  Rows sigmas;
};

Status read_model_parts(const Source& src, const Value& v, DataHelper& h) {
  // No replacement is given for null, so the parameters of the curve model must all be numbers.
  const auto rows = [&src](Rows& out) {
    return [&src, p = &out](const Value& x) { return read_rows(src, x, *p, std::nullopt); };
  };
  std::vector<Field> fields{
      {"model_type", true, [&](const Value& x) { return read_enum(src, x, h.model_type); }},
      {"centers", true, rows(h.centers)},
      {"amplitudes", true, rows(h.amplitudes)},
      {"sigmas", true, rows(h.sigmas)},
  };
  return read_record(src, v, "DensityCurvesModelParts", fields);
}

Status read_data_helper(const Source& src, const Value& v, DataHelper& h) {
  // Null is treated in three ways below: as an error under strict, as NaN under nan, and as 0 for
  // the sub-layer curves. The wavelength and exposure axes are strict, so their points are real
  // numbers even where a measurement is absent.
  const std::optional<float> strict;
  const std::optional<float> nan = kUnmeasured;
  const auto numbers = [&src](std::vector<float>& out, std::optional<float> u) {
    return [&src, p = &out, u](const Value& x) { return read_numbers(src, x, *p, u); };
  };
  const auto rows = [&src](Rows& out, std::optional<float> u) {
    return [&src, p = &out, u](const Value& x) { return read_rows(src, x, *p, u); };
  };
  // As in read_info, the list order doubles as the element order of the array form.
  std::vector<Field> fields{
      {"wavelengths", true, numbers(h.wavelengths, strict)},
      {"log_sensitivity", true, rows(h.log_sensitivity, nan)},
      {"hanatos2025_adaptation_window_params", true, numbers(h.window, strict)},
      {"hanatos2025_adaptation_surface_params", true, rows(h.surface, strict)},
      {"channel_density", true, rows(h.channel_density, nan)},
      {"base_density", true, numbers(h.base_density, nan)},
      {"midscale_neutral_density", true, numbers(h.midscale_neutral_density, nan)},
      {"log_exposure", true, numbers(h.log_exposure, strict)},
      {"density_curves", true, rows(h.density_curves, nan)},
      {"density_curves_layers", true,
       [&](const Value& x) { return read_row_blocks(src, x, h.density_curves_layers, 0.0f); }},
      {"density_curves_model", true, [&](const Value& x) { return read_model_parts(src, x, h); }},
  };
  return read_record(src, v, "ProfileDataHelper", fields);
}

// ---- conversion of the data block -----------------------------------------------

std::string shape_text(const Array2& a) {
  return fmt::format("({}, {})", a.rows, a.cols);
}

Result<std::optional<Hanatos2025Adaptation>> convert_adaptation(const DataHelper& h) {
  const std::size_t w = h.window.size();
  const std::size_t s = h.surface.size();
  // Both parts empty means a profile without adaptation: a success that holds no value, as opposed
  // to the error for a partly filled one.
  if (w == 0 && s == 0) return std::optional<Hanatos2025Adaptation>{};
  if (w != 4 || s != 3)
    return error(
        "hanatos2025 adaptation is half fitted: {} window params and {} surface rows, expected 4 and 3, or "
        "none of "
        "either",
        w, s);
  Hanatos2025Adaptation a;
  // All three rows must have 15 coefficients before anything is copied, since std::copy would
  // write past the fixed arrays if a row were longer.
  for (std::size_t c = 0; c < 3; ++c)
    if (h.surface[c].size() != a.surface[c].size())
      return error("adaptation surface channel {} has {} coefficients, expected {}", c, h.surface[c].size(),
                   a.surface[c].size());
  std::copy(h.window.begin(), h.window.end(), a.window.begin());
  for (std::size_t c = 0; c < 3; ++c)
    std::copy(h.surface[c].begin(), h.surface[c].end(), a.surface[c].begin());
  return std::optional<Hanatos2025Adaptation>{a};
}

Result<Array2> convert_model_array(const Rows& rows, std::string_view name) {
  // An empty array is refused from the start. Otherwise the rows are compared with the first one,
  // and front() is reached only when there is a row.
  bool rectangular = !rows.empty();
  for (const auto& row : rows) rectangular = rectangular && row.size() == rows.front().size();
  if (!rectangular) return error("density_curves_model.{} is not rectangular", name);
  Array2 a{rows.size(), rows.front().size(), {}};
  // Rows are laid end to end: with 2 columns, element (1, 0) lands at index 1 * 2 + 0 = 2, where
  // Array2 looks for it.
  for (const auto& row : rows) a.values.insert(a.values.end(), row.begin(), row.end());
  return a;
}

// All values of the rows in order, cut into rows of the first row's length.
Result<Array2> convert_rows(const Rows& rows, std::string_view name) {
  // No rows give a 0 x 0 array, which passes here, whereas convert_model_array refuses it.
  Array2 a{rows.size(), rows.empty() ? 0 : rows.front().size(), {}};
  for (const auto& row : rows) a.values.insert(a.values.end(), row.begin(), row.end());
  // The total is compared: rows of 3, 3 and 2 values need 3 * 3 = 9 but bring 8, which is an
  // error.
  if (a.values.size() != a.rows * a.cols)
    return error("{} is not rectangular: {} rows of {} need {} values, got {}", name, a.rows, a.cols,
                 a.rows * a.cols, a.values.size());
  return a;
}

Result<Array3> convert_layers(const std::vector<Rows>& blocks) {
  Array3 a;
  a.entries = blocks.size();
  // The first block and its first row set the shape; the tests for emptiness keep front() from
  // being called on an empty vector.
  a.rows = blocks.empty() ? 0 : blocks.front().size();
  a.cols = a.rows == 0 ? 0 : blocks.front().front().size();
  for (const auto& block : blocks)
    for (const auto& row : block) a.values.insert(a.values.end(), row.begin(), row.end());
  // Two blocks of 3 rows by 3 columns need 2 * 3 * 3 = 18 values. An empty first block makes this
  // 0, so values in a later block are then an error.
  const std::size_t needed = a.entries * a.rows * a.cols;
  if (a.values.size() != needed)
    return error("density_curves_layers is not rectangular: shape ({}, {}, {}) needs {} values, got {}",
                 a.entries, a.rows, a.cols, needed, a.values.size());
  return a;
}

// Consumes the helper: its one-dimensional arrays are moved out, so it must not be read
// afterwards.
Result<ProfileData> convert_profile_data(DataHelper&& h) {
  ProfileData d;
  auto adaptation = convert_adaptation(h);
  if (!adaptation) return adaptation.error();
  d.adaptation = *adaptation;

  DensityCurvesModel& model = d.density_curves_model;
  model.model_type = h.model_type;
  // Sources, targets and the names below are matched by index, so both lists must keep the same
  // order.
  const std::pair<const Rows*, Array2*> parts[] = {
      {&h.centers, &model.centers}, {&h.amplitudes, &model.amplitudes}, {&h.sigmas, &model.sigmas}};
  const std::string_view part_names[] = {"centers", "amplitudes", "sigmas"};
  for (std::size_t k = 0; k < 3; ++k) {
    auto a = convert_model_array(*parts[k].first, part_names[k]);
    if (!a) return a.error();
    *parts[k].second = std::move(*a);
  }
  // One index pair has to address the centre, amplitude and sigma of the same component, so a 3 x
  // 2 array beside a 3 x 3 one is refused.
  if (!model.amplitudes.same_shape(model.centers) || !model.sigmas.same_shape(model.centers))
    return error("density_curves_model shapes disagree: centers {}, amplitudes {}, sigmas {}",
                 shape_text(model.centers), shape_text(model.amplitudes), shape_text(model.sigmas));

  auto log_sensitivity = convert_rows(h.log_sensitivity, "log_sensitivity");
  if (!log_sensitivity) return log_sensitivity.error();
  d.log_sensitivity = std::move(*log_sensitivity);
  auto channel_density = convert_rows(h.channel_density, "channel_density");
  if (!channel_density) return channel_density.error();
  d.channel_density = std::move(*channel_density);
  d.base_density = std::move(h.base_density);
  d.midscale_neutral_density = std::move(h.midscale_neutral_density);
  d.log_exposure = std::move(h.log_exposure);
  d.wavelengths = std::move(h.wavelengths);
  auto curves = convert_rows(h.density_curves, "density_curves");
  if (!curves) return curves.error();
  d.density_curves = std::move(*curves);
  auto layers = convert_layers(h.density_curves_layers);
  if (!layers) return layers.error();
  d.density_curves_layers = std::move(*layers);
  return d;
}

Status read_data(const Source& src, const Value& v, ProfileData& out) {
  DataHelper h;
  if (auto st = read_data_helper(src, v, h); !st) return st;
  auto data = convert_profile_data(std::move(h));
  // The helper no longer knows where its values stood in the text, so shape errors point at the
  // end of the whole data block.
  if (!data) return src.at(v.end, data.message());
  // Assigned only after a full conversion, so a failure leaves the target untouched.
  out = std::move(*data);
  return success();
}

}  // namespace

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string expected;
  // The wording follows the number of names: two are joined by "or", three give "one of" and a
  // comma-separated list.
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t k = 0; k < names.size(); ++k) expected += fmt::format("{}`{}`", k ? ", " : "", names[k]);
  }
  return fmt::format("unknown variant `{}`, expected {}", text, expected);
}

// Serves callers that hold a single value and no source text, so the error comes back without a
// position.
template <typename E>
Result<E> enum_from_json(const json::Located& v) {
  auto index = enum_index(v, Spellings<E>::names);
  if (!index) return index.error();
  return static_cast<E>(*index);
}

// The template body lives in this source file, so other files can link only against the
// instantiations listed here; a further enum needs its own line.
template Result<ProfileType> enum_from_json<ProfileType>(const json::Located&);
template Result<ProfileSupport> enum_from_json<ProfileSupport>(const json::Located&);
template Result<ProfileStage> enum_from_json<ProfileStage>(const json::Located&);
template Result<ProfileUse> enum_from_json<ProfileUse>(const json::Located&);
template Result<Antihalation> enum_from_json<Antihalation>(const json::Located&);
template Result<ChannelModel> enum_from_json<ChannelModel>(const json::Located&);
template Result<DensityCurvesModelType> enum_from_json<DensityCurvesModelType>(const json::Located&);

Result<Profile> read_profile_text(std::string_view text) {
  auto tree = parse_data_json(text);
  if (!tree) return tree.error();
  const Source src{text};
  Profile p;
  // The two blocks may come in either order in object form, and the one written first is also the
  // first to report an error.
  std::vector<Field> fields{
      {"info", true, [&](const Value& x) { return read_info(src, x, p.info); }},
      {"data", true, [&](const Value& x) { return read_data(src, x, p.data); }},
  };
  // The readers fill the profile in place, but it is returned only when the whole record was read
  // without error.
  if (auto st = read_record(src, *tree, "Profile", fields); !st) return st.error();
  return p;
}

}  // namespace tintaver::film_data
