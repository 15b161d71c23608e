/*
 * Routes each incoming call. It checks the call's key, runs the call past the access policy when
 * one is set, then sends "plugin:" names to the registered service and every other name to the
 * program's command table. Every path ends with the call either handed over or settled, by a drop
 * or a rejection.
 */
#include "bridge/bridge.hpp"

#include <cstdio>

namespace bridge {

std::optional<PluginName> split_plugin_name(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  // Example: "plugin:dialog|open|x" leaves rest "dialog|open|x", which splits into service
  // "dialog" and command "open"; "plugin:dialog" yields an empty command.
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginName{rest, {}};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return PluginName{rest.substr(0, bar), command};
}

void Bridge::add_service(std::string name, std::unique_ptr<Service> service) {
  // Adding a second service under the same name replaces the first.
  m_services[std::move(name)] = std::move(service);
}

void Bridge::receive(Call call, std::string_view key) {
  if (key != m_run_key) {
    std::fputs("quorvane: dropped a command call that carried a wrong key\n", stderr);
    return call.settle.drop();
  }
  if (m_policy) {
    // m_origins is dereferenced here; it is set together with m_policy in set_policy.
    auto grants = m_policy->check(call.command, call.window_label, call.webview_label,
                                  classify_page(call.page_url, *m_origins));
    if (!grants) return call.settle.reject("Command " + call.command + " not allowed by ACL");
    // The matched grants travel with the call to its handler.
    call.grants = std::move(*grants);
  }
  if (const auto plugin = split_plugin_name(call.command)) {
    const auto service = m_services.find(plugin->service);
    if (service == m_services.end()) {
      return call.settle.reject("plugin " + std::string(plugin->service) + " not found");
    }
    // Copy the command name first: handing the call over moves the text it points into.
    const std::string command(plugin->command);
    // A false return leaves the call untouched, so it can still be rejected here.
    if (!service->second->handle(command, call)) {
      call.settle.reject("Command " + command + " not found");
    }
    return;
  }
  // On success dispatch has moved the call away; on failure the call is intact and is rejected.
  if (!m_commands.dispatch(call)) call.settle.reject("Command " + call.command + " not found");
}

}  // namespace bridge
