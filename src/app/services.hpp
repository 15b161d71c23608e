#pragma once
// The stock services the page reaches as "plugin:<service>|<command>": the dialogs, the opener,
// the link service's queries, application events and the application's own facts, and the page
// scripts that route alert, confirm and new-window link clicks through them.

#include <memory>
#include <string>

#include "app/settings.hpp"
#include "app/shell.hpp"
#include "bridge/bridge.hpp"
#include "links/link_service.hpp"

namespace app {

/// Replaces alert and confirm with the dialog service's message command; confirm answers with a
/// promise.
std::string dialog_page_script();
/// Sends clicks on web, mail and telephone links that would open a new window to the opener.
std::string link_click_page_script();

std::unique_ptr<bridge::Service> make_dialog_service(Shell& shell);
std::unique_ptr<bridge::Service> make_opener_service(Shell& shell);
std::unique_ptr<bridge::Service> make_link_queries(const links::LinkService& links);
std::unique_ptr<bridge::Service> make_event_service(Shell& shell);
std::unique_ptr<bridge::Service> make_app_service(const GeneratedContext& context);

}  // namespace app
