#pragma once
// The asynchronous task runtime: a few worker threads for tasks, and a pool for blocking work that
// grows with demand, so one slow blocking job never delays another. Tasks are C++ coroutines
// (`Task`) started detached with `start`; inside one, `co_await blocking_work(runtime, work)` runs `work`
// on the pool and resumes the task on a worker afterwards, without holding a worker meanwhile.

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/result.hpp"

namespace support {

/// Owns every thread it starts; `shutdown` (or the destructor) finishes the queued work and joins
/// them all. Any thread, except that `shutdown` must not run on one of the runtime's own threads.
class TaskRuntime {
 public:
  /// `workers` is the number of task threads; 0 means one per processor, at least two.
  explicit TaskRuntime(unsigned workers = 0);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  /// Runs `job` on a worker thread.
  void spawn(std::function<void()> job);
  /// Runs `job` on the blocking pool: on an idle pool thread, or on a new one when none is idle.
  void spawn_blocking(std::function<void()> job);
  /// Waits until all queued work, and whatever it queues in turn, has run; then joins every thread.
  void shutdown();

  /// Pool threads alive now (for tests and benchmarks).
  size_t blocking_threads() const;

 private:
  void worker_loop();
  void blocking_loop();
  void join_exited_blocking_threads();

  mutable std::mutex m_mutex;
  std::condition_variable m_work_ready;
  std::condition_variable m_blocking_ready;
  std::deque<std::function<void()>> m_queue;
  std::deque<std::function<void()>> m_blocking_queue;
  size_t m_blocking_pending = 0;  // queued or running blocking jobs
  size_t m_blocking_idle = 0;
  bool m_stopping = false;
  bool m_stopped = false;
  std::vector<std::thread> m_workers;
  std::map<std::thread::id, std::thread> m_blocking_threads;
  std::vector<std::thread> m_exited_blocking_threads;
};

/// A detached task: a coroutine that runs once `start`ed and is never awaited. An exception that
/// escapes it ends the task quietly; whatever it owned is released as usual.
class Task {
 public:
  struct promise_type {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };

  Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (m_handle) m_handle.destroy();
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
  friend void start(TaskRuntime& runtime, Task task);
  std::coroutine_handle<promise_type> m_handle;
};

/// Starts `task` on one of the runtime's workers and lets it run detached.
void start(TaskRuntime& runtime, Task task);

/// Describes an exception that ended a piece of work, in the runtime's words.
std::string describe_failed_task(std::exception_ptr error);

/// Awaitable returned by `blocking`: gives the work's value, or the description of how it failed.
template <class T>
class BlockingWork {
 public:
  BlockingWork(TaskRuntime& runtime, std::function<T()> work)
      : m_runtime(runtime), m_work(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> task) {
    m_runtime.spawn_blocking([this, task] {
      try {
        m_result.emplace(m_work());
      } catch (...) {
        m_result.emplace(failure(describe_failed_task(std::current_exception())));
      }
      // The task goes on on a worker, so the pool thread is free as soon as the work is done.
      m_runtime.spawn([task] { task.resume(); });
    });
  }
  Result<T> await_resume() { return std::move(*m_result); }

 private:
  TaskRuntime& m_runtime;
  std::function<T()> m_work;
  std::optional<Result<T>> m_result;
};

/// Runs `work` on the blocking pool; `co_await` it from a Task.
template <class F>
BlockingWork<std::invoke_result_t<F>> blocking_work(TaskRuntime& runtime, F work) {
  return BlockingWork<std::invoke_result_t<F>>(runtime, std::move(work));
}

}  // namespace support
