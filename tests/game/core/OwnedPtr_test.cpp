// Owned pointers: what each policy does with the held object, counted by destructors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/OwnedPtr.h"
#include "../play/CountedObjects.h"

namespace
{
struct Other
{
    virtual ~Other() = default;
    int words[5] = {};
};
struct Box : Other, virtual Shape
{
    explicit Box(char name) : name(name) {}
    ~Box() override { DeletedNames() += name; }
    char name;
};
// The interface as the leading virtual base.
struct Ball : virtual Shape
{
    explicit Ball(char name) : name(name) {}
    ~Ball() override { DeletedNames() += name; }
    char name;
};
} // namespace

TEST(OwnedPtrs, SetKeepsTheOldObjectResetLetsGoFirst)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<OwnedPtr<Counted>> (*make)();
        const char* afterReset; // deleted once Reset replaced a by b
        const char* afterEnd;   // deleted once the holder is gone as well
    };
    const Case cases[] = {
        {"non-owning forgets", [] { return std::unique_ptr<OwnedPtr<Counted>>(new UnownedPtr<Counted>); }, "",
         ""},
        {"owning deletes", [] { return std::unique_ptr<OwnedPtr<Counted>>(new OwningPtr<Counted>); }, "a",
         "ab"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeletedNames().clear();
        Counted stray('s');
        Counted* a = new Counted('a');
        Counted* b = new Counted('b');
        {
            std::unique_ptr<OwnedPtr<Counted>> holder = c.make();
            // Set over a held object leaves it alive and no longer held.
            holder->Set(&stray);
            holder->Set(a);
            EXPECT_EQ(DeletedNames(), "");
            holder->Reset(b);
            EXPECT_EQ(DeletedNames(), c.afterReset);
            EXPECT_EQ(holder->Get(), b);
        }
        EXPECT_EQ(DeletedNames(), c.afterEnd);
        if (DeletedNames().empty())
        {
            delete a;
            delete b;
        }
    }
}

TEST(OwnedPtrs, ReleaseEmptiesTheHolder)
{
    DeletedNames().clear();
    OwningPtr<Counted> holder(new Counted('x'));
    holder.Release();
    EXPECT_EQ(DeletedNames(), "x");
    EXPECT_EQ(holder.Get(), nullptr);
    holder.Release(); // nothing held: nothing happens
    EXPECT_EQ(DeletedNames(), "x");
}

// Under ASan a wrong adjustment shows as a bad free.
TEST(OwnedPtrs, VirtualBasePoliciesDeleteTheCompleteObject)
{
    DeletedNames().clear();
    {
        Box* box = new Box('B');
        Shape* shape = box;
        EXPECT_NE(static_cast<void*>(shape), static_cast<void*>(box)); // the interface is inside
        VirtualBaseOwningPtr<Shape> holder(shape);
        LeadingVirtualBaseOwningPtr<Shape> leading(new Ball('L'));
        holder.Reset(new Box('C'));
        EXPECT_EQ(DeletedNames(), "B");
    }
    EXPECT_EQ(DeletedNames(), "BLC");
}
