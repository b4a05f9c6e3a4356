// The module bodies: one function per develop module that declares the module's rows
// in order, for every pass of the body context.
#pragma once

#include "sidebar/modules/mod.hpp"

namespace tintaver::sidebar {

// Runs the body of a module; false for the three modules that declare nothing.
bool run_body(ModuleId id, ModuleSources& sources, BodyCtx& ctx);

}  // namespace tintaver::sidebar
