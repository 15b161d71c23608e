#pragma once
// Shell-style wildcard patterns for labels such as window names ("main", "settings-*"). Any
// thread: a Glob is a plain value.

#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace url {

/// A compiled glob. Syntax, matched case-sensitively against the whole label, one code point at
/// a time:
///  - `*` matches any run of code points, the empty one included;
///  - `?` matches any one code point;
///  - `[...]` matches one code point of the set: single code points and ranges such as `a-z`;
///    `[!...]` matches one code point outside it; a `]` right after `[` or `[!`, and a `-` first
///    or last, stand for themselves;
///  - `\` makes the next code point stand for itself, inside a set too.
/// Every other code point matches itself.
class Glob {
 public:
  /// Fails for an unclosed `[`, a range whose end comes before its start, and a trailing `\`.
  static support::Result<Glob> compile(std::string_view pattern);

  /// True when the whole of `label` matches. Invalid UTF-8 in `label` is read as U+FFFD.
  bool matches(std::string_view label) const;

  /// The pattern as given.
  const std::string& pattern() const { return m_pattern; }

 private:
  struct Range {
    char32_t first, last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind = Kind::Literal;
    char32_t code_point = 0;    // Literal
    bool negated = false;       // Set
    std::vector<Range> ranges = {};  // Set
  };

  Glob(std::string pattern, std::vector<Token> tokens)
      : m_pattern(std::move(pattern)), m_tokens(std::move(tokens)) {}
  static bool matches_one(const Token& token, char32_t code_point);

  std::string m_pattern;
  std::vector<Token> m_tokens;
};

}  // namespace url
