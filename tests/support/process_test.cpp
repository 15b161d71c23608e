/*
 * Tests support::run_process, which starts a program in a given directory with added environment
 * entries and collects its exit code and both output streams. It also tests
 * terminate_running_processes, which stops children still running. The sh helper runs a script in
 * /tmp and turns a start failure into a test failure plus a default ProcessExit.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using support::run_process;

support::ProcessExit sh(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
  auto exit = run_process({.program = "sh", .args = {"-c", script}, .directory = "/tmp",
                           .environment = std::move(env)});
  EXPECT_TRUE(exit) << exit.error().description;
  return exit ? *exit : support::ProcessExit{};
}

TEST(RunProcess, ReadsFiftyMegabytesOnBothStreamsWithoutStalling) {
  // 52428800 bytes reach each stream at the same time, so the test stalls unless both streams keep
  // being read.
  const auto exit = sh("head -c 52428800 /dev/zero >&2 & head -c 52428800 /dev/zero; wait");
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(exit.out.size(), 52428800u);
  EXPECT_EQ(exit.err.size(), 52428800u);
}

TEST(RunProcess, GivesTheChildEmptyInputItsOwnSessionAndTheEnvironmentOnTop) {
  // cat ends at once, so the child's input is empty. The session field of /proc/$$/stat equals the
  // shell's pid only for a session leader. /dev/tty can't be opened without a controlling
  // terminal. The later A=3 overrides A=1, giving "3-2".
  const auto exit = sh(
      "cat; pwd; echo \"$A-$B\";"
      "read -r pid comm state ppid pgrp session rest < /proc/$$/stat; [ $session = $$ ] && echo leader;"
      "(exec </dev/tty) 2>/dev/null || echo no-terminal",
      {{"A", "1"}, {"B", "2"}, {"A", "3"}});
  EXPECT_EQ(exit.out, "/tmp\n3-2\nleader\nno-terminal\n");
}

TEST(RunProcess, ReportsExitCodesAndSignals) {
  EXPECT_EQ(sh("exit 3").exit_code, 3);
  // A death by signal is reported as exit code -1.
  EXPECT_EQ(sh("kill -9 $$").exit_code, -1);
}

TEST(RunProcess, RefusesWhatCannotBeStarted) {
  auto missing = run_process({.program = "no-such-program-here", .args = {}, .directory = "/tmp",
                              .environment = {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);

  // A NUL inside an argument is refused with EINVAL before the program starts.
  auto nul = run_process({.program = "true", .args = {std::string("a\0b", 3)}, .directory = "/tmp",
                          .environment = {}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().code, EINVAL);

  auto no_directory = run_process({.program = "true", .args = {}, .directory = "/no/such/dir",
                                   .environment = {}});
  ASSERT_FALSE(no_directory);
  // A missing working directory must not be reported as ENOENT, which would read as a missing
  // program.
  EXPECT_NE(no_directory.error().code, ENOENT) << "a missing folder is not a missing program";
}

TEST(RunProcess, TerminateReachesRunningChildrenAndTheirChildren) {
  std::thread runner([] {
    // Terminating the run makes sh end by signal, so the exit code is -1.
    const auto exit = sh("sleep 30 & wait");
    EXPECT_EQ(exit.exit_code, -1);
  });
  // Give the child time to start; terminating earlier would simply find nothing to stop.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    support::terminate_running_processes();
  }
  runner.join();
}

}  // namespace
