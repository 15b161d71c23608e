/*
 * Decides at start-up whether this process hands its launch message to an already running instance
 * or becomes that instance, and then serves later launches. start connects to the socket path. If
 * the connect succeeds, it checks the peer's user, sends the whole message and half-closes the
 * socket. If the file is missing or the connection is refused, it removes the stale file and binds
 * a non-blocking listener. serve runs serve_connections as a blocking-pool task; that loop accepts
 * one connection at a time, reads it to its end under ReadLimits and passes the parsed Handoff to
 * the callback. stop writes to an eventfd that both poll loops watch, waits for the loop's future
 * and removes the socket file.
 */
#include "links/single_instance.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/diagnostic_log.hpp"
#include "support/text.hpp"

namespace links {
namespace {

using support::DiagnosticLevel;
using support::UniqueFd;

// Prefixes for diagnostics, each joined directly to the reason text. The first two mark failures
// after which the process runs without the single-instance guard; the third marks a hand-off the
// running instance could not take in.
constexpr const char* kNotifyFailed = "single_instance failed to notify - launching normally: ";
constexpr const char* kListenFailed =
    "single_instance failed to listen to other processes - launching normally: ";
constexpr const char* kNotifiedFailed = "single_instance failed to be notified: ";

std::string error_text(int error) { return std::strerror(error); }

// The path and its terminating NUL must both fit in sun_path, so a path exactly as long as
// sun_path is refused. For example, if sun_path holds 108 bytes, at most 107 characters pass.
support::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return support::failure("socket path too long");
  // Copies size() + 1 bytes so that the terminating NUL lands in sun_path as well.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

/// The user the process at the other end of a connected socket runs as.
support::Result<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // SO_PEERCRED reports the credentials the other end had when the connection was made, which is
  // why both start and serve_connections compare its uid with geteuid().
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return support::failure(error_text(errno));
  }
  return credentials.uid;
}

// send may write fewer bytes than asked, so the view advances by what went through until nothing
// is left. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. On false,
// errno still holds the cause, which start reports.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Stopped means the wake eventfd became readable, so the whole serving loop has to end, not just
// this connection.
enum class ReadEnd { Complete, Failed, Stopped };

/// Reads `fd` to its end within the limits; `wake` readable means the loop is stopping.
ReadEnd read_to_end(int fd, int wake, const ReadLimits& limits, std::string& out,
                    std::string& why) {
  char buffer[16384];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // The timeout applies to each wait separately: it bounds the gap between two chunks, not the
    // time for the whole message.
    const int ready = ::poll(fds, 2, limits.idle_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      why = error_text(errno);
      return ReadEnd::Failed;
    }
    // The wake descriptor is checked before the data, so stopping wins even when bytes are
    // waiting.
    if (fds[1].revents) return ReadEnd::Stopped;
    if (ready == 0) {
      why = "the sender kept the connection open without sending";
      return ReadEnd::Failed;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read of 0 means the sender shut down its writing side, as start does after send_all, so
    // the message is complete.
    if (n == 0) return ReadEnd::Complete;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = error_text(errno);
      return ReadEnd::Failed;
    }
    // The limit is checked before appending, and an oversize message is dropped whole. With the 1
    // MiB default, 1,040,000 bytes already read plus a 16,384-byte chunk gives 1,056,384, which is
    // more than 1,048,576 and fails.
    if (out.size() + static_cast<size_t>(n) > limits.max_bytes) {
      why = "message too long";
      return ReadEnd::Failed;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

void serve_connections(int listener, int wake, const ReadLimits& limits,
                       const std::function<void(Handoff)>& on_handoff) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    // Waits without a timeout for a connection or for the wake descriptor. A poll failure other
    // than EINTR ends serving for good.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      support::log_diagnostic(DiagnosticLevel::Debug, kNotifiedFailed + error_text(errno));
      return;
    }
    if (fds[1].revents) return;
    // The listener is non-blocking, so accept can find nothing pending (EAGAIN); that case goes
    // back to poll silently. The accepted socket is closed by UniqueFd at every continue.
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno != EINTR && errno != EAGAIN) {
        support::log_diagnostic(DiagnosticLevel::Debug, kNotifiedFailed + error_text(errno));
      }
      continue;
    }
    // The socket's path is the same for every user: another user's process is not heard.
    const auto peer = peer_user(connection.get());
    // A connection whose peer cannot be identified is treated like one from another user: it is
    // closed without being read.
    if (!peer || *peer != ::geteuid()) continue;
    std::string message;
    std::string why;
    switch (read_to_end(connection.get(), wake, limits, message, why)) {
      case ReadEnd::Stopped:
        return;
      case ReadEnd::Failed:
        support::log_diagnostic(DiagnosticLevel::Debug, kNotifiedFailed + why);
        continue;
      case ReadEnd::Complete:
        break;
    }
    // encode_handoff always produces UTF-8, so only messages not built by it are refused here.
    if (!support::is_valid_utf8(message)) {
      support::log_diagnostic(DiagnosticLevel::Debug,
                              std::string(kNotifiedFailed) + "the message is not valid UTF-8");
      continue;
    }
    // The callback runs on this pool thread, so the next connection is not accepted until it
    // returns.
    on_handoff(parse_handoff(message));
  }
}

}  // namespace

// Example: "org.example-app" gives "/tmp/org_example_app_si.sock". The path does not depend on the
// user, which is why both ends compare user ids.
std::string handoff_socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

// Example: directory "/home/u" and arguments {"app", "x"} give "/home/u\0\0app\0x". With no
// arguments, the message ends right after the two NUL bytes.
std::string encode_handoff(std::string_view directory, std::span<const std::string> arguments) {
  std::string message = support::utf8_lossy(directory);
  message.append(2, '\0');
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += support::utf8_lossy(arguments[i]);
  }
  return message;
}

Handoff parse_handoff(std::string_view message) {
  Handoff handoff;
  // Only the first pair of adjacent NUL bytes separates the directory from the arguments; any
  // later pair yields an empty argument.
  const size_t separator = message.find(std::string_view("\0\0", 2));
  std::string_view rest;
  if (separator != std::string_view::npos) {
    handoff.directory = std::string(message.substr(0, separator));
    rest = message.substr(separator + 2);
  }
  // The loop emits the piece before each NUL plus the final remainder. So "app\0x" gives {"app",
  // "x"}, and an empty rest gives one empty argument.
  for (;;) {
    const size_t nul = rest.find('\0');
    handoff.arguments.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return handoff;
}

SingleInstance SingleInstance::start(std::string path, std::string_view message) {
  // Logs and returns an instance that neither sends nor listens. The lambda captures path by
  // reference and moves from it, so each path of start calls it at most once, as its last step.
  const auto unguarded = [&](DiagnosticLevel level, const char* what, const std::string& why) {
    support::log_diagnostic(level, what + why);
    return SingleInstance(Role::Unguarded, std::move(path), {});
  };
  const auto address = socket_address(path);
  if (!address) return unguarded(DiagnosticLevel::Debug, kNotifyFailed, address.error());

  struct stat existing {};
  // lstat judges a symbolic link at the path by its own owner, not its target. When the file is
  // missing, lstat fails and this check is passed over.
  if (::lstat(path.c_str(), &existing) == 0 && existing.st_uid != ::geteuid()) {
    return unguarded(DiagnosticLevel::Debug, kNotifyFailed,
                     "the socket file " + path + " belongs to another user");
  }

  UniqueFd sender(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sender.valid()) return unguarded(DiagnosticLevel::Debug, kNotifyFailed, error_text(errno));
  if (::connect(sender.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    // The file check and the connect are two steps; make sure of whom we reached before sending.
    const auto peer = peer_user(sender.get());
    if (!peer) return unguarded(DiagnosticLevel::Debug, kNotifyFailed, peer.error());
    if (*peer != ::geteuid()) {
      return unguarded(DiagnosticLevel::Debug, kNotifyFailed,
                       "the listening process belongs to another user");
    }
    if (!send_all(sender.get(), message)) {
      return unguarded(DiagnosticLevel::Debug, kNotifyFailed, error_text(errno));
    }
    ::shutdown(sender.get(), SHUT_WR);
    return SingleInstance(Role::Sender, std::move(path), {});
  }
  // ENOENT means no file and ECONNREFUSED means a file without a listener; both lead to becoming
  // the running instance. Any other error leaves the process unguarded.
  if (errno != ENOENT && errno != ECONNREFUSED) {
    return unguarded(DiagnosticLevel::Debug, kNotifyFailed, error_text(errno));
  }

  // Nobody listens: a file left behind by an instance that ended without cleaning up goes.
  (void)::unlink(path.c_str());
  // Non-blocking, so serve_connections' accept returns at once when poll woke without a pending
  // connection.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    // Logged as an error, unlike the sending failures, because the process is now the only
    // instance but cannot hear later launches.
    return unguarded(DiagnosticLevel::Error, kListenFailed, error_text(errno));
  }
  return SingleInstance(Role::Running, std::move(path), std::move(listener));
}

void SingleInstance::serve(support::TaskRuntime& runtime, std::function<void(Handoff)> on_handoff,
                           ReadLimits limits) {
  // Only a Running instance serves, and only once: a valid m_loop_done marks a loop already
  // started.
  if (m_role != Role::Running || m_loop_done.valid()) return;
  m_wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!m_wake.valid()) {
    support::log_diagnostic(DiagnosticLevel::Error, kListenFailed + error_text(errno));
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  m_loop_done = done->get_future();
  // The task captures the descriptors as plain ints, so the listener and the eventfd have to stay
  // open until the loop ends. stop, which the destructor also calls, waits for that before closing
  // them.
  runtime.spawn_blocking([listener = m_listener.get(), wake = m_wake.get(), limits,
                          on_handoff = std::move(on_handoff), done] {
    serve_connections(listener, wake, limits, on_handoff);
    done->set_value();
  });
}

// Writing 1 makes the eventfd readable for both poll loops. Waiting on the future before resetting
// the listener means the loop never polls a closed descriptor. When serve was never called, only
// the listener and the file are dropped. Sender and Unguarded instances leave the socket file
// alone.
void SingleInstance::stop() {
  if (m_role != Role::Running) return;
  if (m_loop_done.valid()) {
    const std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
    m_loop_done.wait();
    m_loop_done = {};
  }
  m_listener.reset();
  (void)::unlink(m_path.c_str());
  // Setting the role to Unguarded makes later calls, the destructor's included, return at once.
  m_role = Role::Unguarded;
}

SingleInstance::~SingleInstance() { stop(); }

}  // namespace links
