#pragma once
// The git runner: every piece of git work goes through `git`. `repo_root` resolves the folder the
// page names to the top-level directory of its working tree; `blocking` and `in_repo` move that
// work onto the runtime's pool so it never holds up a task worker or the UI thread.

#include <initializer_list>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/task_runtime.hpp"

namespace git {

/// Git's standard output on success; a message for the user on failure.
using CommandResult = support::Result<std::string>;

/// Where the git-missing message sends the user.
inline constexpr const char* kGitDownloadAddress = "https://git-scm.com/downloads";

/// Runs git with `args` in `directory` and waits for it, with prompts off and empty input. An exit
/// code in `accepted` gives git's standard output (lossy UTF-8, untouched otherwise); any other
/// gives git's trimmed standard error, or "git {} failed (exit {})" when that is blank.
/// Blocks: call it only from work on the blocking pool.
CommandResult git(const std::string& directory, const std::vector<std::string>& args,
                  std::initializer_list<int> accepted = {0});

/// Checks the page's folder (absolute, an existing directory) and returns the top-level directory
/// of the working tree that holds it. Blocks: call it only from work on the blocking pool.
CommandResult repo_root(const std::string& repo);

/// Awaitable result of git work running on the blocking pool.
class PendingResult {
 public:
  PendingResult(support::TaskRuntime& runtime, std::function<CommandResult()> work)
      : m_work(runtime, std::move(work)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> task) { m_work.await_suspend(task); }
  /// The work's result; "git task failed: {}" when the work ended by an exception.
  CommandResult await_resume();

 private:
  support::BlockingWork<CommandResult> m_work;
};

/// Runs `work` on the runtime's blocking pool; `co_await` the result from a task.
PendingResult blocking(support::TaskRuntime& runtime, std::function<CommandResult()> work);

/// `repo_root` of `repo`, then `git` with `args` in the top-level directory, on the blocking pool.
PendingResult in_repo(support::TaskRuntime& runtime, std::string repo,
                      std::vector<std::string> args);

}  // namespace git
