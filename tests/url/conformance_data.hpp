#pragma once
// Loads the web-platform-tests data files that sit beside the repository; tests skip when they
// are absent rather than fail, so a checkout without them still builds and runs.

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace url::testing {

/// Replaces each escaped lone surrogate (a high surrogate escape without its low one, or a low
/// one alone) with the escape of U+FFFD: the data is written for JavaScript, whose bindings turn
/// such strings into scalar value strings that way, while the JSON reader refuses them.
inline std::string replace_lone_surrogates(std::string text) {
  const auto escape_at = [&](size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long unit = -1;
    std::from_chars(text.data() + i + 2, text.data() + i + 6, unit, 16);
    return unit;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const long unit = escape_at(i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // past the escaped character, so an escaped backslash starts no escape
      continue;
    }
    const long next = escape_at(i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;
      continue;
    }
    text.replace(i + 2, 4, "FFFD");
    i += 5;
  }
  return text;
}

/// The parsed file `name` of the conformance data folder, or none when it is missing.
inline std::optional<nlohmann::json> load_conformance_data(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_URL_DATA_DIR) + "/" + name);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto data = nlohmann::json::parse(replace_lone_surrogates(text), nullptr,
                                    /*allow_exceptions=*/false);
  if (data.is_discarded()) return std::nullopt;
  return data;
}

}  // namespace url::testing

/// Skips the current test, naming the file, when the data file is missing.
#define QUORVANE_LOAD_DATA_OR_SKIP(var, name)                                           \
  auto var##_loaded = ::url::testing::load_conformance_data(name);                      \
  if (!var##_loaded) {                                                                  \
    GTEST_SKIP() << "conformance data " << QUORVANE_URL_DATA_DIR << "/" << (name)       \
                 << " is missing or not JSON";                                          \
  }                                                                                     \
  const nlohmann::json& var = *var##_loaded
