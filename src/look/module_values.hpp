// The JSON value of each develop module taken from the develop state, and the merge by
// which a stored value is applied over the current one.
#pragma once

#include "look/develop_state.hpp"
#include "look/module_id.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver::look {

// Merges `stored` over `current`: two objects member by member, recursively, adding
// keys `current` lacks; any other stored value replaces the current one whole.
void merge_json(json::Value& current, const json::Value& stored);

// The module's current value; null for the modules without settings.
json::Value module_settings_json(ModuleId id, const DevelopState& state);

// Writes the module's current value, merges `stored` over it and reads the result
// back into the module; on failure the module is unchanged and the reader's text is
// returned. The three modules without settings take a stored value that leaves null.
Status apply_module_settings_json(ModuleId id, DevelopState& state, const json::Value& stored);

// Writes the module's default values: a stage module its whole record (the enlarger's
// route and the scanner's negative conversion values included), the paper its stock
// alone, the crop its ratio and no crop.
void reset_module(ModuleId id, DevelopState& state);

}  // namespace tintaver::look
