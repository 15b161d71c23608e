#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge.hpp"
#include "bridge/run_key.hpp"
#include "bridge_test_support.hpp"
#include "test_support.hpp"

namespace {

using bridge::Json;
using test_support::fulfilled;
using test_support::make_call;
using test_support::rejected;
using test_support::Reply;

using namespace std::chrono_literals;

class Dispatch : public ::testing::Test {
 protected:
  Reply call(std::string command, bridge::Arguments arguments) {
    auto pending = make_call(std::move(command), std::move(arguments));
    bridge.receive(std::move(pending.call), "key");
    return pending.reply.get();
  }

  support::TaskRuntime runtime;
  bridge::CommandHandler commands{runtime};
  bridge::Bridge bridge{commands, "key"};
};

// A service that knows no command at all.
class EmptyService : public bridge::Service {
 public:
  bool handle(std::string_view, bridge::Call&) override { return false; }
};

TEST_F(Dispatch, RefusesBadCallsWithTheirTextsAndStartsNoGit) {
  test_support::RepoWithOrigin repo;
  // A git that leaves a mark shows whether any command got as far as running it.
  test_support::TempDir bin;
  test_support::write_program(bin.path(), "git", "touch '" + bin.path() + "/ran'; exit 1");
  test_support::PathGuard marking_git(bin.path());
  bridge.add_service("dialog", std::make_unique<EmptyService>());

  const std::string r = "\"" + repo.work + "\"";
  const auto invalid = [](std::string key, std::string command, std::string reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
  };
  struct Case {
    std::string command;
    bridge::Arguments arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"git_status", Json::object(), invalid("repo", "git_status", "command git_status missing required key repo")},
      {"git_status", Json::parse(R"({"repo": 5})"), invalid("repo", "git_status", "invalid type: integer `5`, expected a string")},
      {"git_status", Json::parse(R"({"repo": null})"), invalid("repo", "git_status", "invalid type: null, expected a string")},
      {"git_status", Json::parse(R"({"Repo": "/"})"), invalid("repo", "git_status", "command git_status missing required key repo")},
      {"git_stage", Json::parse("{\"repo\": " + r + R"(, "files": "a.txt"})"), invalid("files", "git_stage", "invalid type: string \"a.txt\", expected a sequence")},
      {"git_stage", Json::parse("{\"repo\": " + r + R"(, "files": ["a.txt", 7]})"), invalid("files", "git_stage", "invalid type: integer `7`, expected a string")},
      {"git_switch", Json::parse("{\"repo\": " + r + "}"), invalid("branch", "git_switch", "command git_switch missing required key branch")},
      {"git_switch", Json::parse("{\"repo\": " + r + R"(, "branch": "x", "create": "true"})"), invalid("create", "git_switch", "invalid type: string \"true\", expected a boolean")},
      {"git_diff", Json::parse("{\"repo\": " + r + R"(, "file": "a.txt"})"), invalid("mode", "git_diff", "command git_diff missing required key mode")},
      {"git_commit", Json::parse(R"({"repo": 1, "message": 2})"), invalid("repo", "git_commit", "invalid type: integer `1`, expected a string")},
      {"git_push", bridge::Bytes{1, 2, 3}, invalid("repo", "git_push", "command git_push expected a value for key repo but the IPC call used a bytes payload")},
      {"GIT_STATUS", Json::object(), "Command GIT_STATUS not found"},
      {"git_status ", Json::object(), "Command git_status  not found"},
      {"git_stat", Json::object(), "Command git_stat not found"},
      {"", Json::object(), "Command  not found"},
      {"plugin:opener|open_url", Json::object(), "plugin opener not found"},
      {"plugin:", Json::object(), "plugin  not found"},
      {"plugin:dialog|save|extra", Json::object(), "Command save not found"},
      {"plugin:dialog", Json::object(), "Command  not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.expected);
    EXPECT_EQ(call(c.command, c.arguments), rejected(c.expected));
  }
  EXPECT_FALSE(std::filesystem::exists(bin / "ran"));
}

TEST_F(Dispatch, RunsACommandAndSettlesWithItsText) {
  test_support::RepoWithOrigin repo;
  repo.run("mkdir sub");
  EXPECT_EQ(call("git_check", Json{{"repo", repo.work + "/sub"}, {"extra", true}}),
            fulfilled(repo.work));
  EXPECT_EQ(call("git_check", Json{{"repo", "sub"}}), rejected("repo must be an absolute path"));
}

TEST_F(Dispatch, ASlowPullDoesNotHoldBackAStatusStartedAfterIt) {
  test_support::RepoWithOrigin repo;
  test_support::TempDir bin;
  test_support::write_program(bin.path(), "slow-upload-pack", "sleep 3; exec git-upload-pack \"$@\"");
  repo.run("git config remote.origin.uploadpack '" + bin.path() + "/slow-upload-pack'");

  auto pull = make_call("git_pull", Json{{"repo", repo.work}});
  bridge.receive(std::move(pull.call), "key");
  std::this_thread::sleep_for(300ms);  // let the pull reach the remote
  auto status = make_call("git_status", Json{{"repo", repo.work}});
  bridge.receive(std::move(status.call), "key");

  ASSERT_EQ(status.reply.wait_for(2500ms), std::future_status::ready);
  EXPECT_EQ(pull.reply.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(status.reply.get().outcome, bridge::Outcome::Fulfilled);
  EXPECT_EQ(pull.reply.get().outcome, bridge::Outcome::Fulfilled);
}

TEST(Settle, SettlesOnceAndRejectsWhenDroppedUnused) {
  std::vector<Reply> replies;
  const auto recorder = [&](bridge::Outcome outcome, Json value) {
    replies.push_back({outcome, std::move(value)});
  };
  {
    bridge::Settle settle(recorder);
    settle.resolve("first");
    settle.reject("second");
    EXPECT_FALSE(settle.pending());
  }
  { bridge::Settle dropped(recorder); }
  {
    bridge::Settle moved_from(recorder);
    bridge::Settle owner = std::move(moved_from);
    owner.resolve("once");
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], fulfilled("first"));
  EXPECT_EQ(replies[1], rejected(bridge::kDroppedCallMessage));
  EXPECT_EQ(replies[2], fulfilled("once"));
}

TEST(Settle, WorksFromAnyThread) {
  std::promise<Reply> reply;
  bridge::Settle settle([&](bridge::Outcome outcome, Json value) {
    reply.set_value({outcome, std::move(value)});
  });
  std::thread([settle = std::move(settle)]() mutable { settle.resolve("from a worker"); }).join();
  EXPECT_EQ(reply.get_future().get(), fulfilled("from a worker"));
}

}  // namespace

namespace {

TEST_F(Dispatch, DropsACallWithAWrongKeyWithoutAnyReply) {
  auto pending = make_call("git_status", Json::object());
  testing::internal::CaptureStderr();
  bridge.receive(std::move(pending.call), "not the key");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pending.reply.get().outcome, bridge::Outcome::Dropped);
  EXPECT_EQ(err, "quorvane: dropped a command call that carried a wrong key\n");
}

TEST(RunKey, IsTwentyCharactersOfZ85FreshEachRun) {
  const std::uint8_t sample[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(bridge::z85_encode(sample), "HelloWorld");
  const auto key = bridge::make_run_key();
  EXPECT_EQ(key.size(), 20u);
  EXPECT_EQ(key.find_first_of("'\"\\"), std::string::npos);
  EXPECT_NE(key, bridge::make_run_key());
}

}  // namespace
