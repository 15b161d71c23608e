#include "url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/text.hpp"
#include "url/percent_encoding.hpp"

namespace url {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// URL Standard, "forbidden-domain-code-point"
// A forbidden domain code point is a forbidden host code point, a C0 control, U+0025 (%), or
// U+007F DELETE.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// Splits on '.' keeping empty pieces ("strictly splitting").
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values above this are all "too large" for an IPv4 address; the parser clamps to it so that
// arbitrarily long digit strings cannot overflow.
constexpr std::uint64_t kBeyondIpv4 = std::uint64_t(1) << 33;

struct Ipv4Number {
  std::uint64_t value;
  bool validation_error;
};

// URL Standard, "ipv4-number-parser"
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let validationError be false.
  bool validation_error = false;
  // 3. Let R be 10.
  int radix = 10;
  // 4. If input contains at least two code points and the first two code points are either "0X"
  //    or "0x", then: set validationError to true, remove the first two code points from input,
  //    set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input contains at least two code points and the first code point is
    //    U+0030 (0), then: set validationError to true, remove the first code point from input,
    //    set R to 8.
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return Ipv4Number{0, true};
  // 7. If input contains a code point that is not a radix-R digit, then return failure.
  // 8. Let output be the mathematical integer value that is represented by input in radix-R
  //    notation, using ASCII hex digits for digits with values 0 through 15.
  std::uint64_t output = 0;
  for (const char c : input) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex_digit(c)) digit = hex_digit_value(c);
    if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    output = std::min(output * std::uint64_t(radix) + std::uint64_t(digit), kBeyondIpv4);
  }
  // 9. Return (output, validationError).
  return Ipv4Number{output, validation_error};
}

// URL Standard, "ends-in-a-number-checker"
bool ends_in_a_number(std::string_view input) {
  // 2. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 3. If the last item in parts is the empty string, then remove the last item from parts.
  if (parts.back().empty()) {
    parts.pop_back();
    if (parts.empty()) return false;
  }
  // 4. Let last be the last item in parts.
  const std::string_view last = parts.back();
  // 5. If last is not the empty string and contains only ASCII digits, then return true.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  // 6. If parsing last as an IPv4 number does not return failure, then return true.
  // 7. Return false.
  return parse_ipv4_number(last).has_value();
}

// URL Standard, "concept-ipv4-serializer"
std::string serialize_ipv4(std::uint32_t address) {
  // For each i in the range 1 to 4: prepend n % 256, serialized, to output; if i is not 4, then
  // prepend U+002E (.) to output; set n to floor(n / 256).
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

// URL Standard, "concept-ipv4-parser"
support::Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string, then: IPv4-empty-part validation error; if
  //    parts's size is greater than 1, then remove the last item from parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 4. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
  if (parts.size() > 4) return support::failure("IPv4-too-many-parts");
  // 5. Let numbers be an empty list.
  std::array<std::uint64_t, 4> numbers{};
  // 6. For each part of parts:
  for (size_t i = 0; i < parts.size(); ++i) {
    // 1. Let result be the result of parsing part.
    const auto result = parse_ipv4_number(parts[i]);
    // 2. If result is failure, IPv4-non-numeric-part validation error, return failure.
    if (!result) return support::failure("IPv4-non-numeric-part");
    // 4. Append result[0] to numbers.
    numbers[i] = result->value;
  }
  const size_t count = parts.size();
  // 8. If any but the last item in numbers is greater than 255, then return failure.
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return support::failure("IPv4-out-of-range-part");
  }
  // 9. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
  //    return failure.
  if (numbers[count - 1] >= (std::uint64_t(1) << (8 * (5 - count)))) {
    return support::failure("IPv4-out-of-range-part");
  }
  // 10. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = numbers[count - 1];
  // 13. For each n of numbers (but the last): increment ipv4 by n × 256^(3 − counter); increment
  //     counter by 1.
  for (size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 14. Return ipv4.
  return static_cast<std::uint32_t>(ipv4);
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// URL Standard, "concept-ipv6-parser"
support::Result<Ipv6Address> parse_ipv6(std::string_view input) {
  // 1. Let address be a new IPv6 address whose pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<size_t> compress;
  // 4. Let pointer be a pointer for input.
  size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. If c is U+003A (:), then:
  if (c() == ':') {
    // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression validation error,
    //    return failure.
    if (!remaining_starts_with(':')) return support::failure("IPv6-invalid-compression");
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return support::failure("IPv6-too-many-pieces");
    // 2. If c is U+003A (:), then:
    if (c() == ':') {
      // 1. If compress is non-null, IPv6-multiple-compression validation error, return failure.
      if (compress) return support::failure("IPv6-multiple-compression");
      // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and then continue.
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    unsigned value = 0;
    size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value to value × 0x10 + c
    //    interpreted as a hexadecimal number, and increase pointer and length by 1.
    while (length < 4 && c() != -1 && is_ascii_hex_digit(char(c()))) {
      value = value * 0x10 + unsigned(hex_digit_value(char(c())));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c() == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
      if (length == 0) return support::failure("IPv4-in-IPv6-invalid-code-point");
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
      //    return failure.
      if (piece_index > 6) return support::failure("IPv4-in-IPv6-too-many-pieces");
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c() != -1) {
        // 1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen is less
        //    than 4, then increase pointer by 1; otherwise, IPv4-in-IPv6-invalid-code-point
        //    validation error, return failure.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return support::failure("IPv4-in-IPv6-invalid-code-point");
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error,
        //    return failure.
        if (c() == -1 || !is_ascii_digit(char(c()))) {
          return support::failure("IPv4-in-IPv6-invalid-code-point");
        }
        // 4. While c is an ASCII digit:
        while (c() != -1 && is_ascii_digit(char(c()))) {
          // 1. Let number be c interpreted as decimal number.
          const unsigned number = unsigned(c() - '0');
          if (!ipv4_piece) {
            // 2. If ipv4Piece is null, then set ipv4Piece to number.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // 3. Otherwise, if ipv4Piece is 0, IPv4-in-IPv6-invalid-code-point validation error,
            //    return failure.
            return support::failure("IPv4-in-IPv6-invalid-code-point");
          } else {
            // 4. Otherwise, set ipv4Piece to ipv4Piece × 10 + number.
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 5. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation error,
          //    return failure.
          if (*ipv4_piece > 255) return support::failure("IPv4-in-IPv6-out-of-range-part");
          // 6. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = std::uint16_t(address[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return failure.
      if (numbers_seen != 4) return support::failure("IPv4-in-IPv6-too-few-parts");
      // 7. Break.
      break;
    }
    if (c() == ':') {
      // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
      //    IPv6-invalid-code-point validation error, return failure.
      ++pointer;
      if (c() == -1) return support::failure("IPv6-invalid-code-point");
    } else if (c() != -1) {
      // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation error,
      //    return failure.
      return support::failure("IPv6-invalid-code-point");
    }
    // 9. Set address[pieceIndex] to value.
    address[piece_index] = std::uint16_t(value);
    // 10. Increase pieceIndex by 1.
    ++piece_index;
  }
  if (compress) {
    // 7. If compress is non-null, then:
    // 1. Let swaps be pieceIndex − compress.
    size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
    //    address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces validation
    //    error, return failure.
    return support::failure("IPv6-too-few-pieces");
  }
  // 9. Return address.
  return address;
}

// URL Standard, "find-the-ipv6-address-compressed-piece-index"
std::optional<size_t> compressed_piece_index(const Ipv6Address& address) {
  std::optional<size_t> longest_index;
  size_t longest_size = 1;
  std::optional<size_t> found_index;
  size_t found_size = 0;
  for (size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
    if (address[piece_index] != 0) {
      // If foundSize is greater than longestSize, then set longestIndex to foundIndex and
      // longestSize to foundSize. Set foundIndex to null. Set foundSize to 0.
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      // If foundIndex is null, then set foundIndex to pieceIndex. Increment foundSize by 1.
      if (!found_index) found_index = piece_index;
      ++found_size;
    }
  }
  // If foundSize is greater than longestSize, then return foundIndex. Return longestIndex.
  if (found_size > longest_size) return found_index;
  return longest_index;
}

// URL Standard, "concept-ipv6-serializer"
std::string serialize_ipv6(const Ipv6Address& address) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  // 1. Let output be the empty string.
  std::string output;
  // 2. Let compress be the result of finding the IPv6 address compressed piece index given
  //    address.
  const auto compress = compressed_piece_index(address);
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // 4. For each pieceIndex of address's pieces's indices:
  for (size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && address[piece_index] == 0) continue;
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 3. If compress is pieceIndex, then: let separator be "::" if pieceIndex is 0; otherwise
    //    U+003A (:); append separator to output; set ignore0 to true and continue.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible lowercase hexadecimal
    //    number, to output.
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHexDigits[digit]);
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) output.push_back(':');
  }
  // 5. Return output.
  return output;
}

// URL Standard, "concept-opaque-host-parser"
support::Result<Host> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point validation error,
  //    return failure.
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) return support::failure("host-invalid-code-point");
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  return Host{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control)};
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 processor with the options "domain parser ToASCII" uses when beStrict is false:
// CheckBidi, CheckJoiners, nontransitional processing, and neither STD3 rules nor hyphen checks.
// ICU always checks hyphens and DNS lengths, so those errors are dropped by the caller.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// Errors of UTS #46 that the URL standard switches off: CheckHyphens and VerifyDnsLength are
// false when beStrict is false.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// URL Standard, "domain-parser-toascii" with beStrict false, for non-ASCII input.
support::Result<std::string> unicode_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return support::failure("domain-to-ASCII");
  if (domain.size() > INT32_MAX / 4) return support::failure("domain-to-ASCII");
  std::string output(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return support::failure("domain-to-ASCII");
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return support::failure("domain-to-ASCII");
    output.resize(static_cast<size_t>(length));
    return output;
  }
  return support::failure("domain-to-ASCII");
}

// URL Standard, "concept-domain-to-ascii" with beStrict false. The strict run only
// records a validation error, which this parser does not report, so it is skipped.
support::Result<std::string> parse_domain(std::string_view domain) {
  std::string result;
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // 5. If domain is an ASCII string, then set result to domain, lowercased.
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
  } else {
    // 6. Otherwise: set result to the result of running domain parser ToASCII with domain and
    //    false; if result is a failure value, then return failure.
    auto converted = unicode_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  // 7. If result is the empty string, then return failure.
  if (result.empty()) return support::failure("domain-to-ASCII");
  // 8. If result contains a forbidden domain code point, then return failure.
  for (const char c : result) {
    if (is_forbidden_domain_code_point(c)) return support::failure("domain-invalid-code-point");
  }
  // 9. Return result.
  return result;
}

}  // namespace

// URL Standard, "forbidden-host-code-point"
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// URL Standard, "concept-host-parser"
support::Result<Host> parse_host(std::string_view input, HostSyntax syntax) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return failure.
    if (input.size() < 2 || input.back() != ']') return support::failure("IPv6-unclosed");
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing
    //    U+005D (]) removed.
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return support::failure(address.error());
    std::string serialized = "[";
    serialized += serialize_ipv6(*address);
    serialized += ']';
    return Host{HostKind::Ipv6, std::move(serialized)};
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (syntax == HostSyntax::Opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  if (input.empty()) return support::failure("host-missing");
  // 5. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
  //    input.
  const std::string decoded = percent_decode(input);
  // Bytes that are not UTF-8 would decode to U+FFFD, which the domain parser always refuses.
  if (!support::is_valid_utf8(decoded)) return support::failure("domain-to-ASCII");
  // 6. Let asciiDomain be the result of running domain parser with domain and false.
  auto ascii_domain = parse_domain(decoded);
  // 7. If asciiDomain is failure, then return failure.
  if (!ascii_domain) return support::failure(ascii_domain.error());
  // 8. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return support::failure(address.error());
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  // 9. Return asciiDomain.
  return Host{HostKind::Domain, std::move(*ascii_domain)};
}

}  // namespace url
