#pragma once
// The twelve git commands that the page can call. Each does its work on the runtime's blocking
// pool and gives git's standard output on success or a message on failure; `co_await` it from a
// task. The arguments are the page's, already decoded; every check on them happens here.

#include <string>
#include <vector>

#include "git/runner.hpp"
#include "support/task_runtime.hpp"

namespace git {

// Repository queries.
PendingResult git_status(support::TaskRuntime& runtime, std::string repo);
PendingResult git_branches(support::TaskRuntime& runtime, std::string repo);
/// The address of the remote "origin", newline included; a password in an http(s) address is
/// removed so that it never reaches the page.
PendingResult git_remote_url(support::TaskRuntime& runtime, std::string repo);
/// The top-level directory of the working tree holding `repo`.
PendingResult git_check(support::TaskRuntime& runtime, std::string repo);

// Working-tree changes.
PendingResult git_stage(support::TaskRuntime& runtime, std::string repo,
                        std::vector<std::string> files);
PendingResult git_unstage(support::TaskRuntime& runtime, std::string repo,
                          std::vector<std::string> files);
PendingResult git_discard(support::TaskRuntime& runtime, std::string repo,
                          std::vector<std::string> files);
/// `mode` is "staged", "unstaged" or "untracked"; it is looked at after the folder and the path.
PendingResult git_diff(support::TaskRuntime& runtime, std::string repo, std::string file,
                       std::string mode);

// Commit, branch switch and sync.
/// Refuses a blank message before looking at anything else.
PendingResult git_commit(support::TaskRuntime& runtime, std::string repo, std::string message);
PendingResult git_switch(support::TaskRuntime& runtime, std::string repo, std::string branch,
                         bool create);
/// Fast-forward only: never makes a merge commit.
PendingResult git_pull(support::TaskRuntime& runtime, std::string repo);
/// Pushes the current branch to origin under the same name and makes that its upstream.
PendingResult git_push(support::TaskRuntime& runtime, std::string repo);

/// Removes the password and its colon from an http(s) address that embeds one; any other text,
/// and everything else in it, is kept byte for byte.
std::string without_password(std::string address);

}  // namespace git
