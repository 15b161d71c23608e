#pragma once
// What the page may ask of the native dialogs: file and folder pickers and message boxes, decoded
// from a call's arguments into requests the desktop shell shows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/call.hpp"
#include "support/result.hpp"

namespace app {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  ///< without the leading dot
};

struct PickerRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<bool> can_create_directories;
  std::optional<std::string> start_folder;  ///< where the picker starts
  std::optional<std::string> file_name;     ///< the name preset in it
};

/// Gets the picked paths, or nothing when the picker was cancelled.
using PickerDone = std::function<void(std::optional<std::vector<std::string>>)>;

/// Decodes the "options" argument of the dialog service's open (or save) command. Keys it does
/// not know are ignored; a mistyped one is an argument error for "options".
support::Result<PickerRequest> decode_picker_options(const bridge::Call& call,
                                                     PickerRequest::Kind kind);

/// Where a picker given `default_path` starts. The path's components are normalised first: an
/// existing folder is where it starts; a path without a parent or a last component is used as
/// it is; otherwise the last component is the preset name and the parent, if any, the folder.
void apply_default_path(PickerRequest& request, std::string_view default_path);

struct MessageRequest {
  enum class Kind { Info, Warning, Error };
  std::optional<std::string> title;
  std::string message;
  Kind kind = Kind::Info;
  /// Each button: its label and the answer it gives, in the order shown.
  std::vector<std::pair<std::string, std::string>> buttons;
  /// The answer when the dialog is closed without a button.
  std::string dismissed;
};

/// Decodes the message command's "title", "message", "kind" and "buttons".
support::Result<MessageRequest> decode_message(const bridge::Call& call);

}  // namespace app
