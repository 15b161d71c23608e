/*
 * Tests the single-instance guard built on a Unix-domain socket file. The first
 * SingleInstance::start for a path binds it and becomes Running. A later start connects, sends its
 * encoded hand-off and becomes Sender. serve then delivers each parsed Handoff to a callback on
 * the TaskRuntime until stop removes the file. Helpers open raw sockets to imitate a stale file
 * and senders that misbehave. The OtherUser fixture forks processes under another uid to show that
 * a file or listener of a different user gets no arguments, and that a connection from one
 * delivers nothing.
 */
#include "links/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/diagnostic_log.hpp"
#include "test_support.hpp"

namespace {

using links::SingleInstance;
using Role = SingleInstance::Role;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Uid and gid that forked children switch to; switching needs root, so those tests skip otherwise.
constexpr uid_t kOtherUser = 65534;  // "nobody", on every Debian system

// Collects hand-offs from the serving thread.
struct Inbox {
  // Guards handoffs, which the serving thread appends to while the test thread reads.
  std::mutex mutex;
  // Signalled after every append, waking wait_for.
  std::condition_variable arrived;
  std::vector<links::Handoff> handoffs;

  // The callback captures this, so the Inbox must outlive serving. Each test declares it before
  // the instance and calls stop before returning.
  std::function<void(links::Handoff)> sink() {
    return [this](links::Handoff handoff) {
      std::lock_guard lock(mutex);
      handoffs.push_back(std::move(handoff));
      arrived.notify_all();
    };
  }
  // Returns false if fewer than count hand-offs arrived within limit (10 s by default). The
  // predicate also counts hand-offs that landed before the wait began.
  bool wait_for(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return handoffs.size() >= count; });
  }
  // Read under the lock because the serving thread may still be appending.
  size_t size() {
    std::lock_guard lock(mutex);
    return handoffs.size();
  }
};

// path must fit in sun_path together with its terminating NUL.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

// A Unix-domain socket bound at `path` (and listening when `backlog` is given); -1 on failure.
int bound_socket(const std::string& path, std::optional<int> backlog = std::nullopt) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(path);
  // Binding creates the socket file, and the file stays after the socket is closed.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  if (backlog) ::listen(fd, *backlog);
  return fd;
}

// A Unix-domain socket connected to `path`; -1 on failure.
int connected_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

// Connects to `path` and sends `message` raw, as a misbehaving sender might.
void send_raw(const std::string& path, const std::string& message, bool close_after = true) {
  const int fd = connected_socket(path);
  ASSERT_GE(fd, 0);
  // An ASSERT in this void helper only returns from the helper; the calling test goes on but is
  // marked failed.
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  // Leaving the socket open lets a test reach the server's idle limit.
  if (close_after) ::close(fd);
}

// Runs `work` in a child process as another user; returns its exit status.
template <class F>
int as_other_user(F work) {
  // Only the child switches ids, gid first, because setresgid is refused once the uid is no longer
  // root. Exit 90 means the switch failed; -1 means the child did not exit normally.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      ::_exit(90);
    }
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Handoff, PathAndMessageFormat) {
  // Dots and dashes become underscores, and the name is placed in /tmp with "_si.sock" appended.
  EXPECT_EQ(links::handoff_socket_path("app.quorvane.desktop"), "/tmp/app_quorvane_desktop_si.sock");
  EXPECT_EQ(links::handoff_socket_path("a-b.c"), "/tmp/a_b_c_si.sock");

  const std::vector<std::string> arguments = {"/opt/q/quorvane", "quorvane://auth?ticket=1"};
  // The message is the working directory, two NULs, then the arguments joined by single NULs.
  // Invalid UTF-8 in either part becomes EF BF BD.
  EXPECT_EQ(links::encode_handoff("/home/a", arguments),
            "/home/a\0\0/opt/q/quorvane\0quorvane://auth?ticket=1"s);
  EXPECT_EQ(links::encode_handoff("/bad\xff", std::vector<std::string>{"x\xfe"}),
            "/bad\xef\xbf\xbd\0\0x\xef\xbf\xbd"s);

  // Parsing splits at the first double NUL. Without one the directory is empty and the arguments
  // are a single empty string, as in "/d\0p". Empty arguments between separators survive:
  // "p\0a\0\0b" gives p, a, "", b.
  const struct {
    std::string message;
    std::string directory;
    std::vector<std::string> arguments;
  } cases[] = {
      {"/d\0\0p\0a\0\0b"s, "/d", {"p", "a", "", "b"}},
      {"/d\0\0"s, "/d", {""}},
      {"no separator quorvane://auth?ticket=1", "", {""}},
      {"/d\0p"s, "", {""}},
      {"", "", {""}},
  };
  for (const auto& c : cases) {
    const auto handoff = links::parse_handoff(c.message);
    EXPECT_EQ(handoff.directory, c.directory);
    EXPECT_EQ(handoff.arguments, c.arguments);
  }
}

TEST(SingleInstance, TheSecondLaunchHandsOffAndTheFileGoesAtExit) {
  test_support::TempDir dir;
  const std::string path = dir / "si.sock";
  support::TaskRuntime runtime;
  Inbox inbox;
  // This start's message is never sent, because it becomes Running.
  auto first = SingleInstance::start(path, "unused");
  ASSERT_EQ(first.role(), Role::Running);
  first.serve(runtime, inbox.sink());

  const std::vector<std::string> arguments = {"quorvane", "quorvane://auth?ticket=1"};
  // The start returns once it has sent; delivery happens on the serving thread, so the test waits
  // for it.
  auto second = SingleInstance::start(path, links::encode_handoff("/somewhere", arguments));
  EXPECT_EQ(second.role(), Role::Sender);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.handoffs[0].directory, "/somewhere");
  EXPECT_EQ(inbox.handoffs[0].arguments, arguments);

  first.stop();
  // stop deletes the socket file.
  EXPECT_FALSE(std::filesystem::exists(path));
  runtime.shutdown();
}

TEST(SingleInstance, FiftyHandoffsBackToBackArriveInOrder) {
  test_support::TempDir dir;
  const std::string path = dir / "si.sock";
  support::TaskRuntime runtime;
  Inbox inbox;
  auto running = SingleInstance::start(path, "");
  running.serve(runtime, inbox.sink());
  // Each Sender start finishes before the next begins, and the check requires the hand-offs in
  // that same order.
  for (int i = 0; i < 50; ++i) {
    const std::vector<std::string> arguments = {"q", std::to_string(i)};
    ASSERT_EQ(SingleInstance::start(path, links::encode_handoff("/", arguments)).role(),
              Role::Sender);
  }
  ASSERT_TRUE(inbox.wait_for(50));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(inbox.handoffs[i].arguments[1], std::to_string(i));
  running.stop();
  runtime.shutdown();
}

TEST(SingleInstance, AFileLeftBehindIsReplaced) {
  test_support::TempDir dir;
  const std::string path = dir / "si.sock";
  // A socket bound and never listened on, as a killed instance leaves it: connecting is refused.
  const int stale = bound_socket(path);
  ASSERT_GE(stale, 0);
  ::close(stale);
  ASSERT_TRUE(std::filesystem::exists(path));

  support::TaskRuntime runtime;
  Inbox inbox;
  // The refused connection lets this start take over the path and become Running.
  auto running = SingleInstance::start(path, "");
  ASSERT_EQ(running.role(), Role::Running);
  running.serve(runtime, inbox.sink());
  // The smallest hand-off: directory "/" and the one argument "q".
  EXPECT_EQ(SingleInstance::start(path, "/\0\0q"s).role(), Role::Sender);
  EXPECT_TRUE(inbox.wait_for(1));
  running.stop();
  runtime.shutdown();
}

TEST(SingleInstance, BadMessagesAreDroppedAndServingGoesOn) {
  test_support::TempDir dir;
  const std::string path = dir / "si.sock";
  support::TaskRuntime runtime;
  Inbox inbox;
  std::vector<std::string> notes;
  std::mutex notes_mutex;
  // Notes arrive from the serving thread, hence the separate mutex. The output is reset after
  // shutdown, before notes is compared.
  support::set_diagnostic_output([&](support::DiagnosticLevel, std::string_view note) {
    std::lock_guard lock(notes_mutex);
    notes.emplace_back(note);
  });
  auto running = SingleInstance::start(path, "");
  // A 300 ms idle limit and a 4096-byte cap keep the test short. The 5000-byte message exceeds the
  // cap, and the unclosed connection reaches the idle limit.
  running.serve(runtime, inbox.sink(), {.idle_ms = 300, .max_bytes = 4096});

  // The invalid byte rejects the whole message. Here it is not replaced, unlike in encode_handoff.
  send_raw(path, "/\0\0q\0quorvane://auth?ticket=\xff"s);
  send_raw(path, "/\0\0q\0"s + std::string(5000, 'x'));
  send_raw(path, "opened and never closed", /*close_after=*/false);
  send_raw(path, "/\0\0after"s);
  // "after" follows the silent connection and still arrives, so one held connection doesn't end
  // serving. The 200 ms pause gives any wrongly accepted message time to show up.
  ASSERT_TRUE(inbox.wait_for(1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.handoffs[0].arguments, std::vector<std::string>{"after"});
  running.stop();
  runtime.shutdown();
  support::set_diagnostic_output({});
  // The notes must appear in the order the bad messages were sent.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "single_instance failed to be notified: the message is not valid UTF-8",
                       "single_instance failed to be notified: message too long",
                       "single_instance failed to be notified: the sender kept the connection "
                       "open without sending"}));
}

class OtherUser : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(dir.path().c_str(), 01777);  // like /tmp: both users may make their socket here
  }
  test_support::TempDir dir;
  // Initialised after dir, because members are built in declaration order.
  std::string path = dir / "si.sock";
};

TEST_F(OtherUser, ASocketFileOfAnotherUserIsNeverConnectedTo) {
  // Another user's instance listens here; a new launch must neither send to it nor replace it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t listener = ::fork();
  // The child, as the other user, starts an instance on the shared path and reports its role
  // through the pipe. It then pauses until killed, so the file keeps a live listener.
  if (listener == 0) {
    ::setresgid(kOtherUser, kOtherUser, kOtherUser);
    ::setresuid(kOtherUser, kOtherUser, kOtherUser);
    auto other = SingleInstance::start(path, "");
    const char role = other.role() == Role::Running ? 'R' : 'x';
    (void)!::write(ready[1], &role, 1);
    ::pause();
    ::_exit(0);
  }
  char role = 0;
  // This read blocks until the other user's instance is running.
  ASSERT_EQ(::read(ready[0], &role, 1), 1);
  ASSERT_EQ(role, 'R');
  std::vector<std::string> notes;
  support::set_diagnostic_output(
      [&](support::DiagnosticLevel, std::string_view note) { notes.emplace_back(note); });
  // The new launch must log one note about the owner, return Unguarded and leave the file
  // untouched, still owned by kOtherUser.
  auto launch = SingleInstance::start(path, "secret arguments");
  support::set_diagnostic_output({});
  EXPECT_EQ(launch.role(), Role::Unguarded);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("belongs to another user"), std::string::npos) << notes[0];
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, kOtherUser);
  ::kill(listener, SIGKILL);
  ::waitpid(listener, nullptr, 0);
}

TEST_F(OtherUser, TheSenderChecksWhoListensBeforeSending) {
  // The file is ours, but the process listening on it is not: nothing may be sent to it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t listener = ::fork();
  if (listener == 0) {
    ::setresgid(kOtherUser, kOtherUser, kOtherUser);
    ::setresuid(kOtherUser, kOtherUser, kOtherUser);
    // The other user listens here. It accepts one connection and exits 0 only when the peer closes
    // without sending a byte.
    const int fd = bound_socket(path, 4);
    if (fd < 0) ::_exit(1);
    (void)!::write(fds[1], "R", 1);
    const int connection = ::accept(fd, nullptr, nullptr);
    char buffer[64];
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    ::_exit(n == 0 ? 0 : 2);  // 0: the peer closed without sending anything
  }
  char ready = 0;
  ASSERT_EQ(::read(fds[0], &ready, 1), 1);
  // Handing the file to root, the test's own user, makes the file look like ours. Only the
  // listener's identity is left to refuse the hand-off.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  EXPECT_EQ(SingleInstance::start(path, "secret arguments").role(), Role::Unguarded);
  int status = 0;
  ::waitpid(listener, &status, 0);
  // Exit 0 shows the connection was closed with no bytes of "secret arguments" sent.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(OtherUser, AConnectionOfAnotherUserIsClosedUnread) {
  support::TaskRuntime runtime;
  Inbox inbox;
  auto running = SingleInstance::start(path, "");
  ASSERT_EQ(running.role(), Role::Running);
  ::chmod(path.c_str(), 0777);
  running.serve(runtime, inbox.sink());
  // The intruder reaches the socket (its mode lets it); whether its bytes get written before the
  // instance closes the connection does not matter.
  EXPECT_EQ(as_other_user([&] {
              const int fd = connected_socket(path);
              if (fd < 0) return 1;
              const std::string message = "/\0\0q\0intruder"s;
              (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
              ::close(fd);
              return 0;
            }),
            0);
  // Our message follows the intruder's. After it arrives and 100 ms more pass, exactly one
  // hand-off may exist, and it must be ours.
  send_raw(path, "/\0\0q\0ours"s);
  ASSERT_TRUE(inbox.wait_for(1));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.handoffs[0].arguments, (std::vector<std::string>{"q", "ours"}));
  running.stop();
  runtime.shutdown();
}

}  // namespace
