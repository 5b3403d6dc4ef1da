// The ordered queue to the main thread: order across threads, wake-ups, bounded drains, closing.
#include "shell/runtime/main_thread_queue.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tolvex::shell {
namespace {

// Four threads post 5000 tasks each. Every task appends to its poster's own vector and runs on
// this draining thread, so the vectors need no lock. Each vector must read 0..4999 in order.
TEST(MainThreadQueue, RunsEveryPosterTasksInTheOrderOfPosting) {
    std::atomic<int> wakes = 0;
    MainThreadQueue queue([&] { ++wakes; });
    constexpr int threads = 4;
    constexpr int per_thread = 5000;
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                ASSERT_TRUE(queue.post([&seen, t, i] { seen[t].push_back(i); }).has_value());
            }
        });
    }
    std::atomic<bool> done = false;
    std::thread joiner([&] {
        for (auto& poster : posters) {
            poster.join();
        }
        done = true;
    });
    // Drains while the posters are still running, so tasks are run while others are being posted.
    while (!done) {
        queue.drain();
    }
    // drain() returns true while tasks remain queued, so this loop runs until the queue is empty.
    while (queue.drain()) {
    }
    joiner.join();
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) {
            ASSERT_EQ(seen[t][i], i);
        }
    }
    EXPECT_GE(wakes.load(), 1);
}

// The wake callback fires for a post into an idle queue, but not again while a drain is already
// pending; after a drain has emptied the queue, the next post wakes again.
TEST(MainThreadQueue, WakesOncePerPendingDrain) {
    int wakes = 0;
    MainThreadQueue queue([&] { ++wakes; });
    ASSERT_TRUE(queue.post([] {}).has_value());
    ASSERT_TRUE(queue.post([] {}).has_value());
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(queue.drain());
    ASSERT_TRUE(queue.post([] {}).has_value());
    EXPECT_EQ(wakes, 2);
}

// A drain runs only the tasks queued when it began: tasks 1 and 2 run, and task 3, posted by task
// 1, waits. drain() returns true to say that a task is left.
TEST(MainThreadQueue, TasksPostedWhileDrainingWaitForTheNextDrain) {
    int wakes = 0;
    MainThreadQueue queue([&] { ++wakes; });
    std::vector<int> order;
    ASSERT_TRUE(queue
                    .post([&] {
                        order.push_back(1);
                        ASSERT_TRUE(queue.post([&] { order.push_back(3); }).has_value());
                    })
                    .has_value());
    ASSERT_TRUE(queue.post([&] { order.push_back(2); }).has_value());
    EXPECT_TRUE(queue.drain()) << "the task posted during the drain is left";
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(wakes, 1) << "the pending drain goes on; no second wake-up";
    EXPECT_FALSE(queue.drain());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Closing destroys the queued tasks without running them, so their captured shared_ptr is released
// and use_count drops back to 1; any later post returns the error text.
TEST(MainThreadQueue, AfterCloseQueuedTasksAreDroppedAndPostsFail) {
    MainThreadQueue queue([] {});
    bool ran = false;
    auto token = std::make_shared<int>(0);
    ASSERT_TRUE(queue.post([&ran, token] { ran = true; }).has_value());
    queue.close();
    EXPECT_EQ(token.use_count(), 1) << "the dropped task released what it held";
    const auto late = queue.post([&ran] { ran = true; });
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "the event loop has ended");
    EXPECT_FALSE(queue.drain());
    EXPECT_FALSE(ran);
}

// The owner is the thread that constructed the queue.
TEST(MainThreadQueue, KnowsItsOwnerThread) {
    MainThreadQueue queue([] {});
    EXPECT_TRUE(queue.on_owner_thread());
    bool other = true;
    std::thread([&] { other = queue.on_owner_thread(); }).join();
    EXPECT_FALSE(other);
}

} // namespace
} // namespace tolvex::shell
