#pragma once
// Regular expressions written in ECMAScript syntax and read as RegExp(source, "v") reads them,
// run by PCRE2: the engine behind URL patterns. Any thread: a compiled Regexp is immutable and
// can be shared; each match uses its own match data.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace url {

enum class RegexpCase { Sensitive, Insensitive };

/// A compiled regular expression.
///
/// The source is checked against ECMAScript's pattern grammar with the "v" flag and translated
/// for PCRE2 (UTF and UCP modes): `.`, `$`, `\d`, `\w`, `\s`, `\b` and control escapes keep
/// their ECMAScript meaning, named groups become numbered ones (as they are numbered in
/// ECMAScript too), and class set operations (`[A--B]`, `[A&&B]`, nested classes, `\q{...}`)
/// become lookarounds. A quantified iteration that matches the empty string is rejected once the
/// minimum count is reached, and a back reference to a group that has not matched matches the
/// empty string, both as in ECMAScript. Syntax ECMAScript refuses (such as `\m`, `(?R)` or a lone
/// `{`) fails to compile. Known differences: lookbehinds must have alternatives of fixed length;
/// captures inside a repeated group keep their value from an earlier iteration instead of being
/// reset (`/(?:(a)|b)+/` on "ab" gives "a", not undefined); and with RegexpCase::Insensitive a
/// property escape such as `\p{Lu}` does not fold case.
class Regexp {
 public:
  /// Compiles `source` (UTF-8). Failures say what is wrong.
  static support::Result<Regexp> compile(std::string_view source, RegexpCase case_mode);

  /// The captures of a match, index 0 holding capture group 1; null for a group that took no
  /// part in the match.
  using Captures = std::vector<std::optional<std::string>>;

  /// RegExpBuiltinExec for an expression without the "g" and "y" flags: searches `subject`
  /// (UTF-8; invalid sequences read as U+FFFD) from its start and returns the captures of the
  /// first match, or none. A match that would take more than a bounded amount of work counts as
  /// no match, so hostile patterns and subjects cannot hang the caller.
  std::optional<Captures> exec(std::string_view subject) const;

  /// True when exec would return a match.
  bool test(std::string_view subject) const;

  /// The number of capture groups.
  size_t capture_count() const { return m_capture_count; }

 private:
  struct Compiled;
  Regexp(std::shared_ptr<const Compiled> compiled, size_t capture_count)
      : m_compiled(std::move(compiled)), m_capture_count(capture_count) {}

  std::shared_ptr<const Compiled> m_compiled;
  size_t m_capture_count = 0;
};

}  // namespace url
