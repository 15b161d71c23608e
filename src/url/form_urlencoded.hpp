#pragma once
// The application/x-www-form-urlencoded format of the URL standard: lists of name-value pairs
// written as "name=value&name=value". Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace url {

/// One name-value pair of a form-urlencoded list.
struct FormPair {
  std::string name;
  std::string value;
  bool operator==(const FormPair&) const = default;
};

/// The application/x-www-form-urlencoded parser: splits `input` at "&", skips empty pieces,
/// splits each at its first "=" (no "=": the value is empty), reads "+" as a space, decodes
/// percent escapes and reads the decoded bytes as UTF-8, an invalid sequence becoming U+FFFD.
std::vector<FormPair> parse_form_urlencoded(std::string_view input);

/// The application/x-www-form-urlencoded serializer: "name=value" pairs joined with "&", where
/// ASCII alphanumerics and * - . _ stay, a space becomes "+", and every other byte of the UTF-8
/// text becomes "%" and two upper-case hex digits. Invalid UTF-8 in a pair is written as U+FFFD.
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs);

}  // namespace url
