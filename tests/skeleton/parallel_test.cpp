// Parallel::ForEach: every item once, the first item on the calling thread, messages and failures
// brought back in item order, a cancel that stops the hand-out, and runs side by side on the
// helpers kept between runs.

#include "skeleton/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "figure/messages.h"

namespace {

std::vector<std::size_t> Reversed(std::size_t count) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = count - 1 - i;
    return order;
}

TEST(ParallelForEach, RunsEveryItemOnceOnAnyCountOfThreads) {
    for (const int threads : {1, 2, 3, 8, 40}) {
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(5),
                                        std::size_t(3000)}) {
            std::vector<std::atomic<int>> runs(count);
            const bool complete = Parallel::ForEach(Reversed(count), threads, [&](std::size_t i) {
                runs[i].fetch_add(1, std::memory_order_relaxed);
            });
            EXPECT_TRUE(complete);
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "item " << i << " of " << count << ", " << threads;
        }
    }
}

// The first item of the order is the largest: it runs where the earlier phases left their
// memory, and never waits for a helper to start.
TEST(ParallelForEach, TheFirstItemRunsOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        std::thread::id ranOn;
        Parallel::ForEach(Reversed(64), 8, [&](std::size_t i) {
            if (i == 63) ranOn = std::this_thread::get_id();
        });
        EXPECT_EQ(ranOn, caller) << "round " << round;
    }
}

TEST(ParallelForEach, MessagesAndTheFirstFailureComeBackInItemOrder) {
    std::vector<std::string> shown;
    const ScopedMessageHandler capture(
        [&shown](MessageKind, const std::string& text) { shown.push_back(text); });
    Parallel::ForEach(Reversed(200), 6, [](std::size_t i) {
        if (i % 50 == 0) ShowMessage(MessageKind::Information, "item " + std::to_string(i));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"item 0", "item 50", "item 100", "item 150"}));

    // Items 30 and 70 fail, 70 (earlier in the order) once 30 has failed: the failure that
    // comes back is the first by item order, not the first in time.
    for (int round = 0; round < 10; ++round) {
        std::atomic<bool> thirtyFailed{false};
        try {
            Parallel::ForEach(Reversed(100), 4, [&](std::size_t i) {
                if (i == 30) {
                    thirtyFailed.store(true);
                    throw std::runtime_error("failed 30");
                }
                if (i == 70) {
                    while (!thirtyFailed.load()) std::this_thread::yield();
                    throw std::runtime_error("failed 70");
                }
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "failed 30");
        }
    }
}

TEST(ParallelForEach, ACancelStopsTheHandOut) {
    std::atomic<bool> cancel{false};
    std::atomic<int> ran{0};
    const bool complete = Parallel::ForEach(
        Reversed(10000), 4,
        [&](std::size_t) {
            if (ran.fetch_add(1) == 10) cancel.store(true);
        },
        &cancel);
    EXPECT_FALSE(complete);
    EXPECT_LT(ran.load(), 10000);
    cancel.store(true);
    std::atomic<int> none{0};
    EXPECT_FALSE(Parallel::ForEach(Reversed(10), 4, [&](std::size_t) { ++none; }, &cancel));
    EXPECT_EQ(none.load(), 0);
}

// Pictures run side by side, each with its own threads: every run gets all of its items done
// and comes back, whatever the other runs hold of the helpers.
TEST(ParallelForEach, RunsSideBySideShareTheHelpers) {
    constexpr int kRuns = 6;
    std::vector<std::thread> runners;
    std::vector<int> wrong(kRuns, 0);
    for (int r = 0; r < kRuns; ++r) {
        runners.emplace_back([r, &wrong] {
            for (int round = 0; round < 30; ++round) {
                const std::size_t count = std::size_t(50 + 37 * r + round);
                std::vector<std::atomic<int>> runs(count);
                const bool complete =
                    Parallel::ForEach(Reversed(count), 1 + (r + round) % 5, [&](std::size_t i) {
                        runs[i].fetch_add(1, std::memory_order_relaxed);
                    });
                for (std::size_t i = 0; i < count; ++i) {
                    if (!complete || runs[i].load() != 1) ++wrong[std::size_t(r)];
                }
            }
        });
    }
    for (std::thread& t : runners) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
