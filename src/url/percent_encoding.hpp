#pragma once
// Percent-encoded bytes: the encode sets of the URL standard, UTF-8 percent-encoding and
// percent-decoding. Any thread.

#include <string>
#include <string_view>

namespace url {

/// The percent-encode sets, from the smallest to the largest.
/// URL Standard, "percent-encoded-bytes"
enum class EncodeSet {
  C0Control,       ///< C0 controls and every code point above U+007E (~)
  Fragment,        ///< C0Control and space " < > `
  Query,           ///< C0Control and space " # < >
  SpecialQuery,    ///< Query and '
  Path,            ///< Query and ? ^ ` { }
  Userinfo,        ///< Path and / : ; = @ [ \ ] |
  Component,       ///< Userinfo and $ % & + ,
  FormUrlencoded,  ///< Component and ! ' ( ) ~; everything but ASCII alphanumerics and * - . _
};

/// True when `byte` belongs to `set`. Bytes of multi-byte UTF-8 sequences (0x80 and above) belong
/// to every set, so encoding UTF-8 byte by byte equals encoding it code point by code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

/// UTF-8 percent-encodes `input` (UTF-8 text) with `set` and appends the result to `out`: every
/// byte in the set becomes "%" and two upper-case hex digits. With EncodeSet::FormUrlencoded a
/// space becomes "+" instead.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

/// The same as a new string.
std::string percent_encode(std::string_view input, EncodeSet set);

/// Percent-decodes `input` into bytes: "%" followed by two hex digits becomes that byte, every
/// other byte is kept as it is (a lone "%" included). The result need not be valid UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace url
