/*
 * Exercises the task runtime from a test thread: a coroutine awaits blocking work on the runtime's
 * blocking pool and hands the outcome back through a std::promise the test blocks on. The tests
 * check that the pool grows, that the task resumes on a different thread, that a thrown exception
 * becomes a failure value, and that shutdown drains queued work and joins the blocking threads.
 */
#include "support/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

namespace {

using support::Task;
using support::TaskRuntime;

// Started with support::start. It publishes its outcome through promises because the test thread
// cannot co_await; resumed_on may be null when the caller does not care.
Task await_blocking(TaskRuntime& runtime, std::function<int()> work,
                    std::promise<support::Result<int>>* out,
                    std::promise<std::thread::id>* resumed_on) {
  auto result = co_await support::blocking_work(runtime, std::move(work));
  // Set before out, so once the result future is ready, resumed_on has already been fulfilled.
  if (resumed_on) resumed_on->set_value(std::this_thread::get_id());
  out->set_value(std::move(result));
}

TEST(TaskRuntime, BlockingPoolGrowsSoBlockedJobsDoNotDelayOthers) {
  TaskRuntime runtime(1);
  constexpr int kJobs = 6;
  // Every job waits for all the others to start: that only ends if each got a thread of its own.
  std::latch all_started(kJobs);
  // One promise per job, and each job returns its own index i, captured by value, so results[i]
  // can be checked against i.
  std::vector<std::promise<support::Result<int>>> results(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    support::start(runtime, await_blocking(
                                runtime,
                                [&, i] {
                                  all_started.arrive_and_wait();
                                  return i;
                                },
                                &results[i], nullptr));
  }
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(results[i].get_future().get(), i);
  // Checked after every job finished, so the threads the pool grew to are still counted at this
  // point.
  EXPECT_GE(runtime.blocking_threads(), static_cast<size_t>(kJobs));
}

TEST(TaskRuntime, TaskResumesOffThePoolThread) {
  TaskRuntime runtime(2);
  std::promise<support::Result<int>> result;
  std::promise<std::thread::id> resumed_on;
  std::thread::id pool_thread;
  support::start(runtime, await_blocking(
                              runtime,
                              [&] {
                                // Written on the blocking thread and read only after the result
                                // future is ready, so the promise orders the write before the
                                // read.
                                pool_thread = std::this_thread::get_id();
                                return 7;
                              },
                              &result, &resumed_on));
  EXPECT_EQ(result.get_future().get(), 7);
  EXPECT_NE(resumed_on.get_future().get(), pool_thread);
}

TEST(TaskRuntime, WorkEndedByAnExceptionIsAFailureValue) {
  TaskRuntime runtime;
  std::promise<support::Result<int>> result;
  // The lambda only throws, so it needs an explicit -> int to convert to std::function<int()>.
  support::start(runtime, await_blocking(
                              runtime, []() -> int { throw std::runtime_error("boom"); }, &result,
                              nullptr));
  const auto outcome = result.get_future().get();
  ASSERT_FALSE(outcome);
  // The failure text is "task panicked: " followed by the exception's what().
  EXPECT_EQ(outcome.error(), "task panicked: boom");
}

TEST(TaskRuntime, ShutdownFinishesQueuedWorkAndJoinsEveryThread) {
  // Atomic because the increments run on runtime threads.
  std::atomic<int> done = 0;
  {
    // The inner scope destroys the runtime before done is read.
    TaskRuntime runtime(2);
    for (int i = 0; i < 20; ++i) {
      runtime.spawn([&] {
        // Each of the 20 chains goes from a task to the blocking pool and back, and its last spawn
        // may be queued only after shutdown has begun, so done reaches 20 only if shutdown also
        // runs that late work.
        runtime.spawn_blocking([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          runtime.spawn([&] { ++done; });
        });
      });
    }
    runtime.shutdown();
    EXPECT_EQ(runtime.blocking_threads(), 0u);
  }
  EXPECT_EQ(done, 20);
}

}  // namespace
