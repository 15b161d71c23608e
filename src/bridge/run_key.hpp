#pragma once
// The per-run key that every call from the page carries: drawn once at start-up from the system's
// random source and written in Z85, so it fits in the injected script as plain text.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bridge {

/// Z85 text of `bytes`, whose size must be a multiple of 4 (5 characters per 4 bytes).
std::string z85_encode(std::span<const std::uint8_t> bytes);

/// 16 fresh random bytes as 20 characters of Z85.
std::string make_run_key();

}  // namespace bridge
