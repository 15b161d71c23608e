/*
 * Maps the twelve git command names to coroutines. Each coroutine decodes its arguments, runs the
 * matching git operation and settles the page's promise with the result. dispatch scans the table
 * for the call's name and starts the task on the runtime with the call moved into it. names lists
 * the table's names in table order.
 */
#include "bridge/command_table.hpp"

#include <array>

#include "bridge/arguments.hpp"
#include "git/commands.hpp"

namespace bridge {
namespace {

using support::Task;
using support::TaskRuntime;

// A successful result fulfils the promise with its value; a failure rejects it with the error.
void settle(Call& call, const git::CommandResult& result) {
  if (result) {
    call.settle.resolve(*result);
  } else {
    call.settle.reject(result.error());
  }
}

// Each command decodes its arguments in the table's order; the first bad one ends the call
// before any git work starts.

Task run_repo_query(TaskRuntime& runtime, Call call,
                    git::PendingResult (*query)(TaskRuntime&, std::string)) {
  // The call lives in the coroutine frame until the git work ends. An early co_return after a
  // reject leaves its settle already spent, so the destructor sends nothing more.
  auto repo = decode_string(call, "repo");
  if (!repo) co_return call.settle.reject(repo.error());
  settle(call, co_await query(runtime, std::move(*repo)));
}

Task run_on_files(TaskRuntime& runtime, Call call,
                  git::PendingResult (*command)(TaskRuntime&, std::string,
                                                std::vector<std::string>)) {
  auto repo = decode_string(call, "repo");
  if (!repo) co_return call.settle.reject(repo.error());
  auto files = decode_strings(call, "files");
  if (!files) co_return call.settle.reject(files.error());
  settle(call, co_await command(runtime, std::move(*repo), std::move(*files)));
}

Task run_diff(TaskRuntime& runtime, Call call) {
  auto repo = decode_string(call, "repo");
  if (!repo) co_return call.settle.reject(repo.error());
  auto file = decode_string(call, "file");
  if (!file) co_return call.settle.reject(file.error());
  auto mode = decode_string(call, "mode");
  if (!mode) co_return call.settle.reject(mode.error());
  settle(call, co_await git::git_diff(runtime, std::move(*repo), std::move(*file),
                                      std::move(*mode)));
}

Task run_commit(TaskRuntime& runtime, Call call) {
  auto repo = decode_string(call, "repo");
  if (!repo) co_return call.settle.reject(repo.error());
  auto message = decode_string(call, "message");
  if (!message) co_return call.settle.reject(message.error());
  settle(call, co_await git::git_commit(runtime, std::move(*repo), std::move(*message)));
}

Task run_switch(TaskRuntime& runtime, Call call) {
  auto repo = decode_string(call, "repo");
  if (!repo) co_return call.settle.reject(repo.error());
  auto branch = decode_string(call, "branch");
  if (!branch) co_return call.settle.reject(branch.error());
  auto create = decode_bool(call, "create");
  if (!create) co_return call.settle.reject(create.error());
  settle(call, co_await git::git_switch(runtime, std::move(*repo), std::move(*branch), *create));
}

// One command: the name the page sends and the function that builds its task from a moved-in call.
struct Row {
  std::string_view name;
  Task (*start)(TaskRuntime&, Call);
};

// Commands that take only a repo share run_repo_query, and those that take a file list share
// run_on_files; the lambdas adapt them to Row's signature.
const std::array kTable{
    Row{"git_status", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_status); }},
    Row{"git_branches", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_branches); }},
    Row{"git_remote_url", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_remote_url); }},
    Row{"git_check", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_check); }},
    Row{"git_stage", [](TaskRuntime& r, Call c) { return run_on_files(r, std::move(c), git::git_stage); }},
    Row{"git_unstage", [](TaskRuntime& r, Call c) { return run_on_files(r, std::move(c), git::git_unstage); }},
    Row{"git_discard", [](TaskRuntime& r, Call c) { return run_on_files(r, std::move(c), git::git_discard); }},
    Row{"git_diff", run_diff},
    Row{"git_commit", run_commit},
    Row{"git_switch", run_switch},
    Row{"git_pull", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_pull); }},
    Row{"git_push", [](TaskRuntime& r, Call c) { return run_repo_query(r, std::move(c), git::git_push); }},
};

}  // namespace

bool CommandHandler::dispatch(Call& call) {
  for (const Row& row : kTable) {
    if (row.name == call.command) {
      // After a true return the caller's call has been moved from; a false return leaves it
      // intact.
      support::start(m_runtime, row.start(m_runtime, std::move(call)));
      return true;
    }
  }
  return false;
}

std::span<const std::string_view> CommandHandler::names() {
  // Built once from kTable; the returned span points into this static array, so it stays valid for
  // the life of the program.
  static const auto names = [] {
    std::array<std::string_view, kTable.size()> list{};
    for (size_t i = 0; i < kTable.size(); ++i) list[i] = kTable[i].name;
    return list;
  }();
  return names;
}

}  // namespace bridge
