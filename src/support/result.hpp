#pragma once
// The one place that names the expected-type library, so that moving to std::expected later is a
// change to this file alone.

#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace support {

/// A value or a failure; failures are message texts meant for a person unless `E` says otherwise.
template <class T, class E = std::string>
using Result = tl::expected<T, E>;

/// The failure side of a Result, e.g. `return failure("repo folder not found");`.
inline tl::unexpected<std::string> failure(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}
template <class E>
  requires(!std::is_convertible_v<E, std::string>)
tl::unexpected<E> failure(E error) {
  return tl::unexpected<E>(std::move(error));
}

}  // namespace support
