#include "url/url_pattern.hpp"

#include <algorithm>
#include <array>

#include "url/code_points.hpp"
#include "url/percent_encoding.hpp"

namespace url {
namespace {

// ---------------------------------------------------------------------------------------------
// Tokens
// URL Pattern Standard, "tokens"

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(<regular expression>)"
  Name,           // ":<name>"
  Char,           // a code point without special meaning
  EscapedChar,    // "\<char>"
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,            // the end of the pattern string
  InvalidChar,    // a code point that is invalid where it stands
};

// Token values are held as UTF-8; indexes count code points of the tokenized input.
struct Token {
  TokenType type = TokenType::InvalidChar;
  size_t index = 0;
  std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

bool is_ascii(char32_t c) { return c < 0x80; }

// URL Pattern Standard, "is-a-valid-name-code-point"
bool is_valid_name_code_point(char32_t code_point, bool first) {
  // 1. If first is true return the result of checking if code point is contained in the
  //    IdentifierStart set of code points.
  // 2. Otherwise return the result of checking if code point is contained in the IdentifierPart
  //    set of code points.
  return first ? is_identifier_start(code_point) : is_identifier_part(code_point);
}

// URL Pattern Standard, "tokenizer"
class Tokenizer {
 public:
  Tokenizer(const std::u32string& input, TokenizePolicy policy)
      : m_input(input), m_policy(policy) {}

  // URL Pattern Standard, "tokenize"
  support::Result<std::vector<Token>> run() {
    const size_t length = m_input.size();
    // 4. While tokenizer's index is less than tokenizer's input's code point length:
    while (m_index < length) {
      // 1. Run seek and get the next code point given tokenizer and tokenizer's index.
      seek_and_get_next_code_point(m_index);
      // 2. If tokenizer's code point is U+002A (*): add a token with default position and
      //    length given tokenizer and "asterisk"; continue.
      if (m_code_point == U'*') {
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      }
      // 3. If tokenizer's code point is U+002B (+) or U+003F (?): add a token with default
      //    position and length given tokenizer and "other-modifier"; continue.
      if (m_code_point == U'+' || m_code_point == U'?') {
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      }
      // 4. If tokenizer's code point is U+005C (\):
      if (m_code_point == U'\\') {
        // 1. If tokenizer's index is equal to tokenizer's input's code point length − 1:
        //    process a tokenizing error given tokenizer, tokenizer's next index, and tokenizer's
        //    index; continue.
        if (m_index == length - 1) {
          if (!process_tokenizing_error(m_next_index, m_index)) return error();
          continue;
        }
        // 2. Let escaped index be tokenizer's next index.
        const size_t escaped_index = m_next_index;
        // 3. Run get the next code point given tokenizer.
        get_next_code_point();
        // 4. Run add a token with default length given tokenizer, "escaped-char", tokenizer's
        //    next index, and escaped index.
        add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
        // 5. Continue.
        continue;
      }
      // 5. If tokenizer's code point is U+007B ({): add a token with default position and length
      //    given tokenizer and "open"; continue.
      if (m_code_point == U'{') {
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      }
      // 6. If tokenizer's code point is U+007D (}): add a token with default position and length
      //    given tokenizer and "close"; continue.
      if (m_code_point == U'}') {
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      }
      // 7. If tokenizer's code point is U+003A (:):
      if (m_code_point == U':') {
        // 1. Let name position be tokenizer's next index.
        size_t name_position = m_next_index;
        // 2. Let name start be name position.
        const size_t name_start = name_position;
        // 3. While name position is less than tokenizer's input's code point length:
        while (name_position < length) {
          // 1. Run seek and get the next code point given tokenizer and name position.
          seek_and_get_next_code_point(name_position);
          // 2. Let first code point be true if name position equals name start and false
          //    otherwise.
          const bool first_code_point = name_position == name_start;
          // 3. Let valid code point be the result of running is a valid name code point given
          //    tokenizer's code point and first code point.
          // 4. If valid code point is false break.
          if (!is_valid_name_code_point(m_code_point, first_code_point)) break;
          // 5. Set name position to tokenizer's next index.
          name_position = m_next_index;
        }
        // 4. If name position is less than or equal to name start: process a tokenizing error
        //    given tokenizer, name start, and tokenizer's index; continue.
        if (name_position <= name_start) {
          if (!process_tokenizing_error(name_start, m_index)) return error();
          continue;
        }
        // 5. Run add a token with default length given tokenizer, "name", name position, and
        //    name start.
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        // 6. Continue.
        continue;
      }
      // 8. If tokenizer's code point is U+0028 (():
      if (m_code_point == U'(') {
        // 1. Let depth be 1.
        size_t depth = 1;
        // 2. Let regexp position be tokenizer's next index.
        size_t regexp_position = m_next_index;
        // 3. Let regexp start be regexp position.
        const size_t regexp_start = regexp_position;
        // 4. Let error be false.
        bool failed = false;
        const auto tokenizing_error = [&] {
          failed = true;
          return process_tokenizing_error(regexp_start, m_index);
        };
        // 5. While regexp position is less than tokenizer's input's code point length:
        while (regexp_position < length) {
          // 1. Run seek and get the next code point given tokenizer and regexp position.
          seek_and_get_next_code_point(regexp_position);
          // 2. If tokenizer's code point is not an ASCII code point: process a tokenizing error
          //    given tokenizer, regexp start, and tokenizer's index; set error to true; break.
          if (!is_ascii(m_code_point)) {
            if (!tokenizing_error()) return error();
            break;
          }
          // 3. If regexp position equals regexp start and tokenizer's code point is U+003F (?):
          //    process a tokenizing error ...; set error to true; break.
          if (regexp_position == regexp_start && m_code_point == U'?') {
            if (!tokenizing_error()) return error();
            break;
          }
          // 4. If tokenizer's code point is U+005C (\):
          if (m_code_point == U'\\') {
            // 1. If regexp position equals tokenizer's input's code point length − 1: process a
            //    tokenizing error ...; set error to true; break.
            if (regexp_position == length - 1) {
              if (!tokenizing_error()) return error();
              break;
            }
            // 2. Run get the next code point given tokenizer.
            get_next_code_point();
            // 3. If tokenizer's code point is not an ASCII code point: process a tokenizing
            //    error ...; set error to true; break.
            if (!is_ascii(m_code_point)) {
              if (!tokenizing_error()) return error();
              break;
            }
            // 4. Set regexp position to tokenizer's next index.
            regexp_position = m_next_index;
            // 5. Continue.
            continue;
          }
          if (m_code_point == U')') {
            // 5. If tokenizer's code point is U+0029 ()): decrement depth by 1; if depth is 0:
            //    set regexp position to tokenizer's next index; break.
            if (--depth == 0) {
              regexp_position = m_next_index;
              break;
            }
          } else if (m_code_point == U'(') {
            // 6. Otherwise if tokenizer's code point is U+0028 (():
            // 1. Increment depth by 1.
            ++depth;
            // 2. If regexp position equals tokenizer's input's code point length − 1: process a
            //    tokenizing error ...; set error to true; break.
            if (regexp_position == length - 1) {
              if (!tokenizing_error()) return error();
              break;
            }
            // 3. Let temporary position be tokenizer's next index.
            const size_t temporary_position = m_next_index;
            // 4. Run get the next code point given tokenizer.
            get_next_code_point();
            // 5. If tokenizer's code point is not U+003F (?): process a tokenizing error ...;
            //    set error to true; break.
            if (m_code_point != U'?') {
              if (!tokenizing_error()) return error();
              break;
            }
            // 6. Set tokenizer's next index to temporary position.
            m_next_index = temporary_position;
          }
          // 7. Set regexp position to tokenizer's next index.
          regexp_position = m_next_index;
        }
        // 6. If error is true continue.
        if (failed) continue;
        // 7. If depth is not zero: process a tokenizing error given tokenizer, regexp start, and
        //    tokenizer's index; continue.
        if (depth != 0) {
          if (!process_tokenizing_error(regexp_start, m_index)) return error();
          continue;
        }
        // 8. Let regexp length be regexp position − regexp start − 1.
        const size_t regexp_length = regexp_position - regexp_start - 1;
        // 9. If regexp length is zero: process a tokenizing error given tokenizer, regexp start,
        //    and tokenizer's index; continue.
        if (regexp_length == 0) {
          if (!process_tokenizing_error(regexp_start, m_index)) return error();
          continue;
        }
        // 10. Run add a token given tokenizer, "regexp", regexp position, regexp start, and
        //     regexp length.
        add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
        // 11. Continue.
        continue;
      }
      // 9. Run add a token with default position and length given tokenizer and "char".
      add_token_with_default_position_and_length(TokenType::Char);
    }
    // 5. Run add a token with default length given tokenizer, "end", tokenizer's index, and
    //    tokenizer's index.
    add_token_with_default_length(TokenType::End, m_index, m_index);
    // 6. Return tokenizer's token list.
    return std::move(m_tokens);
  }

 private:
  static support::Result<std::vector<Token>> error() {
    return support::failure("invalid pattern: unexpected character");
  }

  // URL Pattern Standard, "get-the-next-code-point"
  void get_next_code_point() {
    // 1. Set tokenizer's code point to the Unicode code point in tokenizer's input at the
    //    position indicated by tokenizer's next index.
    m_code_point = m_input[m_next_index];
    // 2. Increment tokenizer's next index by 1.
    ++m_next_index;
  }

  // URL Pattern Standard, "seek-and-get-the-next-code-point"
  void seek_and_get_next_code_point(size_t index) {
    m_next_index = index;
    get_next_code_point();
  }

  // URL Pattern Standard, "add-a-token"
  void add_token(TokenType type, size_t next_position, size_t value_position,
                 size_t value_length) {
    // 1.-4. A new token with type, tokenizer's index, and the code point substring from value
    //       position with length value length, appended to the token list.
    m_tokens.push_back(
        {type, m_index, encode_utf8(std::u32string_view(m_input).substr(value_position, value_length))});
    // 5. Set tokenizer's index to next position.
    m_index = next_position;
  }

  // URL Pattern Standard, "add-a-token-with-default-length"
  void add_token_with_default_length(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  // URL Pattern Standard, "add-a-token-with-default-position-and-length"
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, m_next_index, m_index);
  }

  // URL Pattern Standard, "process-a-tokenizing-error"
  // False when the policy is strict (the standard throws a TypeError).
  bool process_tokenizing_error(size_t next_position, size_t value_position) {
    // 1. If tokenizer's policy is "strict", then throw a TypeError.
    if (m_policy == TokenizePolicy::Strict) return false;
    // 3. Run add a token with default length given tokenizer, "invalid-char", next position,
    //    and value position.
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  const std::u32string& m_input;
  TokenizePolicy m_policy;
  std::vector<Token> m_tokens;
  size_t m_index = 0;
  size_t m_next_index = 0;
  char32_t m_code_point = 0;
};

support::Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------------------------
// Parts and options
// URL Pattern Standard, "parts"

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// URL Pattern Standard, "options-header"
struct Options {
  std::string delimiter_code_point;  // one ASCII code point or empty
  std::string prefix_code_point;     // one ASCII code point or empty
  bool ignore_case = false;
};

// The default options: no delimiter, no prefix.
const Options kDefaultOptions{"", "", false};
// The hostname options: delimiter ".", no prefix.
const Options kHostnameOptions{".", "", false};
// The pathname options: delimiter "/", prefix "/".
const Options kPathnameOptions{"/", "/", false};

// URL Pattern Standard, "encoding-callback"
using EncodingCallback = support::Result<std::string> (*)(std::string_view);

// The full wildcard regexp value is the string ".*".
constexpr std::string_view kFullWildcardRegexpValue = ".*";

// URL Pattern Standard, "escape-a-regexp-string"
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    // If c is one of . + * ? ^ $ { } ( ) [ ] | / \, then append "\" to the end of result.
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) {
      result.push_back('\\');
    }
    result.push_back(c);
  }
  return result;
}

// URL Pattern Standard, "escape-a-pattern-string"
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    // If c is one of + * ? : { } ( ) \, then append U+005C (\) to the end of result.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// URL Pattern Standard, "generate-a-segment-wildcard-regexp"
std::string generate_segment_wildcard_regexp(const Options& options) {
  // 1. Let result be "[^".
  // 2. Append the result of running escape a regexp string given options's delimiter code point
  //    to the end of result.
  // 3. Append "]+?" to the end of result.
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// URL Pattern Standard, "convert-a-modifier-to-a-string"
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::ZeroOrMore: return "*";
    case PartModifier::Optional: return "?";
    case PartModifier::OneOrMore: return "+";
    case PartModifier::None: break;
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Parsing pattern strings
// URL Pattern Standard, "pattern-parser"

class PatternParser {
 public:
  PatternParser(EncodingCallback encoding_callback, const Options& options)
      : m_encoding_callback(encoding_callback),
        m_segment_wildcard_regexp(generate_segment_wildcard_regexp(options)),
        m_options(options) {}

  // URL Pattern Standard, "parse-a-pattern-string"
  support::Result<std::vector<Part>> parse(std::string_view input) {
    // 2. Set parser's token list to the result of running tokenize given input and "strict".
    auto tokens = tokenize(decode_utf8(input), TokenizePolicy::Strict);
    if (!tokens) return support::failure(tokens.error());
    m_tokens = std::move(*tokens);
    // 3. While parser's index is less than parser's token list's size:
    while (m_index < m_tokens.size()) {
      // 1. Let char token be the result of running try to consume a token given parser and
      //    "char".
      const Token* char_token = try_to_consume_token(TokenType::Char);
      // 2. Let name token be the result of running try to consume a token given parser and
      //    "name".
      const Token* name_token = try_to_consume_token(TokenType::Name);
      // 3. Let regexp or wildcard token be the result of running try to consume a regexp or
      //    wildcard token given parser and name token.
      const Token* regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
      // 4. If name token is not null or regexp or wildcard token is not null:
      if (name_token || regexp_or_wildcard_token) {
        // 1. Let prefix be the empty string.
        std::string prefix;
        // 2. If char token is not null then set prefix to char token's value.
        if (char_token) prefix = char_token->value;
        // 3. If prefix is not the empty string and not options's prefix code point: append
        //    prefix to the end of parser's pending fixed value; set prefix to the empty string.
        if (!prefix.empty() && prefix != m_options.prefix_code_point) {
          m_pending_fixed_value += prefix;
          prefix.clear();
        }
        // 4. Run maybe add a part from the pending fixed value given parser.
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return failure(added);
        // 5. Let modifier token be the result of running try to consume a modifier token given
        //    parser.
        const Token* modifier_token = try_to_consume_modifier_token();
        // 6. Run add a part given parser, prefix, name token, regexp or wildcard token, the
        //    empty string, and modifier token.
        if (auto added = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !added) {
          return failure(added);
        }
        // 7. Continue.
        continue;
      }
      // 5. Let fixed token be char token.
      const Token* fixed_token = char_token;
      // 6. If fixed token is null, then set fixed token to the result of running try to consume
      //    a token given parser and "escaped-char".
      if (!fixed_token) fixed_token = try_to_consume_token(TokenType::EscapedChar);
      // 7. If fixed token is not null: append fixed token's value to parser's pending fixed
      //    value; continue.
      if (fixed_token) {
        m_pending_fixed_value += fixed_token->value;
        continue;
      }
      // 8. Let open token be the result of running try to consume a token given parser and
      //    "open".
      const Token* open_token = try_to_consume_token(TokenType::Open);
      // 9. If open token is not null:
      if (open_token) {
        // 1. Let prefix be the result of running consume text given parser.
        const std::string prefix = consume_text();
        // 2. Set name token to the result of running try to consume a token given parser and
        //    "name".
        name_token = try_to_consume_token(TokenType::Name);
        // 3. Set regexp or wildcard token to the result of running try to consume a regexp or
        //    wildcard token given parser and name token.
        regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
        // 4. Let suffix be the result of running consume text given parser.
        const std::string suffix = consume_text();
        // 5. Run consume a required token given parser and "close".
        if (!try_to_consume_token(TokenType::Close)) return syntax_error();
        // 6. Let modifier token be the result of running try to consume a modifier token given
        //    parser.
        const Token* modifier_token = try_to_consume_modifier_token();
        // 7. Run add a part given parser, prefix, name token, regexp or wildcard token, suffix,
        //    and modifier token.
        if (auto added =
                add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !added) {
          return failure(added);
        }
        // 8. Continue.
        continue;
      }
      // 10. Run maybe add a part from the pending fixed value given parser.
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return failure(added);
      // 11. Run consume a required token given parser and "end".
      if (!try_to_consume_token(TokenType::End)) return syntax_error();
    }
    // 4. Return parser's part list.
    return std::move(m_parts);
  }

 private:
  static support::Result<std::vector<Part>> syntax_error() {
    return support::failure("invalid pattern: unexpected token");
  }
  static support::Result<std::vector<Part>> failure(const support::Result<void>& result) {
    return support::failure(result.error());
  }

  // URL Pattern Standard, "try-to-consume-a-token"
  const Token* try_to_consume_token(TokenType type) {
    // 2. Let next token be parser's token list[parser's index].
    const Token& next_token = m_tokens[m_index];
    // 3. If next token's type is not type return null.
    if (next_token.type != type) return nullptr;
    // 4. Increment parser's index by 1.
    ++m_index;
    // 5. Return next token.
    return &next_token;
  }

  // URL Pattern Standard, "try-to-consume-a-modifier-token"
  const Token* try_to_consume_modifier_token() {
    // 1. Let token be the result of running try to consume a token given parser and
    //    "other-modifier".
    // 2. If token is not null, then return token.
    if (const Token* token = try_to_consume_token(TokenType::OtherModifier)) return token;
    // 3. Set token to the result of running try to consume a token given parser and "asterisk".
    // 4. Return token.
    return try_to_consume_token(TokenType::Asterisk);
  }

  // URL Pattern Standard, "try-to-consume-a-regexp-or-wildcard-token"
  const Token* try_to_consume_regexp_or_wildcard_token(const Token* name_token) {
    // 1. Let token be the result of running try to consume a token given parser and "regexp".
    const Token* token = try_to_consume_token(TokenType::Regexp);
    // 2. If name token is null and token is null, then set token to the result of running try
    //    to consume a token given parser and "asterisk".
    if (!name_token && !token) token = try_to_consume_token(TokenType::Asterisk);
    // 3. Return token.
    return token;
  }

  // URL Pattern Standard, "consume-text"
  std::string consume_text() {
    // 1. Let result be the empty string.
    std::string result;
    // 2. While true:
    while (true) {
      // 1. Let token be the result of running try to consume a token given parser and "char".
      const Token* token = try_to_consume_token(TokenType::Char);
      // 2. If token is null, then set token to the result of running try to consume a token
      //    given parser and "escaped-char".
      if (!token) token = try_to_consume_token(TokenType::EscapedChar);
      // 3. If token is null, then break.
      if (!token) break;
      // 4. Append token's value to the end of result.
      result += token->value;
    }
    // 3. Return result.
    return result;
  }

  // URL Pattern Standard, "maybe-add-a-part-from-the-pending-fixed-value"
  support::Result<void> maybe_add_part_from_pending_fixed_value() {
    // 1. If parser's pending fixed value is the empty string, then return.
    if (m_pending_fixed_value.empty()) return {};
    // 2. Let encoded value be the result of running parser's encoding callback given parser's
    //    pending fixed value.
    auto encoded_value = m_encoding_callback(m_pending_fixed_value);
    if (!encoded_value) return support::failure(encoded_value.error());
    // 3. Set parser's pending fixed value to the empty string.
    m_pending_fixed_value.clear();
    // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and modifier
    //    is "none".
    // 5. Append part to parser's part list.
    m_parts.push_back({PartType::FixedText, std::move(*encoded_value), PartModifier::None, {}, {}, {}});
    return {};
  }

  // URL Pattern Standard, "add-a-part"
  support::Result<void> add_part(const std::string& prefix, const Token* name_token,
                                 const Token* regexp_or_wildcard_token, const std::string& suffix,
                                 const Token* modifier_token) {
    // 1. Let modifier be "none".
    PartModifier modifier = PartModifier::None;
    // 2. If modifier token is not null: "?" → "optional", "*" → "zero-or-more",
    //    "+" → "one-or-more".
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = PartModifier::Optional;
      if (modifier_token->value == "*") modifier = PartModifier::ZeroOrMore;
      if (modifier_token->value == "+") modifier = PartModifier::OneOrMore;
    }
    // 3. If name token is null and regexp or wildcard token is null and modifier is "none":
    //    append prefix to the end of parser's pending fixed value; return.
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::None) {
      m_pending_fixed_value += prefix;
      return {};
    }
    // 4. Run maybe add a part from the pending fixed value given parser.
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
    // 5. If name token is null and regexp or wildcard token is null:
    if (!name_token && !regexp_or_wildcard_token) {
      // 1. Assert: suffix is the empty string.
      // 2. If prefix is the empty string, then return.
      if (prefix.empty()) return {};
      // 3. Let encoded value be the result of running parser's encoding callback given prefix.
      auto encoded_value = m_encoding_callback(prefix);
      if (!encoded_value) return support::failure(encoded_value.error());
      // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and
      //    modifier is modifier.
      // 5. Append part to parser's part list.
      m_parts.push_back({PartType::FixedText, std::move(*encoded_value), modifier, {}, {}, {}});
      // 6. Return.
      return {};
    }
    // 6. Let regexp value be the empty string.
    std::string regexp_value;
    if (!regexp_or_wildcard_token) {
      // 7. If regexp or wildcard token is null, then set regexp value to parser's segment
      //    wildcard regexp.
      regexp_value = m_segment_wildcard_regexp;
    } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
      // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set regexp value to
      //    the full wildcard regexp value.
      regexp_value = kFullWildcardRegexpValue;
    } else {
      // 9. Otherwise set regexp value to regexp or wildcard token's value.
      regexp_value = regexp_or_wildcard_token->value;
    }
    // 10. Let type be "regexp".
    PartType type = PartType::Regexp;
    if (regexp_value == m_segment_wildcard_regexp) {
      // 11. If regexp value is parser's segment wildcard regexp: set type to
      //     "segment-wildcard"; set regexp value to the empty string.
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      // 12. Otherwise if regexp value is the full wildcard regexp value: set type to
      //     "full-wildcard"; set regexp value to the empty string.
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    // 13. Let name be the empty string.
    std::string name;
    if (name_token) {
      // 14. If name token is not null, then set name to name token's value.
      name = name_token->value;
    } else if (regexp_or_wildcard_token) {
      // 15. Otherwise if regexp or wildcard token is not null: set name to parser's next numeric
      //     name, serialized; increment parser's next numeric name by 1.
      name = std::to_string(m_next_numeric_name++);
    }
    // 16. If the result of running is a duplicate name given parser and name is true, then
    //     throw a TypeError.
    if (std::any_of(m_parts.begin(), m_parts.end(), [&](const Part& part) { return part.name == name; })) {
      return support::failure("invalid pattern: duplicate group name " + name);
    }
    // 17. Let encoded prefix be the result of running parser's encoding callback given prefix.
    auto encoded_prefix = m_encoding_callback(prefix);
    if (!encoded_prefix) return support::failure(encoded_prefix.error());
    // 18. Let encoded suffix be the result of running parser's encoding callback given suffix.
    auto encoded_suffix = m_encoding_callback(suffix);
    if (!encoded_suffix) return support::failure(encoded_suffix.error());
    // 19. Let part be a new part whose type is type, value is regexp value, modifier is
    //     modifier, name is name, prefix is encoded prefix, and suffix is encoded suffix.
    // 20. Append part to parser's part list.
    m_parts.push_back({type, std::move(regexp_value), modifier, std::move(name),
                       std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  EncodingCallback m_encoding_callback;
  std::string m_segment_wildcard_regexp;
  const Options& m_options;
  std::vector<Token> m_tokens;
  std::vector<Part> m_parts;
  std::string m_pending_fixed_value;
  size_t m_index = 0;
  size_t m_next_numeric_name = 0;
};

// ---------------------------------------------------------------------------------------------
// Converting part lists to regular expressions and pattern strings

// URL Pattern Standard, "generate-a-regular-expression-and-name-list"
std::pair<std::string, std::vector<std::string>> generate_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options) {
  // 1. Let result be "^".
  std::string result = "^";
  // 2. Let name list be a new list.
  std::vector<std::string> name_list;
  // 3. For each part of part list:
  for (const Part& part : part_list) {
    // 1. If part's type is "fixed-text":
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        // 1. If part's modifier is "none", then append the result of running escape a regexp
        //    string given part's value to the end of result.
        result += escape_regexp_string(part.value);
      } else {
        // 2. Otherwise: append "(?:", the escaped value, ")" and the modifier.
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_to_string(part.modifier);
      }
      // 3. Continue.
      continue;
    }
    // 3. Append part's name to name list.
    name_list.push_back(part.name);
    // 4. Let regexp value be part's value.
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      // 5. If part's type is "segment-wildcard", then set regexp value to the result of running
      //    generate a segment wildcard regexp given options.
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      // 6. Otherwise if part's type is "full-wildcard", then set regexp value to full wildcard
      //    regexp value.
      regexp_value = kFullWildcardRegexpValue;
    }
    // 7. If part's prefix is the empty string and part's suffix is the empty string:
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
        // 1. If part's modifier is "none" or "optional": "(" regexp value ")" modifier.
        result += "(" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
      } else {
        // 2. Otherwise: "((?:" regexp value ")" modifier ")".
        result += "((?:" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
        result += ")";
      }
      // 3. Continue.
      continue;
    }
    // 8. If part's modifier is "none" or "optional":
    //    "(?:" prefix "(" regexp value ")" suffix ")" modifier.
    if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // 9.-22. A repeating part with a prefix or suffix:
    //    "(?:" prefix "((?:" regexp value ")(?:" suffix prefix "(?:" regexp value "))*)"
    //    suffix ")" and "?" for "zero-or-more".
    result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value + ")(?:" +
              escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) + "(?:" +
              regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  // 4. Append "$" to the end of result.
  result += "$";
  // 5. Return (result, name list).
  return {std::move(result), std::move(name_list)};
}

char32_t first_code_point(std::string_view text) {
  const std::u32string decoded = decode_utf8(text);
  return decoded.empty() ? 0 : decoded.front();
}

char32_t last_code_point(std::string_view text) {
  const std::u32string decoded = decode_utf8(text);
  return decoded.empty() ? 0 : decoded.back();
}

// URL Pattern Standard, "generate-a-pattern-string"
std::string generate_pattern_string(const std::vector<Part>& part_list, const Options& options) {
  const auto is_ascii_digit = [](char c) { return c >= '0' && c <= '9'; };
  // 1. Let result be the empty string.
  std::string result;
  // 3. For each index of index list:
  for (size_t index = 0; index < part_list.size(); ++index) {
    // 1. Let part be part list[index].
    const Part& part = part_list[index];
    // 2. Let previous part be part list[index - 1] if index is greater than 0, otherwise null.
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    // 3. Let next part be part list[index + 1] if index is less than index list's size - 1,
    //    otherwise null.
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    // 4. If part's type is "fixed-text" then:
    if (part.type == PartType::FixedText) {
      // 1. If part's modifier is "none" then: append the escaped value; continue.
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      // 2.-6. "{" escaped value "}" modifier; continue.
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // 5. Let custom name be true if part's name[0] is not an ASCII digit; otherwise false.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // 6. Let needs grouping be true if at least one of the following are true, otherwise let it
    //    be false: part's suffix is not the empty string; part's prefix is not the empty string
    //    and is not options's prefix code point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // 7. If all of the following are true: needs grouping is false; custom name is true; part's
    //    type is "segment-wildcard"; part's modifier is "none"; next part is not null; next
    //    part's prefix is the empty string; and next part's suffix is the empty string; then:
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::FixedText) {
        // 1. If next part's type is "fixed-text": set needs grouping to true if the result of
        //    running is a valid name code point given next part's value's first code point and
        //    the boolean false is true.
        if (!next_part->value.empty() &&
            is_valid_name_code_point(first_code_point(next_part->value), false)) {
          needs_grouping = true;
        }
      } else {
        // 2. Otherwise: set needs grouping to true if next part's name[0] is an ASCII digit.
        if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) needs_grouping = true;
      }
    }
    // 8. If all of the following are true: needs grouping is false; part's prefix is the empty
    //    string; previous part is not null; previous part's type is "fixed-text"; and previous
    //    part's value's last code point is options's prefix code point; then set needs grouping
    //    to true.
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::FixedText && !previous_part->value.empty() &&
        !options.prefix_code_point.empty() &&
        last_code_point(previous_part->value) == char32_t(options.prefix_code_point[0])) {
      needs_grouping = true;
    }
    // 10. If needs grouping is true, then append "{" to the end of result.
    if (needs_grouping) result += "{";
    // 11. Append the result of running escape a pattern string given part's prefix to the end of
    //     result.
    result += escape_pattern_string(part.prefix);
    // 12. If custom name is true: append ":" and part's name to the end of result.
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      // 13. If part's type is "regexp" then: append "(", part's value and ")".
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // 14. Otherwise if part's type is "segment-wildcard" and custom name is false: append "(",
      //     the segment wildcard regexp and ")".
      result += "(" + generate_segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // 15. Otherwise if part's type is "full-wildcard":
      // 1. If custom name is false and one of the following is true: previous part is null;
      //    previous part's type is "fixed-text"; previous part's modifier is not "none"; needs
      //    grouping is true; or part's prefix is not the empty string; then append "*".
      if (!custom_name &&
          (!previous_part || previous_part->type == PartType::FixedText ||
           previous_part->modifier != PartModifier::None || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        // 2. Otherwise: append "(", the full wildcard regexp value and ")".
        result += "(" + std::string(kFullWildcardRegexpValue) + ")";
      }
    }
    // 16. If all of the following are true: part's type is "segment-wildcard"; custom name is
    //     true; part's suffix is not the empty string; and the result of running is a valid
    //     name code point given part's suffix's first code point and the boolean false is true;
    //     then append U+005C (\) to the end of result.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    // 17. Append the result of running escape a pattern string given part's suffix to the end of
    //     result.
    result += escape_pattern_string(part.suffix);
    // 18. If needs grouping is true, then append "}" to the end of result.
    if (needs_grouping) result += "}";
    // 19. Append the result of running convert a modifier to a string given part's modifier to
    //     the end of result.
    result += modifier_to_string(part.modifier);
  }
  // 4. Return result.
  return result;
}

// URL Pattern Standard, "compile-a-component"
support::Result<UrlPattern::Component> compile_component(std::string_view input,
                                                         EncodingCallback encoding_callback,
                                                         const Options& options) {
  // 1. Let part list be the result of running parse a pattern string given input, options, and
  //    encoding callback.
  auto part_list = PatternParser(encoding_callback, options).parse(input);
  if (!part_list) return support::failure(part_list.error());
  // 2. Let (regular expression string, name list) be the result of running generate a regular
  //    expression and name list given part list and options.
  auto [regular_expression_string, name_list] =
      generate_regular_expression_and_name_list(*part_list, options);
  // 3.-6. Let flags be "vi" if options's ignore case is true, "v" otherwise, and let regular
  //       expression be RegExpCreate(regular expression string, flags); if this throws an
  //       exception, catch it, and throw a TypeError.
  auto regular_expression = Regexp::compile(
      regular_expression_string,
      options.ignore_case ? RegexpCase::Insensitive : RegexpCase::Sensitive);
  if (!regular_expression) return support::failure(regular_expression.error());
  // 7. Let pattern string be the result of running generate a pattern string given part list
  //    and options.
  std::string pattern_string = generate_pattern_string(*part_list, options);
  // 8.-9. Let has regexp groups be true if any part's type is "regexp".
  const bool has_regexp_groups = std::any_of(part_list->begin(), part_list->end(),
                                             [](const Part& part) { return part.type == PartType::Regexp; });
  // 10. Return a new component.
  return UrlPattern::Component{std::move(pattern_string), std::move(*regular_expression),
                               std::move(name_list), has_regexp_groups};
}

// URL Pattern Standard, "protocol-component-matches-a-special-scheme"
bool protocol_component_matches_a_special_scheme(const UrlPattern::Component& protocol_component) {
  // 1. Let special scheme list be a list populated with all of the special schemes.
  // 2. For each scheme of special scheme list: if RegExpBuiltinExec(protocol component's regular
  //    expression, scheme) is not null, then return true.
  // 3. Return false.
  constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",  "file", "http",
                                                               "https", "ws",  "wss"};
  return std::any_of(kSpecialSchemes.begin(), kSpecialSchemes.end(), [&](std::string_view scheme) {
    return protocol_component.regular_expression.test(scheme);
  });
}

// URL Pattern Standard, "hostname-pattern-is-an-ipv6-address"
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // 1. If input's code point length is less than 2, then return false.
  const std::u32string code_points = decode_utf8(input);
  if (code_points.size() < 2) return false;
  // 3. If input code points[0] is U+005B ([), then return true.
  if (code_points[0] == U'[') return true;
  // 4. If input code points[0] is U+007B ({) and input code points[1] is U+005B ([), then return
  //    true.
  if (code_points[0] == U'{' && code_points[1] == U'[') return true;
  // 5. If input code points[0] is U+005C (\) and input code points[1] is U+005B ([), then return
  //    true.
  if (code_points[0] == U'\\' && code_points[1] == U'[') return true;
  // 6. Return false.
  return false;
}

// ---------------------------------------------------------------------------------------------
// Canonicalization: encoding callbacks
// URL Pattern Standard, "canon-encoding-callbacks"

support::Result<std::string> type_error(std::string_view what) {
  return support::failure("invalid pattern: " + std::string(what));
}

// URL Pattern Standard, "create-a-dummy-url"
Url create_dummy_url() {
  // 1. Let dummyInput be "https://dummy.invalid/".
  // 2. Return the result of running the basic URL parser on dummyInput.
  static const Url dummy = *parse("https://dummy.invalid/");
  return dummy;
}

// URL Pattern Standard, "canonicalize-a-protocol"
support::Result<std::string> canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser given value followed by
  //    "://dummy.invalid/".
  const auto parse_result = parse(std::string(value) + "://dummy.invalid/");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return type_error("protocol");
  // 4. Return parseResult's scheme.
  return parse_result->scheme();
}

// URL Pattern Standard, "canonicalize-a-username"
support::Result<std::string> canonicalize_username(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Set the username given dummyURL and value.
  dummy_url.set_username(value);
  // 4. Return dummyURL's username.
  return dummy_url.username();
}

// URL Pattern Standard, "canonicalize-a-password"
support::Result<std::string> canonicalize_password(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Set the password given dummyURL and value.
  dummy_url.set_password(value);
  // 4. Return dummyURL's password.
  return dummy_url.password();
}

// URL Pattern Standard, "canonicalize-a-hostname"
support::Result<std::string> canonicalize_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Let parseResult be the result of running the basic URL parser given value with dummyURL
  //    as url and hostname state as state override.
  const auto parse_result = parse_into(dummy_url, value, StateOverride::Hostname);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return type_error("hostname");
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  return dummy_url.hostname();
}

// URL Pattern Standard, "canonicalize-an-ipv6-hostname"
support::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. For each code point in value interpreted as a list of code points:
  for (const char c : value) {
    // 1. If all of the following are true: code point is not an ASCII hex digit; code point is
    //    not U+005B ([); code point is not U+005D (]); and code point is not U+003A (:); then
    //    throw a TypeError.
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return type_error("IPv6 hostname");
    // 2. Append the result of running ASCII lowercase given code point to the end of result.
    result.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  // 3. Return result.
  return result;
}

// URL Pattern Standard, "canonicalize-a-port"
support::Result<std::string> canonicalize_port(std::string_view port_value,
                                               std::optional<std::string_view> protocol_value) {
  // 1. If portValue is the empty string, return portValue.
  if (port_value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
  if (protocol_value) dummy_url.replace_scheme(std::string(*protocol_value));
  // 4. Let parseResult be the result of running basic URL parser given portValue with dummyURL
  //    as url and port state as state override.
  const auto parse_result = parse_into(dummy_url, port_value, StateOverride::Port);
  // 5. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return type_error("port");
  // 6. Return dummyURL's port, serialized, or empty string if it is null.
  return dummy_url.port();
}

// The encoding callback of the port component. Fixed text such as the "443" of "443*" is kept as
// written: with the dummy URL's scheme (https) it would be dropped as a default port, which
// browsers and the web-platform-tests do not do. Whether a whole port pattern is its protocol's
// default port is decided by "create" instead, against the pattern's own protocol.
support::Result<std::string> canonicalize_port_without_protocol(std::string_view value) {
  return canonicalize_port(value, "dummy");
}

// URL Pattern Standard, "canonicalize-a-pathname"
support::Result<std::string> canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is U+002F (/) and otherwise
  //    false.
  const bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
  std::string modified_value = leading_slash ? "" : "/-";
  // 4. Append value to the end of modified value.
  modified_value += value;
  // 5. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 6. Empty dummyURL's path.
  dummy_url.replace_path(std::vector<std::string>{});
  // 7. Run basic URL parser given modified value with dummyURL as url and path start state as
  //    state override.
  (void)parse_into(dummy_url, modified_value, StateOverride::PathStart);
  // 8. Let result be the result of URL path serializing dummyURL.
  std::string result = dummy_url.pathname();
  // 9. If leading slash is false, then set result to the code point substring from 2 to the end
  //    of the string within result.
  if (!leading_slash) result = result.size() > 2 ? result.substr(2) : std::string();
  // 10. Return result.
  return result;
}

// URL Pattern Standard, "canonicalize-an-opaque-pathname"
support::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's path to the empty string.
  dummy_url.replace_path(std::string());
  // 4. Let parseResult be the result of running URL parsing given value with dummyURL as url and
  //    opaque path state as state override.
  const auto parse_result = parse_into(dummy_url, value, StateOverride::OpaquePath);
  // 5. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return type_error("pathname");
  // 6. Return the result of URL path serializing dummyURL.
  return dummy_url.pathname();
}

// URL Pattern Standard, "canonicalize-a-search"
support::Result<std::string> canonicalize_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's query to the empty string.
  dummy_url.replace_query(std::string());
  // 4. Run basic URL parser given value with dummyURL as url and query state as state override.
  (void)parse_into(dummy_url, value, StateOverride::Query);
  // 5. Return dummyURL's query.
  return dummy_url.query().value_or(std::string());
}

// URL Pattern Standard, "canonicalize-a-hash"
support::Result<std::string> canonicalize_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's fragment to the empty string.
  dummy_url.replace_fragment(std::string());
  // 4. Run basic URL parser given value with dummyURL as url and fragment state as state
  //    override.
  (void)parse_into(dummy_url, value, StateOverride::Fragment);
  // 5. Return dummyURL's fragment.
  return dummy_url.fragment().value_or(std::string());
}

// ---------------------------------------------------------------------------------------------
// URLPatternInit processing
// URL Pattern Standard, "canon-processing-for-init"

// The "type" argument of process a URLPatternInit: patterns are kept as written (escaped where
// they come from a base URL), URL values are canonicalized.
enum class InitType { Pattern, Url };

// URL Pattern Standard, "process-a-base-url-string"
std::string process_base_url_string(std::string_view input, InitType type) {
  // 2. If type is not "pattern" return input.
  if (type != InitType::Pattern) return std::string(input);
  // 3. Return the result of escaping a pattern string given input.
  return escape_pattern_string(input);
}

// URL Pattern Standard, "is-an-absolute-pathname"
bool is_an_absolute_pathname(std::string_view input, InitType type) {
  // 1. If input is the empty string, then return false.
  if (input.empty()) return false;
  // 2. If input[0] is U+002F (/), then return true.
  if (input[0] == '/') return true;
  // 3. If type is "url", then return false.
  if (type == InitType::Url) return false;
  // 4. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 5. If input[0] is U+005C (\) and input[1] is U+002F (/), then return true.
  if (input[0] == '\\' && input[1] == '/') return true;
  // 6. If input[0] is U+007B ({) and input[1] is U+002F (/), then return true.
  if (input[0] == '{' && input[1] == '/') return true;
  // 7. Return false.
  return false;
}

// URL Pattern Standard, "process-protocol-for-init"
support::Result<std::string> process_protocol_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single trailing U+003A (:) removed, if any.
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::Pattern) return std::string(value);
  // 3. Return the result of running canonicalize a protocol given strippedValue.
  return canonicalize_protocol(value);
}

// URL Pattern Standard, "process-username-for-init",
// URL Pattern Standard, "process-password-for-init",
// URL Pattern Standard, "process-hostname-for-init"
support::Result<std::string> process_for_init(std::string_view value, InitType type,
                                              EncodingCallback canonicalize) {
  // 1. If type is "pattern" then return value.
  if (type == InitType::Pattern) return std::string(value);
  // 2. Return the result of running canonicalize a username (password, hostname) given value.
  return canonicalize(value);
}

// URL Pattern Standard, "process-port-for-init"
support::Result<std::string> process_port_for_init(std::string_view port_value,
                                                   std::string_view protocol_value,
                                                   InitType type) {
  // 1. If type is "pattern" then return portValue.
  if (type == InitType::Pattern) return std::string(port_value);
  // 2. Return the result of running canonicalize a port given portValue and protocolValue.
  return canonicalize_port(port_value, protocol_value);
}

// URL Pattern Standard, "process-pathname-for-init"
support::Result<std::string> process_pathname_for_init(std::string_view pathname_value,
                                                       std::string_view protocol_value,
                                                       InitType type) {
  // 1. If type is "pattern" then return pathnameValue.
  if (type == InitType::Pattern) return std::string(pathname_value);
  // 2. If protocolValue is a special scheme or the empty string, then return the result of
  //    running canonicalize a pathname given pathnameValue.
  if (protocol_value.empty() || is_special_scheme(protocol_value)) {
    return canonicalize_pathname(pathname_value);
  }
  // 3. Return the result of running canonicalize an opaque pathname given pathnameValue.
  return canonicalize_opaque_pathname(pathname_value);
}

// URL Pattern Standard, "process-search-for-init"
support::Result<std::string> process_search_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading U+003F (?) removed, if any.
  if (!value.empty() && value.front() == '?') value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::Pattern) return std::string(value);
  // 3. Return the result of running canonicalize a search given strippedValue.
  return canonicalize_search(value);
}

// URL Pattern Standard, "process-hash-for-init"
support::Result<std::string> process_hash_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading U+0023 (#) removed, if any.
  if (!value.empty() && value.front() == '#') value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::Pattern) return std::string(value);
  // 3. Return the result of running canonicalize a hash given strippedValue.
  return canonicalize_hash(value);
}

// URL Pattern Standard, "process-a-urlpatterninit"
// The component arguments are null for "pattern" and the empty string for "url", which is how
// the standard's two callers pass them.
support::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  // 1. Let result be the result of creating a new URLPatternInit.
  UrlPatternInit result;
  // 2.-9. If protocol (username, ..., hash) is not null, set result[...] to it.
  if (type == InitType::Url) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = std::string();
  }
  // 10. Let baseURL be null.
  std::optional<Url> base_url;
  // 11. If init["baseURL"] exists:
  if (init.base_url) {
    // 1. Set baseURL to the result of running the basic URL parser on init["baseURL"].
    auto parsed = parse(*init.base_url);
    // 2. If baseURL is failure, then throw a TypeError.
    if (!parsed) return support::failure("invalid pattern: base URL " + parsed.error());
    base_url = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value(), has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value(), has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value(), has_hash = init.hash.has_value();
    // 3. If init["protocol"] does not exist, then set result["protocol"] to the result of
    //    processing a base URL string given baseURL's scheme and type.
    if (!has_protocol) result.protocol = process_base_url_string(base_url->scheme(), type);
    // 4. If type is not "pattern" and init contains none of "protocol", "hostname", "port" and
    //    "username", then set result["username"] to the result of processing a base URL string
    //    given baseURL's username and type.
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base_url->username(), type);
    }
    // 5. If type is not "pattern" and init contains none of "protocol", "hostname", "port",
    //    "username" and "password", then set result["password"] to the result of processing a
    //    base URL string given baseURL's password and type.
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base_url->password(), type);
    }
    // 6. If init contains neither "protocol" nor "hostname", then: let baseHost be baseURL's
    //    host, serialized, or the empty string; set result["hostname"] to the result of
    //    processing a base URL string given baseHost and type.
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base_url->hostname(), type);
    }
    // 7. If init contains none of "protocol", "hostname", and "port", then: set result["port"]
    //    to baseURL's port, serialized, or the empty string when it is null.
    if (!has_protocol && !has_hostname && !has_port) result.port = base_url->port();
    // 8. If init contains none of "protocol", "hostname", "port", and "pathname", then set
    //    result["pathname"] to the result of processing a base URL string given the result of
    //    URL path serializing baseURL and type.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base_url->pathname(), type);
    }
    // 9. If init contains none of "protocol", "hostname", "port", "pathname", and "search",
    //    then: let baseQuery be baseURL's query, or the empty string when it is null; set
    //    result["search"] to the result of processing a base URL string given baseQuery and
    //    type.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base_url->query().value_or(""), type);
    }
    // 10. If init contains none of "protocol", "hostname", "port", "pathname", "search", and
    //     "hash", then: let baseFragment be baseURL's fragment, or the empty string when it is
    //     null; set result["hash"] to the result of processing a base URL string given
    //     baseFragment and type.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search &&
        !has_hash) {
      result.hash = process_base_url_string(base_url->fragment().value_or(""), type);
    }
  }
  // 12. If init["protocol"] exists, then set result["protocol"] to the result of process
  //     protocol for init given init["protocol"] and type.
  if (init.protocol) {
    auto value = process_protocol_for_init(*init.protocol, type);
    if (!value) return support::failure(value.error());
    result.protocol = std::move(*value);
  }
  // 13. If init["username"] exists, then set result["username"] to the result of process
  //     username for init given init["username"] and type.
  if (init.username) {
    auto value = process_for_init(*init.username, type, canonicalize_username);
    if (!value) return support::failure(value.error());
    result.username = std::move(*value);
  }
  // 14. If init["password"] exists, then set result["password"] to the result of process
  //     password for init given init["password"] and type.
  if (init.password) {
    auto value = process_for_init(*init.password, type, canonicalize_password);
    if (!value) return support::failure(value.error());
    result.password = std::move(*value);
  }
  // 15. If init["hostname"] exists, then set result["hostname"] to the result of process
  //     hostname for init given init["hostname"] and type.
  if (init.hostname) {
    auto value = process_for_init(*init.hostname, type, canonicalize_hostname);
    if (!value) return support::failure(value.error());
    result.hostname = std::move(*value);
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists; otherwise the empty string.
  const std::string result_protocol_string = result.protocol.value_or("");
  // 17. If init["port"] exists, then set result["port"] to the result of process port for init
  //     given init["port"], resultProtocolString, and type.
  if (init.port) {
    auto value = process_port_for_init(*init.port, result_protocol_string, type);
    if (!value) return support::failure(value.error());
    result.port = std::move(*value);
  }
  // 18. If init["pathname"] exists:
  if (init.pathname) {
    // 1. Set result["pathname"] to init["pathname"].
    std::string pathname = *init.pathname;
    // 2. If the following are all true: baseURL is not null; baseURL does not have an opaque
    //    path; and the result of running is an absolute pathname given result["pathname"] and
    //    type is false; then:
    if (base_url && !base_url->has_opaque_path() && !is_an_absolute_pathname(pathname, type)) {
      // 1. Let baseURLPath be the result of running process a base URL string given the result
      //    of URL path serializing baseURL and type.
      const std::string base_url_path = process_base_url_string(base_url->pathname(), type);
      // 2. Let slash index be the index of the last U+002F (/) code point found in baseURLPath,
      //    or null if there are no instances of the code point.
      const size_t slash_index = base_url_path.rfind('/');
      // 3. If slash index is not null: let new pathname be the code point substring from 0 to
      //    slash index + 1 within baseURLPath; append result["pathname"] to the end of new
      //    pathname; set result["pathname"] to new pathname.
      if (slash_index != std::string::npos) {
        pathname = base_url_path.substr(0, slash_index + 1) + pathname;
      }
    }
    // 3. Set result["pathname"] to the result of process pathname for init given
    //    result["pathname"], resultProtocolString, and type.
    auto value = process_pathname_for_init(pathname, result_protocol_string, type);
    if (!value) return support::failure(value.error());
    result.pathname = std::move(*value);
  }
  // 19. If init["search"] exists then set result["search"] to the result of process search for
  //     init given init["search"] and type.
  if (init.search) {
    auto value = process_search_for_init(*init.search, type);
    if (!value) return support::failure(value.error());
    result.search = std::move(*value);
  }
  // 20. If init["hash"] exists then set result["hash"] to the result of process hash for init
  //     given init["hash"] and type.
  if (init.hash) {
    auto value = process_hash_for_init(*init.hash, type);
    if (!value) return support::failure(value.error());
    result.hash = std::move(*value);
  }
  // 21. Return result.
  return result;
}

// ---------------------------------------------------------------------------------------------
// Constructor string parsing
// URL Pattern Standard, "constructor-string-parsing"

enum class ParserState {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done,
};

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::u32string input) : m_input(std::move(input)) {}

  // URL Pattern Standard, "parse-a-constructor-string"
  support::Result<UrlPatternInit> parse() {
    // 1. Let parser be a new constructor string parser whose input is input and token list is
    //    the result of running tokenize given input and "lenient".
    auto tokens = tokenize(m_input, TokenizePolicy::Lenient);
    if (!tokens) return support::failure(tokens.error());
    m_token_list = std::move(*tokens);
    // 2. While parser's token index is less than parser's token list size:
    while (m_token_index < m_token_list.size()) {
      // 1. Set parser's token increment to 1.
      m_token_increment = 1;
      // 2. If parser's token list[parser's token index]'s type is "end" then:
      if (m_token_list[m_token_index].type == TokenType::End) {
        // 1. If parser's state is "init":
        if (m_state == ParserState::Init) {
          // 1. Run rewind given parser.
          rewind();
          if (is_hash_prefix()) {
            // 2. If the result of running is a hash prefix given parser is true, then run change
            //    state given parser, "hash" and 1.
            change_state(ParserState::Hash, 1);
          } else if (is_search_prefix()) {
            // 3. Otherwise if the result of running is a search prefix given parser is true: run
            //    change state given parser, "search" and 1.
            change_state(ParserState::Search, 1);
          } else {
            // 4. Otherwise: run change state given parser, "pathname" and 0.
            change_state(ParserState::Pathname, 0);
          }
          // 5. Increment parser's token index by parser's token increment.
          m_token_index += m_token_increment;
          // 6. Continue.
          continue;
        }
        // 2. If parser's state is "authority": run rewind and set state given parser, and
        //    "hostname"; increment parser's token index by parser's token increment; continue.
        if (m_state == ParserState::Authority) {
          rewind_and_set_state(ParserState::Hostname);
          m_token_index += m_token_increment;
          continue;
        }
        // 3. Run change state given parser, "done" and 0.
        change_state(ParserState::Done, 0);
        // 4. Break.
        break;
      }
      // 3. If the result of running is a group open given parser is true: increment parser's
      //    group depth by 1; increment parser's token index by parser's token increment;
      //    continue.
      if (is_group_open()) {
        ++m_group_depth;
        m_token_index += m_token_increment;
        continue;
      }
      // 4. If parser's group depth is greater than 0:
      if (m_group_depth > 0) {
        if (is_group_close()) {
          // 1. If the result of running is a group close given parser is true, then decrement
          //    parser's group depth by 1.
          --m_group_depth;
        } else {
          // 2. Otherwise: increment parser's token index by parser's token increment; continue.
          m_token_index += m_token_increment;
          continue;
        }
      }
      // 5. Switch on parser's state and run the associated steps:
      switch (m_state) {
        case ParserState::Init:
          // 1. If the result of running is a protocol suffix given parser is true: run rewind
          //    and set state given parser and "protocol".
          if (is_protocol_suffix()) rewind_and_set_state(ParserState::Protocol);
          break;
        case ParserState::Protocol:
          // 1. If the result of running is a protocol suffix given parser is true:
          if (is_protocol_suffix()) {
            // 1. Run compute protocol matches a special scheme flag given parser.
            if (auto computed = compute_protocol_matches_a_special_scheme_flag(); !computed) {
              return support::failure(computed.error());
            }
            // 2. Let next state be "pathname".
            ParserState next_state = ParserState::Pathname;
            // 3. Let skip be 1.
            size_t skip = 1;
            if (next_is_authority_slashes()) {
              // 4. If the result of running next is authority slashes given parser is true: set
              //    next state to "authority"; set skip to 3.
              next_state = ParserState::Authority;
              skip = 3;
            } else if (m_protocol_matches_a_special_scheme_flag) {
              // 5. Otherwise if parser's protocol matches a special scheme flag is true, then set
              //    next state to "authority".
              next_state = ParserState::Authority;
            }
            // 6. Run change state given parser, next state, and skip.
            change_state(next_state, skip);
          }
          break;
        case ParserState::Authority:
          if (is_identity_terminator()) {
            // 1. If the result of running is an identity terminator given parser is true, then
            //    run rewind and set state given parser and "username".
            rewind_and_set_state(ParserState::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            // 2. Otherwise if any of the following are true: is a pathname start; is a search
            //    prefix; or is a hash prefix; then run rewind and set state given parser and
            //    "hostname".
            rewind_and_set_state(ParserState::Hostname);
          }
          break;
        case ParserState::Username:
          if (is_password_prefix()) {
            // 1. If the result of running is a password prefix given parser is true, then run
            //    change state given parser, "password", and 1.
            change_state(ParserState::Password, 1);
          } else if (is_identity_terminator()) {
            // 2. Otherwise if the result of running is an identity terminator given parser is
            //    true, then run change state given parser, "hostname", and 1.
            change_state(ParserState::Hostname, 1);
          }
          break;
        case ParserState::Password:
          // 1. If the result of running is an identity terminator given parser is true, then run
          //    change state given parser, "hostname", and 1.
          if (is_identity_terminator()) change_state(ParserState::Hostname, 1);
          break;
        case ParserState::Hostname:
          if (is_ipv6_open()) {
            // 1. If the result of running is an IPv6 open given parser is true, then increment
            //    parser's hostname IPv6 bracket depth by 1.
            ++m_hostname_ipv6_bracket_depth;
          } else if (is_ipv6_close()) {
            // 2. Otherwise if the result of running is an IPv6 close given parser is true, then
            //    decrement parser's hostname IPv6 bracket depth by 1.
            --m_hostname_ipv6_bracket_depth;
          } else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0) {
            // 3. Otherwise if the result of running is a port prefix given parser is true and
            //    parser's hostname IPv6 bracket depth is zero, then run change state given
            //    parser, "port", and 1.
            change_state(ParserState::Port, 1);
          } else if (is_pathname_start()) {
            // 4. Otherwise if the result of running is a pathname start given parser is true,
            //    then run change state given parser, "pathname", and 0.
            change_state(ParserState::Pathname, 0);
          } else if (is_search_prefix()) {
            // 5. Otherwise if the result of running is a search prefix given parser is true,
            //    then run change state given parser, "search", and 1.
            change_state(ParserState::Search, 1);
          } else if (is_hash_prefix()) {
            // 6. Otherwise if the result of running is a hash prefix given parser is true, then
            //    run change state given parser, "hash", and 1.
            change_state(ParserState::Hash, 1);
          }
          break;
        case ParserState::Port:
          if (is_pathname_start()) {
            // 1. If the result of running is a pathname start given parser is true, then run
            //    change state given parser, "pathname", and 0.
            change_state(ParserState::Pathname, 0);
          } else if (is_search_prefix()) {
            // 2. Otherwise if the result of running is a search prefix given parser is true,
            //    then run change state given parser, "search", and 1.
            change_state(ParserState::Search, 1);
          } else if (is_hash_prefix()) {
            // 3. Otherwise if the result of running is a hash prefix given parser is true, then
            //    run change state given parser, "hash", and 1.
            change_state(ParserState::Hash, 1);
          }
          break;
        case ParserState::Pathname:
          if (is_search_prefix()) {
            // 1. If the result of running is a search prefix given parser is true, then run
            //    change state given parser, "search", and 1.
            change_state(ParserState::Search, 1);
          } else if (is_hash_prefix()) {
            // 2. Otherwise if the result of running is a hash prefix given parser is true, then
            //    run change state given parser, "hash", and 1.
            change_state(ParserState::Hash, 1);
          }
          break;
        case ParserState::Search:
          // 1. If the result of running is a hash prefix given parser is true, then run change
          //    state given parser, "hash", and 1.
          if (is_hash_prefix()) change_state(ParserState::Hash, 1);
          break;
        case ParserState::Hash:
          // 1. Do nothing.
          break;
        case ParserState::Done:
          // 1. Assert: This step is never reached.
          break;
      }
      // 6. Increment parser's token index by parser's token increment.
      m_token_index += m_token_increment;
    }
    // 3. If parser's result contains "hostname" and not "port", then set parser's
    //    result["port"] to the empty string.
    if (m_result.hostname && !m_result.port) m_result.port = std::string();
    // 4. Return parser's result.
    return std::move(m_result);
  }

 private:
  std::optional<std::string>* result_member(ParserState state) {
    switch (state) {
      case ParserState::Protocol: return &m_result.protocol;
      case ParserState::Username: return &m_result.username;
      case ParserState::Password: return &m_result.password;
      case ParserState::Hostname: return &m_result.hostname;
      case ParserState::Port: return &m_result.port;
      case ParserState::Pathname: return &m_result.pathname;
      case ParserState::Search: return &m_result.search;
      case ParserState::Hash: return &m_result.hash;
      case ParserState::Init:
      case ParserState::Authority:
      case ParserState::Done:
        break;
    }
    return nullptr;
  }

  // URL Pattern Standard, "change-state"
  void change_state(ParserState new_state, size_t skip) {
    const auto state_is = [&](std::initializer_list<ParserState> states) {
      return std::find(states.begin(), states.end(), m_state) != states.end();
    };
    const auto new_state_is = [&](std::initializer_list<ParserState> states) {
      return std::find(states.begin(), states.end(), new_state) != states.end();
    };
    // 1. If parser's state is not "init", not "authority", and not "done", then set parser's
    //    result[parser's state] to the result of running make a component string given parser.
    if (auto* member = result_member(m_state)) *member = make_component_string();
    // 2. If parser's state is not "init" and new state is not "done", then:
    if (m_state != ParserState::Init && new_state != ParserState::Done) {
      using S = ParserState;
      // 1. If parser's state is "protocol", "authority", "username", or "password"; new state is
      //    "port", "pathname", "search", or "hash"; and parser's result["hostname"] does not
      //    exist, then set parser's result["hostname"] to the empty string.
      if (state_is({S::Protocol, S::Authority, S::Username, S::Password}) &&
          new_state_is({S::Port, S::Pathname, S::Search, S::Hash}) && !m_result.hostname) {
        m_result.hostname = std::string();
      }
      // 2. If parser's state is "protocol", "authority", "username", "password", "hostname", or
      //    "port"; new state is "search" or "hash"; and parser's result["pathname"] does not
      //    exist, then: set it to "/" if parser's protocol matches a special scheme flag is
      //    true, and to the empty string otherwise.
      if (state_is({S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
          new_state_is({S::Search, S::Hash}) && !m_result.pathname) {
        m_result.pathname = m_protocol_matches_a_special_scheme_flag ? "/" : "";
      }
      // 3. If parser's state is "protocol", "authority", "username", "password", "hostname",
      //    "port", or "pathname"; new state is "hash"; and parser's result["search"] does not
      //    exist, then set parser's result["search"] to the empty string.
      if (state_is({S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port,
                    S::Pathname}) &&
          new_state == S::Hash && !m_result.search) {
        m_result.search = std::string();
      }
    }
    // 3. Set parser's state to new state.
    m_state = new_state;
    // 4. Increment parser's token index by skip.
    m_token_index += skip;
    // 5. Set parser's component start to parser's token index.
    m_component_start = m_token_index;
    // 6. Set parser's token increment to 0.
    m_token_increment = 0;
  }

  // URL Pattern Standard, "rewind"
  void rewind() {
    // 1. Set parser's token index to parser's component start.
    m_token_index = m_component_start;
    // 2. Set parser's token increment to 0.
    m_token_increment = 0;
  }

  // URL Pattern Standard, "rewind-and-set-state"
  void rewind_and_set_state(ParserState state) {
    rewind();
    m_state = state;
  }

  // URL Pattern Standard, "get-a-safe-token"
  const Token& get_safe_token(size_t index) const {
    // 1. If index is less than parser's token list's size, then return parser's token
    //    list[index].
    if (index < m_token_list.size()) return m_token_list[index];
    // 3.-6. Return the last token, which is the "end" token.
    return m_token_list.back();
  }

  // URL Pattern Standard, "is-a-non-special-pattern-char"
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    // 1. Let token be the result of running get a safe token given parser and index.
    const Token& token = get_safe_token(index);
    // 2. If token's value is not value, then return false.
    if (token.value != value) return false;
    // 3. If any of the following are true: token's type is "char"; token's type is
    //    "escaped-char"; or token's type is "invalid-char"; then return true.
    // 4. Return false.
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  // URL Pattern Standard, "is-a-protocol-suffix"
  bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }

  // URL Pattern Standard, "next-is-authority-slashes"
  bool next_is_authority_slashes() const {
    // 1. If the result of running is a non-special pattern char given parser, parser's token
    //    index + 1, and "/" is false, then return false.
    // 2. If the result of running is a non-special pattern char given parser, parser's token
    //    index + 2, and "/" is false, then return false.
    // 3. Return true.
    return is_non_special_pattern_char(m_token_index + 1, "/") &&
           is_non_special_pattern_char(m_token_index + 2, "/");
  }

  // URL Pattern Standard, "is-an-identity-terminator"
  bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }

  // URL Pattern Standard, "is-a-password-prefix"
  bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }

  // URL Pattern Standard, "is-a-port-prefix"
  bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }

  // URL Pattern Standard, "is-a-pathname-start"
  bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }

  // URL Pattern Standard, "is-a-search-prefix"
  bool is_search_prefix() const {
    // 1. If result of running is a non-special pattern char given parser, parser's token index
    //    and "?" is true, then return true.
    if (is_non_special_pattern_char(m_token_index, "?")) return true;
    // 2. If parser's token list[parser's token index]'s value is not "?", then return false.
    if (m_token_list[m_token_index].value != "?") return false;
    // 3. Let previous index be parser's token index − 1.
    // 4. If previous index is less than 0, then return true.
    if (m_token_index == 0) return true;
    // 5. Let previous token be the result of running get a safe token given parser and
    //    previous index.
    const Token& previous_token = get_safe_token(m_token_index - 1);
    // 6. If any of the following are true, then return false: previous token's type is "name",
    //    "regexp", "close" or "asterisk".
    // 7. Return true.
    return previous_token.type != TokenType::Name && previous_token.type != TokenType::Regexp &&
           previous_token.type != TokenType::Close && previous_token.type != TokenType::Asterisk;
  }

  // URL Pattern Standard, "is-a-hash-prefix"
  bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }

  // URL Pattern Standard, "is-a-group-open"
  bool is_group_open() const { return m_token_list[m_token_index].type == TokenType::Open; }

  // URL Pattern Standard, "is-a-group-close"
  bool is_group_close() const { return m_token_list[m_token_index].type == TokenType::Close; }

  // URL Pattern Standard, "is-an-ipv6-open"
  bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }

  // URL Pattern Standard, "is-an-ipv6-close"
  bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }

  // URL Pattern Standard, "make-a-component-string"
  std::string make_component_string() const {
    // 2. Let token be parser's token list[parser's token index].
    const Token& token = m_token_list[std::min(m_token_index, m_token_list.size() - 1)];
    // 3. Let component start token be the result of running get a safe token given parser and
    //    parser's component start.
    const Token& component_start_token = get_safe_token(m_component_start);
    // 4. Let component start input index be component start token's index.
    const size_t component_start_input_index = component_start_token.index;
    // 5. Let end index be token's index.
    const size_t end_index = token.index;
    // 6. Return the code point substring from component start input index to end index within
    //    parser's input.
    if (end_index <= component_start_input_index) return std::string();
    return encode_utf8(std::u32string_view(m_input).substr(
        component_start_input_index, end_index - component_start_input_index));
  }

  // URL Pattern Standard, "compute-protocol-matches-a-special-scheme-flag"
  support::Result<void> compute_protocol_matches_a_special_scheme_flag() {
    // 1. Let protocol string be the result of running make a component string given parser.
    const std::string protocol_string = make_component_string();
    // 2. Let protocol component be the result of compiling a component given protocol string,
    //    canonicalize a protocol, and default options.
    auto protocol_component =
        compile_component(protocol_string, canonicalize_protocol, kDefaultOptions);
    if (!protocol_component) return support::failure(protocol_component.error());
    // 3. If the result of running protocol component matches a special scheme given protocol
    //    component is true, then set parser's protocol matches a special scheme flag to true.
    if (protocol_component_matches_a_special_scheme(*protocol_component)) {
      m_protocol_matches_a_special_scheme_flag = true;
    }
    return {};
  }

  std::u32string m_input;
  std::vector<Token> m_token_list;
  UrlPatternInit m_result;
  size_t m_component_start = 0;
  size_t m_token_index = 0;
  size_t m_token_increment = 1;
  size_t m_group_depth = 0;
  int m_hostname_ipv6_bracket_depth = 0;
  bool m_protocol_matches_a_special_scheme_flag = false;
  ParserState m_state = ParserState::Init;
};

// URL Pattern Standard, "create-a-component-match-result"
UrlPatternComponentResult create_component_match_result(const UrlPattern::Component& component,
                                                        std::string input,
                                                        const Regexp::Captures& exec_result) {
  // 1. Let result be a new URLPatternComponentResult.
  UrlPatternComponentResult result;
  // 2. Set result["input"] to input.
  result.input = std::move(input);
  // 3.-6. For each index from 1 to component's group name list's size: set groups[name list
  //       [index − 1]] to the exec result's capture at index.
  for (size_t index = 1; index <= component.group_names.size(); ++index) {
    std::optional<std::string> value;
    if (index <= exec_result.size()) value = exec_result[index - 1];
    result.groups.emplace_back(component.group_names[index - 1], std::move(value));
  }
  // 7. Return result.
  return result;
}

}  // namespace

// The eight component strings that matching runs the regular expressions on.
struct UrlPattern::Values {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// URL Pattern Standard, "parse-a-constructor-string"
support::Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(decode_utf8(input)).parse();
}

// URL Pattern Standard, "url-pattern-create", for a constructor string.
support::Result<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                               const std::optional<std::string>& base_url,
                                               UrlPatternOptions options) {
  // 2. If input is a scalar value string then:
  // 1. Set init to the result of running parse a constructor string given input.
  auto init = parse_constructor_string(constructor_string);
  if (!init) return support::failure(init.error());
  // 2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
  if (!base_url && !init->protocol) {
    return support::failure("invalid pattern: a relative pattern needs a base URL");
  }
  // 3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init->base_url = *base_url;
  return create_from_init(*init, options);
}

// URL Pattern Standard, "url-pattern-create", for a dictionary (which carries its
// own base URL, so the standard's TypeError for a second one cannot arise).
support::Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init,
                                               UrlPatternOptions options) {
  return create_from_init(init, options);
}

support::Result<UrlPattern> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                         UrlPatternOptions options) {
  // 4. Let processedInit be the result of process a URLPatternInit given init, "pattern", null,
  //    null, null, null, null, null, null, and null.
  auto processed_init = process_init(init, InitType::Pattern);
  if (!processed_init) return support::failure(processed_init.error());
  // 5. For each componentName of « "protocol", "username", "password", "hostname", "port",
  //    "pathname", "search", "hash" »: if processedInit[componentName] does not exist, then set
  //    processedInit[componentName] to "*".
  for (auto* member : {&processed_init->protocol, &processed_init->username,
                       &processed_init->password, &processed_init->hostname,
                       &processed_init->port, &processed_init->pathname, &processed_init->search,
                       &processed_init->hash}) {
    if (!*member) *member = "*";
  }
  // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is a string
  //    which represents its corresponding default port in radix-10 using ASCII digits then set
  //    processedInit["port"] to the empty string.
  if (const auto port = default_port(*processed_init->protocol);
      is_special_scheme(*processed_init->protocol) && port &&
      *processed_init->port == std::to_string(*port)) {
    processed_init->port = std::string();
  }
  // 8. Set urlPattern's protocol component to the result of compiling a component given
  //    processedInit["protocol"], canonicalize a protocol, and default options.
  auto protocol = compile_component(*processed_init->protocol, canonicalize_protocol, kDefaultOptions);
  if (!protocol) return support::failure(protocol.error());
  // 9. Set urlPattern's username component to the result of compiling a component given
  //    processedInit["username"], canonicalize a username, and default options.
  auto username = compile_component(*processed_init->username, canonicalize_username, kDefaultOptions);
  if (!username) return support::failure(username.error());
  // 10. Set urlPattern's password component to the result of compiling a component given
  //     processedInit["password"], canonicalize a password, and default options.
  auto password = compile_component(*processed_init->password, canonicalize_password, kDefaultOptions);
  if (!password) return support::failure(password.error());
  // 11. If the result running hostname pattern is an IPv6 address given
  //     processedInit["hostname"] is true, then set urlPattern's hostname component to the
  //     result of compiling a component given processedInit["hostname"], canonicalize an IPv6
  //     hostname, and hostname options.
  // 12. Otherwise, set urlPattern's hostname component to the result of compiling a component
  //     given processedInit["hostname"], canonicalize a hostname, and hostname options.
  auto hostname = compile_component(*processed_init->hostname,
                                    hostname_pattern_is_an_ipv6_address(*processed_init->hostname)
                                        ? canonicalize_ipv6_hostname
                                        : canonicalize_hostname,
                                    kHostnameOptions);
  if (!hostname) return support::failure(hostname.error());
  // 13. Set urlPattern's port component to the result of compiling a component given
  //     processedInit["port"], canonicalize a port, and default options.
  auto port = compile_component(*processed_init->port, canonicalize_port_without_protocol, kDefaultOptions);
  if (!port) return support::failure(port.error());
  // 14. Let compileOptions be a copy of the default options with the ignore case property set to
  //     options["ignoreCase"].
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  support::Result<Component> pathname = support::failure("");
  if (protocol_component_matches_a_special_scheme(*protocol)) {
    // 15. If the result of running protocol component matches a special scheme given
    //     urlPattern's protocol component is true, then: let pathCompileOptions be copy of the
    //     pathname options with the ignore case property set to options["ignoreCase"]; set
    //     urlPattern's pathname component to the result of compiling a component given
    //     processedInit["pathname"], canonicalize a pathname, and pathCompileOptions.
    Options path_compile_options = kPathnameOptions;
    path_compile_options.ignore_case = options.ignore_case;
    pathname = compile_component(*processed_init->pathname, canonicalize_pathname, path_compile_options);
  } else {
    // 16. Otherwise set urlPattern's pathname component to the result of compiling a component
    //     given processedInit["pathname"], canonicalize an opaque pathname, and compileOptions.
    pathname = compile_component(*processed_init->pathname, canonicalize_opaque_pathname, compile_options);
  }
  if (!pathname) return support::failure(pathname.error());
  // 17. Set urlPattern's search component to the result of compiling a component given
  //     processedInit["search"], canonicalize a search, and compileOptions.
  auto search = compile_component(*processed_init->search, canonicalize_search, compile_options);
  if (!search) return support::failure(search.error());
  // 18. Set urlPattern's hash component to the result of compiling a component given
  //     processedInit["hash"], canonicalize a hash, and compileOptions.
  auto hash = compile_component(*processed_init->hash, canonicalize_hash, compile_options);
  if (!hash) return support::failure(hash.error());
  // 19. Return urlPattern.
  return UrlPattern(std::move(*protocol), std::move(*username), std::move(*password),
                    std::move(*hostname), std::move(*port), std::move(*pathname),
                    std::move(*search), std::move(*hash));
}

// URL Pattern Standard, "url-pattern-match", for a dictionary.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& init) const {
  // 12. If input is a URLPatternInit then:
  // 2. Let applyResult be the result of process a URLPatternInit given input, "url",
  //    protocol, username, password, hostname, port, pathname, search, and hash. If this
  //    throws an exception, catch it, and return null.
  const auto apply_result = process_init(init, InitType::Url);
  if (!apply_result) return std::nullopt;
  // 3.-10. Set each component to applyResult's.
  const Values values{*apply_result->protocol, *apply_result->username, *apply_result->password,
                      *apply_result->hostname, *apply_result->port,     *apply_result->pathname,
                      *apply_result->search,   *apply_result->hash};
  // 11. Otherwise, append input to inputs.
  return match_values(values, {UrlPatternInput(init)});
}

// URL Pattern Standard, "url-pattern-match", for a URL string.
std::optional<UrlPatternResult> UrlPattern::exec(
    std::string_view input, const std::optional<std::string>& base_url_string) const {
  // 11. Otherwise, append input to inputs.
  std::vector<UrlPatternInput> inputs{UrlPatternInput(std::string(input))};
  // 13. Otherwise:
  // 2. If input is a USVString: let baseURL be null; if baseURLString was given, then: set
  //    baseURL to the result of running the basic URL parser on baseURLString; if baseURL is
  //    failure, return null; append baseURLString to inputs.
  std::optional<Url> base_url;
  if (base_url_string) {
    auto parsed = parse(*base_url_string);
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
    inputs.emplace_back(*base_url_string);
  }
  // 3. Set url to the result of running the basic URL parser on input with baseURL.
  // 4. If url is failure, return null.
  const auto url = parse(input, base_url ? &*base_url : nullptr);
  if (!url) return std::nullopt;
  auto result = exec(*url);
  if (result) result->inputs = std::move(inputs);
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  // 10. If input is a URL, then append the serialization of input to inputs.
  // 13.4.-11. Set protocol to url's scheme, username to url's username, password to url's
  //           password, hostname to url's host serialized (or the empty string), port to url's
  //           port serialized (or the empty string), pathname to the URL path serialization,
  //           search to url's query (or the empty string) and hash to url's fragment (or the
  //           empty string).
  const Values values{url.scheme(),   url.username(), url.password(),
                      url.hostname(), url.port(),     url.pathname(),
                      url.query().value_or(""), url.fragment().value_or("")};
  return match_values(values, {UrlPatternInput(url.href())});
}

std::optional<UrlPatternResult> UrlPattern::match_values(
    const Values& values, std::vector<UrlPatternInput> inputs) const {
  // 14.-21. Let each component's exec result be RegExpBuiltinExec(the component's regular
  //         expression, the component's value).
  // 22. If any exec result is null then return null.
  const auto protocol = m_protocol.regular_expression.exec(values.protocol);
  if (!protocol) return std::nullopt;
  const auto username = m_username.regular_expression.exec(values.username);
  if (!username) return std::nullopt;
  const auto password = m_password.regular_expression.exec(values.password);
  if (!password) return std::nullopt;
  const auto hostname = m_hostname.regular_expression.exec(values.hostname);
  if (!hostname) return std::nullopt;
  const auto port = m_port.regular_expression.exec(values.port);
  if (!port) return std::nullopt;
  const auto pathname = m_pathname.regular_expression.exec(values.pathname);
  if (!pathname) return std::nullopt;
  const auto search = m_search.regular_expression.exec(values.search);
  if (!search) return std::nullopt;
  const auto hash = m_hash.regular_expression.exec(values.hash);
  if (!hash) return std::nullopt;
  // 23. Let result be a new URLPatternResult.
  UrlPatternResult result;
  // 24. Set result["inputs"] to inputs.
  result.inputs = std::move(inputs);
  // 25.-32. Set each component's result to the result of creating a component match result
  //         given the component, its value and its exec result.
  result.protocol = create_component_match_result(m_protocol, values.protocol, *protocol);
  result.username = create_component_match_result(m_username, values.username, *username);
  result.password = create_component_match_result(m_password, values.password, *password);
  result.hostname = create_component_match_result(m_hostname, values.hostname, *hostname);
  result.port = create_component_match_result(m_port, values.port, *port);
  result.pathname = create_component_match_result(m_pathname, values.pathname, *pathname);
  result.search = create_component_match_result(m_search, values.search, *search);
  result.hash = create_component_match_result(m_hash, values.hash, *hash);
  // 33. Return result.
  return result;
}

bool UrlPattern::test(std::string_view url, const std::optional<std::string>& base_url) const {
  return exec(url, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& init) const { return exec(init).has_value(); }

bool UrlPattern::test(const Url& url) const { return exec(url).has_value(); }

// URL Pattern Standard, "url-pattern-has-regexp-groups"
bool UrlPattern::has_regexp_groups() const {
  return m_protocol.has_regexp_groups || m_username.has_regexp_groups ||
         m_password.has_regexp_groups || m_hostname.has_regexp_groups ||
         m_port.has_regexp_groups || m_pathname.has_regexp_groups ||
         m_search.has_regexp_groups || m_hash.has_regexp_groups;
}

}  // namespace url
