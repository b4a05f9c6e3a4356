/*
 * Pins the contract of the module list: which name each `ModuleId` is written as, which number it
 * has, and which modules a look carries. The first two tests compare the list with tables spelled
 * out by hand, so a change to the list has to be repeated here on purpose. The last test expands
 * the list's own macro to find the records that stage modules serialize, and looks each one up
 * among the types that `for_each_stage_record` visits.
 */
#include "look/module_id.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <typeindex>
#include <vector>

#include "look/stage_forms.hpp"
#include "support/stage_records.hpp"

namespace tintaver::look {
namespace {

// Looks, presets and `--modules` store the written names; the numeric order is the
// order a look is applied in. A row moved or renamed in the module list changes both.
TEST(ModuleList, WritesTheNamesLooksStoreInModuleOrder) {
  // The index in this array is the module's numeric value: `input` is 0, `grain` is 13 and `about`
  // is 26.
  constexpr std::string_view kNames[] = {"input",
                                         "crop",
                                         "denoise",
                                         "capture_sharpen",
                                         "export",
                                         "lut_export",
                                         "exposure",
                                         "white_balance",
                                         "hdr",
                                         "film_stock",
                                         "spectral",
                                         "optical",
                                         "film_density",
                                         "grain",
                                         "enlarger",
                                         "selective",
                                         "colorize",
                                         "paper_stock",
                                         "paper_development",
                                         "negative_conversion",
                                         "scanner",
                                         "sharpen",
                                         "interface",
                                         "performance",
                                         "modules",
                                         "debug",
                                         "about"};
  // The loop indexes `kNames` up to `kModuleCount`, so the test has to stop here when the lengths
  // differ; otherwise it could read past the end of the array.
  ASSERT_EQ(kModuleCount, std::size(kNames));
  for (std::size_t m = 0; m < kModuleCount; ++m) {
    const auto id = static_cast<ModuleId>(m);
    EXPECT_EQ(written_name(id), kNames[m]);
    EXPECT_EQ(module_id_from_name(kNames[m]), id) << kNames[m];
  }
  // The lookup is case-sensitive, and an unknown name gives an empty optional rather than some
  // fallback module.
  EXPECT_EQ(module_id_from_name("Grain"), std::nullopt);
}

TEST(ModuleList, ALookCarriesTheDevelopModulesAndNotTheFileOrApplicationOnes) {
  std::vector<std::string_view> carried;
  for (ModuleId id : kLookModules) {
    EXPECT_TRUE(is_look_module(id));
    carried.push_back(written_name(id));
  }
  const std::vector<std::string_view> expected = {"crop",
                                                  "denoise",
                                                  "capture_sharpen",
                                                  "exposure",
                                                  "white_balance",
                                                  "hdr",
                                                  "film_stock",
                                                  "spectral",
                                                  "optical",
                                                  "film_density",
                                                  "grain",
                                                  "enlarger",
                                                  "selective",
                                                  "colorize",
                                                  "paper_stock",
                                                  "paper_development",
                                                  "negative_conversion",
                                                  "scanner",
                                                  "sharpen"};
  // Vector equality covers order as well as membership: the same 19 names in another order would
  // fail.
  EXPECT_EQ(carried, expected);
  // These eight and the 19 carried ones make up all 27 modules, so a new module has to be placed
  // on one side or the other.
  for (ModuleId id : {ModuleId::Input, ModuleId::Export, ModuleId::LutExport, ModuleId::Interface,
                      ModuleId::Performance, ModuleId::Modules, ModuleId::Debug, ModuleId::About})
    EXPECT_FALSE(is_look_module(id)) << written_name(id);
}

// The tests that walk every stage record's fields walk the list of
// `support/stage_records.hpp`: a stage module whose record is missing there would go
// unchecked.
TEST(ModuleList, EveryStageModulesRecordIsInTheTestsStageRecordList) {
  std::set<std::type_index> listed;
  // The pointer only lets the compiler deduce `S`; `typeid(S)` names the type and the pointer is
  // not read.
  testing::for_each_stage_record([&]<typename S>(const char*, S*) { listed.insert(typeid(S)); });
  std::vector<std::string_view> missing;
  // `R` is deduced from the parameter of the serializer passed in, so no row has to state its
  // record type. Names are collected instead of asserted one by one, so a failure prints all the
  // missing forms together.
  const auto check = [&]<typename R>(std::string_view name, json::Value (*)(const R&)) {
    if (!listed.contains(typeid(R))) missing.push_back(name);
  };
// The last column of a module row is expanded as a statement, and only `STAGE` produces a call. A
// form `grain_settings` would become `check("grain_settings", serialize_grain_settings)`. The
// other three macros expand to nothing, which leaves an empty statement for their rows.
#define STAGE(form) check(#form, serialize_##form)
#define PARAMS(member, form)
#define UNIT(record)
#define OWN
#define TINTAVER_MODULE_RECORD(id, name, title, icon, tab, group, look, value) value;
  TINTAVER_MODULES(TINTAVER_MODULE_RECORD)
#undef TINTAVER_MODULE_RECORD
#undef STAGE
#undef PARAMS
#undef UNIT
#undef OWN
  EXPECT_EQ(missing, std::vector<std::string_view>{});
}

}  // namespace
}  // namespace tintaver::look
