// Git work through the program against the bare git processes, measured in the same run:
//  - in_repo with the status arguments against the same two git processes run by a plain script;
//  - git_status through the bridge (call to settle) against the bare in_repo work;
//  - 32 git_status calls at once against 32 in sequence;
//  - starting git with posix_spawn against GLib's GSubprocess (how the runner was chosen).

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "git/commands.hpp"
#include "support/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// The count is odd, so median picks a true middle: 41 / 2 = 20, with 20 samples on each side.
constexpr int kRounds = 41;
// Each sample is the time of this many calls divided by it, so one slow call moves its sample by
// only a tenth of its excess.
constexpr int kCallsPerRound = 10;

// Takes the vector by value, so sorting leaves the caller's order intact; report relies on that
// order to pair a[i] with b[i]. With an even count it picks the upper middle, e.g. index 30 of the
// 60 spawn samples.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Uses the steady clock, which system clock changes can't shift, and returns fractional
// milliseconds.
template <class F>
double milliseconds(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A spawn failure or a nonzero exit ends the whole bench with status 1, so a broken set-up or
// script can never yield timings. Returns the script's standard output.
std::string sh(const std::string& script, const std::string& directory) {
  auto exit = support::run_process({.program = "sh", .args = {"-c", script}, .directory = directory,
                                    .environment = {}});
  if (!exit || exit->exit_code != 0) {
    std::fprintf(stderr, "bench set-up failed: %s\n", script.c_str());
    std::exit(1);
  }
  return exit->out;
}

// Sets the promise once the pending git work resumes this coroutine. The promise lives in await's
// frame, which blocks on its future until then, so the pointer stays valid.
support::Task await_into(git::PendingResult pending, std::promise<git::CommandResult>* out) {
  out->set_value(co_await pending);
}

// Turns the coroutine result into a blocking call: it starts the task on the runtime, then blocks
// the calling thread until the value is set.
git::CommandResult await(support::TaskRuntime& runtime, git::PendingResult pending) {
  std::promise<git::CommandResult> result;
  auto future = result.get_future();
  support::start(runtime, await_into(std::move(pending), &result));
  return future.get();
}

// The promise sits in a shared_ptr copied into the settle callback, which keeps it alive however
// late settle runs. Returns without waiting, so callers can wait at once (sequential) or collect
// many futures (parallel). The key passed to receive matches the one the Bridge was built with in
// main.
std::future<void> call_status(bridge::Bridge& bridge, const std::string& repo) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  bridge::Call call;
  call.command = "git_status";
  call.arguments = bridge::Json{{"repo", repo}};
  call.settle = bridge::Settle([done](bridge::Outcome outcome, const bridge::Json&) {
    // A failure is only printed. The promise is still fulfilled, so a failed call is timed like
    // any other and never leaves a wait hanging.
    if (outcome != bridge::Outcome::Fulfilled) std::fprintf(stderr, "git_status failed\n");
    done->set_value();
  });
  bridge.receive(std::move(call), "key");
  return future;
}

// Medians of both sides, and the median of the ratios of rounds run side by side, which holds up
// better when the machine's speed drifts during the run.
void report(const char* what, const std::vector<double>& a, const std::vector<double>& b,
            const char* target) {
  std::vector<double> ratios;
  // Each ratio pairs samples from the same round. For example, a = {2, 3} and b = {1, 2} give
  // ratios {2, 1.5}. b must be at least as long as a.
  for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  std::printf("%-58s %8.3f ms vs %8.3f ms  ratio %.3f  (%s)\n", what, median(a), median(b),
              median(ratios), target);
}

// The timed block covers launcher set-up and teardown. Both outputs are piped and read to the end
// by communicate, which also waits for git to exit.
double spawn_with_gsubprocess(const std::string& directory) {
  return milliseconds([&] {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                                      G_SUBPROCESS_FLAGS_STDIN_INHERIT));
    g_subprocess_launcher_set_cwd(launcher, directory.c_str());
    GSubprocess* process = g_subprocess_launcher_spawn(launcher, nullptr, "git", "status",
                                                       "--porcelain=v2", nullptr);
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    g_subprocess_communicate(process, nullptr, nullptr, &out, &err, nullptr);
    g_bytes_unref(out);
    g_bytes_unref(err);
    g_object_unref(process);
    g_object_unref(launcher);
  });
}

}  // namespace

int main() {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array rather than a
  // string literal.
  char pattern[] = "/tmp/quorvane-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string repo = dir + "/repo";
  // Builds 40 committed files, then modifies one and adds one untracked file, so status has a
  // change of each kind to report.
  sh("git init -q -b main repo && cd repo && git config user.name B && git config user.email b@b"
     " && for i in $(seq 1 40); do echo $i > f$i.txt; done && git add . && git commit -q -m init"
     " && echo x >> f1.txt && echo new > untracked.txt",
     dir);
  const std::vector<std::string> status_args = {"status", "--porcelain=v2", "--branch", "-z",
                                                "--untracked-files=all"};
  // Each pass runs rev-parse plus the same status arguments as status_args, the two git processes
  // in_repo is measured against. All output is discarded.
  const std::string script =
      "for i in $(seq 1 " + std::to_string(kCallsPerRound) +
      "); do git rev-parse --show-toplevel >/dev/null; "
      "git status --porcelain=v2 --branch -z --untracked-files=all >/dev/null; done";

  // Declared before commands and bridge, so it is destroyed after them.
  support::TaskRuntime runtime;
  bridge::CommandHandler commands(runtime);
  bridge::Bridge bridge(commands, "key");

  // Warm the file cache and the runtime's threads.
  for (int i = 0; i < 5; ++i) await(runtime, git::in_repo(runtime, repo, status_args));

  std::vector<double> plain, in_repo, dispatched, direct;
  // All four measurements run inside every round, so drift in machine speed hits each alike.
  // report's paired ratios rely on that.
  for (int round = 0; round < kRounds; ++round) {
    // This per-call figure includes the sh start-up, shared across the ten passes.
    plain.push_back(milliseconds([&] { sh(script, repo); }) / kCallsPerRound);
    in_repo.push_back(milliseconds([&] {
                        for (int i = 0; i < kCallsPerRound; ++i) {
                          await(runtime, git::in_repo(runtime, repo, status_args));
                        }
                      }) / kCallsPerRound);
    // Each call settles before the next is sent, so this times one call's whole path from receive
    // to settle.
    dispatched.push_back(milliseconds([&] {
                           for (int i = 0; i < kCallsPerRound; ++i) call_status(bridge, repo).get();
                         }) / kCallsPerRound);
    direct.push_back(milliseconds([&] {
                       for (int i = 0; i < kCallsPerRound; ++i) {
                         await(runtime, git::git_status(runtime, repo));
                       }
                     }) / kCallsPerRound);
  }
  std::printf("medians of %d rounds of %d calls, per call\n", kRounds, kCallsPerRound);
  report("in_repo(status) vs the two git processes from a script", in_repo, plain,
         "target <= 1.05");
  report("git_status call-to-settle vs bare in_repo work", dispatched, direct, "target <= 1.02");

  std::vector<double> parallel, sequential;
  // Five rounds, so the median is index 2.
  for (int round = 0; round < 5; ++round) {
    parallel.push_back(milliseconds([&] {
      std::vector<std::future<void>> calls;
      // All 32 calls are received before any wait, so they can overlap; the sequential batch waits
      // on each one in turn.
      for (int i = 0; i < 32; ++i) calls.push_back(call_status(bridge, repo));
      for (auto& call : calls) call.get();
    }));
    sequential.push_back(milliseconds([&] {
      for (int i = 0; i < 32; ++i) call_status(bridge, repo).get();
    }));
  }
  report("32 git_status at once vs 32 in sequence (whole batch)", parallel, sequential,
         "must be < 1");

  std::vector<double> spawned, gsubprocess;
  const std::vector<std::string> spawn_args = {"status", "--porcelain=v2"};
  // Alternating the two launchers in each iteration gives both the same conditions across the 60
  // samples.
  for (int i = 0; i < 60; ++i) {
    spawned.push_back(milliseconds([&] {
      support::run_process({.program = "git", .args = spawn_args, .directory = repo, .environment = {}});
    }));
    gsubprocess.push_back(spawn_with_gsubprocess(repo));
  }
  report("git status started by posix_spawn vs by GSubprocess", spawned, gsubprocess,
         "lower is better");

  // Every measured call has settled by now, so stopping the runtime abandons no work.
  runtime.shutdown();
  // Runs from "/" because the temporary directory itself is being removed. The path is
  // single-quoted for the shell.
  sh("rm -rf '" + dir + "'", "/");
  return 0;
}
