#pragma once
// Start-up and run loop: from the process entry to the event loop and out.

#include <memory>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/shell.hpp"
#include "support/result.hpp"

namespace app {

/// Makes the platform's shell (event loop, web-view runtime, menu) for the given context.
using ShellFactory = support::Result<std::unique_ptr<Shell>> (*)(const GeneratedContext& context);

/// Starts the program on the shell that `make_shell` builds and runs it until the last window
/// closes. Returns the exit status: 0 after a normal exit or a hand-off to a running instance, 101
/// after a start-up failure (its message is on standard error). `command_line` is the process's
/// arguments, the program's name first; the program takes no options, only the links the desktop
/// opens with it. Main thread.
int run(ShellFactory make_shell, std::vector<std::string> command_line);

}  // namespace app
