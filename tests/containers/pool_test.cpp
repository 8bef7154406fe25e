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

// Blocks freed in any order come back in address order (from the thread's last slab on, then
// from the lowest slab of the class), so that objects made together lie together again.
TEST(Pool, FreedBlocksComeBackInAddressOrder) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    constexpr std::size_t kBytes = 456;
    std::vector<char*> blocks(500);
    for (char*& b : blocks) b = static_cast<char*>(Pool::Allocate(kBytes));
    std::vector<char*> shuffled = blocks;
    std::uint32_t state = 12345;
    for (std::size_t i = shuffled.size() - 1; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(shuffled[i], shuffled[state % (i + 1)]);
    }
    for (char* b : shuffled) Pool::Release(b, kBytes);
    std::vector<char*> again(blocks.size());
    for (char*& b : again) b = static_cast<char*>(Pool::Allocate(kBytes));
    // Ascending but where the next slab begins: at most one step down per slab.
    std::vector<std::uintptr_t> slabs;
    int down = 0;
    for (std::size_t i = 0; i < again.size(); ++i) {
        slabs.push_back(reinterpret_cast<std::uintptr_t>(again[i]) >> 16);
        if (i > 0 && again[i] < again[i - 1]) ++down;
    }
    std::sort(slabs.begin(), slabs.end());
    slabs.erase(std::unique(slabs.begin(), slabs.end()), slabs.end());
    EXPECT_LE(down, int(slabs.size()));
    // The freed blocks are all used again (the rest of the last slab may come first).
    std::vector<char*> sortedAgain = again;
    std::sort(sortedAgain.begin(), sortedAgain.end());
    std::sort(blocks.begin(), blocks.end());
    std::size_t reused = 0;
    for (char* b : blocks) reused += std::binary_search(sortedAgain.begin(), sortedAgain.end(), b);
    EXPECT_GE(reused, blocks.size() - 142);
    for (char* b : again) Pool::Release(b, kBytes);
}

// A few blocks freed far apart in a class of many slabs, on another thread: the next thread finds
// every one of them, in address order, before it carves a slab.
TEST(Pool, ScatteredFreeBlocksAreFoundAmongManySlabs) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    constexpr std::size_t kBytes = 232;
    constexpr int kBlocks = 200000;  // about 715 slabs
    // Made here once this thread carves a slab, so after every block freed before in the class;
    // this thread keeps the rest of its slab.
    std::vector<char*> blocks;
    const std::int64_t slabsBefore = Pool::CountsOfThisThread().Slabs;
    while (Pool::CountsOfThisThread().Slabs == slabsBefore)
        blocks.push_back(static_cast<char*>(Pool::Allocate(kBytes)));
    const std::size_t made = blocks.size();
    blocks.resize(made + kBlocks);
    for (std::size_t i = made; i < blocks.size(); ++i)
        blocks[i] = static_cast<char*>(Pool::Allocate(kBytes));
    // One block in every 6007 (some 21 slabs apart), freed in descending order on a thread
    // that then ends (giving back the last one, which it held back).
    std::vector<char*> freed;
    for (auto i = std::ptrdiff_t(blocks.size()) - 1; i >= std::ptrdiff_t(made); i -= 6007)
        freed.push_back(blocks[std::size_t(i)]);
    std::thread([&] {
        for (char* b : freed) Pool::Release(b, kBytes);
    }).join();
    std::sort(freed.begin(), freed.end());
    std::vector<char*> again(freed.size());
    std::int64_t slabs = -1;
    std::thread([&] {
        for (char*& b : again) b = static_cast<char*>(Pool::Allocate(kBytes));
        slabs = Pool::CountsOfThisThread().Slabs;
        for (char* b : again) Pool::Release(b, kBytes);
    }).join();
    EXPECT_EQ(slabs, 0);
    // A word holds one freed block, and each refill takes the next slab with free words after
    // the last one (the lowest at first).
    EXPECT_EQ(again, freed);
    for (char* b : blocks)
        if (!std::binary_search(freed.begin(), freed.end(), b)) Pool::Release(b, kBytes);
}

// Blocks of many sizes made on some threads and freed on others while those allocate: no block is
// handed out twice (the stamps stay), and the memory freed serves the next rounds.
TEST(Pool, MixedSizesFreedOnOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    constexpr int kBlocks = 3000;
    struct Made {
        std::uint64_t* Block;
        std::size_t Bytes;
        std::uint64_t Stamp;
    };
    std::vector<std::vector<Made>> batches(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::int64_t slabBytesAfterTwo = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        std::vector<std::vector<Made>> next(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Frees the batch another thread made in the round before, between allocations.
                std::vector<Made>& old = batches[std::size_t((t + 1) % kThreads)];
                std::uint32_t state = std::uint32_t(round * 7919 + t);
                for (int i = 0; i < kBlocks; ++i) {
                    state = state * 1664525u + 1013904223u;
                    const std::size_t bytes = 8 + 8 * ((state >> 8) % 64);
                    auto* b = static_cast<std::uint64_t*>(Pool::Allocate(bytes));
                    const std::uint64_t stamp = std::uint64_t(round) << 32 | std::uint64_t(t) << 16 |
                                                std::uint64_t(i);
                    b[0] = stamp;
                    b[bytes / 8 - 1] = stamp;
                    next[std::size_t(t)].push_back({b, bytes, stamp});
                    if (std::size_t(i) < old.size()) {
                        const Made& m = old[std::size_t(i)];
                        if (m.Block[0] != m.Stamp || m.Block[m.Bytes / 8 - 1] != m.Stamp)
                            ++failures[std::size_t(t)];
                        Pool::Release(m.Block, m.Bytes);
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        batches = std::move(next);
        // The live blocks of all threads never overlap.
        std::vector<std::pair<std::uintptr_t, std::size_t>> live;
        for (const std::vector<Made>& batch : batches)
            for (const Made& m : batch) live.emplace_back(reinterpret_cast<std::uintptr_t>(m.Block), m.Bytes);
        std::sort(live.begin(), live.end());
        for (std::size_t i = 1; i < live.size(); ++i)
            ASSERT_GE(live[i].first, live[i - 1].first + live[i - 1].second);
        if (round == 1) slabBytesAfterTwo = Pool::SlabBytes();
    }
    for (int f : failures) EXPECT_EQ(f, 0);
    // Two rounds' blocks (about 6 MB) are live at the most: later rounds reuse their memory.
    if (Pool::Enabled()) {
        EXPECT_LE(Pool::SlabBytes() - slabBytesAfterTwo, std::int64_t(4) << 20);
    }
    for (const std::vector<Made>& batch : batches)
        for (const Made& m : batch) Pool::Release(m.Block, m.Bytes);
}

struct Base : SIMSET::Link, Pool::Pooled {
    std::int64_t Value = 1;
};
struct Larger : Base {
    std::int64_t More[20] = {};
};

TEST(Pool, ObjectsOfDerivedClassesAreFreedWithTheirOwnSize) {
    if (!Pool::Enabled()) GTEST_SKIP() << "pooling is off in this build";
    // A Larger freed with the size of a Base would mark a wrong block free (or none): the next
    // Larger objects would need new slabs instead of the blocks just freed.
    SIMSET::Head list;
    std::vector<std::uintptr_t> made;
    for (int i = 0; i < 1000; ++i) {
        auto* l = new Larger();
        made.push_back(reinterpret_cast<std::uintptr_t>(l));
        l->Into(&list);
    }
    SIMSET::DestroyElements(&list);
    std::sort(made.begin(), made.end());
    const std::int64_t slabs = Pool::CountsOfThisThread().Slabs;
    std::vector<Larger*> again;
    for (int i = 0; i < 1000; ++i) again.push_back(new Larger());
    EXPECT_EQ(Pool::CountsOfThisThread().Slabs, slabs);
    // The rest of the thread's last slab comes first, then the freed blocks.
    int reused = 0;
    for (Larger* l : again)
        reused += std::binary_search(made.begin(), made.end(), reinterpret_cast<std::uintptr_t>(l));
    EXPECT_GE(reused, 500);
    for (Larger* l : again) delete l;
}

}  // namespace
