#include "url/form_urlencoded.hpp"

#include <algorithm>

#include "support/text.hpp"
#include "url/percent_encoding.hpp"

namespace url {
namespace {

// The name or value of one piece: "+" read as a space, then percent-decoded, then read as UTF-8.
std::string decode_component(std::string_view bytes) {
  // 4. Replace any 0x2B (+) in name and value with 0x20 (SP).
  std::string spaced(bytes);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  // 5. Let nameString and valueString be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of name and value, respectively.
  return support::utf8_lossy(percent_decode(spaced));
}

}  // namespace

// URL Standard, "concept-urlencoded-parser"
std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
  // 2. Let output be an initially empty list of name-value tuples where both name and value hold
  //    a string.
  std::vector<FormPair> output;
  // 1. Let sequences be the result of splitting input on 0x26 (&).
  // 3. For each byte sequence bytes in sequences:
  size_t start = 0;
  while (start <= input.size()) {
    const size_t end = std::min(input.find('&', start), input.size());
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    // 1. If bytes is the empty byte sequence, then continue.
    if (bytes.empty()) continue;
    // 2. If bytes contains a 0x3D (=), then let name be the bytes from the start of bytes up to
    //    but excluding its first 0x3D (=), and let value be the bytes, if any, after the first
    //    0x3D (=) up to the end of bytes.
    // 3. Otherwise, let name have the value of bytes and let value be the empty byte sequence.
    const size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1);
    // 6. Append (nameString, valueString) to output.
    output.push_back({decode_component(name), decode_component(value)});
  }
  // 4. Return output.
  return output;
}

// URL Standard, "concept-urlencoded-serializer"
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs) {
  // 2. Let output be the empty string.
  std::string output;
  // 3. For each tuple of tuples:
  for (const auto& pair : pairs) {
    // 4. If output is not the empty string, then append U+0026 (&) to output.
    if (!output.empty()) output.push_back('&');
    // 2. Let name be the result of running percent-encode after encoding with encoding, tuple's
    //    name, and the application/x-www-form-urlencoded percent-encode set.
    // 3. Let value be the same for tuple's value.
    // 5. Append name, followed by U+003D (=), followed by value, to output.
    append_percent_encoded(output, support::utf8_lossy(pair.name), EncodeSet::FormUrlencoded);
    output.push_back('=');
    append_percent_encoded(output, support::utf8_lossy(pair.value), EncodeSet::FormUrlencoded);
  }
  // 4. Return output.
  return output;
}

}  // namespace url
