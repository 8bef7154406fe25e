// The AVL tree: fixed shapes after known insertions and deletions, and a property test checking
// balance, search order and the Order list against an independent reference set.

#include "containers/tree_avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using TreeAVL::TAVL;
using TreeAVL::TKnot;

int Value(void* item) { return *static_cast<int*>(item); }

int CompareInts(void* a, void* b) {
    const int x = Value(a);
    const int y = Value(b);
    if (x > y) return 1;
    if (x < y) return -1;
    return 0;
}

// Equality reported by a value other than 0 must also count as equal.
int CompareIntsEqualSeven(void* a, void* b) {
    const int c = CompareInts(a, b);
    return c == 0 ? 7 : c;
}

// Items live in a pool so that their addresses stay fixed while the tree refers to them.
class Pool {
  public:
    explicit Pool(int size) : values_(static_cast<std::size_t>(size)) {
        for (int i = 0; i < size; ++i) values_[static_cast<std::size_t>(i)] = i;
    }
    void* operator[](int v) { return &values_[static_cast<std::size_t>(v)]; }

  private:
    std::vector<int> values_;
};

std::vector<int> OrderValues(const TAVL& tree) {
    std::vector<int> out;
    for (auto* k = SIMSET::FirstOf<TKnot>(&tree.Order); k != nullptr; k = SIMSET::SucOf<TKnot>(k))
        out.push_back(Value(k->Data));
    return out;
}

void InOrder(const TKnot* k, std::vector<const TKnot*>& out) {
    if (k == nullptr) return;
    InOrder(k->LeftChild, out);
    out.push_back(k);
    InOrder(k->RightChild, out);
}

// Height of the subtree; records a failure when a Balance differs from the height difference.
int CheckedHeight(const TKnot* k) {
    if (k == nullptr) return 0;
    const int left = CheckedHeight(k->LeftChild);
    const int right = CheckedHeight(k->RightChild);
    EXPECT_EQ(k->Balance, right - left) << "at item " << Value(k->Data);
    EXPECT_LE(std::abs(right - left), 1) << "at item " << Value(k->Data);
    return 1 + std::max(left, right);
}

// Every invariant of the tree, checked against the reference set of values it should hold.
void ExpectValidTree(const TAVL& tree, const std::set<int>& reference) {
    CheckedHeight(tree.Root);
    std::vector<const TKnot*> knots;
    InOrder(tree.Root, knots);
    std::vector<const TKnot*> listed;
    for (auto* k = SIMSET::FirstOf<TKnot>(&tree.Order); k != nullptr; k = SIMSET::SucOf<TKnot>(k))
        listed.push_back(k);
    // Order holds the tree's knots themselves, in the tree's in-order sequence.
    EXPECT_EQ(listed, knots);
    const std::vector<int> expected(reference.begin(), reference.end());
    EXPECT_EQ(OrderValues(tree), expected);
    EXPECT_EQ(tree.Order.Cardinal(), static_cast<int>(reference.size()));
}

TEST(TreeAVLTest, AscendingSevenGivesPerfectTree) {
    Pool pool(8);
    TAVL tree(CompareInts);
    for (int v = 1; v <= 7; ++v) tree.Add(pool[v]);
    ASSERT_NE(tree.Root, nullptr);
    EXPECT_EQ(Value(tree.Root->Data), 4);
    EXPECT_EQ(Value(tree.Root->LeftChild->Data), 2);
    EXPECT_EQ(Value(tree.Root->RightChild->Data), 6);
    std::vector<const TKnot*> knots;
    InOrder(tree.Root, knots);
    for (const TKnot* k : knots) EXPECT_EQ(k->Balance, 0) << "at item " << Value(k->Data);
    EXPECT_EQ(OrderValues(tree), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(TreeAVLTest, EqualItemIsRefused) {
    struct Case {
        const char* name;
        TreeAVL::CompareRoutine compare;
    };
    const Case cases[] = {{"zero means equal", CompareInts},
                          {"seven means equal", CompareIntsEqualSeven}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> values = {5, 3, 8};
        int duplicate = 3;
        TAVL tree(c.compare);
        for (int& v : values) tree.Add(&v);
        const TKnot* root = tree.Root;
        EXPECT_FALSE(tree.Add(&duplicate));
        EXPECT_EQ(tree.Root, root);
        EXPECT_EQ(OrderValues(tree), (std::vector<int>{3, 5, 8}));
        ExpectValidTree(tree, {3, 5, 8});
        // The stored item is the first one added, not the duplicate; Remove hands it back.
        EXPECT_EQ(tree.Find(&duplicate)->Data, &values[1]);
        EXPECT_EQ(tree.Remove(&duplicate), &values[1]);
        ExpectValidTree(tree, {5, 8});
    }
}

TEST(TreeAVLTest, ExtractMinDrainsInOrder) {
    Pool pool(4);
    TAVL tree(CompareInts);
    for (int v : {3, 1, 2}) tree.Add(pool[v]);
    EXPECT_EQ(tree.ExtractMin(), pool[1]);
    EXPECT_EQ(tree.ExtractMin(), pool[2]);
    EXPECT_EQ(tree.ExtractMin(), pool[3]);
    EXPECT_EQ(tree.ExtractMin(), nullptr);
    EXPECT_EQ(tree.Root, nullptr);
    EXPECT_TRUE(tree.Order.Empty());
}

TEST(TreeAVLTest, RemovingRootWithTwoChildrenKeepsRootKnot) {
    Pool pool(4);
    TAVL tree(CompareInts);
    for (int v : {2, 1, 3}) tree.Add(pool[v]);
    TKnot* root = tree.Root;
    ASSERT_EQ(Value(root->Data), 2);
    TKnot* leftKnot = root->LeftChild;
    tree.Remove(pool[2]);
    // The root knot takes over its predecessor's item; the predecessor's knot is the one freed.
    EXPECT_EQ(tree.Root, root);
    EXPECT_EQ(Value(root->Data), 1);
    EXPECT_EQ(root->LeftChild, nullptr);
    EXPECT_EQ(SIMSET::FirstOf<TKnot>(&tree.Order), root);
    EXPECT_NE(SIMSET::FirstOf<TKnot>(&tree.Order), leftKnot);
    EXPECT_EQ(OrderValues(tree), (std::vector<int>{1, 3}));
    ExpectValidTree(tree, {1, 3});
}

TEST(TreeAVLTest, MissingItems) {
    Pool pool(10);
    TAVL tree(CompareInts);
    EXPECT_EQ(tree.Find(pool[1]), nullptr);
    tree.Remove(pool[1]);
    EXPECT_EQ(tree.Root, nullptr);
    for (int v : {2, 4, 6}) tree.Add(pool[v]);
    for (int absent : {1, 3, 5, 7}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(tree.Find(pool[absent]), nullptr);
        EXPECT_EQ(tree.Remove(pool[absent]), nullptr);
        ExpectValidTree(tree, {2, 4, 6});
    }
}

TEST(TreeAVLTest, NeighboursThroughOrder) {
    Pool pool(10);
    TAVL tree(CompareInts);
    for (int v : {5, 2, 8, 1, 9}) tree.Add(pool[v]);
    const TKnot* lowest = tree.Find(pool[1]);
    const TKnot* highest = tree.Find(pool[9]);
    EXPECT_EQ(tree.Prev(lowest), nullptr);
    EXPECT_EQ(tree.Next(highest), nullptr);
    EXPECT_EQ(Value(tree.Next(lowest)->Data), 2);
    EXPECT_EQ(Value(tree.Prev(highest)->Data), 8);
    EXPECT_EQ(Value(tree.Next(tree.Find(pool[5]))->Data), 8);
    EXPECT_EQ(Value(tree.Prev(tree.Find(pool[5]))->Data), 2);
}

// Long random mixes of the three updates; after each one every invariant holds and the items
// are exactly those of a reference set. Knots that were not freed show up under AddressSanitizer.
TEST(TreeAVLTest, RandomMixesKeepEveryInvariant) {
    constexpr int kValues = 200;
    constexpr int kSteps = 4000;
    for (const std::uint32_t seed : {1u, 2u, 3u, 42u, 2024u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> value(0, kValues - 1);
        std::uniform_int_distribution<int> action(0, 9);
        Pool pool(kValues);
        TAVL tree(CompareInts);
        std::set<int> reference;
        for (int step = 0; step < kSteps; ++step) {
            const int a = action(random);
            if (a < 5) {
                const int v = value(random);
                ASSERT_EQ(tree.Add(pool[v]), reference.insert(v).second);
            } else if (a < 9) {
                const int v = value(random);
                ASSERT_EQ(tree.Remove(pool[v]), reference.erase(v) == 1 ? pool[v] : nullptr);
            } else {
                void* least = tree.ExtractMin();
                if (reference.empty()) {
                    ASSERT_EQ(least, nullptr);
                } else {
                    ASSERT_NE(least, nullptr);
                    ASSERT_EQ(Value(least), *reference.begin());
                    reference.erase(reference.begin());
                }
            }
            ExpectValidTree(tree, reference);
            if (testing::Test::HasFailure()) FAIL() << "at step " << step;
        }
        for (int v = 0; v < kValues; ++v) {
            const TKnot* k = tree.Find(pool[v]);
            ASSERT_EQ(k != nullptr, reference.count(v) == 1) << "value " << v;
            if (k != nullptr) {
                EXPECT_EQ(k->Data, pool[v]);
            }
        }
    }
}

// Filling in sorted and reverse order and emptying from both ends exercises every rotation.
TEST(TreeAVLTest, MonotoneFillsAndDrains) {
    constexpr int kValues = 300;
    Pool pool(kValues);
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        TAVL tree(CompareInts);
        std::set<int> reference;
        for (int i = 0; i < kValues; ++i) {
            const int v = ascending ? i : kValues - 1 - i;
            tree.Add(pool[v]);
            reference.insert(v);
        }
        ExpectValidTree(tree, reference);
        // Remove from the top while extracting from the bottom.
        while (!reference.empty()) {
            tree.Remove(pool[*reference.rbegin()]);
            reference.erase(std::prev(reference.end()));
            if (!reference.empty()) {
                ASSERT_EQ(Value(tree.ExtractMin()), *reference.begin());
                reference.erase(reference.begin());
            }
            ExpectValidTree(tree, reference);
            ASSERT_FALSE(testing::Test::HasFailure());
        }
        EXPECT_EQ(tree.Root, nullptr);
    }
}

// The knot each item was last told of, per value; the hook is a plain function, so it writes here.
std::vector<TKnot*> toldKnots;

void RememberKnot(void* item, TKnot* knot) {
    toldKnots[static_cast<std::size_t>(Value(item))] = knot;
}

// Through random mixes (with removals of knots with two children, whose item moves), every item
// in the tree has been told its current knot, and every item taken out has been told nullptr.
TEST(TreeAVLTest, PlacedTellsEveryItemItsKnot) {
    constexpr int kValues = 150;
    for (const std::uint32_t seed : {5u, 6u, 7u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> value(0, kValues - 1);
        std::uniform_int_distribution<int> action(0, 9);
        Pool pool(kValues);
        toldKnots.assign(kValues, nullptr);
        {
            TAVL tree(CompareInts);
            tree.Placed = RememberKnot;
            std::set<int> reference;
            for (int step = 0; step < 3000; ++step) {
                const int a = action(random);
                const int v = value(random);
                if (a < 5) {
                    tree.Add(pool[v]);
                    reference.insert(v);
                } else if (a < 9) {
                    tree.Remove(pool[v]);
                    reference.erase(v);
                } else if (void* least = tree.ExtractMin()) {
                    reference.erase(Value(least));
                }
                for (int w = 0; w < kValues; ++w) {
                    const TKnot* told = toldKnots[static_cast<std::size_t>(w)];
                    if (reference.count(w) == 1) {
                        ASSERT_EQ(told, tree.Find(pool[w])) << "value " << w << ", step " << step;
                        ASSERT_EQ(told->Data, pool[w]);
                    } else {
                        ASSERT_EQ(told, nullptr) << "value " << w << ", step " << step;
                    }
                }
            }
        }
    }
}

// ReplaceAt puts an equal item into a knot in place: the tree, its Order and every other item's
// knot stay as they were, the new item is told the knot and the old one is told nullptr.
TEST(TreeAVLTest, ReplaceAtKeepsShapeAndTellsBothItems) {
    constexpr int kValues = 40;
    Pool first(kValues);
    Pool second(kValues);
    toldKnots.assign(kValues, nullptr);
    TAVL tree(CompareInts);
    tree.Placed = RememberKnot;
    std::set<int> reference;
    for (int i = 0; i < kValues; i += 2) {
        tree.Add(first[i]);
        reference.insert(i);
    }
    std::vector<const TKnot*> before;
    InOrder(tree.Root, before);
    for (int i = 0; i < kValues; i += 2) {
        TKnot* k = tree.Find(first[i]);
        ASSERT_NE(k, nullptr);
        toldKnots[static_cast<std::size_t>(i)] = nullptr;
        EXPECT_EQ(tree.ReplaceAt(k, second[i]), first[i]);
        EXPECT_EQ(k->Data, second[i]);
        EXPECT_EQ(toldKnots[static_cast<std::size_t>(i)], k);
    }
    std::vector<const TKnot*> after;
    InOrder(tree.Root, after);
    EXPECT_EQ(after, before);
    ExpectValidTree(tree, reference);
    // The replaced items go on like any other: removal finds the new one.
    EXPECT_EQ(tree.Remove(first[4]), second[4]);
    EXPECT_EQ(toldKnots[4], nullptr);
    reference.erase(4);
    ExpectValidTree(tree, reference);
}

}  // namespace
