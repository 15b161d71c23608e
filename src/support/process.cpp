#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "support/unique_fd.hpp"

extern char** environ;

namespace support {
namespace {

// Processes started and not yet collected; each leads its own process group.
std::mutex g_running_mutex;
std::set<pid_t> g_running;

SpawnError spawn_error(int code) { return {code, std::strerror(code)}; }

// Owns the attributes and file actions of one spawn.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || name == key;
    if (!replaced) merged.emplace_back(text);
  }
  for (const auto& [key, value] : overrides) merged.push_back(key + "=" + value);
  return merged;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Reads both pipes until both are closed, so that neither can fill up and stall the child.
void drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err) {
  std::array<char, 65536> buffer{};
  while (out_fd.valid() || err_fd.valid()) {
    std::array<pollfd, 2> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      UniqueFd& fd = i == 0 ? out_fd : err_fd;
      std::string& sink = i == 0 ? out : err;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        sink.append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.reset();
      }
    }
  }
}

int wait_for_exit(pid_t pid) {
  // Wait without collecting first, so the pid cannot be reused while it is still in the set.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(g_running_mutex);
    g_running.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<ProcessExit, SpawnError> run_process(const ProcessRequest& request) {
  if (has_nul(request.program) || has_nul(request.directory)) return failure(spawn_error(EINVAL));
  for (const auto& arg : request.args) {
    if (has_nul(arg)) {
      return failure(SpawnError{EINVAL, "an argument contains a NUL character"});
    }
  }

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failure(spawn_error(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failure(spawn_error(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawn_file_actions_addchdir_np(&setup.actions, request.directory.c_str());

  // A session of its own: no controlling terminal for anything git starts (ssh asking for a
  // passphrase fails instead of waiting on our terminal), and one group to signal at exit.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto environment = merged_environment(request.environment);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = 0;
  {
    // Holding the lock across the spawn keeps terminate_running_processes from missing a child
    // that is being born.
    std::lock_guard lock(g_running_mutex);
    rc = ::posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                        envp.data());
    if (rc == 0) g_running.insert(pid);
  }
  if (rc != 0) {
    // A working directory that vanished also reports ENOENT; don't blame the program for it.
    if (rc == ENOENT && ::access(request.directory.c_str(), X_OK) != 0) {
      return failure(SpawnError{ENOTDIR, "working directory " + request.directory + ": " +
                                             std::strerror(ENOENT)});
    }
    return failure(spawn_error(rc));
  }
  out_write.reset();
  err_write.reset();

  ProcessExit result;
  drain(out_read, err_read, result.out, result.err);
  result.exit_code = wait_for_exit(pid);
  return result;
}

void terminate_running_processes() {
  std::lock_guard lock(g_running_mutex);
  for (const pid_t pid : g_running) ::kill(-pid, SIGTERM);
}

}  // namespace support
