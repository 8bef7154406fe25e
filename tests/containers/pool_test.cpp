// The size-class pools: alignment and separation of blocks, reuse of freed blocks, blocks freed on
// another thread serving a third one, and pooled objects destroyed through a base class.

#include "containers/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "containers/simset.h"

namespace {

TEST(Pool, BlocksAreAlignedAndDisjoint) {
    for (std::size_t bytes : {1, 8, 24, 40, 56, 64, 96, 104, 128, 192, 256, 512, 513, 4096}) {
        std::vector<char*> blocks;
        for (int i = 0; i < 300; ++i) {
            auto* b = static_cast<char*>(Pool::Allocate(bytes));
            std::memset(b, i & 0xff, bytes);
            blocks.push_back(b);
        }
        // An object's size is a multiple of its alignment; up to 64 the block is aligned as well.
        // Larger requests, and all of them without pooling, come from operator new, aligned for
        // any fundamental type.
        std::size_t alignment = 8;
        const std::size_t most = bytes > Pool::kLargestPooled || !Pool::Enabled() ? 16 : 64;
        while (alignment < most && bytes % (2 * alignment) == 0) alignment *= 2;
        for (char* b : blocks)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignment, 0u) << bytes;
        std::vector<char*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_GE(sorted[i] - sorted[i - 1], std::ptrdiff_t(bytes));
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(blocks[std::size_t(i)][bytes - 1], char(i & 0xff)) << bytes;
            Pool::Release(blocks[std::size_t(i)], bytes);
        }
    }
}

TEST(Pool, FreedBlocksAreReusedWithoutNewSlabs) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    constexpr std::size_t kBytes = 72;
    std::vector<void*> blocks(20000);
    for (void*& b : blocks) b = Pool::Allocate(kBytes);
    for (void* b : blocks) Pool::Release(b, kBytes);
    const std::int64_t slabs = Pool::CountsOfThisThread().Slabs;
    for (void*& b : blocks) b = Pool::Allocate(kBytes);
    EXPECT_EQ(Pool::CountsOfThisThread().Slabs, slabs);
    for (void* b : blocks) Pool::Release(b, kBytes);
}

// A figure built on worker threads and freed on the caller's: the blocks freed there must serve
// the next worker instead of new slabs, so repeated runs do not grow.
TEST(Pool, BlocksFreedOnAnotherThreadServeTheNextThread) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    constexpr std::size_t kBytes = 88;
    constexpr int kBlocks = 50000;
    std::vector<void*> blocks(kBlocks);
    auto fill = [&] {
        for (void*& b : blocks) b = Pool::Allocate(kBytes);
    };
    std::thread(fill).join();
    for (void* b : blocks) Pool::Release(b, kBytes);
    // Everything but the last batch left this thread's list for the depot.
    const std::int64_t before = Pool::SlabBytes();
    std::int64_t slabsOfSecond = -1;
    std::thread([&] {
        fill();
        slabsOfSecond = Pool::CountsOfThisThread().Slabs;
        for (void* b : blocks) Pool::Release(b, kBytes);
    }).join();
    // The second thread carves at most what this thread kept back (two batches and a slab).
    EXPECT_LE(slabsOfSecond, 2);
    EXPECT_LE(Pool::SlabBytes() - before, 2 * 64 * 1024);
}

// Blocks handed to two threads at once would show as values overwritten by the other thread.
TEST(Pool, ThreadsAllocateAndFreeAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<std::pair<std::uint32_t*, std::uint32_t>> live;
            auto release = [&](std::size_t count) {
                for (std::size_t i = 0; i < count; ++i) {
                    auto [block, stamp] = live[i];
                    if (block[0] != std::uint32_t(t) || block[1] != stamp)
                        ++failures[std::size_t(t)];
                    Pool::Release(block, 48);
                }
                live.erase(live.begin(), live.begin() + std::ptrdiff_t(count));
            };
            for (std::uint32_t round = 0; round < 20000; ++round) {
                auto* b = static_cast<std::uint32_t*>(Pool::Allocate(48));
                b[0] = std::uint32_t(t);
                b[1] = round;
                live.emplace_back(b, round);
                if (live.size() > 600) release(300);
            }
            release(live.size());
        });
    }
    for (std::thread& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

struct Base : SIMSET::Link, Pool::Pooled {
    std::int64_t Value = 1;
};
struct Larger : Base {
    std::int64_t More[20] = {};
};

TEST(Pool, ObjectsOfDerivedClassesAreFreedWithTheirOwnSize) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    // A Larger freed with the size of a Base would return its block to the wrong class: the next
    // Base would then come from a block of the Larger class.
    SIMSET::Head list;
    std::vector<std::uintptr_t> made;
    for (int i = 0; i < 1000; ++i) {
        auto* l = new Larger();
        made.push_back(reinterpret_cast<std::uintptr_t>(l));
        l->Into(&list);
    }
    SIMSET::DestroyElements(&list);
    std::sort(made.begin(), made.end());
    std::vector<Larger*> again;
    for (int i = 0; i < 1000; ++i) again.push_back(new Larger());
    for (Larger* l : again) {
        EXPECT_TRUE(
            std::binary_search(made.begin(), made.end(), reinterpret_cast<std::uintptr_t>(l)));
    }
    for (Larger* l : again) delete l;
}

}  // namespace
