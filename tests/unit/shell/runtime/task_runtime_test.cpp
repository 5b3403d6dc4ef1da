// The task runtime: tasks run on its workers, never on the spawning thread, and awaits chain
// results.
#include "fakes/run_task.hpp"
#include "shell/runtime/task_runtime.hpp"

#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tolvex::shell {
namespace {

// 64 tasks record the id of the thread they run on, under a mutex. The set must not contain the
// spawning thread and may hold no more ids than there are workers, which must number between 2 and
// 4.
TEST(TaskRuntime, RunsTasksOnASmallPoolOfWorkersOnly) {
    EXPECT_GE(worker_count(), 2u);
    EXPECT_LE(worker_count(), 4u);

    constexpr int tasks = 64;
    // Counted down once per task, so wait() returns only after every task has recorded its thread.
    std::latch ended(tasks);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < tasks; ++i) {
        spawn([](std::latch& done, std::mutex& m, std::set<std::thread::id>& seen) -> Task<void> {
            {
                const std::lock_guard lock(m);
                seen.insert(std::this_thread::get_id());
            }
            done.count_down();
            co_return;
        }(ended, mutex, threads));
    }
    ended.wait();
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(threads.size(), worker_count());
}

Task<int> add_one(int value) {
    co_return value + 1;
}

Task<int> fail() {
    throw std::runtime_error("boom");
    co_return 0;
}

// add_one(1) gives 2 and add_one(2) gives 3; the exception thrown in fail() comes out at its
// co_await and is caught, so the chain returns 3 * 10 = 30.
Task<int> chain() {
    const int first = co_await add_one(1);
    const int second = co_await add_one(first);
    try {
        co_await fail();
    } catch (const std::runtime_error&) {
        co_return second * 10;
    }
    co_return -1;
}

TEST(TaskRuntime, AwaitedTasksHandBackTheirValuesAndExceptions) {
    EXPECT_EQ(testing::run_to_end(chain()), 30);
}

// The spawned task lets fail()'s exception escape; the runtime must still run add_one afterwards
// and give 41 + 1.
TEST(TaskRuntime, AnExceptionThatEscapesATaskEndsOnlyThatTask) {
    spawn([]() -> Task<void> {
        co_await fail();
    }());
    EXPECT_EQ(testing::run_to_end(add_one(41)), 42);
}

} // namespace
} // namespace tolvex::shell
