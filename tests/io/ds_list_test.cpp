// Lists, stacks, queues and priority queues.
#include "runner/io/ds_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "runner/base/random.h"
#include "support/capture.h"

namespace {

class DsListTest : public DsTest {};

std::vector<double> Values(const RValue* cells, int32_t from, int32_t to) {
    std::vector<double> out;
    for (int32_t i = from; i < to; ++i) out.push_back(RValue_ToReal(&cells[i]));
    return out;
}
std::vector<double> Values(const CDS_List& list) { return Values(list.items, 0, list.count); }

bool IsRealZero(const RValue& cell) { return cell.kind == KIND_REAL && cell.i64 == 0; }

void AddReals(CDS_List& list, std::initializer_list<double> xs) {
    for (double x : xs) {
        const RValue v = Real(x);
        list.Add(&v);
    }
}

TEST_F(DsListTest, AppendGrowsBySixteenThenByAnEighth) {
    struct Case {
        int32_t values;
        int32_t capacity;
    };
    const Case cases[] = {{1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144}, {145, 162}};
    for (const Case& c : cases) {
        CDS_List list;
        const RValue v = Real(1);
        for (int32_t i = 0; i < c.values; ++i) list.Add(&v);
        EXPECT_EQ(list.capacity, c.capacity) << c.values;
    }
    // A block of 256 (made by a set) grows to 288.
    CDS_List list;
    const RValue v = Real(1);
    list.Set(239, &v);
    ASSERT_EQ(list.capacity, 256);
    while (list.count < 256) list.Add(&v);
    EXPECT_EQ(list.capacity, 256);
    list.Add(&v);
    EXPECT_EQ(list.capacity, 288);
}

TEST_F(DsListTest, PositionsOfInsertSetDeleteAndReplace) {
    CDS_List list;
    AddReals(list, {1, 2, 3});
    const RValue x = Real(9);
    list.Insert(3, &x);   // at the count: appends
    list.Insert(5, &x);   // beyond: nothing
    list.Insert(-1, &x);  // nothing
    list.Insert(0, &x);
    EXPECT_EQ(Values(list), (std::vector<double>{9, 1, 2, 3, 9}));

    list.Delete(0);
    list.Delete(7);
    EXPECT_EQ(Values(list), (std::vector<double>{1, 2, 3, 9}));
    EXPECT_TRUE(IsRealZero(list.items[4]));  // the vacated cell

    raised().clear();
    list.Replace(4, &x);
    list.Replace(-1, &x);
    ASSERT_EQ(raised().size(), 2u);
    EXPECT_EQ(raised()[0], "ds_list_replace :: Trying to access an out-of-bounds index [| 4]");
    EXPECT_EQ(list.count, 4);

    CDS_List sparse;
    HeldValue previous(Real(-1));
    sparse.Set(10, &x, &previous);
    EXPECT_EQ(sparse.count, 11);
    EXPECT_TRUE(IsRealZero(previous));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(IsRealZero(sparse.items[i])) << i;
    raised().clear();
    EXPECT_EQ(sparse.Set(-1, &x), nullptr);
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_EQ(raised()[0], "DS_LIST index is negative (-1)\n");
    EXPECT_EQ(sparse.count, 11);
}

TEST_F(DsListTest, ReferencesFollowMovesAndCopies) {
    HeldValue text(Str("shared"));
    const auto refs = [&] { return RefString_GetRefCount(text.str); };
    {
        CDS_List source, dest;
        for (int i = 0; i < 40; ++i) source.Add(&text);
        for (int i = 0; i < 100; ++i) dest.Add(&text);
        EXPECT_EQ(refs(), 141);
        dest.Delete(3);
        dest.Insert(1, &text);
        dest.CopyFrom(&source);  // the 60 values beyond are let go
        EXPECT_EQ(dest.count, 40);
        EXPECT_EQ(dest.capacity, source.capacity);
        EXPECT_EQ(refs(), 81);
        dest.CopyFrom(&dest);
        EXPECT_EQ(refs(), 81);
        dest.CopyFrom(nullptr);
        EXPECT_EQ(dest.count, 0);
        EXPECT_EQ(refs(), 41);
    }
    EXPECT_EQ(refs(), 1);
}

TEST_F(DsListTest, SortAndShuffle) {
    CDS_List list;
    AddReals(list, {3, 1, 2});
    list.Sort(false);
    EXPECT_EQ(Values(list), (std::vector<double>{3, 2, 1}));
    list.Sort(true);
    EXPECT_EQ(Values(list), (std::vector<double>{1, 2, 3}));

    // An empty list draws nothing.
    Random_SetSeed(42);
    const uint32_t expected = Random_Next();
    Random_SetSeed(42);
    CDS_List empty;
    empty.Shuffle();
    EXPECT_EQ(Random_Next(), expected);

    AddReals(list, {4, 5, 6, 7, 8});
    list.Shuffle();
    std::vector<double> shuffled = Values(list);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(DsListTest, StackPushPopTop) {
    CDS_Stack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    HeldValue text(Str("s"));
    const RValue one = Real(1);
    stack.Push(&one);
    stack.Push(&text);
    EXPECT_EQ(stack.capacity, 16);
    HeldValue popped;
    Ds_MoveOut(&popped, stack.Pop());
    EXPECT_EQ(popped.str, text.str);
    EXPECT_EQ(stack.Top()->real, 1);
    stack.Push(&text);
    stack.Clear();
    EXPECT_EQ(stack.capacity, 0);
    EXPECT_EQ(RefString_GetRefCount(text.str), 2);  // ours and the popped one
}

TEST_F(DsListTest, QueueCompactsAfterEnoughDequeues) {
    CDS_Queue queue;
    EXPECT_EQ(queue.Dequeue(), nullptr);
    std::vector<HeldValue> texts;
    for (int i = 1; i <= 20; ++i) {
        texts.emplace_back(Str(std::to_string(i).c_str()));
        queue.Enqueue(&texts.back());
    }
    for (int i = 1; i <= 16; ++i) {
        HeldValue v;
        Ds_MoveOut(&v, queue.Dequeue());
        EXPECT_STREQ(RValue_StringText(&v), std::to_string(i).c_str());
    }
    EXPECT_EQ(queue.head, 16);
    HeldValue seventeenth;
    Ds_MoveOut(&seventeenth, queue.Dequeue());
    EXPECT_STREQ(RValue_StringText(&seventeenth), "17");
    EXPECT_EQ(queue.head, 0);
    EXPECT_EQ(queue.tail, 3);
    EXPECT_STREQ(RValue_StringText(queue.Head()), "18");
    EXPECT_STREQ(RValue_StringText(queue.Tail()), "20");
    HeldValue next;
    Ds_MoveOut(&next, queue.Dequeue());
    EXPECT_STREQ(RValue_StringText(&next), "18");
    EXPECT_EQ(queue.Size(), 2);

    CDS_Queue copy;
    copy.CopyFrom(&queue);
    EXPECT_STREQ(RValue_StringText(copy.Head()), "19");
    EXPECT_EQ(RefString_GetRefCount(texts[19].str), 3);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(RefString_GetRefCount(texts[19].str), 2);
}

TEST_F(DsListTest, PriorityTiesAndUnorderedPriorities) {
    CDS_Priority pq;
    HeldValue a(Str("A")), b(Str("B")), c(Str("C"));
    const RValue five = Real(5), three = Real(3);
    pq.Add(&a, &five);
    pq.Add(&b, &three);
    pq.Add(&c, &five);
    EXPECT_EQ(pq.FindMax()->str, a.str);  // a tie keeps the lowest position
    EXPECT_EQ(pq.FindMin()->str, b.str);
    HeldValue top;
    pq.DeleteMax(&top);
    EXPECT_EQ(top.str, a.str);
    EXPECT_EQ(pq.values[0].str, c.str);  // the last entry took the freed place
    EXPECT_EQ(pq.values[1].str, b.str);
    EXPECT_EQ(pq.FindPriority(&b)->real, 3);

    const RValue one = Real(1);
    pq.ChangePriority(&c, &one);
    EXPECT_EQ(pq.FindMin()->str, c.str);
    pq.DeleteValue(&c);
    EXPECT_EQ(pq.Size(), 1);
    EXPECT_EQ(pq.FindPriority(&c), nullptr);

    CDS_Priority odd;
    const RValue x = Real(10), y = Real(20), z = Real(30), undefined = Kind(KIND_UNDEFINED);
    odd.Add(&x, &five);
    odd.Add(&y, &three);
    odd.Add(&z, &undefined);
    EXPECT_EQ(odd.FindMin()->real, 30);
    EXPECT_EQ(odd.FindMax()->real, 10);

    CDS_Priority empty;
    HeldValue result(Str("old"));
    empty.DeleteMin(&result);
    EXPECT_TRUE(IsRealZero(result));
    EXPECT_EQ(empty.FindMax(), nullptr);

    pq.Clear();
    EXPECT_EQ(RefString_GetRefCount(b.str), 1);
    EXPECT_EQ(RefString_GetRefCount(a.str), 2);  // ours and the one DeleteMax handed out
}

}  // namespace
