#pragma once
// One instance per user: a second launch hands its working directory and arguments to the running
// instance over a Unix-domain socket and exits; the running instance routes what it receives.

#include <functional>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/task_runtime.hpp"
#include "support/unique_fd.hpp"

namespace links {

/// "/tmp/" + the identifier with "." and "-" written "_" + "_si.sock".
std::string handoff_socket_path(std::string_view identifier);

/// The hand-off message: the working directory, two NUL bytes, then the arguments (the program's
/// name first) with one NUL byte between neighbours; each as UTF-8, invalid sequences as U+FFFD.
std::string encode_handoff(std::string_view directory, std::span<const std::string> arguments);

struct Handoff {
  std::string directory;
  std::vector<std::string> arguments;
};
/// Splits a message at its first two adjacent NUL bytes, then the arguments at every NUL byte.
/// Without two adjacent NUL bytes, the directory is empty and there is one empty argument.
Handoff parse_handoff(std::string_view message);

/// Limits on reading one connection, so that no sender can hold up the hand-offs after it.
struct ReadLimits {
  int idle_ms = 3000;         ///< longest wait for the next bytes
  size_t max_bytes = 1 << 20;  ///< longer messages are dropped whole
};

class SingleInstance {
 public:
  enum class Role {
    Sender,     ///< handed its message to the running instance: the process ends now, status 0
    Running,    ///< listens for later launches
    Unguarded,  ///< neither sends nor listens
  };

  /// The start-up decision. A socket file of another user is never connected to; a running
  /// instance that does not belong to this user is never sent anything. A missing file or a
  /// refused connection makes this the running instance, which replaces the file and listens.
  static SingleInstance start(std::string path, std::string_view message);

  SingleInstance(SingleInstance&& other) noexcept
      : m_role(std::exchange(other.m_role, Role::Unguarded)), m_path(std::move(other.m_path)),
        m_listener(std::move(other.m_listener)), m_wake(std::move(other.m_wake)),
        m_loop_done(std::move(other.m_loop_done)) {}
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return m_role; }

  /// Running instance: serves connections one at a time, in the order they are accepted, on the
  /// runtime's blocking pool, and calls `on_handoff` there for each message read. Connections of
  /// other users are closed unread; unreadable or non-UTF-8 messages are dropped.
  void serve(support::TaskRuntime& runtime, std::function<void(Handoff)> on_handoff,
             ReadLimits limits = {});

  /// Stops serving, waits until the loop has ended and removes the socket file. Idempotent.
  void stop();

 private:
  SingleInstance(Role role, std::string path, support::UniqueFd listener)
      : m_role(role), m_path(std::move(path)), m_listener(std::move(listener)) {}

  Role m_role;
  std::string m_path;
  support::UniqueFd m_listener;
  support::UniqueFd m_wake;  // eventfd that ends the loop
  std::future<void> m_loop_done;
};

}  // namespace links
