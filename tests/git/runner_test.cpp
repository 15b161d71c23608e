/*
 * Tests the git runner against a real repository and against a shell script named git placed on
 * PATH. repo_root checks the folder before it resolves the repository's top level. git maps a
 * run's exit code, output streams and start failure to a CommandResult. in_repo and blocking move
 * that work onto a TaskRuntime pool. PathGuard switches PATH for one scope, so each case controls
 * which git is found.
 */
#include "git/runner.hpp"

#include <gtest/gtest.h>

#include "support/text.hpp"
#include "test_support.hpp"

namespace {

using namespace std::string_literals;
using test_support::PathGuard;
using test_support::TempDir;

// Built from git::kGitDownloadAddress, so this text matches whatever address the runner puts into
// its message.
const std::string kGitMissing =
    "Git isn't installed on this computer (or isn't on PATH). Install it from "s +
    git::kGitDownloadAddress + ".";

TEST(RepoRoot, ChecksTheFolderThenAsksGitForTheTopLevel) {
  test_support::RepoWithOrigin repo;
  // plain-file is a path that exists but names a file, not a folder, so it must fail the same way
  // a missing folder does.
  repo.run("mkdir -p sub/deeper && touch plain-file");
  TempDir outside;
  struct Case {
    std::string folder;
    git::CommandResult expected;
  };
  // Relative, empty and dot paths fail the absolute check. A path holding a NUL, kept by the s
  // suffix, fails as not found instead of being cut short at the NUL. sub/../sub and a nested
  // folder both map to the same top level.
  const Case cases[] = {
      {repo.work, repo.work},
      {repo.work + "/sub/deeper", repo.work},
      {repo.work + "/sub/../sub", repo.work},
      {"relative/folder", support::failure("repo must be an absolute path")},
      {"", support::failure("repo must be an absolute path")},
      {".", support::failure("repo must be an absolute path")},
      {repo.dir / "missing", support::failure("repo folder not found")},
      {repo.work + "/plain-file", support::failure("repo folder not found")},
      {repo.work + "\0/x"s, support::failure("repo folder not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(git::repo_root(c.folder), c.expected);
  }
  // A real folder outside any repository passes the folder checks, so this error text comes from
  // git itself. The last check requires that the text has no surrounding Unicode whitespace.
  const auto not_a_repo = git::repo_root(outside.path());
  ASSERT_FALSE(not_a_repo);
  EXPECT_NE(not_a_repo.error().find("not a git repository"), std::string::npos) << not_a_repo.error();
  EXPECT_EQ(not_a_repo.error(), std::string(support::trim_unicode_space(not_a_repo.error())));
}

TEST(RepoRoot, FolderChecksComeBeforeLookingForGit) {
  TempDir empty;
  // Under this guard git can't be found, as the second call shows. The relative path still gets
  // the folder error, so folder checks come first.
  PathGuard no_git(empty.path(), false);
  EXPECT_EQ(git::repo_root("relative"), support::failure("repo must be an absolute path"));
  EXPECT_EQ(git::repo_root(empty.path()), support::failure(kGitMissing));
}

// A stand-in git on PATH shows how the runner turns each kind of ending into a result.
TEST(Git, TurnsEveryKindOfEndingIntoAResult) {
  TempDir bin;
  struct Case {
    std::string name, script;
    git::CommandResult expected;
  };
  // Success returns stdout byte for byte and ignores stderr. NUL is kept and an invalid byte
  // becomes U+FFFD (EF BF BD). On failure stderr is decoded and trimmed at both ends, keeping
  // inner newlines, and stdout is ignored. Blank stderr falls back to "git <args> failed (exit
  // N)", with -1 for a signal death. The last row shows the child sees GIT_TERMINAL_PROMPT=0 and
  // GCM_INTERACTIVE=never.
  const Case cases[] = {
      {"success keeps output whole", "printf 'line\\n\\n'", "line\n\n"s},
      {"warnings with success", "echo warning >&2; printf out", "out"s},
      {"nul and invalid utf-8", "printf 'a\\0b\\377c'", "a\0b\xEF\xBF\xBD" "c"s},
      {"stderr trimmed", "printf '\\n  fatal: bad\\nsecond line \\n\\n' >&2; echo ignored; exit 1",
       support::failure("fatal: bad\nsecond line")},
      {"stderr only a newline", "echo >&2; exit 128", support::failure("git status failed (exit 128)")},
      {"stderr decoded", "printf 'bad \\377' >&2; exit 2", support::failure("bad \xEF\xBF\xBD")},
      {"killed by a signal", "kill -9 $$", support::failure("git status failed (exit -1)")},
      {"prompts off", "printf \"$GIT_TERMINAL_PROMPT $GCM_INTERACTIVE\"", "0 never"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is rewritten before the guard is set up, so each call runs that row's script.
    test_support::write_program(bin.path(), "git", c.script);
    PathGuard fake_git(bin.path());
    EXPECT_EQ(git::git(bin.path(), {"status"}), c.expected);
  }
}

TEST(Git, AcceptsOnlyTheGivenExitCodes) {
  TempDir bin;
  test_support::write_program(bin.path(), "git", "echo diff; exit 1");
  PathGuard fake_git(bin.path());
  // Exit 1 is accepted only when listed. The default accepts 0 alone. With no arguments the
  // message has two spaces, because the joined (empty) argument list sits between "git" and
  // "failed".
  EXPECT_EQ(git::git(bin.path(), {"diff"}, {0, 1}), "diff\n"s);
  EXPECT_EQ(git::git(bin.path(), {"diff"}), support::failure("git diff failed (exit 1)"));
  EXPECT_EQ(git::git(bin.path(), {}), support::failure("git  failed (exit 1)"));
}

TEST(Git, ReadsFiftyMegabytesOnBothStreams) {
  TempDir bin;
  // Both streams carry 52428800 bytes (50 × 1024 × 1024) at the same time. This checks that a
  // child filling one pipe while the other is being read doesn't stall the run. Only stdout, all
  // 'o', is returned.
  test_support::write_program(bin.path(), "git",
                              "head -c 52428800 /dev/zero | tr '\\0' e >&2 &"
                              "head -c 52428800 /dev/zero | tr '\\0' o; wait; exit 0");
  PathGuard fake_git(bin.path());
  const auto out = git::git(bin.path(), {"log"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 52428800u);
  EXPECT_EQ(out->find_first_not_of('o'), std::string::npos);
}

TEST(Git, ReportsWhatCannotBeStarted) {
  TempDir empty;
  {
    PathGuard no_git(empty.path(), false);
    EXPECT_EQ(git::git(empty.path(), {"status"}), support::failure(kGitMissing));
  }
  // This runs with PATH restored. An argument holding a NUL can't be handed to a program, so
  // starting fails and the error begins with "Couldn't run git: ".
  const auto nul = git::git(empty.path(), {"log", "a\0b"s});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().rfind("Couldn't run git: ", 0), 0u) << nul.error();
}

TEST(Git, ASshPromptFailsInsteadOfWaitingOnATerminal) {
  // ssh that asks for a passphrase reads /dev/tty; without a controlling terminal it fails at once.
  TempDir bin;
  // The subshell opening /dev/tty succeeds only when the process has a controlling terminal, so
  // getting "no-tty" shows git runs without one.
  test_support::write_program(bin.path(), "git",
                              "if (exec </dev/tty) 2>/dev/null; then echo has-tty >&2; exit 1; fi;"
                              "echo no-tty");
  PathGuard fake_git(bin.path());
  EXPECT_EQ(git::git(bin.path(), {"fetch"}), "no-tty\n"s);
}

TEST(InRepo, RunsInTheTopLevelDirectoryOnThePool) {
  test_support::RepoWithOrigin repo;
  repo.run("mkdir sub");
  support::TaskRuntime runtime;
  // rev-parse --show-prefix prints an empty line only at the top level. Starting from sub and
  // getting "\n" shows the command ran in the repository root.
  EXPECT_EQ(test_support::await(runtime, git::in_repo(runtime, repo.work + "/sub", {"rev-parse", "--show-prefix"})),
            "\n"s);
  EXPECT_EQ(test_support::await(runtime, git::in_repo(runtime, "sub", {"status"})),
            support::failure("repo must be an absolute path"));
  // An exception thrown inside a blocking task comes back as a failure whose text wraps the
  // exception message.
  EXPECT_EQ(test_support::await(runtime, git::blocking(runtime, []() -> git::CommandResult {
              throw std::runtime_error("lost");
            })),
            support::failure("git task failed: task panicked: lost"));
}

}  // namespace
