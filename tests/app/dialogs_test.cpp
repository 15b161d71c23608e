#include "app/dialogs.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using bridge::Json;

bridge::Call call_with(Json arguments, std::string command = "plugin:dialog|open") {
  bridge::Call call;
  call.command = std::move(command);
  call.arguments = std::move(arguments);
  return call;
}

TEST(PickerOptions, DefaultPathDecidesWhereThePickerStarts) {
  test_support::TempDir dir;
  test_support::sh("mkdir -p sub && touch sub/file.txt", dir.path());
  const struct {
    std::string path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  } cases[] = {
      {dir / "sub", dir / "sub", std::nullopt},
      {dir / "sub/", dir / "sub/", std::nullopt},
      {dir / "sub/file.txt", dir / "sub", "file.txt"},
      {dir / "sub/./x/../file.txt", dir / "sub", "file.txt"},
      {dir / "sub/new.txt", dir / "sub", "new.txt"},
      {"report.pdf", "report.pdf", std::nullopt},  // no parent: pointed at the path itself
      {"/", "/", std::nullopt},
      {"notes/", "notes/", std::nullopt},
  };
  for (const auto& c : cases) {
    app::PickerRequest request;
    app::apply_default_path(request, c.path);
    EXPECT_EQ(request.start_folder, c.folder) << c.path;
    EXPECT_EQ(request.file_name, c.name) << c.path;
  }
}

TEST(PickerOptions, DecodesEveryKeyAndBothFilterForms) {
  const auto request = app::decode_picker_options(
      call_with({{"options",
                  {{"title", "Pick"},
                   {"multiple", true},
                   {"directory", false},
                   {"canCreateDirectories", false},
                   {"recursive", true},
                   {"pickerMode", "document"},
                   {"unknown", 5},
                   {"filters", Json::array({{{"name", "Images"}, {"extensions", {"png", "jpg"}}},
                                            Json::array({"Text", {"txt"}})})}}}}),
      app::PickerRequest::Kind::Open);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Pick");
  EXPECT_TRUE(request->multiple);
  EXPECT_FALSE(request->directory);
  EXPECT_EQ(request->can_create_directories, false);
  ASSERT_EQ(request->filters.size(), 2u);
  EXPECT_EQ(request->filters[0].name, "Images");
  EXPECT_EQ(request->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(request->filters[1].name, "Text");
  EXPECT_EQ(request->filters[1].extensions, std::vector<std::string>{"txt"});

  const auto empty = app::decode_picker_options(call_with({{"options", Json::object()}}),
                                                app::PickerRequest::Kind::Open);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->multiple || empty->directory || empty->title || !empty->filters.empty());
}

TEST(PickerOptions, MistypedOptionsAreArgumentErrors) {
  const std::string prefix = "invalid args `options` for command `plugin:dialog|open`: ";
  const struct {
    Json arguments;
    std::string error;
  } cases[] = {
      {Json::object(), prefix + "command plugin:dialog|open missing required key options"},
      {{{"options", nullptr}}, prefix + "invalid type: null, expected a map"},
      {{{"options", "x"}}, prefix + "invalid type: string \"x\", expected a map"},
      {{{"options", {{"multiple", "yes"}}}},
       prefix + "invalid type: string \"yes\", expected a boolean"},
      {{{"options", {{"title", 3}}}}, prefix + "invalid type: integer `3`, expected a string"},
      {{{"options", {{"filters", {{"name", "x"}}}}}}, prefix + "invalid type: map, expected a sequence"},
      {{{"options", {{"filters", {5}}}}},
       prefix + "invalid type: integer `5`, expected a filter (a map, or a name and its extensions)"},
      {{{"options", {{"filters", Json::array({{{"name", "x"}, {"extensions", "png"}}})}}}},
       prefix + "invalid type: string \"png\", expected a sequence"},
  };
  for (const auto& c : cases) {
    const auto request =
        app::decode_picker_options(call_with(c.arguments), app::PickerRequest::Kind::Open);
    ASSERT_FALSE(request) << c.arguments;
    EXPECT_EQ(request.error(), c.error) << c.arguments;
  }
}

TEST(MessageDialog, ButtonSetsAndTheirAnswers) {
  using Buttons = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Json buttons;
    Buttons shown;
    std::string dismissed;
  } cases[] = {
      {nullptr, {{"OK", "Ok"}}, "Ok"},
      {"OkCancel", {{"Cancel", "Cancel"}, {"OK", "Ok"}}, "Cancel"},
      {"YesNo", {{"No", "No"}, {"Yes", "Yes"}}, "No"},
      {"YesNoCancel", {{"Cancel", "Cancel"}, {"No", "No"}, {"Yes", "Yes"}}, "Cancel"},
      {{{"OkCustom", "Fine"}}, {{"Fine", "Fine"}}, "Fine"},
      {{{"OkCancelCustom", {"Go", "Stop"}}}, {{"Stop", "Stop"}, {"Go", "Go"}}, "Stop"},
      {{{"YesNoCancelCustom", {"Keep", "Drop", "Wait"}}},
       {{"Wait", "Wait"}, {"Drop", "Drop"}, {"Keep", "Keep"}},
       "Wait"},
  };
  for (const auto& c : cases) {
    Json arguments = {{"message", "hello"}, {"kind", "WARNING"}};
    if (!c.buttons.is_null()) arguments["buttons"] = c.buttons;
    const auto request = app::decode_message(call_with(arguments, "plugin:dialog|message"));
    ASSERT_TRUE(request) << c.buttons;
    EXPECT_EQ(request->buttons, c.shown) << c.buttons;
    EXPECT_EQ(request->dismissed, c.dismissed) << c.buttons;
    EXPECT_EQ(request->kind, app::MessageRequest::Kind::Warning);
  }
  for (const Json& bad : {Json("Maybe"), Json(5), Json{{"OkCancelCustom", "one"}}}) {
    EXPECT_FALSE(app::decode_message(
        call_with({{"message", "m"}, {"buttons", bad}}, "plugin:dialog|message")))
        << bad;
  }
  EXPECT_FALSE(app::decode_message(call_with(Json::object(), "plugin:dialog|message")));
}

}  // namespace
