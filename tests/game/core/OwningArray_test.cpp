// Value and owning arrays: growth, insertion, the order of deletion and custom deleters.
#include <gtest/gtest.h>

#include <string>

#include "game/core/OwningArray.h"
#include "../play/CountedObjects.h"

namespace
{
// Filler comes first among Piece's bases, so the virtual Shape subobject does not start at the
// Piece's own address. Deleting through a Shape pointer therefore has to reach the complete
// object.
struct Filler
{
    virtual ~Filler() = default;
    long words[3] = {};
};
struct Piece : Filler, virtual Shape
{
    explicit Piece(char name) : name(name) {}
    ~Piece() override { DeletedNames() += name; }
    char name;
};

// A record without a virtual destructor, let go by its owner's deleter.
struct Record
{
    char name;
};
// The deleter logs the upper-case form of the name ('a' is logged as 'A'), so the log shows that
// this deleter ran rather than a plain delete. It also empties the slot.
void DeleteRecord(Record** element)
{
    DeletedNames() += char((*element)->name - 'a' + 'A');
    delete *element;
    *element = nullptr;
}
} // namespace

TEST(VectorArrays, GrowByHalfFromOneAndInsertAnywhere)
{
    VectorArray<uint32_t> a;
    EXPECT_EQ(a.MaxSize(), 0x7FFFFFFFu);
    // Each growth is about one and a half times the previous capacity, for example 8 to 12.
    const uint32_t capacities[] = {1, 2, 3, 5, 8, 12};
    uint32_t next = 0;
    for (uint32_t i = 0; i < 12; ++i)
    {
        a.PushBack(i);
        // This check runs only right after a push that overflowed the previous capacity, which is
        // when the array must have grown.
        if (a.Size() > (next ? capacities[next - 1] : 0))
            EXPECT_EQ(a.Capacity(), capacities[next++]) << i;
    }
    EXPECT_EQ(a.Capacity(), 12u);
    a.Clear();
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Capacity(), 12u); // storage kept

    VectorArray<uint32_t> b;
    b.PushFront(7);
    EXPECT_EQ(b.Size(), 1u);
    b.PushBack(9);
    // Element 0 (value 7) is inserted at index 1 while the array is full at capacity 2, so the
    // value has to survive the move to new storage. The result is 7, 7, 9, and the following
    // PushFront makes it 1, 7, 7, 9.
    b.InsertAt(b.At(0), 1); // an element of its own, while the storage grows
    b.PushFront(1);
    ASSERT_EQ(b.Size(), 4u);
    EXPECT_EQ(b.End() - b.Data(), 4);
    const uint32_t want[] = {1, 7, 7, 9};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(b.At(i), want[i]) << i;
    // Removing index 1 takes out one of the two 7s, leaving 1, 7, 9.
    b.EraseAt(1);
    EXPECT_EQ(b.At(1), 7u);
    EXPECT_EQ(b.Size(), 3u);
    // Assigning an array to itself keeps its three elements.
    b.Assign(b);
    EXPECT_EQ(b.Size(), 3u);
    a.Assign(b);
    ASSERT_EQ(a.Size(), 3u);
    EXPECT_EQ(a.At(2), 9u);
}

TEST(OwningArrays, DeleteAllGoesFromTheLastAndKeepsStorage)
{
    struct Case
    {
        const char* name;
        const char* fill; // '.' is a null element
        const char* deleted;
    };
    const Case cases[] = {
        {"three objects, the third first", "abc", "cba"},
        {"null elements are skipped", "a.c.", "ca"},
        {"empty", "", ""},
    };
    // Deletion runs from the last element to the first and skips null slots, so "a.c." deletes c
    // and then a.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeletedNames().clear();
        OwningArray<Counted> array;
        for (const char* p = c.fill; *p; ++p)
            array.PushBack(*p == '.' ? nullptr : new Counted(*p));
        const uint32_t capacity = array.Capacity();
        array.DeleteAll();
        EXPECT_EQ(DeletedNames(), c.deleted);
        EXPECT_EQ(array.Size(), 0u);
        EXPECT_EQ(array.Capacity(), capacity);
    }
}

TEST(OwningArrays, DestructionReleaseAndDeleters)
{
    DeletedNames().clear();
    {
        OwningArray<Counted> array;
        array.PushBack(new Counted('x'));
        array.PushBack(new Counted('y'));
    }
    // Leaving scope deletes the elements in reverse order: y first, then x.
    EXPECT_EQ(DeletedNames(), "yx");

    DeletedNames().clear();
    OwningArray<Counted> released;
    released.PushBack(new Counted('r'));
    // Unlike DeleteAll, Release frees the storage as well as deleting the elements, so the
    // capacity drops to 0.
    released.Release();
    EXPECT_EQ(DeletedNames(), "r");
    EXPECT_EQ(released.Capacity(), 0u);

    DeletedNames().clear();
    {
        // The custom deleter is not called for the null slot. It runs on b and then a, which logs
        // "BA".
        OwningArray<Record> records(DeleteRecord);
        records.PushBack(new Record{'a'});
        records.PushBack(nullptr);
        records.PushBack(new Record{'b'});
    }
    EXPECT_EQ(DeletedNames(), "BA");

    // Elements held by a virtual-base interface: ASan checks the complete object is freed.
    DeletedNames().clear();
    {
        // Elements are held through the virtual-base interface, and the expected log "qp" shows
        // the reverse deletion order holds here too.
        OwningArray<Shape> shapes;
        shapes.PushBack(new Piece('p'));
        shapes.PushBack(new Piece('q'));
    }
    EXPECT_EQ(DeletedNames(), "qp");
}
