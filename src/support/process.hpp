#pragma once
// Runs a program to completion with both output streams captured.

#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace support {

struct ProcessRequest {
  std::string program;  ///< looked up on PATH like a shell does when it has no slash
  std::vector<std::string> args;
  std::string directory;  ///< working directory of the process
  std::vector<std::pair<std::string, std::string>> environment;  ///< set on top of ours, in order
};

struct ProcessExit {
  int exit_code = 0;  ///< -1 when a signal ended the process
  std::string out;    ///< standard output, raw bytes
  std::string err;    ///< standard error, raw bytes
};

struct SpawnError {
  int code = 0;             ///< errno value
  std::string description;  ///< the system's words for it
};

/// Starts the program with standard input from the null device, in a session of its own without a
/// controlling terminal, reads both outputs while it runs and waits for it to end. An argument with
/// a NUL character is refused (EINVAL) rather than cut short. Blocks; any thread.
Result<ProcessExit, SpawnError> run_process(const ProcessRequest& request);

/// Sends SIGTERM to every process that `run_process` started and has not yet collected, and to
/// their children, so that nothing outlives the program at exit. Any thread.
void terminate_running_processes();

}  // namespace support
