#pragma once
// Helpers the tests share: temporary folders, shell scripts, real repositories with a local bare
// origin, a PATH that finds a stand-in program first, and awaiting git work from a test.

#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "git/runner.hpp"
#include "support/process.hpp"
#include "support/task_runtime.hpp"

// Readable failures for results in test assertions.
namespace tl {
template <class T, class E>
void PrintTo(const expected<T, E>& result, std::ostream* out) {
  if (result) {
    *out << "value " << ::testing::PrintToString(*result);
  } else {
    *out << "failure " << ::testing::PrintToString(result.error());
  }
}
}  // namespace tl

namespace test_support {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Git reports real paths; keep ours comparable with its answers.
    m_path = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

/// Runs a shell script in `directory` and returns its standard output; throws when it fails.
inline std::string sh(const std::string& script, const std::string& directory = "/") {
  auto exit = support::run_process({.program = "sh", .args = {"-c", script}, .directory = directory,
                                    .environment = {}});
  if (!exit) throw std::runtime_error("sh: " + exit.error().description);
  if (exit->exit_code != 0) {
    throw std::runtime_error("script failed (" + std::to_string(exit->exit_code) + "): " + script +
                             "\n" + exit->err);
  }
  return exit->out;
}

/// A repository "work" with one commit on "main", cloned from a bare "origin.git" beside it.
struct RepoWithOrigin {
  TempDir dir;
  std::string work = dir / "work";
  std::string origin = dir / "origin.git";

  RepoWithOrigin() {
    sh("git init -q --bare -b main origin.git && git clone -q origin.git work 2>/dev/null && cd work"
       " && git config user.name Tester && git config user.email tester@example.invalid"
       " && git switch -q -c main && echo one > a.txt && git add a.txt"
       " && git commit -q -m first && git push -q -u origin main 2>/dev/null",
       dir.path());
  }
  /// Runs a script in the work tree.
  std::string run(const std::string& script) const { return sh(script, work); }
};

/// Puts `directory` first on PATH for the guard's lifetime.
class PathGuard {
 public:
  explicit PathGuard(const std::string& directory, bool keep_rest = true) {
    const char* old = std::getenv("PATH");
    m_old = old ? old : "";
    const std::string path = keep_rest ? directory + ":" + m_old : directory;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { ::setenv("PATH", m_old.c_str(), 1); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  std::string m_old;
};

/// Writes an executable script named `name` into `directory`.
inline void write_program(const std::string& directory, const std::string& name,
                          const std::string& script) {
  const std::string path = directory + "/" + name;
  sh("cat > '" + path + "' <<'EOF_PROGRAM'\n#!/bin/sh\n" + script + "\nEOF_PROGRAM\nchmod +x '" +
     path + "'");
}

namespace detail {
inline support::Task await_into(git::PendingResult pending,
                                std::promise<git::CommandResult>* out) {
  out->set_value(co_await pending);
}
}  // namespace detail

/// Runs git work as a task and waits for its result.
inline git::CommandResult await(support::TaskRuntime& runtime, git::PendingResult pending) {
  std::promise<git::CommandResult> result;
  auto future = result.get_future();
  support::start(runtime, detail::await_into(std::move(pending), &result));
  return future.get();
}

}  // namespace test_support
