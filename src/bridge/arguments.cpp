/*
 * Pulls named members out of a call's arguments and builds the error texts a page gets when one is
 * missing or has the wrong type. member is the shared lookup: it fails on a byte payload or an
 * absent key. Each decoder adds its own type check on top and names the value it found through
 * describe_found. quoted and floating_point_text render strings and floats inside those messages.
 */
#include "bridge/arguments.hpp"

#include <cstdio>

namespace bridge {
namespace {

// Every argument error shares this prefix, e.g. "invalid args `repo` for command `git_status`: "
// followed by the reason.
std::string invalid_args(const Call& call, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + reason;
}

// The member named exactly `key`, or the failure that the page gets when it can't be had.
support::Result<const Json*> member(const Call& call, std::string_view key) {
  // A byte payload has no keys, so every lookup on it fails.
  if (std::holds_alternative<Bytes>(call.arguments)) {
    return support::failure(invalid_args(call, key,
                                         "command " + call.command + " expected a value for key " +
                                             std::string(key) +
                                             " but the IPC call used a bytes payload"));
  }
  const Json& arguments = std::get<Json>(call.arguments);
  // A JSON value that is not an object (array, string, number) is treated like an object that
  // lacks the key.
  if (arguments.is_object()) {
    if (auto found = arguments.find(key); found != arguments.end()) return &*found;
  }
  return support::failure(invalid_args(
      call, key, "command " + call.command + " missing required key " + std::string(key)));
}

std::string wrong_type(const Call& call, std::string_view key, const Json& found,
                       const char* wanted) {
  return invalid_args(call, key, "invalid type: " + describe_found(found) + ", expected " + wanted);
}

// A string in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string floating_point_text(const Json& value) {
  std::string text = value.dump();
  // A whole number written as a float still shows that it is one.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + floating_point_text(value) + "`";
    case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
    // Binary values are named the same as arrays.
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
    // A discarded value falls through to "unit".
    case Json::value_t::discarded: break;
  }
  return "unit";
}

support::Result<std::optional<Json>> decode_optional(const Call& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) {
    // Absent is fine; a bytes payload is not.
    if (std::holds_alternative<Bytes>(call.arguments)) return support::failure(found.error());
    return std::optional<Json>();
  }
  // An explicit null is treated the same as an absent key.
  if ((*found)->is_null()) return std::optional<Json>();
  return std::optional<Json>(**found);
}

support::Result<std::optional<std::string>> decode_optional_string(const Call& call,
                                                                   std::string_view key) {
  auto value = decode_optional(call, key);
  if (!value) return support::failure(value.error());
  if (!*value) return std::optional<std::string>();
  // Example: {"path": 3} for key path fails with "invalid type: integer `3`, expected a string".
  if (!(*value)->is_string()) return support::failure(wrong_type(call, key, **value, "a string"));
  return std::optional<std::string>((*value)->get<std::string>());
}

// Gives other files the same message shape that the decoders here produce.
std::string wrong_type_error(const Call& call, std::string_view key, const Json& found,
                             const char* wanted) {
  return wrong_type(call, key, found, wanted);
}

support::Result<std::string> decode_string(const Call& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return support::failure(found.error());
  if (!(*found)->is_string()) return support::failure(wrong_type(call, key, **found, "a string"));
  return (*found)->get<std::string>();
}

support::Result<Json> decode_object(const Call& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return support::failure(found.error());
  if (!(*found)->is_object()) return support::failure(wrong_type(call, key, **found, "a map"));
  return **found;
}

support::Result<bool> decode_bool(const Call& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return support::failure(found.error());
  if (!(*found)->is_boolean()) return support::failure(wrong_type(call, key, **found, "a boolean"));
  return (*found)->get<bool>();
}

support::Result<std::vector<std::string>> decode_strings(const Call& call, std::string_view key) {
  auto found = member(call, key);
  if (!found) return support::failure(found.error());
  const Json& list = **found;
  if (!list.is_array()) return support::failure(wrong_type(call, key, list, "a sequence"));
  std::vector<std::string> strings;
  strings.reserve(list.size());
  for (const Json& element : list) {
    // One element of the wrong type fails the whole decode, and the message names that element;
    // e.g. ["a", 1] reports integer `1`, expected a string.
    if (!element.is_string()) return support::failure(wrong_type(call, key, element, "a string"));
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace bridge
