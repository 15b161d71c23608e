#pragma once
// Finds and loads the desktop shell's module. The web engine it brings takes tens of milliseconds
// to load, so a launch that only hands its link to the running instance never loads it.

#include <memory>

#include "app/settings.hpp"
#include "app/shell.hpp"
#include "support/result.hpp"

namespace app {

/// Loads the shell module installed with the program (beside it in a build tree, in
/// ../lib/quorvane/ once installed) and creates the shell with it. Main thread.
support::Result<std::unique_ptr<Shell>> load_shell_module(const GeneratedContext& context);

}  // namespace app
