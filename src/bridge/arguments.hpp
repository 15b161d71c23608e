#pragma once
// Decoding of a call's named arguments, with the messages the page gets for bad ones.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.hpp"
#include "support/result.hpp"

namespace bridge {

/// The member `key` of the call's argument object as a JSON string, taken unchanged; otherwise
/// "invalid args `{key}` for command `{command}`: {reason}".
support::Result<std::string> decode_string(const Call& call, std::string_view key);
/// The member `key` as JSON true or false.
support::Result<bool> decode_bool(const Call& call, std::string_view key);
/// The member `key` as a JSON array whose every element is a string.
support::Result<std::vector<std::string>> decode_strings(const Call& call, std::string_view key);

/// The member `key` as a JSON object.
support::Result<Json> decode_object(const Call& call, std::string_view key);

/// The member `key` as any JSON value, or nothing when it is absent or null.
support::Result<std::optional<Json>> decode_optional(const Call& call, std::string_view key);

/// The member `key` as a JSON string, or nothing when it is absent or null.
support::Result<std::optional<std::string>> decode_optional_string(const Call& call,
                                                                   std::string_view key);

/// The argument error for `key` whose `found` value is not what the command wants (`wanted`:
/// "a string", "a boolean", "a sequence", "a map", ...).
std::string wrong_type_error(const Call& call, std::string_view key, const Json& found,
                             const char* wanted);

/// How a wrong value is named in an argument error: "null", "boolean `true`", "integer `5`",
/// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string describe_found(const Json& value);

}  // namespace bridge
