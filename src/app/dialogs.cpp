/*
 * Decodes the arguments of the page's dialog commands into file-picker and message requests.
 * ObjectReader wraps one object argument: its typed getters treat an absent or null member as
 * unset, and turn a mistyped one into the bridge's wrong-type error for that argument. take chains
 * such reads and stops at the first error. decode_picker_options reads the shared options, then
 * the open-only ones, then the filters through decode_filter, and applies defaultPath last through
 * apply_default_path. decode_message maps the kind, then turns the buttons argument, a preset name
 * or a one-entry custom map, into buttons and the answer given on dismissal.
 */
#include "app/dialogs.hpp"

#include <filesystem>

#include "bridge/arguments.hpp"
#include "support/text.hpp"

namespace app {
namespace {

using bridge::Json;

// Reads the members of one object argument, reporting mistyped ones as errors of that argument.
class ObjectReader {
 public:
  // Holds references only, so the call and the object must outlive the reader.
  ObjectReader(const bridge::Call& call, std::string_view key, const Json& object)
      : m_call(call), m_key(key), m_object(object) {}

  // Three outcomes: a missing or null member succeeds with an empty optional, a member of another
  // type fails, and a string member succeeds with its value.
  support::Result<std::optional<std::string>> string(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return support::failure(wrong(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
  }
  support::Result<std::optional<bool>> boolean(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::optional<bool>();
    if (!value->is_boolean()) return support::failure(wrong(*value, "a boolean"));
    return std::optional<bool>(value->get<bool>());
  }
  // Null counts as absent, so {"title": null} reads the same as leaving title out.
  const Json* find(const char* name) const {
    const auto found = m_object.find(name);
    return found == m_object.end() || found->is_null() ? nullptr : &*found;
  }
  std::string wrong(const Json& value, const char* wanted) const {
    return bridge::wrong_type_error(m_call, m_key, value, wanted);
  }

 private:
  const bridge::Call& m_call;
  std::string_view m_key;
  const Json& m_object;
};

// Accepts either {"name": "Images", "extensions": ["png", "jpg"]} or the pair ["Images", ["png",
// "jpg"]]. A map that lacks a member passes null to the error, which then reports null against the
// wanted type. Errors name the "options" argument, because that is the reader's key.
support::Result<FileFilter> decode_filter(const ObjectReader& reader, const Json& value) {
  const Json* name = nullptr;
  const Json* extensions = nullptr;
  if (value.is_object()) {
    const auto n = value.find("name");
    const auto e = value.find("extensions");
    if (n != value.end()) name = &*n;
    if (e != value.end()) extensions = &*e;
  } else if (value.is_array() && value.size() == 2) {
    name = &value[0];
    extensions = &value[1];
  } else {
    return support::failure(reader.wrong(value, "a filter (a map, or a name and its extensions)"));
  }
  if (!name || !name->is_string()) {
    return support::failure(reader.wrong(name ? *name : Json(), "a string"));
  }
  if (!extensions || !extensions->is_array()) {
    return support::failure(reader.wrong(extensions ? *extensions : Json(), "a sequence"));
  }
  FileFilter filter{name->get<std::string>(), {}};
  // One non-string extension fails the whole filter. An empty extensions array gives a filter with
  // no extensions.
  for (const Json& extension : *extensions) {
    if (!extension.is_string()) return support::failure(reader.wrong(extension, "a string"));
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

// On failure this copies the message and returns false, so a `||` chain stops at the first bad
// read and leaves the later fields unread. On success it moves the value in, which may be empty.
template <class T>
bool take(support::Result<std::optional<T>>&& read, std::optional<T>& into, std::string& error) {
  if (!read) {
    error = read.error();
    return false;
  }
  into = std::move(*read);
  return true;
}

}  // namespace

// The error_code overload makes a missing or unreadable path count as "not a directory" instead of
// throwing. Traced cases: an existing directory becomes the start folder only. "/tmp/" keeps its
// trailing slash after lexically_normal, so it has no filename and becomes the start folder.
// "report.txt" has no parent path and also becomes the start folder. "/tmp/out/report.txt" gives
// the file name "report.txt" and the start folder "/tmp/out".
void apply_default_path(PickerRequest& request, std::string_view default_path) {
  const std::filesystem::path path = std::filesystem::path(default_path).lexically_normal();
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    request.start_folder = path.string();
    return;
  }
  if (!path.has_parent_path() || !path.has_filename()) {
    request.start_folder = path.string();
    return;
  }
  request.file_name = path.filename().string();
  if (!path.parent_path().empty()) request.start_folder = path.parent_path().string();
}

support::Result<PickerRequest> decode_picker_options(const bridge::Call& call,
                                                     PickerRequest::Kind kind) {
  // The options argument must be an object. decode_object's error is passed on unchanged.
  const auto options = bridge::decode_object(call, "options");
  if (!options) return support::failure(options.error());
  const Json& object = *options;
  const ObjectReader reader(call, "options", object);
  PickerRequest request;
  request.kind = kind;
  std::string error;
  std::optional<bool> multiple, directory;
  std::optional<std::string> default_path;
  // Reads run in order. For example, "title": 5 fails before canCreateDirectories is looked at.
  if (!take(reader.string("title"), request.title, error) ||
      !take(reader.boolean("canCreateDirectories"), request.can_create_directories, error) ||
      !take(reader.string("defaultPath"), default_path, error)) {
    return support::failure(error);
  }
  // For any other kind these keys are never read, so multiple and directory stay false even if the
  // page sent them. recursive, pickerMode and fileAccessMode are only type-checked, then dropped.
  if (kind == PickerRequest::Kind::Open) {
    std::optional<bool> recursive;
    std::optional<std::string> unused;
    if (!take(reader.boolean("multiple"), multiple, error) ||
        !take(reader.boolean("directory"), directory, error) ||
        !take(reader.boolean("recursive"), recursive, error) ||
        !take(reader.string("pickerMode"), unused, error) ||
        !take(reader.string("fileAccessMode"), unused, error)) {
      return support::failure(error);
    }
  }
  request.multiple = multiple.value_or(false);
  request.directory = directory.value_or(false);
  // A missing or null filters member means no filters. One bad entry fails the whole request.
  if (const Json* filters = reader.find("filters")) {
    if (!filters->is_array()) return support::failure(reader.wrong(*filters, "a sequence"));
    for (const Json& value : *filters) {
      auto filter = decode_filter(reader, value);
      if (!filter) return support::failure(filter.error());
      request.filters.push_back(std::move(*filter));
    }
  }
  // The path is applied only after every check has passed, so a rejected request never touches the
  // file system.
  if (default_path) apply_default_path(request, *default_path);
  return request;
}

support::Result<MessageRequest> decode_message(const bridge::Call& call) {
  MessageRequest request;
  auto message = bridge::decode_string(call, "message");
  if (!message) return support::failure(message.error());
  request.message = std::move(*message);
  auto title = bridge::decode_optional_string(call, "title");
  if (!title) return support::failure(title.error());
  request.title = std::move(*title);
  auto kind = bridge::decode_optional_string(call, "kind");
  if (!kind) return support::failure(kind.error());
  // The kind is matched without regard to case, so "ERROR" gives Error. An absent or unknown kind,
  // such as "question", gives Info.
  const std::string lower = support::ascii_lowercase(kind->value_or(""));
  request.kind = lower == "error"     ? MessageRequest::Kind::Error
                 : lower == "warning" ? MessageRequest::Kind::Warning
                                      : MessageRequest::Kind::Info;
  auto buttons = bridge::decode_optional(call, "buttons");
  if (!buttons) return support::failure(buttons.error());
  // A count of 1 also takes a bare string. Otherwise the value must be an array of exactly `count`
  // strings, or the result is empty.
  const auto labels = [&](const Json& value, size_t count) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> out;
    if (count == 1 && value.is_string()) return std::vector<std::string>{value.get<std::string>()};
    if (!value.is_array() || value.size() != count) return std::nullopt;
    for (const Json& label : value) {
      if (!label.is_string()) return std::nullopt;
      out.push_back(label.get<std::string>());
    }
    return out;
  };
  // Absent buttons mean the "Ok" preset. bad() reports the value the page sent.
  const Json set = buttons->value_or(Json("Ok"));
  const auto bad = [&] {
    return support::failure(bridge::wrong_type_error(
        call, "buttons", set,
        "\"Ok\", \"OkCancel\", \"YesNo\", \"YesNoCancel\" or a custom set of labels"));
  };
  // Preset names are case-sensitive. Each list puts the cancel-like button first, and dismissed
  // repeats the second member of that first pair.
  if (set.is_string()) {
    const std::string& name = set.get_ref<const std::string&>();
    if (name == "Ok") {
      request.buttons = {{"OK", "Ok"}};
      request.dismissed = "Ok";
    } else if (name == "OkCancel") {
      request.buttons = {{"Cancel", "Cancel"}, {"OK", "Ok"}};
      request.dismissed = "Cancel";
    } else if (name == "YesNo") {
      request.buttons = {{"No", "No"}, {"Yes", "Yes"}};
      request.dismissed = "No";
    } else if (name == "YesNoCancel") {
      request.buttons = {{"Cancel", "Cancel"}, {"No", "No"}, {"Yes", "Yes"}};
      request.dismissed = "Cancel";
    } else {
      return bad();
    }
  } else if (set.is_object() && set.size() == 1) {
    const auto only = set.begin();
    const std::string& form = only.key();
    const Json& value = only.value();
    if (form == "OkCustom") {
      const auto label = labels(value, 1);
      if (!label) return bad();
      request.buttons = {{(*label)[0], (*label)[0]}};
      request.dismissed = (*label)[0];
    } else if (form == "OkCancelCustom") {
      const auto label = labels(value, 2);
      if (!label) return bad();
      request.buttons = {{(*label)[1], (*label)[1]}, {(*label)[0], (*label)[0]}};
      request.dismissed = (*label)[1];
    } else if (form == "YesNoCancelCustom") {
      const auto label = labels(value, 3);
      if (!label) return bad();
      request.buttons = {{(*label)[2], (*label)[2]}, {(*label)[1], (*label)[1]},
                         {(*label)[0], (*label)[0]}};
      request.dismissed = (*label)[2];
    } else {
      return bad();
    }
  } else {
    return bad();
  }
  return request;
}

}  // namespace app
