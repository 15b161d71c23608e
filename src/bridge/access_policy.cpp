/*
 * Builds the fixed access policy and decides whether a call may run. classify_page sorts the
 * caller's address into the app's own pages or a remote page. compiled fills the allowed table:
 * each app command gets a local grant and a remote grant for the window labelled main, and each
 * stock service command gets a local grant only. check consults the denied table first, then
 * returns the allowed grants whose page context and label globs both match. remote_pattern turns a
 * constructor string into a shared URL pattern and widens blank parts to wildcards.
 */
#include "bridge/access_policy.hpp"

#include <algorithm>
#include <array>

namespace bridge {
namespace {

// The program's twelve commands and the file picker: the main window's own pages and the
// production origin's.
constexpr std::array kAppCommands = {
    "git_branches", "git_check", "git_commit", "git_diff",       "git_discard", "git_pull",
    "git_push",     "git_stage", "git_status", "git_remote_url", "git_switch",  "git_unstage",
    "plugin:dialog|open",
};

// One stock service's name and the command names its default set allows; compiled keys each as
// "plugin:" + name + "|" + command.
struct StockService {
  const char* name;
  std::vector<const char*> commands;
};

// The default sets of the shell's stock services: the main window's own pages only.
const std::vector<StockService>& stock_services() {
  // Built once, on the first call, as a function-local static and returned by reference, so
  // compiled iterates over it without copying.
  static const std::vector<StockService> services = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "app_framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return services;
}

// A local grant admits only local pages. A remote grant needs a remote page whose full address its
// pattern tests true, so a remote grant with a null pattern admits nothing.
bool context_matches(const Grant& grant, const PageClass& page) {
  if (grant.context == Grant::Context::Local) return page.kind == PageClass::Kind::Local;
  return page.kind == PageClass::Kind::Remote && grant.pattern && grant.pattern->test(page.address);
}

// An empty glob list matches nothing, so a grant with neither window nor web view globs never
// matches.
bool any_glob_matches(const std::vector<url::Glob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const url::Glob& glob) { return glob.matches(label); });
}

// Absent and empty count the same, so remote_pattern widens either one to a wildcard.
bool blank(const std::optional<std::string>& part) { return !part || part->empty(); }

}  // namespace

PageClass classify_page(std::string_view address, const PageOrigins& origins) {
  const auto page = url::Url::parse(address);
  // An unparsable address stays remote and keeps the raw text as its address.
  if (!page) return {PageClass::Kind::Remote, std::string(address)};
  // The built-in origin is compared on scheme and host only; the base origin below is also
  // compared on port.
  if (origins.built_in && page->scheme() == origins.built_in->scheme() &&
      page->hostname() == origins.built_in->hostname()) {
    return {PageClass::Kind::Local, {}};
  }
  if (page->scheme() == origins.base.scheme() && page->hostname() == origins.base.hostname() &&
      page->port_number() == origins.base.port_number()) {
    return {PageClass::Kind::Local, {}};
  }
  // A scheme the shell serves itself counts as local whatever its host.
  if (origins.is_shell_scheme && origins.is_shell_scheme(page->scheme())) {
    return {PageClass::Kind::Local, {}};
  }
  // Remote pages carry the parsed href, not the text as it was sent.
  return {PageClass::Kind::Remote, page->href()};
}

support::Result<std::shared_ptr<const url::UrlPattern>> remote_pattern(std::string_view text) {
  auto init = url::parse_constructor_string(text);
  if (!init) return support::failure(init.error());
  // Assigned as whole strings: g++ 12 mistakes assigning "*" into an optional for an overlap.
  const std::string any(1, '*');
  if (blank(init->search)) init->search.emplace(any);
  if (blank(init->hash)) init->hash.emplace(any);
  if (blank(init->pathname) || *init->pathname == "/") init->pathname.emplace(any);
  auto pattern = url::UrlPattern::create(*init);
  if (!pattern) return support::failure(pattern.error());
  return std::make_shared<const url::UrlPattern>(std::move(*pattern));
}

support::Result<std::shared_ptr<const AccessPolicy>> AccessPolicy::compiled(
    const url::Url& production_origin) {
  auto pattern = remote_pattern(production_origin.origin() + "/*");
  if (!pattern) return support::failure("the production origin's pattern: " + pattern.error());
  // Grants are scoped to the window labelled main. No web view globs are set, so only the window
  // label can match.
  auto main = url::Glob::compile("main");
  if (!main) return support::failure(main.error());
  const std::vector<url::Glob> main_window = {*main};
  Table allowed;
  // Each app command gets two grants: one for local pages and one for remote pages under the
  // production origin.
  for (const char* command : kAppCommands) {
    allowed[command] = {Grant{Grant::Context::Local, nullptr, main_window, {}},
                        Grant{Grant::Context::Remote, *pattern, main_window, {}}};
  }
  for (const auto& service : stock_services()) {
    for (const char* command : service.commands) {
      // Example: service "event" with command "emit" becomes "plugin:event|emit", the form
      // split_plugin_name takes apart. Stock commands get no remote grant.
      allowed["plugin:" + std::string(service.name) + "|" + command] = {
          Grant{Grant::Context::Local, nullptr, main_window, {}}};
    }
  }
  // The denied table is empty, so check's denial loop never refuses anything for this policy.
  return std::make_shared<const AccessPolicy>(std::move(allowed), Table{});
}

std::optional<Grants> AccessPolicy::check(std::string_view command, std::string_view window_label,
                                          std::string_view webview_label,
                                          const PageClass& page) const {
  std::lock_guard lock(m_mutex);
  // Any denial grant whose context matches the page refuses the call before any labels are looked
  // at.
  if (const auto denied = m_denied.find(command); denied != m_denied.end()) {
    for (const Grant& grant : denied->second) {
      if (context_matches(grant, page)) return std::nullopt;
    }
  }
  const auto allowed = m_allowed.find(command);
  // A command missing from the allowed table is refused, even when the command table knows it.
  if (allowed == m_allowed.end()) return std::nullopt;
  Grants matching;
  for (const Grant& grant : allowed->second) {
    // A grant counts when its context matches the page and either its web view globs match the web
    // view label or its window globs match the window label.
    if (context_matches(grant, page) && (any_glob_matches(grant.webviews, webview_label) ||
                                         any_glob_matches(grant.windows, window_label))) {
      matching.push_back(grant);
    }
  }
  // Every matching grant is returned, not just the first.
  if (matching.empty()) return std::nullopt;
  return matching;
}

}  // namespace bridge
