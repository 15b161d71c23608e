#pragma once
// The desktop shell on GTK 3 and WebKitGTK.

#include <memory>

#include "app/settings.hpp"
#include "app/shell.hpp"
#include "support/result.hpp"

namespace platform::gtk {

/// Opens the display, prepares the web-view runtime (persistent storage under the user's data
/// directory for the identifier, the private call scheme) and the application menu. GTK is
/// given no command-line arguments. Main thread.
support::Result<std::unique_ptr<app::Shell>> create_shell(const app::GeneratedContext& context);

}  // namespace platform::gtk
