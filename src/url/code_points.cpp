/*
 * Converts between UTF-8 and code points, and classifies identifier code points through ICU
 * properties. decode_utf8 first makes its input valid UTF-8, with invalid runs turned into U+FFFD
 * by the support helpers. Its decoding loop can then size each sequence by its lead byte alone,
 * with no bounds or range checks. append_utf8 and encode_utf8 go the other way and write U+FFFD
 * for values UTF-8 cannot hold.
 */
#include "url/code_points.hpp"

#include <unicode/uchar.h>

#include "support/text.hpp"

namespace url {

std::u32string decode_utf8(std::string_view text) {
  std::string lossy;
  // Only invalid input pays for the lossy copy; `lossy` must outlive the loop because `text` then
  // views it.
  if (!support::is_valid_utf8(text)) {
    lossy = support::utf8_lossy(text);
    text = lossy;
  }
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
    const char32_t lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      i += 1;
    } else if (lead < 0xE0) {
      // For example, "é" as C3 A9 gives ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xE9.
      out.push_back(((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F));
      i += 2;
    } else if (lead < 0xF0) {
      out.push_back(((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
      i += 3;
    } else {
      out.push_back(((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                    ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F));
      i += 4;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_identifier_start(char32_t c) {
  if (c == U'$' || c == U'_') return true;
  // Values beyond U+10FFFF are refused before the cast to ICU's signed UChar32.
  return c <= 0x10FFFF && u_hasBinaryProperty(UChar32(c), UCHAR_ID_START);
}

bool is_identifier_part(char32_t c) {
  if (c == U'$' || c == 0x200C || c == 0x200D) return true;
  return c <= 0x10FFFF && u_hasBinaryProperty(UChar32(c), UCHAR_ID_CONTINUE);
}

}  // namespace url
