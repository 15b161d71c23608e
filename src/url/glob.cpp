/*
 * Compiles a glob pattern once into tokens and matches labels against them one code point at a
 * time. compile decodes the pattern, merges runs of stars, resolves escapes and turns each bracket
 * set into ranges; malformed syntax makes it return a failure. matches decodes the label and walks
 * the tokens while keeping a single backtrack point at the latest star. It uses matches_one for
 * every token that is not a star.
 */
#include "url/glob.hpp"

#include <algorithm>

#include "url/code_points.hpp"

namespace url {

support::Result<Glob> Glob::compile(std::string_view pattern) {
  const std::u32string source = decode_utf8(pattern);
  std::vector<Token> tokens;
  for (size_t i = 0; i < source.size(); ++i) {
    const char32_t c = source[i];
    if (c == U'*') {
      // Consecutive stars match what one star matches.
      if (tokens.empty() || tokens.back().kind != Token::Kind::AnyRun) {
        tokens.push_back({.kind = Token::Kind::AnyRun});
      }
    } else if (c == U'?') {
      tokens.push_back({.kind = Token::Kind::AnyOne});
    } else if (c == U'\\') {
      if (++i == source.size()) return support::failure("glob pattern ends with a lone '\\'");
      tokens.push_back({.kind = Token::Kind::Literal, .code_point = source[i]});
    } else if (c == U'[') {
      Token set{.kind = Token::Kind::Set};
      size_t k = i + 1;
      // A '!' negates only right after '['; anywhere else in the set it is a plain member.
      if (k < source.size() && source[k] == U'!') {
        set.negated = true;
        ++k;
      }
      const size_t first = k;
      bool closed = false;
      while (k < source.size()) {
        char32_t low = source[k];
        // `k != first` makes a ']' directly after '[' or '[!' a member, so "[]a]" holds ']' and
        // 'a'.
        if (low == U']' && k != first) {
          closed = true;
          break;
        }
        if (low == U'\\') {
          // Breaking here leaves `closed` false, so a backslash that ends the pattern inside a set
          // is reported as an unclosed '['.
          if (++k == source.size()) break;
          low = source[k];
        }
        char32_t high = low;
        // "x-y" is a range unless the '-' is the last member of the set.
        if (k + 2 < source.size() && source[k + 1] == U'-' && source[k + 2] != U']') {
          k += 2;
          high = source[k];
          if (high == U'\\') {
            if (++k == source.size()) break;
            high = source[k];
          }
          if (high < low) return support::failure("glob pattern has a reversed range");
        }
        set.ranges.push_back({low, high});
        ++k;
      }
      if (!closed) return support::failure("glob pattern has an unclosed '['");
      tokens.push_back(std::move(set));
      // This leaves `i` on the closing ']'; the loop's ++i steps past it.
      i = k;
    } else {
      tokens.push_back({.kind = Token::Kind::Literal, .code_point = c});
    }
  }
  return Glob(std::string(pattern), std::move(tokens));
}

bool Glob::matches_one(const Token& token, char32_t code_point) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.code_point == code_point;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      const bool in_set = std::any_of(token.ranges.begin(), token.ranges.end(), [&](Range r) {
        return code_point >= r.first && code_point <= r.last;
      });
      return in_set != token.negated;
    }
    // The matcher handles stars itself and never passes one here, so they fall through to false.
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view label) const {
  const std::u32string text = decode_utf8(label);
  // Greedy matching that, on a mismatch, lets the most recent star take one more code point.
  // Each star only ever moves forward, so the work is at most tokens × text.
  size_t t = 0, s = 0;
  // npos means no star has been passed yet, so a mismatch then fails at once.
  size_t star_token = std::string::npos, star_text = 0;
  while (s < text.size()) {
    if (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_text = s;
    } else if (t < m_tokens.size() && matches_one(m_tokens[t], text[s])) {
      ++t;
      ++s;
    } else if (star_token != std::string::npos) {
      // For "a*b" against "axb": 'a' matches, the star records text index 1, 'b' fails on 'x', so
      // the star takes 'x' and 'b' is retried at index 2 and matches.
      t = star_token + 1;
      s = ++star_text;
    } else {
      return false;
    }
  }
  while (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) ++t;
  // Trailing stars were skipped above, so "ab*" matches "ab"; an empty label matches only an empty
  // pattern or one made only of stars.
  return t == m_tokens.size();
}

}  // namespace url
