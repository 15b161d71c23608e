#include "git/commands.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace std::string_literals;
using git::CommandResult;
using test_support::await;
using test_support::RepoWithOrigin;

class Commands : public ::testing::Test {
 protected:
  CommandResult run(git::PendingResult pending) { return await(runtime, std::move(pending)); }
  std::string staged() const { return repo.run("git diff --cached --name-only"); }

  RepoWithOrigin repo;
  support::TaskRuntime runtime;
};

TEST_F(Commands, StatusListsNulSeparatedRecordsFromAnySubfolder) {
  repo.run("mkdir -p new/dir && echo x > new/dir/u.txt && echo two >> a.txt");
  const auto status = run(git::git_status(runtime, repo.work + "/new"));
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(status->find("# branch.head main\0"s), std::string::npos);
  EXPECT_NE(status->find(" a.txt\0"s), std::string::npos);
  EXPECT_NE(status->find("? new/dir/u.txt\0"s), std::string::npos) << "untracked files one by one";
  EXPECT_EQ(status->back(), '\0');
}

TEST_F(Commands, BranchesCheckAndRemoteUrlGiveGitsTextAsItIs) {
  repo.run("git branch feature/x && mkdir sub");
  EXPECT_EQ(run(git::git_branches(runtime, repo.work)), "feature/x\nmain\n"s);
  EXPECT_EQ(run(git::git_check(runtime, repo.work + "/sub")), repo.work);
  EXPECT_EQ(run(git::git_remote_url(runtime, repo.work)), repo.origin + "\n");

  test_support::TempDir empty_repo;
  test_support::sh("git init -q", empty_repo.path());
  EXPECT_EQ(run(git::git_branches(runtime, empty_repo.path())), ""s);
  const auto no_origin = run(git::git_remote_url(runtime, empty_repo.path()));
  ASSERT_FALSE(no_origin);
  EXPECT_NE(no_origin.error().find("origin"), std::string::npos) << no_origin.error();
  EXPECT_EQ(run(git::git_check(runtime, "rel")), support::failure("repo must be an absolute path"));
}

TEST_F(Commands, RemoteUrlNeverHandsAPasswordToThePage) {
  repo.run("git remote set-url origin 'https://me:s3cret@example.invalid/team/repo.git'");
  EXPECT_EQ(run(git::git_remote_url(runtime, repo.work)),
            "https://me@example.invalid/team/repo.git\n"s);
}

TEST(WithoutPassword, RemovesOnlyThePasswordOfHttpAddresses) {
  struct Case {
    std::string address, expected;
  };
  const Case cases[] = {
      {"https://user:tok@host/p.git\n", "https://user@host/p.git\n"},
      {"HTTP://u:p@host:8080/x?q=a:b@c#f\n", "HTTP://u@host:8080/x?q=a:b@c#f\n"},
      {"https://u:p:q@x@host/r\n", "https://u@host/r\n"},  // the last @ ends the user part
      {"https://:tok@host/r\n", "https://@host/r\n"},
      {"https://user@host/r\n", "https://user@host/r\n"},
      {"https://host:8443/r\n", "https://host:8443/r\n"},
      {"https://host/a:b@c\n", "https://host/a:b@c\n"},
      {"ssh://git:pw@host/r\n", "ssh://git:pw@host/r\n"},
      {"git@host:team/r.git\n", "git@host:team/r.git\n"},
      {"/srv/origin.git\n", "/srv/origin.git\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(git::without_password(c.address), c.expected);
  }
}

TEST_F(Commands, StageUnstageAndDiscardSeveralFilesOrTheWholeTree) {
  repo.run("echo b > b.txt && echo c > c.txt && git add b.txt c.txt && git commit -q -m bc"
           " && echo more >> a.txt && echo more >> b.txt && echo more >> c.txt");
  EXPECT_EQ(run(git::git_stage(runtime, repo.work, {"a.txt", "c.txt"})), ""s);
  EXPECT_EQ(staged(), "a.txt\nc.txt\n");
  EXPECT_EQ(run(git::git_unstage(runtime, repo.work, {"c.txt"})), ""s);
  EXPECT_EQ(staged(), "a.txt\n");
  EXPECT_EQ(run(git::git_stage(runtime, repo.work, {"."})), ""s);
  EXPECT_EQ(staged(), "a.txt\nb.txt\nc.txt\n");
  EXPECT_EQ(run(git::git_unstage(runtime, repo.work, {"."})), ""s);
  EXPECT_EQ(run(git::git_discard(runtime, repo.work, {"b.txt", "c.txt"})), ""s);
  EXPECT_EQ(repo.run("git status --porcelain"), " M a.txt\n");
  EXPECT_EQ(run(git::git_discard(runtime, repo.work, {"."})), ""s);
  EXPECT_EQ(repo.run("git status --porcelain"), "");
}

TEST_F(Commands, FileListsAreCheckedWholeBeforeGitTouchesAnything) {
  repo.run("echo new > n.txt");
  EXPECT_EQ(run(git::git_stage(runtime, repo.work, {"n.txt", "-A"})),
            support::failure("refused path: -A"));
  EXPECT_EQ(run(git::git_stage(runtime, repo.work, {})),
            support::failure("files must be a non-empty list"));
  EXPECT_EQ(run(git::git_stage(runtime, "rel", {})),
            support::failure("repo must be an absolute path"));
  EXPECT_EQ(staged(), "");
  const auto missing = run(git::git_stage(runtime, repo.work, {"nope.txt"}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nope.txt"), std::string::npos) << missing.error();
}

TEST_F(Commands, DiffShowsEachOfTheThreeViews) {
  repo.run("echo staged >> a.txt && git add a.txt && echo unstaged >> a.txt"
           " && printf 'one\\ntwo\\n' > new.txt");
  const auto staged_diff = run(git::git_diff(runtime, repo.work, "a.txt", "staged"));
  ASSERT_TRUE(staged_diff) << staged_diff.error();
  EXPECT_NE(staged_diff->find("+staged\n"), std::string::npos);
  EXPECT_EQ(staged_diff->find("+unstaged"), std::string::npos);

  const auto unstaged_diff = run(git::git_diff(runtime, repo.work, "a.txt", "unstaged"));
  ASSERT_TRUE(unstaged_diff);
  EXPECT_NE(unstaged_diff->find("+unstaged\n"), std::string::npos);

  // git exits with 1 when the files differ; in this view that is success.
  const auto untracked = run(git::git_diff(runtime, repo.work, "new.txt", "untracked"));
  ASSERT_TRUE(untracked) << untracked.error();
  EXPECT_NE(untracked->find("+one\n+two\n"), std::string::npos);

  EXPECT_EQ(run(git::git_diff(runtime, repo.work, "new.txt", "staged")), ""s);
  for (const std::string mode : {"Staged", "", "all"}) {
    EXPECT_EQ(run(git::git_diff(runtime, repo.work, "a.txt", mode)),
              support::failure("mode must be staged, unstaged or untracked"));
  }
  // The folder and the path are checked before the mode.
  EXPECT_EQ(run(git::git_diff(runtime, repo.work, "../x", "bad")),
            support::failure("refused path: ../x"));
  EXPECT_EQ(run(git::git_diff(runtime, "rel", "../x", "bad")),
            support::failure("repo must be an absolute path"));
}

TEST_F(Commands, UntrackedDiffRefusesPathsThroughLinksLeavingTheWorkTree) {
  test_support::TempDir outside;
  test_support::sh("echo top-secret > secret.txt", outside.path());
  repo.run("ln -s '" + outside.path() + "' escape && mkdir -p in/side && echo ok > in/side/f.txt"
           " && ln -s in inner-link");
  EXPECT_EQ(run(git::git_diff(runtime, repo.work, "escape/secret.txt", "untracked")),
            support::failure("refused path: escape/secret.txt"));
  // A link that stays inside the work tree is fine.
  const auto inside = run(git::git_diff(runtime, repo.work, "inner-link/side/f.txt", "untracked"));
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_NE(inside->find("+ok"), std::string::npos);
}

TEST_F(Commands, CommitHandsTheMessageToGitAsItIs) {
  EXPECT_EQ(run(git::git_commit(runtime, "relative", " \n\t ")), support::failure("message is empty"));
  repo.run("echo x >> a.txt && git add a.txt");
  const auto committed = run(git::git_commit(runtime, repo.work, "\n\n-m is not an option\n\nbody\n\n"));
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(repo.run("git log -1 --format=%B"), "-m is not an option\n\nbody\n\n");
  // Nothing staged: git explains on standard output only.
  EXPECT_EQ(run(git::git_commit(runtime, repo.work, "again")),
            support::failure("git commit failed (exit 1)"));
}

TEST_F(Commands, SwitchMovesToOrCreatesABranch) {
  EXPECT_EQ(run(git::git_switch(runtime, repo.work, "topic", true)), ""s);
  EXPECT_EQ(repo.run("git branch --show-current"), "topic\n");
  // Git tells how the branch stands against its upstream on standard output.
  EXPECT_TRUE(run(git::git_switch(runtime, repo.work, "main", false)));
  EXPECT_TRUE(run(git::git_switch(runtime, repo.work, "main", false)));
  EXPECT_EQ(repo.run("git branch --show-current"), "main\n");

  EXPECT_FALSE(run(git::git_switch(runtime, repo.work, "topic", true)));
  EXPECT_FALSE(run(git::git_switch(runtime, repo.work, "nowhere", false)));
  for (const std::string name : {"-c", "a..b", ""}) {
    EXPECT_EQ(run(git::git_switch(runtime, repo.work, name, true)),
              support::failure("refused branch: " + name));
  }
  EXPECT_EQ(repo.run("git branch --show-current"), "main\n");
}

TEST_F(Commands, PullFastForwardsAndRefusesADivergedHistory) {
  test_support::sh("git clone -q origin.git other && cd other && git config user.name O"
                   " && git config user.email o@example.invalid && echo theirs > t.txt"
                   " && git add t.txt && git commit -q -m theirs && git push -q origin main 2>/dev/null",
                   repo.dir.path());
  ASSERT_TRUE(run(git::git_pull(runtime, repo.work)));
  EXPECT_EQ(repo.run("git log -1 --format=%s"), "theirs\n");

  test_support::sh("cd other && echo again >> t.txt && git commit -q -am again"
                   " && git push -q origin main 2>/dev/null",
                   repo.dir.path());
  repo.run("echo mine >> a.txt && git commit -q -am mine");
  const auto diverged = run(git::git_pull(runtime, repo.work));
  ASSERT_FALSE(diverged);
  EXPECT_EQ(repo.run("git log -1 --format=%s"), "mine\n");
}

TEST_F(Commands, PushSetsTheUpstreamOfANewBranchAndFailsWhenDetached) {
  repo.run("git switch -q -c topic && echo t >> a.txt && git commit -q -am topic");
  ASSERT_TRUE(run(git::git_push(runtime, repo.work)));
  EXPECT_EQ(repo.run("git rev-parse --abbrev-ref topic@{upstream}"), "origin/topic\n");
  EXPECT_TRUE(run(git::git_pull(runtime, repo.work)));

  repo.run("git switch -q --detach HEAD");
  const auto detached = run(git::git_push(runtime, repo.work));
  ASSERT_FALSE(detached);
  EXPECT_FALSE(detached.error().empty());
}

}  // namespace
