/*
 * Compiles ECMAScript regular expressions, read with the "v" flag, by translating each pattern
 * into a PCRE2 pattern and matching UTF-8 text with PCRE2. A recursive-descent Translator first
 * prescans the decoded pattern for every capture group, so back references may point forward. It
 * then writes a PCRE2 pattern whose captures are named q1, q2 … and whose quantified groups carry
 * start marks e1, e2 … with numbered callouts. Regexp::compile runs the Translator, compiles its
 * output, maps those names back to PCRE2 group numbers, and gives each Regexp its own copy of a
 * shared match context with the empty-iteration callout attached. exec matches a subject and
 * returns captures by ECMAScript group number.
 */
#include "url/regexp.hpp"

// PCRE2 needs the code unit width before pcre2.h is included; 8 selects the UTF-8 functions used
// below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>

#include "support/text.hpp"
#include "url/code_points.hpp"

namespace url {
namespace {

// Lies above every code point, so peek() past the end never equals a character the parser is
// looking for.
constexpr char32_t kNone = 0xFFFFFFFF;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
// Callers check is_hex_digit first; any other input falls through to the upper-case branch and
// gives a meaningless value.
unsigned hex_value(char32_t c) {
  if (is_ascii_digit(c)) return unsigned(c - U'0');
  if (c >= U'a' && c <= U'f') return unsigned(c - U'a' + 10);
  return unsigned(c - U'A' + 10);
}
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// ECMAScript's SyntaxCharacter: ^ $ \ . * + ? ( ) [ ] { } |
bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// The class set syntax of the "v" flag.
bool is_class_set_syntax_character(char32_t c) {
  return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}
bool is_class_set_reserved_punctuator(char32_t c) {
  return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}
bool is_class_set_reserved_double_punctuator_char(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

// Lower-case hex in PCRE2's braced form, e.g. U+00A0 becomes \x{a0}; 16 bytes hold the longest
// result, \x{ffffffff}.
std::string hex_escape(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "\\x{%x}", unsigned(c));
  return text;
}

// A code point as a PCRE2 literal outside a class.
std::string literal(char32_t c) {
  if (is_surrogate(c)) return "(?!)";  // cannot occur in UTF-8 text
  // Only ASCII letters and digits are written as themselves; every other code point, syntax
  // characters included, becomes a hex escape, so '.' turns into \x{2e} and never acts as a
  // metacharacter. This also keeps the translated pattern pure ASCII.
  if (is_ascii_letter(c) || is_ascii_digit(c)) return std::string(1, char(c));
  return hex_escape(c);
}

// A range as a PCRE2 class body; surrogates, which UTF-8 text never holds, are left out.
std::string class_range(char32_t first, char32_t last) {
  std::string out;
  const auto add = [&](char32_t a, char32_t b) {
    if (a > b) return;
    out += hex_escape(a);
    if (b != a) out += "-" + hex_escape(b);
  };
  // Example: first 0xD000 and last 0xE100 give \x{d000}-\x{d7ff}\x{e000}-\x{e100}; a range lying
  // wholly inside the surrogates gives an empty string.
  if (last < 0xD800 || first > 0xDFFF) {
    add(first, last);
  } else {
    add(first, 0xD7FF);
    add(0xE000, last);
    // A range spanning the whole surrogate block keeps both halves.
    if (first < 0xD800 && last > 0xDFFF) return out;
    // A range that starts inside the surrogates keeps only its part from U+E000 on; one that ends
    // inside keeps only its part below U+D800, which the first add already wrote.
    if (first >= 0xD800) {
      out.clear();
      add(std::max<char32_t>(first, 0xE000), last);
    }
  }
  return out;
}

// Bodies are kept without brackets so they can be merged into a larger class body; ECMAScript's \d
// and \w are ASCII-only even with the "v" flag.
constexpr std::string_view kDigitBody = "0-9";
constexpr std::string_view kWordBody = "A-Za-z0-9_";
// ECMAScript's WhiteSpace and LineTerminator code points.
constexpr std::string_view kSpaceBody =
    "\\t\\n\\x{b}\\f\\r\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";
// Any one code point, line terminators included.
constexpr std::string_view kAnyOne = "(?s:.)";
// An assertion that always fails; it translates an empty class and sets with no members.
constexpr std::string_view kNever = "(?!)";

// One operand of a class: a single code point (which can start a range); a set written as a
// PCRE2 class body or as an expression matching one code point; a nested class that can also
// match strings; or the strings of a \q{...}.
struct ClassOperand {
  // Only Character can start a range. Body text can be merged into a union's brackets, while
  // Expression and StringExpression cannot. Strings holds \q{...} alternatives still to be sorted
  // into single code points and longer strings.
  enum class Kind { Character, Body, Expression, StringExpression, Strings } kind = Kind::Character;
  char32_t character = 0;
  std::string text;                   // Body or Expression
  std::vector<std::u32string> strings;  // Strings
};

// Translates an ECMAScript pattern (read with the "v" flag) into a PCRE2 pattern.
class Translator {
 public:
  explicit Translator(std::u32string source) : m_src(std::move(source)) {}

  // scan_groups must run first, since back references and the duplicate-name check consult
  // m_group_names. disjunction stops without error at ')' or at the end, so stopping anywhere else
  // means a ')' with no open group.
  support::Result<std::string> run() {
    scan_groups();
    std::string out;
    if (disjunction(out) && !at_end()) fail("unmatched ')'");
    // fail keeps only the first message, so the reported error is where parsing first went wrong,
    // even though callers keep returning false.
    if (!m_error.empty()) return support::failure(m_error);
    return out;
  }

  // The number of capture groups found by scan_groups; compile looks up the names q1 through this
  // number.
  size_t capture_count() const { return m_group_names.size(); }
  size_t empty_check_count() const { return m_empty_checks; }

 private:
  bool at_end() const { return m_pos >= m_src.size(); }
  char32_t peek(size_t ahead = 0) const {
    return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : kNone;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++m_pos;
    return true;
  }
  // Returns false so parse functions can end with return fail(...).
  bool fail(std::string message) {
    if (m_error.empty()) m_error = std::move(message);
    return false;
  }

  // Finds every capture group and its name up front, so that back references can point forward.
  void scan_groups() {
    // class_depth counts nested '[' as the "v" flag allows, so a '(' inside a class is not taken
    // for a group. A backslash skips the next code point wherever it stands.
    int class_depth = 0;
    for (size_t i = 0; i < m_src.size(); ++i) {
      const char32_t c = m_src[i];
      if (c == U'\\') {
        ++i;
      } else if (class_depth > 0) {
        if (c == U'[') ++class_depth;
        if (c == U']') --class_depth;
      } else if (c == U'[') {
        class_depth = 1;
      } else if (c == U'(') {
        const char32_t next = i + 1 < m_src.size() ? m_src[i + 1] : kNone;
        // Example: in "(a)(?:b)(?<x>c)(?<=d)" the list becomes {"", "x"}. A plain '(' adds an
        // unnamed entry, and "(?<" not followed by '=' or '!' adds a name. Other "(?" forms add
        // nothing.
        if (next != U'?') {
          m_group_names.emplace_back();
        } else if (i + 3 < m_src.size() && m_src[i + 2] == U'<' && m_src[i + 3] != U'=' &&
                   m_src[i + 3] != U'!') {
          // Without a closing '>', the name is recorded as empty so the group still counts toward
          // the numbering; group() then rejects the name itself.
          const size_t end = m_src.find(U'>', i + 3);
          m_group_names.push_back(
              m_src.substr(i + 3, end == std::u32string::npos ? 0 : end - (i + 3)));
        }
      }
    }
  }

  // Disjunction :: Alternative ( | Alternative )*
  bool disjunction(std::string& out) {
    // Each alternative stops at '|' or ')' and leaves it unread; the closing ')' belongs to the
    // caller, which is group, a lookaround or run.
    if (!alternative(out)) return false;
    while (eat(U'|')) {
      out.push_back('|');
      if (!alternative(out)) return false;
    }
    return true;
  }

  // Alternative :: Term*
  bool alternative(std::string& out) {
    while (!at_end() && peek() != U'|' && peek() != U')') {
      if (!term(out)) return false;
    }
    return true;
  }

  // Term :: Assertion | Atom Quantifier?
  bool term(std::string& out) {
    const char32_t c = peek();
    // ^ and $ pass through unchanged; because compile sets PCRE2_DOLLAR_ENDONLY, $ outside an m
    // modifier matches only at the very end of the subject.
    if (c == U'^') {
      ++m_pos;
      out += "^";
      return true;
    }
    if (c == U'$') {
      ++m_pos;
      out += "$";
      return true;
    }
    // Word boundaries are spelled out with lookarounds because PCRE2's own \b would follow Unicode
    // word characters under PCRE2_UCP, which compile sets. \B is the complement: word characters
    // on both sides, or on neither.
    if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
      // Word boundaries over ECMAScript's (ASCII) word characters.
      const bool boundary = peek(1) == U'b';
      m_pos += 2;
      out += boundary ? "(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))"
                      : "(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))";
      return true;
    }
    // Only lookarounds are handled here; other "(?" forms fall through to atom and group. A
    // lookaround returns without reading a quantifier, so a following '*' reaches the next term
    // and fails as "nothing to repeat".
    if (c == U'(' && peek(1) == U'?') {
      std::string opener;
      if (peek(2) == U'=' || peek(2) == U'!') {
        opener = peek(2) == U'=' ? "(?=" : "(?!";
        m_pos += 3;
      } else if (peek(2) == U'<' && (peek(3) == U'=' || peek(3) == U'!')) {
        opener = peek(3) == U'=' ? "(?<=" : "(?<!";
        m_pos += 4;
      }
      if (!opener.empty()) {
        // Lookarounds take no quantifier when the "u" or "v" flag is set.
        out += opener;
        if (!disjunction(out)) return false;
        if (!eat(U')')) return fail("unterminated group");
        out.push_back(')');
        return true;
      }
    }
    // Remembering where the atom starts in out lets quantifier wrap exactly the text the atom
    // wrote.
    const size_t atom_start = out.size();
    if (!atom(out)) return false;
    return quantifier(out, atom_start);
  }

  // Quantifier :: ( * | + | ? | {n} | {n,} | {n,m} ) ?
  bool quantifier(std::string& out, size_t atom_start) {
    const char32_t c = peek();
    std::string text;
    if (c == U'*' || c == U'+' || c == U'?') {
      ++m_pos;
      text.push_back(char(c));
    } else if (c == U'{') {
      const size_t start = m_pos;
      ++m_pos;
      const auto number = [&](unsigned long& value) {
        if (!is_ascii_digit(peek())) return false;
        value = 0;
        while (is_ascii_digit(peek())) {
          // Digits saturate at 1000000 so a long count cannot overflow; anything above 65535 is
          // rejected below in any case.
          value = std::min<unsigned long>(value * 10 + (peek() - U'0'), 1000000);
          ++m_pos;
        }
        return true;
      };
      unsigned long low = 0, high = 0;
      bool bounded = true;
      if (!number(low)) return fail("incomplete quantifier");
      high = low;
      // After a comma, a missing second number means no upper bound: {2,} stays open, while {2}
      // keeps high equal to low.
      if (eat(U',')) bounded = number(high);
      if (!eat(U'}')) return fail("incomplete quantifier");
      if (bounded && high < low) return fail("numbers out of order in quantifier");
      if (low > 65535 || (bounded && high > 65535)) return fail("quantifier is too large");
      (void)start;
      // The quantifier is rebuilt from the parsed numbers, so leading zeros vanish: {03,5} becomes
      // {3,5}, {2,} stays {2,}, and {4,4} becomes {4}.
      text = "{" + std::to_string(low) + (bounded ? (high == low ? "" : "," + std::to_string(high)) : ",") + "}";
    } else {
      return true;
    }
    if (eat(U'?')) text.push_back('?');
    // rfind at position 0 tests for a "{0" prefix, which is true for {0}, {0,} and {0,n}; since
    // leading zeros were dropped, {01} became {1} and does not count.
    const bool min_is_zero = c == U'*' || c == U'?' || text.rfind("{0", 0) == 0;
    if (min_is_zero && out[atom_start] == '(') {
      // ECMAScript rejects an iteration that matches the empty string once the minimum count is
      // reached, where PCRE2 accepts it: /(a*)?b/ leaves the group undefined on "b". An empty
      // group marks where each iteration starts; the callout after the atom fails the
      // iteration when it ends there. (Atoms that are not groups always consume input.)
      if (m_empty_checks == 255) return fail("too many quantified groups");
      // PCRE2 numbers callouts only up to 255, hence the limit above. Example: (a*)? becomes
      // (?:(?<e1>)(?<q1>(?:a)*)(?C1))?, with the callout number matching the e name so empty_check
      // can find the mark.
      const std::string mark = std::to_string(++m_empty_checks);
      out.insert(atom_start, "(?:(?<e" + mark + ">)");
      out += "(?C" + mark + "))" + text;
    } else {
      // Wrap the atom so that the quantifier applies to all of it.
      out.insert(atom_start, "(?:");
      out += ")" + text;
    }
    // A second quantifier ("a**", "a{2}+") is a syntax error in ECMAScript.
    const char32_t next = peek();
    if (next == U'*' || next == U'+' || next == U'?' || next == U'{') {
      return fail("nothing to repeat");
    }
    return true;
  }

  bool atom(std::string& out) {
    const char32_t c = peek();
    switch (c) {
      case U'.':
        ++m_pos;
        // Without dot-all, '.' excludes all four ECMAScript line terminators, not only the newline
        // PCRE2 excludes by default. m_dot_all.back() is the setting of the innermost modifier
        // group.
        out += m_dot_all.back() ? std::string(kAnyOne) : "[^\\n\\r\\x{2028}\\x{2029}]";
        return true;
      case U'(':
        return group(out);
      case U'[': {
        ++m_pos;
        std::string expression;
        if (!character_class(expression)) return false;
        out += expression;
        return true;
      }
      case U'\\':
        ++m_pos;
        return atom_escape(out);
      case U'*':
      case U'+':
      case U'?':
      case U'{':
        return fail("nothing to repeat");
      case U')':
        return fail("unmatched ')'");
      case U']':
      case U'}':
        return fail("lone quantifier bracket");
      // Any other code point, such as a lone '-' or '/', is a literal.
      default:
        ++m_pos;
        out += literal(c);
        return true;
    }
  }

  bool group(std::string& out) {
    ++m_pos;  // (
    if (!eat(U'?')) {
      // A plain '(' opens the next capture; capture_open counts in source order, the same order
      // scan_groups used.
      out += capture_open();
    } else if (eat(U':')) {
      out += "(?:";
    } else if (peek() == U'<') {
      ++m_pos;
      std::u32string name;
      // Each code point of the name must pass is_identifier_start or is_identifier_part; a name
      // with no closing '>' runs to the end and fails.
      if (!is_identifier_start(peek())) return fail("invalid capture group name");
      while (!at_end() && peek() != U'>') {
        if (!is_identifier_part(peek())) return fail("invalid capture group name");
        name.push_back(peek());
        ++m_pos;
      }
      if (!eat(U'>')) return fail("invalid capture group name");
      // scan_groups has already recorded this name once, so a count above one means another group
      // shares it.
      if (std::count(m_group_names.begin(), m_group_names.end(), name) > 1) {
        return fail("duplicate capture group name");
      }
      // The ECMAScript name only matters to \k, which is translated to the group's number.
      out += capture_open();
    } else {
      // Modifiers: (?ims-ims:...)
      std::string on, off;
      bool removing = false;
      // Reads i, m and s, each at most once across both lists, with at most one '-'. A second '-'
      // or any other letter makes the group invalid.
      while (!at_end() && peek() != U':') {
        const char32_t flag = peek();
        if (flag == U'-' && !removing) {
          removing = true;
        } else if (flag == U'i' || flag == U'm' || flag == U's') {
          std::string& list = removing ? off : on;
          if (on.find(char(flag)) != std::string::npos || off.find(char(flag)) != std::string::npos) {
            return fail("repeated modifier");
          }
          list.push_back(char(flag));
        } else {
          return fail("invalid group");
        }
        ++m_pos;
      }
      // An empty modifier list, as in "(?-:", is rejected as well.
      if (!eat(U':') || (on.empty() && off.empty())) return fail("invalid group");
      // The dot-all state is pushed for the group's body and popped after it, so '.' inside
      // (?s:...) matches line terminators and the outer setting returns at ')'. The i and m flags
      // go straight into PCRE2's own modifier syntax.
      bool dot_all = m_dot_all.back();
      if (on.find('s') != std::string::npos) dot_all = true;
      if (off.find('s') != std::string::npos) dot_all = false;
      m_dot_all.push_back(dot_all);
      out += "(?" + on + (off.empty() ? "" : "-" + off) + ":";
      const bool ok = disjunction(out);
      m_dot_all.pop_back();
      if (!ok) return false;
      if (!eat(U')')) return fail("unterminated group");
      out.push_back(')');
      return true;
    }
    if (!disjunction(out)) return false;
    if (!eat(U')')) return fail("unterminated group");
    out.push_back(')');
    return true;
  }

  // AtomEscape, after the backslash.
  bool atom_escape(std::string& out) {
    const char32_t c = peek();
    if (c == kNone) return fail("\\ at end of pattern");
    // A decimal escape is a back reference if its number names a group anywhere in the pattern,
    // and an error otherwise, never an octal escape. The digits saturate at 100000 so the number
    // cannot overflow.
    if (is_ascii_digit(c) && c != U'0') {
      // DecimalEscape: a back reference to an existing group.
      unsigned long number = 0;
      while (is_ascii_digit(peek())) {
        number = std::min<unsigned long>(number * 10 + (peek() - U'0'), 100000);
        ++m_pos;
      }
      if (number > m_group_names.size()) return fail("invalid escape");
      // References go through the q names because the e marks shift PCRE2's group numbers. The
      // (?:...) wrapper makes the reference start with '(', so a quantifier on it gets an empty
      // check, since a reference can match the empty string.
      out += "(?:\\k<q" + std::to_string(number) + ">)";
      return true;
    }
    if (c == U'k') {
      ++m_pos;
      if (!eat(U'<')) return fail("invalid named reference");
      const size_t end = m_src.find(U'>', m_pos);
      if (end == std::u32string::npos) return fail("invalid named reference");
      // The name runs to the next '>' without further checks; an empty name, or one scan_groups
      // did not find, is an error. The first group with that name gives the number.
      const std::u32string name = m_src.substr(m_pos, end - m_pos);
      m_pos = end + 1;
      const auto found = std::find(m_group_names.begin(), m_group_names.end(), name);
      if (name.empty() || found == m_group_names.end()) return fail("invalid named reference");
      out += "(?:\\k<q" + std::to_string(found - m_group_names.begin() + 1) + ">)";
      return true;
    }
    ClassOperand set;
    if (class_escape(set)) {
      // A positive class escape such as \d becomes [0-9]; a negated one is already a bracketed
      // expression.
      out += set.kind == ClassOperand::Kind::Body ? "[" + set.text + "]" : set.text;
      return true;
    }
    // class_escape returns false either with an error, such as a bad \p, or without one when the
    // escape is of another kind; only the second case moves on to character escapes.
    if (!m_error.empty()) return false;
    const auto character = character_escape(/*in_class=*/false);
    if (!character) return false;
    out += literal(*character);
    return true;
  }

  // CharacterClassEscape (\d \D \s \S \w \W \p{..} \P{..}), after the backslash. Returns false
  // without an error when the escape is of another kind.
  bool class_escape(ClassOperand& set) {
    const char32_t c = peek();
    switch (c) {
      case U'd': case U'D': case U's': case U'S': case U'w': case U'W': {
        ++m_pos;
        const std::string_view body = (c == U'd' || c == U'D')   ? kDigitBody
                                      : (c == U's' || c == U'S') ? kSpaceBody
                                                                 : kWordBody;
        // Lower-case escapes give a body that a surrounding class can merge; upper-case ones need
        // [^...] and stay separate expressions.
        if (c == U'd' || c == U's' || c == U'w') {
          set = {ClassOperand::Kind::Body, 0, std::string(body), {}};
        } else {
          set = {ClassOperand::Kind::Expression, 0, "[^" + std::string(body) + "]", {}};
        }
        return true;
      }
      case U'p': case U'P': {
        ++m_pos;
        if (!eat(U'{')) return fail("invalid property name");
        const size_t end = m_src.find(U'}', m_pos);
        // Example: \p{Script=Greek} becomes \p{sc:Greek} and \p{gc=Lu} becomes \p{Lu}. A bare name
        // passes through as it is, and pcre2_compile decides whether the name is known.
        if (end == std::u32string::npos || end == m_pos) return fail("invalid property name");
        std::string name = encode_utf8(m_src.substr(m_pos, end - m_pos));
        m_pos = end + 1;
        // Only ASCII letters, digits, '_' and '=' are allowed, which also keeps the emitted
        // \p{...} ASCII.
        for (const char ch : name) {
          if (!is_ascii_letter(char32_t(ch)) && !is_ascii_digit(char32_t(ch)) && ch != '_' &&
              ch != '=') {
            return fail("invalid property name");
          }
        }
        std::string body;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
          const std::string key = name.substr(0, equals), value = name.substr(equals + 1);
          if (value.empty() || value.find('=') != std::string::npos) {
            return fail("invalid property name");
          }
          if (key == "General_Category" || key == "gc") {
            body = "\\p{" + value + "}";
          } else if (key == "Script" || key == "sc") {
            body = "\\p{sc:" + value + "}";
          } else if (key == "Script_Extensions" || key == "scx") {
            body = "\\p{scx:" + value + "}";
          } else {
            return fail("invalid property name");
          }
        } else if (name == "ASCII") {
          body = "\\x{0}-\\x{7f}";
        } else if (name == "Any") {
          body = "\\x{0}-\\x{10ffff}";
        } else if (name == "Assigned") {
          body = "\\P{Cn}";
        } else {
          body = "\\p{" + name + "}";
        }
        if (c == U'p') {
          set = {ClassOperand::Kind::Body, 0, body, {}};
        } else {
          set = {ClassOperand::Kind::Expression, 0, "[^" + body + "]", {}};
        }
        return true;
      }
      default:
        return false;
    }
  }

  // CharacterEscape (and, in a class, \b and \-), after the backslash.
  std::optional<char32_t> character_escape(bool in_class) {
    const char32_t c = peek();
    // Each failure returns through the comma operator: fail records the message and std::nullopt
    // becomes the value.
    if (c == kNone) return fail("\\ at end of pattern"), std::nullopt;
    ++m_pos;
    switch (c) {
      case U'f': return U'\f';
      case U'n': return U'\n';
      case U'r': return U'\r';
      case U't': return U'\t';
      case U'v': return U'\v';
      case U'c': {
        const char32_t letter = peek();
        if (!is_ascii_letter(letter)) return fail("invalid unicode escape"), std::nullopt;
        ++m_pos;
        // \c takes an ASCII letter and gives its code modulo 32, so both cases give the same
        // value; e.g. \cJ is 0x4A % 32 = 10, a line feed.
        return letter % 32;
      }
      case U'0':
        // \0 followed by a digit would be a legacy octal escape, which the "u" and "v" flags
        // forbid.
        if (is_ascii_digit(peek())) return fail("invalid decimal escape"), std::nullopt;
        return U'\0';
      case U'x': {
        if (!is_hex_digit(peek()) || !is_hex_digit(peek(1))) {
          return fail("invalid escape"), std::nullopt;
        }
        const char32_t value = hex_value(peek()) * 16 + hex_value(peek(1));
        m_pos += 2;
        return value;
      }
      case U'u': {
        const auto four = [&]() -> std::optional<char32_t> {
          for (size_t k = 0; k < 4; ++k) {
            if (!is_hex_digit(peek(k))) return std::nullopt;
          }
          char32_t value = 0;
          for (size_t k = 0; k < 4; ++k) value = value * 16 + hex_value(peek(k));
          m_pos += 4;
          return value;
        };
        if (eat(U'{')) {
          char32_t value = 0;
          size_t digits = 0;
          while (is_hex_digit(peek())) {
            value = std::min<char32_t>(value * 16 + hex_value(peek()), 0x110000);
            ++m_pos;
            ++digits;
          }
          if (digits == 0 || !eat(U'}') || value > 0x10FFFF) {
            return fail("invalid unicode escape"), std::nullopt;
          }
          return value;
        }
        const auto lead = four();
        if (!lead) return fail("invalid unicode escape"), std::nullopt;
        if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
          const size_t saved = m_pos;
          m_pos += 2;
          const auto trail = four();
          if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
            return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
          }
          m_pos = saved;
        }
        return *lead;
      }
      default:
        break;
    }
    // IdentityEscape with the "u" or "v" flag: a SyntaxCharacter or "/"; in a class also \b
    // (backspace) and the reserved punctuators.
    if (is_syntax_character(c) || c == U'/') return c;
    if (in_class && c == U'b') return U'\b';
    if (in_class && is_class_set_reserved_punctuator(c)) return c;
    return fail("invalid escape"), std::nullopt;
  }

  // Reads one ClassSetOperand (or ClassSetCharacter).
  bool class_operand(ClassOperand& operand) {
    const char32_t c = peek();
    if (c == kNone) return fail("unterminated character class");
    if (c == U'[') {
      ++m_pos;
      if (!character_class(operand.text)) return false;
      // m_class_has_strings is read right after the nested class returns, before any other class
      // can change it.
      operand.kind = m_class_has_strings ? ClassOperand::Kind::StringExpression
                                         : ClassOperand::Kind::Expression;
      return true;
    }
    if (c == U'\\') {
      ++m_pos;
      // \q{...} splits on '|' into strings. Escapes inside follow the class rules, and class
      // syntax characters must be escaped. \q{} yields one empty string.
      if (peek() == U'q' && peek(1) == U'{') {
        m_pos += 2;
        operand.kind = ClassOperand::Kind::Strings;
        std::u32string current;
        while (true) {
          const char32_t s = peek();
          if (s == kNone) return fail("unterminated class string disjunction");
          if (s == U'}') {
            ++m_pos;
            operand.strings.push_back(current);
            return true;
          }
          if (s == U'|') {
            ++m_pos;
            operand.strings.push_back(current);
            current.clear();
            continue;
          }
          if (s == U'\\') {
            ++m_pos;
            const auto escaped = character_escape(/*in_class=*/true);
            if (!escaped) return false;
            current.push_back(*escaped);
            continue;
          }
          if (is_class_set_syntax_character(s)) return fail("invalid character in class string");
          current.push_back(s);
          ++m_pos;
        }
      }
      if (class_escape(operand)) return true;
      if (!m_error.empty()) return false;
      const auto escaped = character_escape(/*in_class=*/true);
      if (!escaped) return false;
      operand = {ClassOperand::Kind::Character, *escaped, {}, {}};
      return true;
    }
    // Doubled punctuators such as "&&" or "!!" are reserved for set operations and cannot start an
    // operand.
    if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c) {
      return fail("invalid set operation in character class");
    }
    if (is_class_set_syntax_character(c)) return fail("invalid character in character class");
    ++m_pos;
    operand = {ClassOperand::Kind::Character, c, {}, {}};
    return true;
  }

  // Reads a union member: an operand, or a ClassSetRange when a single code point is followed
  // by "-" (but not "--").
  bool class_member(ClassOperand& member) {
    if (!class_operand(member)) return false;
    m_member_was_range = false;
    // A range needs a single code point on each side of '-'; "--" means subtraction instead.
    if (member.kind != ClassOperand::Kind::Character || peek() != U'-' || peek(1) == U'-') {
      return true;
    }
    ++m_pos;
    ClassOperand end;
    if (!class_operand(end)) return false;
    if (end.kind != ClassOperand::Kind::Character) return fail("invalid character class range");
    if (end.character < member.character) return fail("range out of order in character class");
    // Example: a-z becomes the Body \x{61}-\x{7a}, which a union merges like any other body.
    member = {ClassOperand::Kind::Body, 0, class_range(member.character, end.character), {}};
    // Recorded so that character_class can refuse a range as the first operand of && or --.
    m_member_was_range = true;
    return true;
  }

  // An operand as a PCRE2 expression matching one code point (or one of its strings).
  static std::string operand_expression(const ClassOperand& operand) {
    switch (operand.kind) {
      case ClassOperand::Kind::Character:
        return "[" + class_range(operand.character, operand.character) + "]";
      case ClassOperand::Kind::Body:
        return "[" + operand.text + "]";
      case ClassOperand::Kind::Expression:
      case ClassOperand::Kind::StringExpression:
        return operand.text;
      case ClassOperand::Kind::Strings:
        break;
    }
    return std::string(kNever);  // strings are folded into unions before this is asked
  }

  // ClassContents after "[" (and its "^"), through the closing "]", as a PCRE2 expression that
  // matches one code point, or, for a class holding \q{...} strings, one of those strings.
  bool character_class(std::string& expression) {
    // [] matches nothing and [^] matches any one code point.
    const bool negated = eat(U'^');
    if (eat(U']')) {
      expression = std::string(negated ? kAnyOne : kNever);
      return true;
    }
    ClassOperand first;
    if (!class_member(first)) return false;
    // The first member fixes the kind of class: a following && or -- makes it a set operation, and
    // anything else makes it a union. The two never mix at one class level.
    const bool intersect = peek() == U'&' && peek(1) == U'&';
    const bool subtract = peek() == U'-' && peek(1) == U'-';
    if (intersect || subtract) {
      if (m_member_was_range) return fail("invalid set operation in character class");
      return set_operation(std::move(first), intersect, negated, expression);
    }
    // ClassUnion
    std::string body;
    std::vector<std::string> singles;
    std::vector<std::u32string> strings;
    ClassOperand member = std::move(first);
    while (true) {
      switch (member.kind) {
        case ClassOperand::Kind::Character:
          body += class_range(member.character, member.character);
          break;
        case ClassOperand::Kind::Body:
          body += member.text;
          break;
        case ClassOperand::Kind::Expression:
        case ClassOperand::Kind::StringExpression:
          singles.push_back(member.text);
          // A negated class may hold only single code points, so a nested class that matches
          // strings is refused.
          if (member.kind == ClassOperand::Kind::StringExpression && negated) {
            return fail("negated character class may contain strings");
          }
          break;
        case ClassOperand::Kind::Strings:
          for (auto& text : member.strings) {
            // One-code-point strings join the body; longer strings and the empty string become
            // alternatives of their own.
            if (text.size() == 1) {
              body += class_range(text[0], text[0]);
            } else if (negated) {
              return fail("negated character class may contain strings");
            } else {
              strings.push_back(std::move(text));
            }
          }
          break;
      }
      if (eat(U']')) break;
      if (at_end()) return fail("unterminated character class");
      // A union member cannot be followed by && or --, because the first member already fixed the
      // kind of class.
      if ((peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-')) {
        return fail("invalid set operation in character class");
      }
      member = ClassOperand();
      if (!class_member(member)) return false;
    }
    // A negated union of plain members becomes a single [^...]; if the body came out empty, for
    // instance from surrogates only, the class matches any code point.
    if (negated && singles.empty()) {
      expression = body.empty() ? std::string(kAnyOne) : "[^" + body + "]";
      return true;
    }
    // Strings first, longest first, as ECMAScript tries them; then the single code points.
    std::stable_sort(strings.begin(), strings.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::string> alternatives;
    for (const auto& text : strings) {
      std::string alternative;
      for (const char32_t c : text) alternative += literal(c);
      alternatives.push_back(alternative.empty() ? "" : alternative);
    }
    if (!body.empty()) alternatives.push_back("[" + body + "]");
    alternatives.insert(alternatives.end(), singles.begin(), singles.end());
    std::string joined;
    if (alternatives.empty()) {
      joined = std::string(kNever);
    } else if (alternatives.size() == 1 && strings.empty()) {
      joined = alternatives.front();
    } else {
      joined = "(?:";
      for (size_t i = 0; i < alternatives.size(); ++i) {
        if (i > 0) joined.push_back('|');
        joined += alternatives[i];
      }
      joined += ")";
    }
    // A negation that includes expressions becomes a negative lookahead followed by one code
    // point: [^\D] becomes (?:(?![^0-9])(?s:.)).
    expression = negated ? "(?:(?!" + joined + ")" + std::string(kAnyOne) + ")" : joined;
    // Tells class_operand whether this class, when nested, can match strings.
    m_class_has_strings = !strings.empty();
    return true;
  }

  // ClassIntersection (A&&B&&...) or ClassSubtraction (A--B--...): the first operand, checked
  // against the others with lookaheads, all reading the same one code point.
  bool set_operation(ClassOperand first, bool intersect, bool negated, std::string& expression) {
    std::vector<ClassOperand> operands;
    operands.push_back(std::move(first));
    // Operands after the first are plain operands, never ranges, and a change of operator, as in
    // A&&B--C, fails.
    while (!eat(U']')) {
      if (at_end()) return fail("unterminated character class");
      const bool same = intersect ? (peek() == U'&' && peek(1) == U'&')
                                  : (peek() == U'-' && peek(1) == U'-');
      if (!same) return fail("invalid set operation in character class");
      m_pos += 2;
      // "&&&" is reserved, so a third '&' right after the operator is an error.
      if (intersect && peek() == U'&') return fail("invalid set operation in character class");
      ClassOperand operand;
      if (!class_operand(operand)) return false;
      operands.push_back(std::move(operand));
    }
    // Nested classes with strings are refused. A \q{} holding only single code points is folded
    // into a body, and an empty one into an expression that never matches.
    for (auto& operand : operands) {
      if (operand.kind == ClassOperand::Kind::StringExpression) {
        return fail("set operations on strings are not supported");
      }
      if (operand.kind == ClassOperand::Kind::Strings) {
        std::string body;
        for (const auto& text : operand.strings) {
          if (text.size() != 1) return fail("set operations on strings are not supported");
          body += class_range(text[0], text[0]);
        }
        operand = {ClassOperand::Kind::Body, 0, body, {}};
        if (body.empty()) operand = {ClassOperand::Kind::Expression, 0, std::string(kNever), {}};
      }
    }
    // Example: [\w&&[a-f]] becomes (?:(?=[\x{61}-\x{66}])[A-Za-z0-9_]). Each later operand is a
    // lookahead at the same position, and the first operand consumes the code point; subtraction
    // uses (?! instead of (?=.
    std::string out = "(?:";
    for (size_t i = 1; i < operands.size(); ++i) {
      out += intersect ? "(?=" : "(?!";
      out += operand_expression(operands[i]) + ")";
    }
    out += operand_expression(operands[0]) + ")";
    expression = negated ? "(?:(?!" + out + ")" + std::string(kAnyOne) + ")" : out;
    m_class_has_strings = false;
    return true;
  }

  // Capture groups are named after their ECMAScript number ("q1", "q2", ...), since the groups
  // that the empty checks add shift PCRE2's numbering.
  std::string capture_open() { return "(?<q" + std::to_string(++m_captures_opened) + ">"; }

  std::u32string m_src;
  size_t m_pos = 0;
  // Counts the captures opened so far while translating; capture_open uses it for the next q
  // number.
  size_t m_captures_opened = 0;
  // The number of empty checks emitted, which is also the last callout number used.
  size_t m_empty_checks = 0;
  std::string m_error;
  std::vector<std::u32string> m_group_names;  // by capture number − 1; empty when unnamed
  bool m_class_has_strings = false;  // set by character_class for the class just read
  bool m_member_was_range = false;    // set by class_member
  // A stack of dot-all settings, one per open modifier group; the bottom false is the setting of
  // the pattern as a whole.
  std::vector<bool> m_dot_all{false};
};

// Deleters that let unique_ptr own PCRE2 objects, each freed by its matching pcre2_*_free call.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// Limits on the work of one match: well beyond what any URL component needs, well below a hang.
pcre2_match_context* match_context() {
  // Built once, on first use; C++ runs this initialization only once even when threads race to it.
  static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> created(
        pcre2_match_context_create(nullptr));
    if (created) {
      pcre2_set_match_limit(created.get(), 1'000'000);
      pcre2_set_depth_limit(created.get(), 10'000);
      // The heap limit is given in kibibytes, so this allows 64 MiB.
      pcre2_set_heap_limit(created.get(), 64 * 1024);  // KiB
    }
    return created;
  }();
  return context.get();
}

}  // namespace

// Shared by copies of a Regexp. The match context keeps a pointer to empty_check_marks as its
// callout data, so this object must stay where make_shared placed it.
struct Regexp::Compiled {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // The PCRE2 group number of each ECMAScript capture group, by ECMAScript number − 1.
  std::vector<std::uint32_t> capture_groups;
  // The PCRE2 group number of each empty check's start mark, by callout number − 1.
  std::vector<std::uint32_t> empty_check_marks;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

namespace {

// Fails (a positive return backtracks) an iteration that ends where it started.
int empty_check(pcre2_callout_block* block, void* data) {
  // data is the Compiled's empty_check_marks, set with pcre2_set_callout in compile; callout
  // numbers it does not know let the match continue.
  const auto& marks = *static_cast<const std::vector<std::uint32_t>*>(data);
  if (block->callout_number == 0 || block->callout_number > marks.size()) return 0;
  const std::uint32_t mark = marks[block->callout_number - 1];
  // A mark group at or above capture_top has not been set in this match yet, so there is no start
  // to compare with.
  if (mark >= block->capture_top) return 0;
  // offset_vector[2 * mark] is where the e mark matched, that is, where this iteration began. A
  // positive return makes PCRE2 backtrack, so an iteration that consumed nothing fails.
  return block->offset_vector[2 * mark] == block->current_position ? 1 : 0;
}

std::uint32_t group_number(const pcre2_code* code, const std::string& name) {
  const int number = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
  // 0 stands for a name PCRE2 does not know, and exec skips such groups.
  return number > 0 ? std::uint32_t(number) : 0;
}

}  // namespace

support::Result<Regexp> Regexp::compile(std::string_view source, RegexpCase case_mode) {
  // The pattern is decoded to code points so the Translator can examine whole characters.
  Translator translator(decode_utf8(source));
  auto translated = translator.run();
  if (!translated) return support::failure("invalid regular expression: " + translated.error());
  // A back reference to a group that has not matched matches the empty string, as in
  // ECMAScript.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK |
                          PCRE2_MATCH_UNSET_BACKREF;
  if (case_mode == RegexpCase::Insensitive) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // The translated pattern holds only ASCII, because the Translator writes each code point as a
  // letter, a digit or a hex escape; that is why compile passes PCRE2_NO_UTF_CHECK.
  std::unique_ptr<pcre2_code, CodeDeleter> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                    &error_code, &error_offset, nullptr));
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return support::failure(std::string("invalid regular expression: ") +
                            reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter runs the same expression.
  (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  auto compiled = std::make_shared<Compiled>();
  // Names are looked up after compiling because the e marks make PCRE2's numbers differ from
  // ECMAScript's. Example: (a)?(b) gives e1 = 1, q1 = 2 and q2 = 3, so capture_groups is {2, 3}
  // and empty_check_marks is {1}.
  for (size_t n = 1; n <= translator.capture_count(); ++n) {
    compiled->capture_groups.push_back(group_number(code.get(), "q" + std::to_string(n)));
  }
  for (size_t n = 1; n <= translator.empty_check_count(); ++n) {
    compiled->empty_check_marks.push_back(group_number(code.get(), "e" + std::to_string(n)));
  }
  // Each Regexp gets its own copy of the shared limits, so attaching its callout leaves the shared
  // context untouched.
  compiled->context.reset(pcre2_match_context_copy(match_context()));
  if (!compiled->context) return support::failure("out of memory");
  pcre2_set_callout(compiled->context.get(), empty_check, &compiled->empty_check_marks);
  compiled->code = std::move(code);
  const size_t captures = translator.capture_count();
  return Regexp(std::move(compiled), captures);
}

std::optional<Regexp::Captures> Regexp::exec(std::string_view subject) const {
  std::string lossy;
  // A subject that is not valid UTF-8 is replaced by a lossy conversion held in lossy, which must
  // outlive the match; capture offsets then refer to the converted text.
  if (!support::is_valid_utf8(subject)) {
    lossy = support::utf8_lossy(subject);
    subject = lossy;
  }
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(m_compiled->code.get(), nullptr));
  if (!data) return std::nullopt;
  const int result = pcre2_match(m_compiled->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                 subject.size(), 0, PCRE2_NO_UTF_CHECK, data.get(),
                                 m_compiled->context.get());
  if (result < 0) return std::nullopt;  // no match, or a work limit was reached
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  Captures captures(m_capture_count);
  for (size_t index = 0; index < m_capture_count; ++index) {
    const std::uint32_t group = m_compiled->capture_groups[index];
    // Group 0, which stands for an unknown name, and groups beyond the returned pairs are skipped,
    // as are unset groups below, leaving those captures as the Captures constructor made them.
    if (group == 0 || group >= pairs) continue;
    const PCRE2_SIZE start = ovector[2 * group], end = ovector[2 * group + 1];
    if (start == PCRE2_UNSET || end < start) continue;
    captures[index] = std::string(subject.substr(start, end - start));
  }
  return captures;
}

// Runs the full match and drops the captures, so reaching a work limit also reads as false.
bool Regexp::test(std::string_view subject) const { return exec(subject).has_value(); }

}  // namespace url
