// The intrusive circular lists: empty and single-element lists, the ends of a list, moving
// elements with Out, Follow, Precede and Into, destruction inside a list, and AppendTo.

#include "containers/simset.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using SIMSET::Head;
using SIMSET::Link;

// Linkage comes from the base, so an item can sit in one list at a time; the value only tells
// items apart in the expected sequences.
struct Item : Link {
    explicit Item(int v) : value(v) {}
    int value;
};

// The values of a list walked forward, and checked to be the same list walked backward with
// every pointer pair consistent.
std::vector<int> Values(const Head& h) {
    std::vector<int> forward;
    for (auto* i = SIMSET::FirstOf<Item>(&h); i != nullptr; i = SIMSET::SucOf<Item>(i))
        forward.push_back(i->value);
    std::vector<int> backward;
    // Inserting at the front undoes the reversed visit: reading 3, 2, 1 from the end yields {1, 2,
    // 3}, directly comparable with the forward walk.
    for (auto* i = SIMSET::LastOf<Item>(&h); i != nullptr; i = SIMSET::PredOf<Item>(i))
        backward.insert(backward.begin(), i->value);
    EXPECT_EQ(forward, backward);
    const SIMSET::Linkage* l = &h;
    // The test comes after the step because the walk starts at the head itself; an empty head thus
    // still gets its self-pointing pair checked. The raw pointers are followed here, so the head
    // counts as part of the ring.
    do {
        EXPECT_EQ(l->suc->pred, l);
        l = l->suc;
    } while (l != &h);
    EXPECT_EQ(h.Cardinal(), static_cast<int>(forward.size()));
    return forward;
}

// Reads the raw pointers, since Suc and Pred are also null for a lone element that is in a list;
// there both raw pointers hold the head instead.
bool Detached(const Link& l) { return l.suc == nullptr && l.pred == nullptr; }

// Items owned by the fixture; every test empties its heads before they go out of scope.
class ListTest : public testing::Test {
  protected:
    // Each item has its own heap allocation, so the returned pointer stays valid when items_
    // grows. The caller must not delete it.
    Item* Make(int v) {
        items_.push_back(std::make_unique<Item>(v));
        return items_.back().get();
    }
    // Values run from 1 while indices run from 0, so items[1] holds 2. With n of 0 the head stays
    // empty and the result is an empty vector.
    std::vector<Item*> Fill(Head& h, int n) {
        std::vector<Item*> out;
        for (int v = 1; v <= n; ++v) {
            out.push_back(Make(v));
            out.back()->Into(&h);
        }
        return out;
    }
    // Takes every element out before a test's head goes away; the fixture frees the items.
    static void Detach(Head& h) {
        while (Link* l = h.First()) l->Out();
    }

    // Destroyed after the test body, when its local heads are already gone. An item still linked
    // by then would have a dangling pointer to its head, hence the Out or Detach at the end of the
    // tests.
    std::vector<std::unique_ptr<Item>> items_;
};

TEST_F(ListTest, EmptyHead) {
    Head h;
    EXPECT_TRUE(h.Empty());
    EXPECT_EQ(h.First(), nullptr);
    EXPECT_EQ(h.Last(), nullptr);
    EXPECT_EQ(h.Cardinal(), 0);
    EXPECT_EQ(h.suc, &h);
    EXPECT_EQ(h.pred, &h);
}

TEST_F(ListTest, FreshElementIsInNoList) {
    Item* a = Make(1);
    EXPECT_TRUE(Detached(*a));
    EXPECT_FALSE(a->InList());
    EXPECT_EQ(a->Suc(), nullptr);
    EXPECT_EQ(a->Pred(), nullptr);
    EXPECT_EQ(a->CyclicSuc(), nullptr);
    EXPECT_EQ(a->CyclicPred(), nullptr);
}

TEST_F(ListTest, SingleElement) {
    Head h;
    Item* a = Fill(h, 1)[0];
    EXPECT_FALSE(h.Empty());
    EXPECT_EQ(h.First(), a);
    EXPECT_EQ(h.Last(), a);
    EXPECT_EQ(a->Suc(), nullptr);
    EXPECT_EQ(a->Pred(), nullptr);
    // The cyclic step passes over the head, so the only element is its own neighbour, where Suc
    // and Pred give null.
    EXPECT_EQ(a->CyclicSuc(), a);
    EXPECT_EQ(a->CyclicPred(), a);
    a->Out();
}

TEST_F(ListTest, EndsOfList) {
    Head h;
    const auto items = Fill(h, 3);
    EXPECT_EQ(items[2]->Suc(), nullptr);
    EXPECT_EQ(items[0]->Pred(), nullptr);
    EXPECT_EQ(items[2]->CyclicSuc(), items[0]);
    EXPECT_EQ(items[0]->CyclicPred(), items[2]);
    EXPECT_EQ(items[1]->CyclicSuc(), items[2]);
    EXPECT_EQ(items[1]->CyclicPred(), items[0]);
    Detach(h);
}

TEST_F(ListTest, OutOfNoListAndTwice) {
    Head h;
    const auto items = Fill(h, 3);
    Item* loose = Make(9);
    loose->Out();
    EXPECT_TRUE(Detached(*loose));
    items[1]->Out();
    EXPECT_TRUE(Detached(*items[1]));
    // A second Out must leave the former neighbours alone; the walk below confirms that 1 and 3
    // are still joined.
    items[1]->Out();
    EXPECT_TRUE(Detached(*items[1]));
    EXPECT_EQ(Values(h), (std::vector<int>{1, 3}));
    Detach(h);
}

// Every way an insertion can find its reference, for Follow and Precede alike.
TEST_F(ListTest, InsertionReferences) {
    enum class Op { Follow, Precede, Into };
    enum class Ref { Self, Detached, Head, FirstElement, LastElement, Null };
    struct Case {
        const char* name;
        Op op;
        Ref ref;
        std::vector<int> expected;  // list after moving item 2
        bool movedDetached;
    };
    // Every case starts from {1, 2, 3, 4} and moves item 2. The first seven show that an unusable
    // reference still takes the item out of its list instead of leaving it where it was.
    const Case cases[] = {
        {"Follow self", Op::Follow, Ref::Self, {1, 3, 4}, true},
        {"Precede self", Op::Precede, Ref::Self, {1, 3, 4}, true},
        {"Follow detached", Op::Follow, Ref::Detached, {1, 3, 4}, true},
        {"Precede detached", Op::Precede, Ref::Detached, {1, 3, 4}, true},
        {"Follow null", Op::Follow, Ref::Null, {1, 3, 4}, true},
        {"Precede null", Op::Precede, Ref::Null, {1, 3, 4}, true},
        {"Into null", Op::Into, Ref::Null, {1, 3, 4}, true},
        {"Follow head makes first", Op::Follow, Ref::Head, {2, 1, 3, 4}, false},
        {"Precede head makes last", Op::Precede, Ref::Head, {1, 3, 4, 2}, false},
        {"Into same list moves to end", Op::Into, Ref::Head, {1, 3, 4, 2}, false},
        {"Follow last", Op::Follow, Ref::LastElement, {1, 3, 4, 2}, false},
        {"Precede first", Op::Precede, Ref::FirstElement, {2, 1, 3, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Head h;
        const auto items = Fill(h, 4);
        Item* loose = Make(9);
        Item* moved = items[1];
        // Typed as the common base because the reference may be a head or an element.
        SIMSET::Linkage* ref = nullptr;
        switch (c.ref) {
            case Ref::Self:
                ref = moved;
                break;
            case Ref::Detached:
                ref = loose;
                break;
            case Ref::Head:
                ref = &h;
                break;
            case Ref::FirstElement:
                ref = items[0];
                break;
            case Ref::LastElement:
                ref = items[3];
                break;
            case Ref::Null:
                ref = nullptr;
                break;
        }
        switch (c.op) {
            case Op::Follow:
                moved->Follow(ref);
                break;
            case Op::Precede:
                moved->Precede(ref);
                break;
            case Op::Into:
                // The downcast holds only because the table pairs Into with Head or Null; an Into
                // case with an element as reference would make it invalid.
                moved->Into(static_cast<Head*>(ref));
                break;
        }
        EXPECT_EQ(Values(h), c.expected);
        EXPECT_EQ(Detached(*moved), c.movedDetached);
        // Following or preceding a detached element must not link that element either.
        EXPECT_TRUE(Detached(*loose));
        Detach(h);
    }
}

TEST_F(ListTest, MovingBetweenLists) {
    Head a;
    Head b;
    const auto items = Fill(a, 3);
    items[0]->Into(&b);
    // Following a head means becoming first, so 3 lands before the 1 already in b.
    items[2]->Follow(&b);
    EXPECT_EQ(Values(a), (std::vector<int>{2}));
    EXPECT_EQ(Values(b), (std::vector<int>{3, 1}));
    items[1]->Precede(items[0]);
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(Values(b), (std::vector<int>{3, 2, 1}));
    Detach(b);
}

// Moving the first element behind the last until a chosen one leads: the rotation the contours and
// the triangulation use, and the loop an optimiser that loses a store through the head would
// never leave.
TEST_F(ListTest, RotatingThroughTheHeadKeepsTheCyclicOrder) {
    for (int n : {1, 2, 5}) {
        for (int target = 0; target < n; ++target) {
            Head h;
            const auto items = Fill(h, n);
            int moves = 0;
            // The bound on moves ends the loop after n + 1 moves if the target does not come up,
            // so a broken list gives a failed expectation instead of a hang.
            while (h.First() != items[target] && moves <= n) {
                h.First()->Into(&h);
                ++moves;
            }
            EXPECT_EQ(moves, target) << n << " items, target " << target;
            std::vector<int> expected;
            // With n = 5 and target = 2 this gives 3, 4, 5, 1, 2: the chosen item leads and the
            // cyclic order is kept.
            for (int i = 0; i < n; ++i) expected.push_back((target + i) % n + 1);
            EXPECT_EQ(Values(h), expected) << n << " items, target " << target;
            Detach(h);
        }
    }
}

TEST_F(ListTest, DestroyingElementsKeepsTheRestLinked) {
    struct Case {
        const char* name;
        int destroyed;  // index in 0..4
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"first", 0, {2, 3, 4, 5}}, {"middle", 2, {1, 2, 4, 5}}, {"last", 4, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Head h;
        std::vector<Item*> items;
        for (int v = 1; v <= 5; ++v) {
            // Allocated directly and not through Make, because the test and DestroyElements delete
            // these items; ownership by the fixture would free them twice.
            items.push_back(new Item(v));
            items.back()->Into(&h);
        }
        delete items[static_cast<std::size_t>(c.destroyed)];
        EXPECT_EQ(Values(h), c.expected);
        SIMSET::DestroyElements(&h);
        EXPECT_TRUE(h.Empty());
    }
}

TEST_F(ListTest, AppendTo) {
    struct Case {
        const char* name;
        int sourceCount;
        int targetCount;
        std::vector<int> expected;  // target after the move; source items are 11, 12, ...
    };
    const Case cases[] = {
        {"empty source leaves target", 0, 2, {1, 2}},
        {"onto empty target", 3, 0, {11, 12, 13}},
        {"onto non-empty target", 2, 2, {1, 2, 11, 12}},
        {"both empty", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Head source;
        Head target;
        Fill(target, c.targetCount);
        // Source values start at 11, so the result shows which list each item came from and that
        // both orders survive.
        for (int v = 1; v <= c.sourceCount; ++v) Make(10 + v)->Into(&source);
        source.AppendTo(&target);
        EXPECT_TRUE(source.Empty());
        // The emptied source must point at itself again, not at elements that now belong to the
        // target.
        EXPECT_EQ(source.suc, &source);
        EXPECT_EQ(source.pred, &source);
        EXPECT_EQ(Values(target), c.expected);
        // The moved elements now end at the target: the ring closes there.
        if (!c.expected.empty()) {
            EXPECT_EQ(target.Last()->suc, &target);
        }
        Detach(target);
    }
}

TEST_F(ListTest, AppendToSelfChangesNothing) {
    Head h;
    Fill(h, 3);
    // Source and target are the same head, so emptying the source after the move would lose all
    // three items.
    h.AppendTo(&h);
    EXPECT_EQ(Values(h), (std::vector<int>{1, 2, 3}));
    Detach(h);
}

}  // namespace
