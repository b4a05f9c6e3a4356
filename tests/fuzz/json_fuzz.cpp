// Fuzz target of the JSON reader: any bytes either fail with a text or give a tree
// that writes and reads back unchanged, and whose reading into parameter records
// ends in a record or a failure text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "look/module_forms.hpp"
#include "util/json.hpp"

namespace {

namespace json = tintaver::json;

void require(bool holds) {
  if (!holds) std::abort();
}

void read_records(const tintaver::json::Value& v) {
  using namespace tintaver::look;
  (void)deserialize_crop_ratio_params(v);
  (void)deserialize_chroma_denoise_params(v);
  (void)deserialize_capture_sharpen_params(v);
  (void)deserialize_white_balance_params(v);
  if (v.kind() == json::Kind::Object) {
    for (const json::Member& m : v.as_object()) (void)deserialize_white_balance_params(m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tintaver::look;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text);
  if (tree) {
    for (const std::string& written : {json::write_compact(*tree), json::write_pretty(*tree)}) {
      auto again = json::parse(written);
      require(again.ok() && *again == *tree);
    }
    read_records(*tree);
  } else {
    require(tree.message().find(" at line ") != std::string::npos);
  }
  auto members = json::parse_members(text);
  if (members) {
    (void)deserialize_viewing_params(*members);
    (void)deserialize_behaviour_params(*members);
    (void)deserialize_performance_params(*members);
  }
  return 0;
}
