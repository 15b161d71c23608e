// A command dispatched in process, the baseline for the same call made through the page: prints
// the median call-to-settle time in milliseconds over the given number of calls.
// Usage: in_process_check REPO CALLS [COMMAND]   (COMMAND takes {"repo": REPO}; git_check by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "bridge/bridge.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string repo = argv[1];
  const int calls = std::atoi(argv[2]);
  const std::string command = argc > 3 ? argv[3] : "git_check";
  support::TaskRuntime runtime;
  bridge::CommandHandler commands(runtime);
  bridge::Bridge bridge(commands, "key");
  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    std::promise<void> done;
    bridge::Call call;
    call.command = command;
    call.arguments = bridge::Json{{"repo", repo}};
    call.settle = bridge::Settle([&done](bridge::Outcome, const bridge::Json&) { done.set_value(); });
    const auto start = std::chrono::steady_clock::now();
    bridge.receive(std::move(call), "key");
    done.get_future().get();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.4f\n", times[times.size() / 2]);
  return 0;
}
