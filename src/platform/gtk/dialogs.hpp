#pragma once
// Native pickers and message boxes on GTK, shown without blocking the event loop, and the
// desktop's file manager.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.hpp"
#include "support/result.hpp"

namespace platform::gtk {

void show_picker(GtkWindow* parent, const app::PickerRequest& request,
                 app::PickerDone done);

void show_message(GtkWindow* parent, const app::MessageRequest& request,
                  std::function<void(std::string)> done);

/// Asks the desktop's file manager to show the items selected; without one, opens the folder of
/// the first item with the default handler.
void reveal_items(std::vector<std::string> paths, std::function<void(support::Result<void>)> done);

}  // namespace platform::gtk
