// A look: the stored values of the look modules, keyed by module in module order;
// read from text, written as text, and applied to a develop state module by module.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "look/module_id.hpp"
#include "look/params.hpp"
#include "util/result.hpp"

namespace tintaver::look {

struct DevelopState;

using Look = std::map<ModuleId, json::Value>;

// Reads a look object from text: members named after no module are dropped, and a
// module named twice keeps the later value.
Result<Look> read_look(std::string_view text);
// A look from an object of the value tree; other values give the empty look.
Look look_from_value(const json::Value& v);
// The look as a JSON object whose members come in module order.
std::string write_look(const Look& look);

struct LookFailure {
  std::string message;
  ModuleId module;
};

// Resets every look module that the look does not name; the white balance module
// takes `white_balance_reset`.
void reset_modules_missing_from(DevelopState& state, const Look& look, const WhiteBalanceParams& white_balance_reset);

// Applies each module of the look in module order: the current value is written,
// the stored value merged over it and the result read back. A module that fails to
// read keeps its record; modules that are not look modules are turned away with
// "not a look". With `whole_look`, modules the look does not name are reset first.
std::vector<LookFailure> apply_look(DevelopState& state, const Look& look, bool whole_look,
                                    const WhiteBalanceParams& white_balance_reset);

}  // namespace tintaver::look
