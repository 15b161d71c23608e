/*
 * Implements each git command as a closure run on the runtime's blocking pool through `blocking`
 * or `in_repo`. Each closure except `git_commit`'s first resolves the page's folder with
 * `repo_root` and stops on its error. Only after that are paths, branch names or the diff mode
 * checked. Git then runs in the top-level directory, so relative paths are read against it.
 * `git_commit` checks its message before the folder, and `git_check` just returns the top-level
 * directory.
 */
#include "git/commands.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>

#include "git/checks.hpp"
#include "support/text.hpp"

namespace git {
namespace {

using support::TaskRuntime;

// Shared by stage, unstage and discard. `prefix` holds the subcommand and its options, and the
// checked paths follow a "--" so git reads none of them as an option or revision. For `{"add"}`
// with a.txt and b.txt the arguments become add -- a.txt b.txt.
PendingResult on_files(TaskRuntime& runtime, std::string repo, std::vector<std::string> files,
                       std::vector<std::string> prefix) {
  return blocking(runtime, [repo = std::move(repo), files = std::move(files),
                            args = std::move(prefix)]() mutable -> CommandResult {
    auto top = repo_root(repo);
    if (!top) return top;
    auto checked = check_files(files);
    if (!checked) return support::failure(checked.error());
    args.emplace_back("--");
    args.insert(args.end(), checked->begin(), checked->end());
    return git(*top, args);
  });
}

// Returns the canonical absolute path with every link resolved, or an empty string when realpath
// fails (for example, when nothing exists there). The buffer realpath allocates is released with
// `std::free`.
std::string real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// True when some directory on the way to `file` is a link that leads outside `top`. Diffing an
// untracked file reads it outside git's own checks, which would follow such a link.
bool leaves_work_tree(const std::string& top, const std::string& file) {
  const std::string real_top = real_path(top);
  if (real_top.empty()) return true;
  // Resolves each directory prefix of `file` in turn, never the file itself. For "a/b/c.txt" it
  // resolves top/a, then top/a/b.
  for (size_t slash = file.find('/'); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string directory = real_path(top + "/" + file.substr(0, slash));
    if (directory.empty()) return false;  // nothing there to read; git reports the missing file
    // Comparing against the root plus "/" keeps a sibling such as /work/repo-old from passing as
    // inside /work/repo.
    if (directory != real_top && directory.rfind(real_top + "/", 0) != 0) return true;
  }
  return false;
}

}  // namespace

PendingResult git_status(TaskRuntime& runtime, std::string repo) {
  // Asks for machine-readable porcelain v2 output with NUL-separated entries and the branch header
  // lines. Every untracked file is listed on its own rather than by its directory.
  return in_repo(runtime, std::move(repo),
                 {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
}

PendingResult git_branches(TaskRuntime& runtime, std::string repo) {
  return in_repo(runtime, std::move(repo), {"branch", "--format=%(refname:short)"});
}

PendingResult git_remote_url(TaskRuntime& runtime, std::string repo) {
  return blocking(runtime, [repo = std::move(repo)]() -> CommandResult {
    auto top = repo_root(repo);
    if (!top) return top;
    auto address = git(*top, {"remote", "get-url", "origin"});
    if (!address) return address;
    return without_password(std::move(*address));
  });
}

PendingResult git_check(TaskRuntime& runtime, std::string repo) {
  return blocking(runtime, [repo = std::move(repo)] { return repo_root(repo); });
}

PendingResult git_stage(TaskRuntime& runtime, std::string repo, std::vector<std::string> files) {
  return on_files(runtime, std::move(repo), std::move(files), {"add"});
}

PendingResult git_unstage(TaskRuntime& runtime, std::string repo,
                          std::vector<std::string> files) {
  return on_files(runtime, std::move(repo), std::move(files), {"restore", "--staged"});
}

PendingResult git_discard(TaskRuntime& runtime, std::string repo,
                          std::vector<std::string> files) {
  return on_files(runtime, std::move(repo), std::move(files), {"restore"});
}

PendingResult git_diff(TaskRuntime& runtime, std::string repo, std::string file,
                       std::string mode) {
  return blocking(runtime, [repo = std::move(repo), file = std::move(file),
                            mode = std::move(mode)]() -> CommandResult {
    auto top = repo_root(repo);
    if (!top) return top;
    if (auto checked = check_file(file); !checked) return support::failure(checked.error());
    if (mode == "staged") return git(*top, {"diff", "--cached", "--", file});
    if (mode == "unstaged") return git(*top, {"diff", "--", file});
    if (mode == "untracked") {
      if (leaves_work_tree(*top, file)) return support::failure("refused path: " + file);
      // Diffing against /dev/null shows the whole untracked file as added. With --no-index git
      // exits 1 when the files differ, so 1 counts as success here as well as 0.
      return git(*top, {"diff", "--no-index", "--", "/dev/null", file}, {0, 1});
    }
    return support::failure("mode must be staged, unstaged or untracked");
  });
}

PendingResult git_commit(TaskRuntime& runtime, std::string repo, std::string message) {
  return blocking(runtime, [repo = std::move(repo), message = std::move(message)]() -> CommandResult {
    // A message that is only whitespace after lossy UTF-8 decoding is refused. Git still receives
    // the original bytes of `message`.
    if (support::trim_unicode_space(support::utf8_lossy(message)).empty()) {
      return support::failure("message is empty");
    }
    auto top = repo_root(repo);
    if (!top) return top;
    // The message is a single argument after -m, so no text in it can be read as another option.
    return git(*top, {"commit", "-m", message});
  });
}

PendingResult git_switch(TaskRuntime& runtime, std::string repo, std::string branch,
                         bool create) {
  return blocking(runtime, [repo = std::move(repo), branch = std::move(branch),
                            create]() -> CommandResult {
    auto top = repo_root(repo);
    if (!top) return top;
    // The branch check itself runs git, so it needs the top-level directory and must come after
    // `repo_root`.
    auto checked = check_branch(*top, branch);
    if (!checked) return support::failure(checked.error());
    if (create) return git(*top, {"switch", "-c", branch});
    return git(*top, {"switch", branch});
  });
}

PendingResult git_pull(TaskRuntime& runtime, std::string repo) {
  return in_repo(runtime, std::move(repo), {"pull", "--ff-only"});
}

PendingResult git_push(TaskRuntime& runtime, std::string repo) {
  return in_repo(runtime, std::move(repo), {"push", "-u", "origin", "HEAD"});
}

std::string without_password(std::string address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return address;
  std::string scheme = address.substr(0, scheme_end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return address;
  const size_t authority = scheme_end + 3;
  const size_t authority_end = std::min(address.find_first_of("/?#\r\n", authority), address.size());
  // Searching backwards from the end of the authority finds its last "@". That way a password that
  // itself contains "@" is removed whole, and an "@" in the path or query is never reached.
  const size_t at = address.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string::npos || at < authority) return address;
  const size_t colon = address.find(':', authority);
  if (colon == std::string::npos || colon > at) return address;
  address.erase(colon, at - colon);
  return address;
}

}  // namespace git
