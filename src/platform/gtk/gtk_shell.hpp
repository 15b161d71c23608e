#pragma once
// The desktop shell on GTK 3 and WebKitGTK, in a module of its own (see shell_module.hpp).

#include <memory>

#include "app/settings.hpp"
#include "app/shell.hpp"
#include "support/result.hpp"

/// Opens the display, prepares the web-view runtime (persistent storage under the user's data
/// directory for the identifier, the private call scheme) and the application menu. GTK is
/// given no command-line arguments. Main thread.
extern "C" __attribute__((visibility("default"))) support::Result<std::unique_ptr<app::Shell>>
quorvane_create_shell(const app::GeneratedContext& context);
