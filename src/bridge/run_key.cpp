/*
 * Makes the per-run key from 16 bytes of the kernel's random source (`getrandom`), encoded as Z85,
 * where each 4-byte group becomes 5 characters of the alphabet below.
 */
#include "bridge/run_key.hpp"

#include <sys/random.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>

namespace bridge {
namespace {

// Indexed by digit value, 0 to 84. Every character the encoder writes comes from this table.
constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() % 4 == 0);
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  // Each group is read big-endian and written as five base-85 digits, most significant first.
  // Since 85^5 = 4,437,053,125 exceeds 2^32 - 1, five digits always suffice.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::string make_run_key() {
  std::array<std::uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop resumes at `filled`. A call
    // interrupted by a signal is retried.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without randomness there is no key worth having; this never happens on a working system.
    if (n <= 0) std::abort();
    filled += static_cast<size_t>(n);
  }
  return z85_encode(bytes);
}

}  // namespace bridge
