#include "git/checks.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

TEST(CheckFile, RefusesOptionsAbsolutePathsParentReferencesAndColons) {
  const char* refused[] = {"",      "-p",     "--all",     "-",         "/etc/passwd", "\\x",
                           "../secret", "a/../b", "a/..",  "..",        "a\\..\\b",    "a/..\\b",
                           ":(exclude)x", "c:x", "a:b",    "x/.."};
  for (const std::string path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(git::check_file(path), support::failure("refused path: " + path));
  }
  const char* accepted[] = {" -p",  "...",   "..hidden", "a/..b", ".",  "./a",  "a//b",
                            "a/",   "a/./b", "*.txt",    "a?",    "dir/file name"};
  for (const std::string path : accepted) {
    SCOPED_TRACE(path);
    EXPECT_EQ(git::check_file(path), path);
  }
}

TEST(CheckFiles, RefusesAnEmptyListAndNamesTheFirstRefusedPath) {
  using List = std::vector<std::string>;
  EXPECT_EQ(git::check_files({}), support::failure("files must be a non-empty list"));
  EXPECT_EQ(git::check_files(List{"a", "-x", "/y"}), support::failure("refused path: -x"));
  EXPECT_EQ(git::check_files(List{"b", "a", "b"}), (List{"b", "a", "b"}));
}

TEST(CheckBranch, AcceptsWhatGitAcceptsWithoutRunningGitForOptions) {
  test_support::RepoWithOrigin repo;
  for (const std::string name : {"feature/x", "main", "fix-1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(git::check_branch(repo.work, name), name);
  }
  for (const std::string name : {"a..b", "x.lock", "has space", "", "-b", "--force"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(git::check_branch(repo.work, name), support::failure("refused branch: " + name));
  }
  // A hyphen is refused before git is looked for.
  test_support::TempDir empty;
  test_support::PathGuard no_git(empty.path(), false);
  EXPECT_EQ(git::check_branch(repo.work, "-b"), support::failure("refused branch: -b"));
  EXPECT_EQ(git::check_branch(repo.work, "fine"), support::failure("refused branch: fine"));
}

}  // namespace
