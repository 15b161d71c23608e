/*
 * Runs callables on two kinds of thread: a fixed pool that takes queued jobs in order, and a
 * blocking pool that grows when no idle thread is free and shrinks when a thread waits past the
 * keep-alive. Both share one mutex. Shutdown first lets the workers drain, staying alive while any
 * blocking job is pending because it may still queue work. It then joins every blocking thread.
 * `start` resumes a coroutine on a pool worker.
 */
#include "support/task_runtime.hpp"

#include <cassert>
#include <chrono>
#include <cstdio>

namespace support {
namespace {

// Idle pool threads linger this long for more work before they end.
constexpr auto kBlockingKeepAlive = std::chrono::seconds(10);

// Catching here stops a throwing job from ending its thread, since an exception escaping a
// std::thread calls std::terminate.
void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (...) {
    std::fprintf(stderr, "quorvane: a runtime job failed: %s\n",
                 describe_failed_task(std::current_exception()).c_str());
  }
}

}  // namespace

TaskRuntime::TaskRuntime(unsigned workers) {
  // A zero count means one worker per hardware thread, with at least two, so an unknown count
  // (reported as 0) gives 2.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  m_workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    // Only a finished shutdown drops jobs; during stopping they are still queued and drained.
    if (m_stopped) return;
    m_queue.push_back(std::move(job));
  }
  m_work_ready.notify_one();
}

void TaskRuntime::spawn_blocking(std::function<void()> job) {
  // Join outside the lock, because joining blocks.
  join_exited_blocking_threads();
  std::lock_guard lock(m_mutex);
  if (m_stopped) return;
  m_blocking_queue.push_back(std::move(job));
  ++m_blocking_pending;
  // An idle thread is reused only if idle threads cover every queued job; with 1 idle and 2
  // queued, a new thread starts.
  if (m_blocking_idle >= m_blocking_queue.size()) {
    m_blocking_ready.notify_one();
    return;
  }
  // The map entry is added while this lock is held, and the new thread needs the lock first, so it
  // can always find itself later.
  std::thread thread([this] { blocking_loop(); });
  const auto id = thread.get_id();
  m_blocking_threads.emplace(id, std::move(thread));
}

void TaskRuntime::worker_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work_ready.wait(lock, [this] {
      // While stopping, workers wait for pending blocking jobs, which may still spawn pool work.
      return !m_queue.empty() || (m_stopping && m_blocking_pending == 0);
    });
    if (m_queue.empty()) return;
    auto job = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    run_guarded(job);
    job = nullptr;  // release what the job owned before waiting again
    lock.lock();
  }
}

void TaskRuntime::blocking_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_blocking_idle;
    // False only when the keep-alive ran out with no job and no stop.
    const bool woke = m_blocking_ready.wait_for(lock, kBlockingKeepAlive, [this] {
      return !m_blocking_queue.empty() || m_stopping;
    });
    --m_blocking_idle;
    if (m_blocking_queue.empty()) {
      if (!woke && !m_stopping) {
        // Idle for long enough: hand our own thread object over to be joined later.
        auto node = m_blocking_threads.extract(std::this_thread::get_id());
        if (!node.empty()) m_exited_blocking_threads.push_back(std::move(node.mapped()));
        return;
      }
      if (m_stopping) return;
      continue;
    }
    auto job = std::move(m_blocking_queue.front());
    m_blocking_queue.pop_front();
    lock.unlock();
    run_guarded(job);
    job = nullptr;
    lock.lock();
    // The last pending blocking job wakes the workers so a stopping pool can end.
    if (--m_blocking_pending == 0) m_work_ready.notify_all();
  }
}

void TaskRuntime::join_exited_blocking_threads() {
  std::vector<std::thread> exited;
  {
    std::lock_guard lock(m_mutex);
    exited.swap(m_exited_blocking_threads);
  }
  for (auto& thread : exited) thread.join();
}

void TaskRuntime::shutdown() {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_stopping) return;
    m_stopping = true;
  }
  m_work_ready.notify_all();
  m_blocking_ready.notify_all();
  for (auto& worker : m_workers) {
    // A worker joining itself would never return.
    assert(worker.get_id() != std::this_thread::get_id());
    worker.join();
  }
  // Workers have drained every task, so nothing can queue pool work any more.
  std::map<std::thread::id, std::thread> blocking_threads;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    blocking_threads.swap(m_blocking_threads);
  }
  m_blocking_ready.notify_all();
  // Each thread returns once the blocking queue is empty and stopping is set.
  for (auto& [id, thread] : blocking_threads) thread.join();
  join_exited_blocking_threads();
}

size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(m_mutex);
  return m_blocking_threads.size();
}

void start(TaskRuntime& runtime, Task task) {
  // The handle is taken out of `task`, so only the worker resumes it.
  auto handle = std::exchange(task.m_handle, {});
  runtime.spawn([handle] { handle.resume(); });
}

std::string describe_failed_task(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked with an unknown exception";
  }
}

}  // namespace support
