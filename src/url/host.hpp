#pragma once
// Hosts of URLs: the host parser (domains through IDNA, IPv4 and IPv6 addresses, opaque hosts)
// and the host serializer. Any thread.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace url {

/// What a host is; every kind is held in its serialized form.
enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

/// A parsed host. `serialized` is what the host serializer returns for it (an IPv6 address in
/// brackets, an IPv4 address in dotted decimal, a domain or opaque host as it is), so two hosts
/// are equal exactly when their serializations are.
struct Host {
  HostKind kind = HostKind::Empty;
  std::string serialized;
  bool operator==(const Host&) const = default;
};

/// How the host parser reads its input: special URLs have domains and IP addresses, the others
/// opaque hosts (or IPv6 addresses).
enum class HostSyntax { Special, Opaque };

/// The host parser. `input` is UTF-8 text (the caller has made it valid); it must not be empty
/// unless it is read as an opaque host. Failures name the validation error that stopped parsing.
support::Result<Host> parse_host(std::string_view input, HostSyntax syntax);

/// True for the forbidden host code points: NUL, tab, LF, CR, space, # / : < > ? @ [ \ ] ^ |.
bool is_forbidden_host_code_point(char c);

}  // namespace url
