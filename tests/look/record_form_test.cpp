/*
 * Fixes the JSON form of the look records and of the flat preferences: what is accepted, what is
 * written and the exact text of each error. The `RecordForm` tests go through `json::Value`, where
 * keys come out sorted and floats are widened to double. The `SettingsForm` tests use
 * `TextObjectWriter` and `json::parse_members`, where members keep the order of the writing calls,
 * floats are short and errors carry a position. Most tests are tables of input text and expected
 * result, with an empty message standing for success.
 */
#include "look/record_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "look/module_forms.hpp"
#include "look/stage_enums.hpp"
#include "look/stage_forms.hpp"
#include "util/json.hpp"

namespace tintaver::look {
namespace {

// Records a failure without ending the test, since a function that returns a value cannot use the
// fatal macros. The default `json::Value` then goes on to the reader.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  if (!v) ADD_FAILURE() << text << ": " << v.message();
  return v ? *v : json::Value();
}

// The message of a read that must fail, or "" when it succeeded.
template <typename R>
std::string failure(const Result<R>& r) {
  // Turning success into an empty string lets one comparison per row check both outcomes.
  return r ? "" : r.message();
}

TEST(RecordForm, FloatFieldsTakeAnyNumberAndNullKeepsTheDefault) {
  struct Case {
    const char* radius;
    float expected;
  };
  // Integers are accepted for a float, and -3 shows that the radius has no lower limit at 0 on
  // reading. 0.10000000149011612 is 0.1f widened to double, so it must come back as exactly 0.1f.
  // 1e300 fits a double but not a float and becomes infinity. 16777217 is 2^24 + 1, which a float
  // cannot hold, so it rounds to 16777216.
  const Case cases[] = {
      {"32", 32.0f},
      {"-3", -3.0f},
      {"2.5", 2.5f},
      {"0.10000000149011612", 0.1f},
      {"null", 32.0f},  // a non-finite value was written as null; it reads as the default
      {"1e300", std::numeric_limits<float>::infinity()},
      {"16777217", 16777216.0f},
  };
  for (const Case& c : cases) {
    auto r = deserialize_chroma_denoise_params(parsed(std::string(R"({"radius": )") + c.radius + "}"));
    ASSERT_TRUE(r) << c.radius << ": " << r.message();
    EXPECT_EQ(r->radius, c.expected) << c.radius;
  }
}

TEST(RecordForm, WrongKindsFailWithTheExactTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A `u32` field separates a wrong type from a wrong value: 2.5 is the wrong type, while -1 and
  // 4294967296, one past the largest `u32`, are integers out of range. Null is refused for a
  // boolean, although a float field takes it as its default. Quotes inside a string are escaped
  // again in the message. In the row with two members the valid `mix` does not hide the bad
  // `enabled`.
  const Case hdr_cases[] = {
      {R"({"levels": 6.5})", "invalid type: floating point `6.5`, expected u32"},
      {R"({"levels": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"levels": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"levels": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"levels": "6"})", "invalid type: string \"6\", expected u32"},
      {R"({"mix": "a\"b"})", "invalid type: string \"a\\\"b\", expected f32"},
      {R"({"mix": [1]})", "invalid type: sequence, expected f32"},
      {R"({"mix": {}})", "invalid type: map, expected f32"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"mix": 5003.0, "enabled": 0.5})", "invalid type: floating point `0.5`, expected a boolean"},
      {R"("hdr")", "invalid type: string \"hdr\", expected struct HdrSettings"},
      {R"(true)", "invalid type: boolean `true`, expected struct HdrSettings"},
      {R"(1e400)", "number out of range at line 1 column 1"},
  };
  for (const Case& c : hdr_cases) {
    auto v = json::parse(c.text);
    // 1e400 is too large even for a double, so that row fails in the parser and its message comes
    // from there. The other rows parse and fail in the record reader.
    const std::string got = v ? failure(deserialize_hdr_settings(*v)) : v.message();
    EXPECT_EQ(got, c.message) << c.text;
  }
}

TEST(RecordForm, EnumerationsReadTheirWrittenNamesOnly) {
  struct Case {
    const char* value;
    const char* message;  // "" when the read succeeds
  };
  // A variant may be written as a string or as an object with one key whose value is null. Names
  // must match in case, down to the `x` in `Ratio16x9`. Numbers are refused, so a stored value
  // cannot depend on the numeric order of the enumeration.
  const Case cases[] = {
      {R"("Ratio16x9")", ""},
      {R"({"Square": null})", ""},
      {R"("ratio16x9")",
       "unknown variant `ratio16x9`, expected one of `Free`, `Square`, `Ratio4x3`, `Ratio3x2`, `Ratio16x9`, "
       "`Ratio5x4`, `Custom`"},
      {R"("Ratio16X9")",
       "unknown variant `Ratio16X9`, expected one of `Free`, `Square`, `Ratio4x3`, `Ratio3x2`, "
       "`Ratio16x9`, `Ratio5x4`, `Custom`"},
      {R"({"Square": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"square": null})",
       "unknown variant `square`, expected one of `Free`, `Square`, `Ratio4x3`, "
       "`Ratio3x2`, `Ratio16x9`, `Ratio5x4`, `Custom`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Free": null, "Square": null})", "invalid value: map, expected map with a single key"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_crop_ratio_params(parsed(std::string(R"({"aspect_preset": )") + c.value + "}"));
    EXPECT_EQ(failure(r), c.message) << c.value;
  }
  // With exactly two variants the message joins them with "or"; longer lists use "expected one
  // of".
  EXPECT_EQ(failure(deserialize_spectral_settings(parsed(R"({"input_compression": "off"})"))),
            "unknown variant `off`, expected `Off` or `TowardLocus`");
  EXPECT_EQ(failure(deserialize_paper_stock_module(parsed(R"({"stock": "x", "route": "scan_raw"})"))),
            "unknown variant `scan_raw`, expected one of `Print`, `ScanInverted`, `ScanRaw`");
  auto raw = deserialize_paper_stock_module(parsed(R"({"stock": "x", "route": "ScanRaw"})"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->route, fs::NegativeOutput::ScanRaw);
  // Same written name, different types: each member reads only its own type's names.
  Gamut gamut = Gamut::Rec2020;
  // `Srgb` is a valid `OutputGamma` but not a `Gamut`, so it is refused here with the list of
  // `Gamut` names.
  for (const char* name : {"rec709", "Srgb"}) {
    EXPECT_EQ(read_field(json::Value(name), gamut).message(),
              fmt::format("unknown variant `{}`, expected one of `DaVinciWideGamut`, `CanonCinemaGamut`, "
                          "`Rec2020`, `Rec709`",
                          name));
  }
  // Starts at another value, so the check after the read shows that `Rec709` was really stored.
  OutputGamma gamma = OutputGamma::Srgb;
  ASSERT_TRUE(read_field(json::Value("Rec709"), gamma));
  EXPECT_EQ(gamma, OutputGamma::Rec709);
  // A list with a single name is written without "or" and without "one of".
  const std::string_view one[] = {"Only"};
  EXPECT_EQ(alternatives_text(one), "`Only`");
}

TEST(RecordForm, EnumerationOrderAndNamesAreFixed) {
  EXPECT_EQ(written_name(Gamut::Rec709), "Rec709");
  EXPECT_EQ(written_name(OutputGamma::Rec709), "Rec709");
  // `Full` has a different number in different enumerations: 1, 2, 0 and 0 here. A cast from one
  // of them to another through its number would pick the wrong variant.
  EXPECT_EQ(static_cast<int>(Interpolation::Full), 1);
  EXPECT_EQ(static_cast<int>(FbddNoise::Full), 2);
  EXPECT_EQ(static_cast<int>(ResolutionMode::Full), 0);
  EXPECT_EQ(static_cast<int>(Precision::Full), 0);
  EXPECT_EQ(written_name(AspectRatioPreset::Ratio16x9), "Ratio16x9");
  EXPECT_EQ(written_name(PerceptualSpace::Cam16Ucs), "Cam16Ucs");
  EXPECT_EQ(written_name(Demosaic::Aahd), "Aahd");
  // These helpers turn a variant into the number it stands for: a divisor of 16 and a table of 17
  // points.
  EXPECT_EQ(resolution_divisor(ResolutionMode::Sixteenth), 16);
  EXPECT_EQ(lut_size_points(LutSize::Coarse), 17);
  // Two enumerations may start with the same written name, here `Off`; the type being read decides
  // which one is meant.
  EXPECT_EQ(variant_names<InputCompression>().front(), variant_names<FbddNoise>().front());
}

TEST(RecordForm, ObjectAndArrayFormsOfLenientAndStrictRecords) {
  struct Case {
    // A plain function pointer lets one table hold readers of different record types. The lambdas
    // below convert to it because they capture nothing.
    std::string (*read)(const json::Value&);
    const char* text;
    const char* message;
  };
  // Each wrapper reduces its reader to the error text. The record itself is dropped, so this test
  // looks only at acceptance and messages; the values read are checked in the next test.
  const auto wire = [](const json::Value& v) { return failure(deserialize_wire(v)); };
  const auto qualifier = [](const json::Value& v) { return failure(deserialize_qualifier(v)); };
  const auto window = [](const json::Value& v) { return failure(deserialize_axis_window(v)); };
  const auto paper_stock = [](const json::Value& v) { return failure(deserialize_paper_stock_module(v)); };
  const auto negative = [](const json::Value& v) { return failure(deserialize_negative_conversion(v)); };
  const auto denoise = [](const json::Value& v) { return failure(deserialize_chroma_denoise_params(v)); };
  const auto enlarger = [](const json::Value& v) { return failure(deserialize_enlarger_settings(v)); };
  const auto optical = [](const json::Value& v) { return failure(deserialize_optical_settings(v)); };
  const auto colorize = [](const json::Value& v) { return failure(deserialize_colorize_band(v)); };
  // Records can be read from an object by name or from an array by position. Strict records such
  // as the wire, window and paper stock need all their members, while lenient ones such as the
  // denoise record accept even `[]`. Too many elements fail in both kinds. Unknown names are
  // skipped, so `{"foo": 1}` fails for the absent `driver`, not for `foo`. Nested errors come
  // first: the qualifier row has only four elements, yet it reports its empty first window. Equal
  // neighbours count as ordered, so four handles of 0.2 pass while 0.5 followed by 0.4 fails.
  const Case cases[] = {
      {wire, R"(["Hue", 0, 0, 360])", "invalid length 4, expected struct Wire with 5 elements"},
      {wire, R"(["Hue", 0, 0, 360, 0, 1])", "invalid length 6, expected fewer elements in array"},
      {wire, R"({"foo": 1})", "missing field `driver`"},
      {wire, R"({"driver": "Hue", "d0": 0, "v0": 0, "d1": 1})", "missing field `v1`"},
      {wire, R"({"driver": "Hue", "d0": 2, "v0": 0, "d1": 1, "v1": 0})", ""},
      {negative, R"(["Print", 0, 1])", "invalid length 3, expected struct Wire with 5 elements"},
      {paper_stock, R"(["kodak"])", "invalid length 1, expected struct Wire with 2 elements"},
      {paper_stock, R"({"stock": "kodak"})", "missing field `route`"},
      {paper_stock, R"({"stock": 5, "route": "Print"})", "invalid type: integer `5`, expected a string"},
      {qualifier, R"([[], [], null, false])", "invalid length 0, expected struct AxisWindow with 5 elements"},
      {window, R"(["Hue", [0, 0.5, 0.4, 1], 1, 1, true])", "handles out of order: 0 0.5 0.4 1"},
      {window, R"(["Hue", [0.2, 0.2, 0.2, 0.2], 1, 1, true])", ""},
      {window, R"(["Hue", [0, 1, 2], 1, 1, true])", "invalid length 3, expected an array of length 4"},
      {window, R"(["Hue", "x", 1, 1, true])", "invalid type: string \"x\", expected an array of length 4"},
      {window, R"(["Hue", [0, 1, 2, 3], 1, 1])",
       "invalid length 4, expected struct AxisWindow with 5 elements"},
      {denoise, R"([true, 1, 2, 3, 4])", "invalid length 5, expected fewer elements in array"},
      {denoise, R"([])", ""},
      {enlarger, R"({"print_exposure_factor": {"normalize": true}})", "missing field `compensate`"},
      {enlarger, R"({"print_exposure_factor": [true]})",
       "invalid length 1, expected struct PrintExposureFactor with 2 elements"},
      {enlarger, R"({"print_exposure": "1"})", "invalid type: string \"1\", expected f32"},
      {enlarger, R"({"enlarger_illuminant": ""})", ""},
      {optical, R"({"halation": {"scatter_core_um": [2.2, 2.0]}})",
       "invalid length 2, expected an array of length 3"},
      {optical, R"({"halation": {"scatter_core_um": [2.2, 2.0, 1.6, 1.0]}})",
       "invalid length 4, expected fewer elements in array"},
      {optical, R"({"halation": {"halation_n_bounces": 2.0}})",
       "invalid type: floating point `2.0`, expected u32"},
      {optical, R"({"diffusion": {"family": "Mist"}})",
       "unknown variant `Mist`, expected one of `Glimmerglass`, `BlackProMist`, `ProMist`, `CineBloom`"},
      {colorize, R"({"amount": {"driver": "Lightness", "d0": 0.8, "v0": 0, "d1": 0.2, "v1": 0}})",
       "ramp anchors out of order: 0.8 > 0.2"},
      {colorize, R"({"amount": {"driver": "Hue", "d0": 0.8, "v0": 0, "d1": 0.8, "v1": 9}})", ""},
      {colorize, R"({"qualifier": {"lightness": [], "chroma": []}})",
       "invalid length 0, expected struct AxisWindow with 5 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(parsed(c.text)), c.message) << c.text;
}

TEST(RecordForm, AbsentMembersTakeTheHoldersDefaults) {
  // A short array fills the first members in order: 1.5 goes to `input_ev` and the rest keep their
  // defaults.
  auto exposure = deserialize_exposure_settings(parsed(R"([1.5])"));
  ASSERT_TRUE(exposure);
  EXPECT_EQ(exposure->input_ev, 1.5f);
  EXPECT_TRUE(exposure->enable_auto);
  EXPECT_EQ(exposure->auto_method, fs::AutoExposureMethod::CenterWeighted);

  // The unknown `foo` is skipped together with its nested contents. Since `lut` is absent, the
  // value comes from the default of the spectral record that holds it, which is `Large`.
  auto spectral = deserialize_spectral_settings(parsed(R"({"foo": [1, {"x": null}]})"));
  ASSERT_TRUE(spectral);
  EXPECT_EQ(spectral->lut.resolution, fs::LutResolution::Large);
  // An empty `lut` object gives `Medium`, the default of the `lut` record itself. Absent and empty
  // therefore mean different things here, and code that merges or trims stored looks must not swap
  // one for the other.
  auto empty_lut = deserialize_spectral_settings(parsed(R"({"lut": {}})"));
  ASSERT_TRUE(empty_lut);
  EXPECT_EQ(empty_lut->lut.resolution, fs::LutResolution::Medium);

  auto band = deserialize_colorize_band(parsed("{}"));
  ASSERT_TRUE(band);
  EXPECT_EQ(*band, fs::colorize::Band{});
  EXPECT_TRUE(band->enabled);
  EXPECT_EQ(band->target_hue_deg, 250.0f);

  // Gammas outside the range are clamped, not refused: 0.2 becomes 0.5 and 7 becomes 3.
  auto window = deserialize_axis_window(parsed(
      R"({"axis": "Chroma", "handles": [0, 0, 1, 1], "gamma_lo": 0.2, "gamma_hi": 7, "enabled": true})"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->gamma_lo, 0.5f);
  EXPECT_EQ(window->gamma_hi, 3.0f);

  // These members are everything the qualifier needs apart from `opacity`, which is required. The
  // loop below adds it and shows that `hue` is optional, with an absent key and a null both
  // reading as no value.
  const char* windows = R"("lightness": ["Lightness", [0, 0, 1, 1], 1, 1, false],
                           "chroma": ["Chroma", [0, 0, 0, 0.06], 1, 1, true], "invert": false)";
  EXPECT_EQ(failure(deserialize_qualifier(parsed(std::string("{") + windows + "}"))),
            "missing field `opacity`");
  for (const char* hue : {"", R"(, "hue": null)"}) {
    auto q = deserialize_qualifier(parsed(std::string("{") + windows + R"(, "opacity": 1)" + hue + "}"));
    ASSERT_TRUE(q) << q.message();
    EXPECT_FALSE(q->hue.has_value());
  }

  // Only one nested array is given. The sibling `diffusion` record is absent and must equal its
  // default in full.
  auto optical = deserialize_optical_settings(parsed(R"({"halation": {"scatter_core_um": [1, 2, 3]}})"));
  ASSERT_TRUE(optical);
  EXPECT_EQ(optical->halation.scatter_core_um[2], 3.0f);
  EXPECT_EQ(optical->diffusion, fs::DiffusionSettings{});
  EXPECT_EQ(optical->diffusion.family, fs::DiffusionFamily::BlackProMist);
  EXPECT_EQ(optical->diffusion.strength, 0.5f);

  auto enlarger = deserialize_enlarger_settings(parsed("{}"));
  ASSERT_TRUE(enlarger);
  EXPECT_EQ(enlarger->enlarger_illuminant, "TH-KG3-L");
  // The whole factor object may be absent, and then both flags are true. Once it is present it
  // needs both members, as the missing `compensate` row of the previous test shows.
  EXPECT_TRUE(enlarger->print_exposure_factor.normalize && enlarger->print_exposure_factor.compensate);
  auto scanner = deserialize_scanner_settings(parsed("{}"));
  ASSERT_TRUE(scanner);
  EXPECT_EQ(scanner->gamut, fs::GamutCompression{});
}

TEST(RecordForm, WritesEveryFieldKeyedByNameInKeyOrder) {
  struct Case {
    json::Value value;
    const char* compact;
  };
  // NaN has no JSON number, so `grain_amount` must be written as null. 0.1f is not exact, so
  // `grain_mix` shows how a float is printed.
  fs::GrainSettings grain;
  grain.grain_amount = std::numeric_limits<float>::quiet_NaN();
  grain.grain_mix = 0.1f;
  fs::Qualifier colorize_q = fs::colorize::Band::default_qualifier();
  // Keys come out in alphabetical order, whatever the order of the fields. Floats are printed with
  // the digits of the widened double, so 4.2f gives 4.199999809265137, and whole values keep `.0`.
  // Integer fields such as `jpeg_quality` have no decimal point, and an absent `hue` is written as
  // null instead of being left out.
  const Case cases[] = {
      {serialize_white_balance_params({}),
       R"({"blue":1.0,"green":1.0,"red":1.0,"temperature_k":5003.0,"tint":16.0})"},
      {serialize_chroma_denoise_params({}),
       R"({"enabled":false,"radius":32.0,"strength":1.0,"threshold":25.0})"},
      {serialize_exposure_settings({}),
       R"({"auto_method":"CenterWeighted","enable_auto":true,"film_offset_ev":0.0,"input_ev":0.0})"},
      {serialize_export_module({}, {}),
       R"({"behaviour":{"export_overwrite":false},"params":{"format":"Png","jpeg_quality":95,"precision":"Full","resolution":"Full"}})"},
      {serialize_performance_params({}),
       R"({"cache_entries_per_stage":4,"clean_precision":"Half","draft_precision":"Half","enable_buffer_pooling":true,"enable_cache":true,"frame_meter":false,"gpu":true,"preview_resolution":"Half"})"},
      {serialize_grain_settings(grain),
       R"({"enable_grain":false,"grain_acutance":1.5,"grain_acutance_size":4.199999809265137,"grain_amount":null,"grain_blur":5.340000152587891,"grain_luma":0.0,"grain_mix":0.10000000149011612,"grain_particle_size":16.0,"grain_statistics":"Gaussian","grain_texture":"WholeField"})"},
      {serialize_qualifier(colorize_q),
       R"({"chroma":{"axis":"Chroma","enabled":true,"gamma_hi":1.0,"gamma_lo":1.0,"handles":[0.0,0.0,0.0,0.05999999865889549]},"hue":null,"invert":false,"lightness":{"axis":"Lightness","enabled":false,"gamma_hi":1.0,"gamma_lo":1.0,"handles":[0.0,0.0,1.0,1.0]},"opacity":1.0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::write_compact(c.value), c.compact);

  // The counts make a field that is added or dropped in a form fail here, even where no expected
  // text is spelled out. They cover one level of nesting each: 8 keys at the top, 11 inside
  // `demosaic`.
  const json::Value input = serialize_input_params({});
  EXPECT_EQ(input.as_object().size(), 8u);
  EXPECT_EQ(input.as_object().find("demosaic")->as_object().size(), 11u);
  EXPECT_EQ(serialize_enlarger_settings({}).as_object().size(), 12u);
  EXPECT_EQ(serialize_scanner_settings({}).as_object().size(), 16u);

  // The null written for a non-finite value reads back as the field's default.
  auto back = deserialize_grain_settings(serialize_grain_settings(grain));
  ASSERT_TRUE(back) << back.message();
  // The NaN is not recovered: null reads back as the default 1.0. `grain_mix` returns exactly,
  // because widening a float to double loses nothing.
  EXPECT_EQ(back->grain_amount, 1.0f);
  EXPECT_EQ(back->grain_mix, 0.1f);
}

// Writes, prints, parses and reads back: the record must come out unchanged.
template <typename R, typename Write, typename Read>
void expect_round_trip(const R& record, Write write, Read read) {
  // Goes through printed text rather than handing the `json::Value` straight to the reader, so
  // number printing and string escaping are part of the check. The fatal assertions leave only
  // this helper; the calling test carries on with its next record.
  const std::string text = json::write_pretty(write(record));
  auto parsed_back = json::parse(text);
  ASSERT_TRUE(parsed_back) << text;
  auto back = read(*parsed_back);
  ASSERT_TRUE(back) << back.message() << "\n" << text;
  // The text comparison works for any record. The hash and equality checks below are compiled in
  // only for types that provide them, so a record without them needs no special case.
  EXPECT_EQ(json::write_compact(write(*back)), json::write_compact(write(record)));
  if constexpr (requires { record.settings_hash(); }) {
    EXPECT_EQ(back->settings_hash(), record.settings_hash());
  }
  if constexpr (requires { record == record; }) {
    EXPECT_TRUE(*back == record);
  }
}

TEST(RecordForm, EveryRecordRoundTrips) {
  fs::ExposureSettings exposure;
  exposure.input_ev = -1.25f;
  exposure.enable_auto = false;
  exposure.auto_method = fs::AutoExposureMethod::Median;
  expect_round_trip(exposure, serialize_exposure_settings, deserialize_exposure_settings);

  fs::SelectiveSettings selective;
  selective.enabled = true;
  // Two bands, with only the second one changed, would show a reader that mixes up or drops
  // elements of the list.
  selective.bands.resize(2);
  selective.bands[1].hue = {fs::Axis::Chroma, 0.1f, -20.0f, 0.3f, 15.0f};
  // Clearing the optional makes the writer produce null, which has to come back as no value.
  selective.bands[1].qualifier.hue.reset();
  selective.bands[1].qualifier.invert = true;
  expect_round_trip(selective, serialize_selective_settings, deserialize_selective_settings);

  fs::ColorizeSettings colorize;
  colorize.bands.resize(1);
  // Such a small number tries the printing and parsing of values far below 1.
  colorize.bands[0].target_hue_deg = 1e-7f;
  colorize.bands[0].qualifier.opacity = 0.3f;
  expect_round_trip(colorize, serialize_colorize_settings, deserialize_colorize_settings);

  fs::HdrSettings hdr;
  hdr.enabled = true;
  // The largest `u32`; one more is refused in the table of wrong kinds above.
  hdr.levels = 4294967295u;
  // The largest finite float. It must not turn into infinity on the way through text, since
  // infinity would be written as null.
  hdr.local_contrast = 3.4028235e38f;
  expect_round_trip(hdr, serialize_hdr_settings, deserialize_hdr_settings);

  fs::SpectralSettings spectral;
  spectral.input_compression = fs::InputCompression::Off;
  spectral.lut = {false, fs::LutResolution::Huge, fs::LutInterpolation::Trilinear};
  expect_round_trip(spectral, serialize_spectral_settings, deserialize_spectral_settings);

  fs::DensitySettings density;
  density.dir_diffusion_tail_weight = 0.7f;
  density.chemistry.developer_exhaustion = 0.25f;
  expect_round_trip(density, serialize_density_settings, deserialize_density_settings);

  fs::GrainSettings grain;
  grain.grain_statistics = fs::GrainStatistics::Exact;
  grain.grain_texture = fs::GrainTexture::GrainOnly;
  // `==` treats -0.0 and 0.0 as equal, so a sign lost in reading could show only in the text or
  // the hash.
  grain.grain_luma = -0.0f;
  expect_round_trip(grain, serialize_grain_settings, deserialize_grain_settings);

  fs::OpticalSettings optical;
  // Changing only the middle element would reveal a reader that shifts or reorders the array.
  optical.halation.scatter_tail_weight[1] = 0.123456f;
  optical.halation.halation_n_bounces = 7;
  optical.diffusion.family = fs::DiffusionFamily::CineBloom;
  expect_round_trip(optical, serialize_optical_settings, deserialize_optical_settings);

  fs::EnlargerSettings enlarger;
  enlarger.route = fs::NegativeOutput::ScanInverted;
  // Holds quotes, a line break and a two-byte UTF-8 character, so escaping has to be undone
  // exactly.
  enlarger.enlarger_illuminant = "lamp \"A\"\n\xC3\xA9";
  enlarger.print_exposure_factor.compensate = false;
  expect_round_trip(enlarger, serialize_enlarger_settings, deserialize_enlarger_settings);

  fs::PaperSettings paper;
  paper.chemistry.gamma_factor_blue = 1.1f;
  expect_round_trip(paper, serialize_paper_settings, deserialize_paper_settings);

  fs::ScannerSettings scanner;
  scanner.gamut = {false, fs::PerceptualSpace::Cam16Ucs, true};
  scanner.negative_shadow_ramp = false;
  expect_round_trip(scanner, serialize_scanner_settings, deserialize_scanner_settings);

  fs::SharpenSettings sharpen;
  sharpen.radius_pct = 0.05f;
  expect_round_trip(sharpen, serialize_sharpen_settings, deserialize_sharpen_settings);

  // The remaining records are built by position, so reordering their fields changes what these
  // lines mean. For paper stock and negative conversion the read is strict, and it passes only if
  // the writer puts out all the members.
  expect_round_trip(PaperStockModule{"kodak_endura", fs::NegativeOutput::ScanRaw},
                    serialize_paper_stock_module, deserialize_paper_stock_module);
  expect_round_trip(NegativeConversionModule{fs::NegativeOutput::ScanRaw, 0.5f, 2.0f, false, 0.01f},
                    serialize_negative_conversion, deserialize_negative_conversion);
  expect_round_trip(CropRatioParams{AspectRatioPreset::Custom, 7.0f, 5.5f, false},
                    serialize_crop_ratio_params, deserialize_crop_ratio_params);
  expect_round_trip(ChromaDenoiseParams{true, 0.5f, 12.0f, 3.0f}, serialize_chroma_denoise_params,
                    deserialize_chroma_denoise_params);
  expect_round_trip(CaptureSharpenParams{true, false, 1.5f, 2.5f, 0.2f}, serialize_capture_sharpen_params,
                    deserialize_capture_sharpen_params);
  expect_round_trip(WhiteBalanceParams{6500.0f, -3.0f, 1.2f, 1.0f, 0.8f}, serialize_white_balance_params,
                    deserialize_white_balance_params);
}

TEST(SettingsForm, WritesPreferencesInDeclarationOrderWithShortFloats) {
  // Several records write into this one flat object, without a nested object for each. The order
  // of the calls below is the order of the members in the text.
  TextObjectWriter root;
  ViewingParams viewing;
  // Written as `0.1` here, whereas the record form would print 0.10000000149011612.
  viewing.iso_border_percent = 0.1f;
  serialize_viewing_params_flat(viewing, root);
  // `export_overwrite` is written by hand between the two records, which fixes its place in the
  // expected text.
  root.member("export_overwrite", field_text(BehaviourParams{}.export_overwrite));
  PerformanceParams performance;
  performance.cache_entries_per_stage = 7;
  serialize_performance_params_flat(performance, root);
  const std::string text = root.finish();
  EXPECT_EQ(
      text,
      "{\n  \"enable_iso_viewing_conditions\": false,\n  \"iso_border_percent\": 0.1,\n"
      "  \"main_area_margin\": 0.0,\n  \"zoom_nearest\": false,\n  \"fade\": \"Smooth\",\n"
      "  \"show_tone_curve\": true,\n  \"neutral_accent\": true,\n  \"export_overwrite\": false,\n"
      "  \"preview_resolution\": \"Half\",\n  \"draft_precision\": \"Half\",\n  \"clean_precision\": "
      "\"Half\",\n"
      "  \"cache_entries_per_stage\": 7,\n  \"enable_cache\": true,\n  \"enable_buffer_pooling\": true,\n"
      "  \"gpu\": true,\n  \"frame_meter\": false\n}");
  // Three readers share this one list of members. Each picks out its own names and passes over
  // those of the others, so the flat names must not clash between records.
  auto members = json::parse_members(text);
  ASSERT_TRUE(members);
  auto v = deserialize_viewing_params(*members);
  auto p = deserialize_performance_params(*members);
  auto b = deserialize_behaviour_params(*members);
  ASSERT_TRUE(v && p && b);
  EXPECT_EQ(*v, viewing);
  EXPECT_EQ(*p, performance);
  EXPECT_EQ(*b, BehaviourParams{});
  // As in the record form, a value that is not finite is written as null.
  EXPECT_EQ(field_text(std::numeric_limits<float>::infinity()), "null");
}

TEST(SettingsForm, AFailedReadNamesTheMemberAndItsPosition) {
  struct Case {
    const char* text;
    const char* member;
    const char* message;
  };
  // A position counts lines and columns from 1 and points at the value, so `"Fast"` is reported at
  // column 10, its opening quote. A duplicate points at the second name instead. Unknown members
  // such as `last_dir` are skipped. The duplicate is reported by a reader and not by
  // `parse_members`, which must succeed on all these rows.
  const Case cases[] = {
      {"{\"gpu\": true,\n \"gpu\": false}", "gpu", "duplicate field `gpu` at line 2 column 2"},
      {"{\"fade\": \"Fast\"}", "fade",
       "unknown variant `Fast`, expected one of `Instant`, `Smooth`, `Slow` at line 1 column 10"},
      {"{\"last_dir\": 1, \"cache_entries_per_stage\": -1}", "cache_entries_per_stage",
       "invalid value: integer `-1`, expected usize at line 1 column 44"},
      {"{\"cache_entries_per_stage\": 2.5}", "cache_entries_per_stage",
       "invalid type: floating point `2.5`, expected usize at line 1 column 29"},
  };
  for (const Case& c : cases) {
    auto members = json::parse_members(c.text);
    ASSERT_TRUE(members) << c.text;
    auto v = deserialize_viewing_params(*members);
    auto p = deserialize_performance_params(*members);
    // Takes the failure of the viewing reader first and that of the performance reader otherwise.
    // The pointer refers into `v` or `p`, so it is valid only while they live. Null means both
    // reads succeeded, which the next line turns into a test failure.
    const MemberFailure* f = !v ? &v.failure() : !p ? &p.failure() : nullptr;
    ASSERT_NE(f, nullptr) << c.text;
    EXPECT_EQ(f->member, c.member);
    EXPECT_EQ(f->message, c.message);
  }
  // Broken syntax inside `x`, a member no reader asks for, still fails the whole parse.
  auto members = json::parse_members(R"({"iso_border_percent": null, "main_area_margin": 2, "x": [}])");
  ASSERT_FALSE(members);
  members = json::parse_members(
      R"({"iso_border_percent": null, "main_area_margin": 2, "cache_entries_per_stage": 0})");
  ASSERT_TRUE(members);
  auto v = deserialize_viewing_params(*members);
  ASSERT_TRUE(v);
  // Null keeps the default of 3.0, just as in the record form, while the integer 2 is read as a
  // float.
  EXPECT_EQ(v->iso_border_percent, 3.0f);
  EXPECT_EQ(v->main_area_margin, 2.0f);
  auto p = deserialize_performance_params(*members);
  ASSERT_TRUE(p);
  // Zero is a valid count and is not replaced by the default of 4.
  EXPECT_EQ(p->cache_entries_per_stage, 0u);
  // A count past the cache slider's reach is held to it.
  members = json::parse_members(R"({"cache_entries_per_stage": 4000000})");
  ASSERT_TRUE(members);
  EXPECT_EQ(deserialize_performance_params(*members)->cache_entries_per_stage, kMaxCacheEntries);
  // An empty object is valid input and gives the defaults for both records.
  auto none = json::parse_members("{}");
  ASSERT_TRUE(none);
  EXPECT_EQ(*deserialize_viewing_params(*none), ViewingParams{});
  EXPECT_EQ(*deserialize_performance_params(*none), PerformanceParams{});
}

}  // namespace
}  // namespace tintaver::look
