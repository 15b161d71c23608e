#pragma once
// Code point helpers shared by the URL library: UTF-8 decoding and encoding, and ECMAScript's
// identifier code points. Any thread.

#include <string>
#include <string_view>

namespace url {

/// Decodes UTF-8 into code points; each maximal invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

/// Appends `code_point` as UTF-8 (a surrogate or a value beyond U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

/// Encodes code points as UTF-8.
std::string encode_utf8(std::u32string_view code_points);

/// ECMAScript's IdentifierStartChar: ID_Start, "$" or "_".
bool is_identifier_start(char32_t code_point);

/// ECMAScript's IdentifierPartChar: ID_Continue, "$", U+200C or U+200D.
bool is_identifier_part(char32_t code_point);

}  // namespace url
