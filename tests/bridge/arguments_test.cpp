#include "bridge/arguments.hpp"

#include <gtest/gtest.h>

namespace {

using bridge::Json;

bridge::Call call_with(std::string command, bridge::Arguments arguments) {
  bridge::Call call;
  call.command = std::move(command);
  call.arguments = std::move(arguments);
  return call;
}

TEST(DecodeArguments, NamesWhatWasFoundAndWhatWasWanted) {
  struct Case {
    const char* arguments;
    std::string expected;
  };
  const std::string prefix = "invalid args `repo` for command `git_status`: ";
  const Case cases[] = {
      {R"({})", prefix + "command git_status missing required key repo"},
      {R"([])", prefix + "command git_status missing required key repo"},
      {R"("repo")", prefix + "command git_status missing required key repo"},
      {R"({"Repo": "/x"})", prefix + "command git_status missing required key repo"},
      {R"({"repo": null})", prefix + "invalid type: null, expected a string"},
      {R"({"repo": 5})", prefix + "invalid type: integer `5`, expected a string"},
      {R"({"repo": -12})", prefix + "invalid type: integer `-12`, expected a string"},
      {R"({"repo": 1.5})", prefix + "invalid type: floating point `1.5`, expected a string"},
      {R"({"repo": 2.0})", prefix + "invalid type: floating point `2.0`, expected a string"},
      {R"({"repo": true})", prefix + "invalid type: boolean `true`, expected a string"},
      {R"({"repo": ["/x"]})", prefix + "invalid type: sequence, expected a string"},
      {R"({"repo": {"a": 1}})", prefix + "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(bridge::decode_string(call_with("git_status", Json::parse(c.arguments)), "repo"),
              support::failure(c.expected));
  }
  EXPECT_EQ(bridge::decode_string(call_with("git_status", bridge::Bytes{1, 2}), "repo"),
            support::failure(prefix + "command git_status expected a value for key repo but the "
                                      "IPC call used a bytes payload"));
}

TEST(DecodeArguments, TakesValuesUnchangedAndIgnoresExtraMembers) {
  const auto call = call_with("git_switch", Json::parse(R"({"repo": "  /a b\n", "extra": 1,
      "create": false, "files": ["x", " y"]})"));
  EXPECT_EQ(bridge::decode_string(call, "repo"), "  /a b\n");
  EXPECT_EQ(bridge::decode_bool(call, "create"), false);
  EXPECT_EQ(bridge::decode_strings(call, "files"), (std::vector<std::string>{"x", " y"}));
}

TEST(DecodeArguments, ListsAndBooleansHaveTheirOwnWantedWords) {
  const auto call = call_with("git_stage", Json::parse(R"({"files": "a \"b\"", "list": ["a", 3],
      "create": "true", "empty": []})"));
  EXPECT_EQ(bridge::decode_strings(call, "files"),
            support::failure("invalid args `files` for command `git_stage`: invalid type: string "
                             "\"a \\\"b\\\"\", expected a sequence"));
  EXPECT_EQ(bridge::decode_strings(call, "list"),
            support::failure("invalid args `list` for command `git_stage`: invalid type: integer "
                             "`3`, expected a string"));
  EXPECT_EQ(bridge::decode_bool(call, "create"),
            support::failure("invalid args `create` for command `git_stage`: invalid type: string "
                             "\"true\", expected a boolean"));
  EXPECT_EQ(bridge::decode_strings(call, "empty"), std::vector<std::string>{});
}

}  // namespace
