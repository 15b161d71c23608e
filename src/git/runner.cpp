/*
 * Runs git as a child process and turns its exit into a `CommandResult`. Accepted exit codes give
 * standard output; any other code gives standard error or a generic message. `repo_root` validates
 * the page's folder and asks git for the top-level directory that every command then runs in.
 * `PendingResult` wraps a `BlockingWork` so a task can `co_await` the work. `in_repo` chains
 * `repo_root` and `git` inside one closure on the pool.
 */
#include "git/runner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "support/process.hpp"
#include "support/text.hpp"

namespace git {
namespace {

std::string git_missing_message() {
  return std::string("Git isn't installed on this computer (or isn't on PATH). Install it from ") +
         kGitDownloadAddress + ".";
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

CommandResult git(const std::string& directory, const std::vector<std::string>& args,
                  std::initializer_list<int> accepted) {
  support::ProcessRequest request{
      .program = "git",
      .args = args,
      .directory = directory,
      // Git, and any credential helper it calls, must fail rather than wait for an answer.
      .environment = {{"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "never"}},
  };
  auto exit = support::run_process(request);
  if (!exit) {
    // ENOENT when starting the process means no git executable was found. Any other start failure
    // passes on the system's description.
    if (exit.error().code == ENOENT) return support::failure(git_missing_message());
    return support::failure("Couldn't run git: " + exit.error().description);
  }
  if (std::find(accepted.begin(), accepted.end(), exit->exit_code) != accepted.end()) {
    // Standard output is returned untrimmed, so callers receive git's trailing newline.
    return support::utf8_lossy(exit->out);
  }
  const std::string err = support::utf8_lossy(exit->err);
  const auto trimmed = support::trim_unicode_space(err);
  if (!trimmed.empty()) return support::failure(std::string(trimmed));
  // When standard error is blank, the first argument names the subcommand, as in "git push failed
  // (exit 128)".
  const std::string subcommand = args.empty() ? std::string() : args.front();
  return support::failure("git " + subcommand + " failed (exit " +
                          std::to_string(exit->exit_code) + ")");
}

CommandResult repo_root(const std::string& repo) {
  // Only a leading "/" counts as absolute; a relative folder would be resolved against the
  // program's own working directory.
  if (repo.empty() || repo.front() != '/') {
    return support::failure("repo must be an absolute path");
  }
  // A path with a NUL character cannot name anything on disk.
  if (repo.find('\0') != std::string::npos || !is_directory(repo)) {
    return support::failure("repo folder not found");
  }
  auto top = git(repo, {"rev-parse", "--show-toplevel"});
  if (!top) return top;
  // rev-parse prints the directory followed by a newline, and trimming leaves the bare path.
  return std::string(support::trim_unicode_space(*top));
}

CommandResult PendingResult::await_resume() {
  auto outcome = m_work.await_resume();
  // An error from the blocking work arrives as text and is turned into a command failure with a
  // prefix.
  if (!outcome) return support::failure("git task failed: " + outcome.error());
  return std::move(*outcome);
}

PendingResult blocking(support::TaskRuntime& runtime, std::function<CommandResult()> work) {
  return PendingResult(runtime, std::move(work));
}

PendingResult in_repo(support::TaskRuntime& runtime, std::string repo,
                      std::vector<std::string> args) {
  return blocking(runtime, [repo = std::move(repo), args = std::move(args)]() -> CommandResult {
    auto top = repo_root(repo);
    if (!top) return top;
    return git(*top, args);
  });
}

}  // namespace git
