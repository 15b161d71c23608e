#pragma once
// The native end of the page bridge: takes each call the transport delivers, finds the stock
// service or program command it names and hands the call over, or refuses it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/command_table.hpp"

namespace bridge {

/// A stock service, reached by the page as "plugin:" + name + "|" + command.
class Service {
 public:
  virtual ~Service() = default;
  /// When the service knows `command`, starts it with the call moved into it and returns true;
  /// otherwise returns false and leaves the call untouched. Main thread.
  virtual bool handle(std::string_view command, Call& call) = 0;
};

/// Routes calls. Main thread only; the commands it starts settle from wherever they finish.
class Bridge {
 public:
  /// `run_key` is the key every call must carry (see run_key.hpp).
  Bridge(CommandHandler& commands, std::string run_key)
      : m_commands(commands), m_run_key(std::move(run_key)) {}

  void add_service(std::string name, std::unique_ptr<Service> service);
  /// From now on every call must be admitted by `policy`, its page classified by `origins`.
  void set_policy(std::shared_ptr<const AccessPolicy> policy, PageOrigins origins) {
    m_policy = std::move(policy);
    m_origins = std::move(origins);
  }
  const std::string& run_key() const { return m_run_key; }

  /// Hands the call to its service or command, or rejects it with the refusal's text. A call whose
  /// key is not this run's is dropped without a reply, with one line on standard error. With a
  /// policy in place, a call it does not admit is refused before anything else is looked up.
  void receive(Call call, std::string_view key);

 private:
  CommandHandler& m_commands;
  std::string m_run_key;
  std::map<std::string, std::unique_ptr<Service>, std::less<>> m_services;
  std::shared_ptr<const AccessPolicy> m_policy;
  std::optional<PageOrigins> m_origins;
};

/// "plugin:dialog|open" → {"dialog", "open"}; further pieces after a second bar are ignored.
struct PluginName {
  std::string_view service;
  std::string_view command;
};
/// Splits a stock-service name; nothing for a name without the "plugin:" prefix.
std::optional<PluginName> split_plugin_name(std::string_view name);

}  // namespace bridge
