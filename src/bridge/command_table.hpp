#pragma once
// The program's own commands: the twelve git commands, looked up by exact name.

#include <span>
#include <string_view>

#include "bridge/call.hpp"
#include "support/task_runtime.hpp"

namespace bridge {

/// Dispatches calls to the git commands. Main thread; the commands themselves run as detached
/// tasks on the runtime.
class CommandHandler {
 public:
  explicit CommandHandler(support::TaskRuntime& runtime) : m_runtime(runtime) {}

  /// When `call.command` is one of the twelve names, byte for byte, starts that command with the
  /// call moved into it and returns true; otherwise returns false and leaves the call untouched.
  bool dispatch(Call& call);

  /// The names of the table, in its order.
  static std::span<const std::string_view> names();

 private:
  support::TaskRuntime& m_runtime;
};

}  // namespace bridge
