#pragma once
// Text helpers shared by the subsystems: lossy UTF-8 decoding and Unicode white-space trimming.

#include <string>
#include <string_view>

namespace support {

/// Returns `bytes` as valid UTF-8: every maximal invalid subsequence becomes U+FFFD, everything
/// else (NUL characters included) is kept byte for byte.
std::string utf8_lossy(std::string_view bytes);

/// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// `text` with ASCII letters in lower case; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

/// Removes leading and trailing Unicode white space (the White_Space property) from valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace support
