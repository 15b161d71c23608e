#include "url/percent_encoding.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace url {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t(1u << static_cast<unsigned>(set)); }

// Membership as the standard defines it, each set in terms of the one it extends.
constexpr bool member(unsigned c, EncodeSet set) {
  const auto any_of = [c](std::string_view list) { return list.find(char(c)) != list.npos; };
  switch (set) {
    case EncodeSet::C0Control:
      // C0 controls and all code points greater than U+007E (~).
      return c < 0x20 || c > 0x7E;
    case EncodeSet::Fragment:
      // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+003C (<), U+003E (>),
      // and U+0060 (`).
      return member(c, EncodeSet::C0Control) || any_of(" \"<>`");
    case EncodeSet::Query:
      // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+0023 (#), U+003C (<),
      // and U+003E (>).
      return member(c, EncodeSet::C0Control) || any_of(" \"#<>");
    case EncodeSet::SpecialQuery:
      // The query percent-encode set and U+0027 (').
      return member(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      // The query percent-encode set and U+003F (?), U+005E (^), U+0060 (`), U+007B ({), and
      // U+007D (}).
      return member(c, EncodeSet::Query) || any_of("?^`{}");
    case EncodeSet::Userinfo:
      // The path percent-encode set and U+002F (/), U+003A (:), U+003B (;), U+003D (=),
      // U+0040 (@), U+005B ([) to U+005D (]), inclusive, and U+007C (|).
      return member(c, EncodeSet::Path) || any_of("/:;=@[\\]|");
    case EncodeSet::Component:
      // The userinfo percent-encode set and U+0024 ($) to U+0026 (&), inclusive, U+002B (+), and
      // U+002C (,).
      return member(c, EncodeSet::Userinfo) || any_of("$%&+,");
    case EncodeSet::FormUrlencoded:
      // The component percent-encode set and U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS,
      // inclusive, and U+007E (~).
      return member(c, EncodeSet::Component) || any_of("!'()~");
  }
  return true;
}

// One entry per byte; bit n is set when the byte belongs to EncodeSet n.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned s = 0; s <= static_cast<unsigned>(EncodeSet::FormUrlencoded); ++s) {
      if (member(c, static_cast<EncodeSet>(s))) table[c] |= std::uint8_t(1u << s);
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

// The standard's note: the form set holds everything except the ASCII alphanumerics and * - . _
constexpr bool form_set_is_complement_of_unreserved() {
  for (unsigned c = 0; c < 256; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool kept = alnum || c == '*' || c == '-' || c == '.' || c == '_';
    if (((kTable[c] & bit(EncodeSet::FormUrlencoded)) != 0) == kept) return false;
  }
  return true;
}
static_assert(form_set_is_complement_of_unreserved());

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

// URL Standard, "string-percent-encode-after-encoding", for UTF-8 only.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  // 2. Let spaceAsPlus be true if percentEncodeSet is the application/x-www-form-urlencoded
  //    percent-encode set; otherwise false.
  const bool space_as_plus = set == EncodeSet::FormUrlencoded;
  const std::uint8_t mask = bit(set);
  for (const char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    // 1. If spaceAsPlus is true and byte is 0x20 (SP), then append U+002B (+) to output and
    //    continue.
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
      continue;
    }
    // 4. If isomorph is not in percentEncodeSet, then append isomorph to output.
    if ((kTable[byte] & mask) == 0) {
      out.push_back(ch);
      continue;
    }
    // 5. Otherwise, percent-encode byte and append the result to output.
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, set);
  return out;
}

// URL Standard, "percent-decode"
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  std::string output;
  output.reserve(input.size());
  // 2. For each byte byte in input:
  for (size_t i = 0; i < input.size(); ++i) {
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in input are not in the
    //    ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to 0x66 (f), all
    //    inclusive, append byte to output.
    if (input[i] != '%' || i + 2 >= input.size() || hex_value(input[i + 1]) < 0 ||
        hex_value(input[i + 2]) < 0) {
      output.push_back(input[i]);
      continue;
    }
    // 3. Otherwise: let bytePoint be the two bytes after byte in input, decoded, and then
    //    interpreted as a hexadecimal number; append a byte whose value is bytePoint to output;
    //    skip the next two bytes in input.
    output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
    i += 2;
  }
  // 3. Return output.
  return output;
}

}  // namespace url
