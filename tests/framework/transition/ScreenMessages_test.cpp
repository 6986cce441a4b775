// Screen messages: slots by key, the first free entry shows, the row's duration times it out on the
// stepped clock, and a reset frees it again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "behaviours/ConditionExpression.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "registry/WorldSystem.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuTestWorld.h"
#include "framework/transition/ScreenMessages.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
// Fixture whose root node holds three filed messages (a and b under key 7, fallback under key 0)
// and two sibling nodes that ScreenMessages must skip; each test builds its own ScreenMessages
// over root.
class MessageWorld : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "messages", false, false);
        root = AddNode(sector, nullptr, "messages", 0);
        // a and b share key 7, so they land in one slot as two entries; fallback's key 0 makes it
        // the slot that takes requests for unknown keys, as the first test shows with key 99.
        a = AddMessage("a", 7, 2.0f);
        b = AddMessage("b", 7, 2.0f);
        fallback = AddMessage("fallback", 0, 1.0f);
        AddNode(sector, root, "plain", 0); // no message data: not filed
        AddMessage<BehaviourOverlay>("untexted", 7, 2.0f); // takes no text: not filed
    }
    void TearDown() override
    {
        // SetCondition points a node's condition at a ConditionChild local to a test, so every
        // condition written is reset to an empty expression before that storage and the world go
        // away.
        for (CFEntityClass* data : conditioned)
            if (void* at = FrameworkDataParam(data, kScreenMessageCondition))
                *static_cast<ConditionExpression*>(at) = ConditionExpression{};
        // The ScreenMessages object is destroyed first, while the overlays its entries point at
        // still exist.
        messages.reset();
        // The overlays in this vector are detached from any still-valid node with a false last
        // argument; the vector then deletes them. The copies in the copies test are removed with
        // true instead, because the world owns those.
        for (auto& o : overlays)
            if (o->node && o->node->IsValid())
                o->node->RemoveBehaviour(o.get(), false, false);
        overlays.clear();
        MenuWorld::TearDown();
        // Only the copies test builds its own factory table; it is put back to an empty table so
        // later tests start without it.
        if (ownFactory)
            CreateBehaviourFactoryTable(0);
    }
    // Builds an overlay of the given type, files it on a new child of root with the screen-message
    // node type, and writes key, duration in seconds and copy count into the node's data. A copy
    // count of 0 makes no clones.
    template <class Overlay = BehaviourStringOverlay>
    Overlay* AddMessage(const char* name, int32_t key, float duration, uint8_t copies = 0)
    {
        overlays.push_back(std::make_unique<Overlay>(nullptr));
        overlays.back()->classHash = Overlay::ClassNameHash(); // as the world's factory leaves it
        CFWorldNode* n =
            AddNode(sector, root, name, qkNameHash("Framework_ScreenMessageString"), overlays.back().get());
        Set<int32_t>(n->EntityClass(), kScreenMessageSlotKey, key);
        Set<float>(n->EntityClass(), kScreenMessageDuration, duration);
        Set<uint8_t>(n->EntityClass(), kScreenMessageCopyCount, copies);
        return static_cast<Overlay*>(overlays.back().get());
    }
    // A condition of one unresolved leaf: false, or true when the leaf is negated.
    void SetCondition(BehaviourOverlay* o, ConditionChild* leaf, bool holds)
    {
        *leaf = ConditionChild{};
        leaf->kind = CONDITION_CHILD_LEAF;
        leaf->mode = holds ? 1 : 0;
        CFEntityClass* data = o->node->EntityClass();
        auto* x = static_cast<ConditionExpression*>(FrameworkDataParam(data, kScreenMessageCondition));
        ASSERT_NE(x, nullptr);
        *x = ConditionExpression{0, 0, 1, 4, 0, leaf};
        // Recorded so TearDown can reset this node's condition.
        conditioned.push_back(data);
    }
    // Posts a ShowScreenMessage on DialogChannel; the argument string travels as a pointer-sized
    // integer, and null means no argument.
    void Show(uint32_t key, uint32_t stringKey = 0, const char16_t* argument = nullptr)
    {
        ShowScreenMessage e;
        e.slotKey = key;
        e.stringKey = stringKey;
        e.stringArgument = reinterpret_cast<intptr_t>(argument);
        DialogChannel->Post(&e, 0);
    }
    uint32_t ChildCount()
    {
        uint32_t n = 0;
        ForEachChildNode(root, [&](CFWorldNode*) { ++n; });
        return n;
    }
    // Searches every slot's entries for the overlay and returns its flags; 0xFF means the overlay
    // was never filed, a value none of the checks here expect.
    uint8_t Flags(BehaviourOverlay* o)
    {
        for (ScreenMessageSlot& slot : messages->slots)
            for (ScreenMessageEntry& e : *slot.entries)
                if (e.overlay == o)
                    return e.flags;
        return 0xFF;
    }
    void Advance(uint32_t ms)
    {
        // The menu test clock counts nanoseconds, so Advance(1500) adds 1,500,000,000 before
        // Update checks each showing entry's duration.
        menutest::Now() += uint64_t(ms) * 1000000ull;
        messages->Update();
    }

    Sector* sector = nullptr;
    CFWorldNode* root = nullptr;
    BehaviourOverlay *a = nullptr, *b = nullptr, *fallback = nullptr;
    std::vector<std::unique_ptr<BehaviourOverlay>> overlays;
    std::vector<CFEntityClass*> conditioned;
    bool ownFactory = false;
    std::unique_ptr<ScreenMessages> messages;
};

TEST_F(MessageWorld, EntriesShowInTurnTimeOutAndReset)
{
    messages = std::make_unique<ScreenMessages>(root);
    // Two slots only: the untexted overlay and the plain node are not filed, and a and b share one
    // slot.
    ASSERT_EQ(messages->slots.Count(), 2u); // keys 7 and 0
    EXPECT_EQ(messages->FindSlot(7)->entries->Count(), 2u); // not the overlay that takes no text
    Show(7);
    EXPECT_EQ(Flags(a), SCREEN_MESSAGE_SHOWING);
    // a is still showing, so b, the next entry not showing, takes the request and a's flags drop
    // to 0.
    Show(7); // the next free entry shows, the slot's others are cleared
    EXPECT_EQ(Flags(a), 0);
    EXPECT_EQ(Flags(b), SCREEN_MESSAGE_SHOWING);
    Show(99); // no such key: the key-0 slot
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING);
    Show(99); // its only entry is showing: ignored
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING);

    // At 1.5 s fallback (1.0 s) has timed out but b (2.0 s) has not; another 1.0 s puts b at 2.5
    // s, past its 2.0 s.
    Advance(1500);
    // Timing out adds TIMED_OUT beside SHOWING rather than clearing it; only the reset below
    // returns the flags to 0.
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT);
    EXPECT_EQ(Flags(b), SCREEN_MESSAGE_SHOWING);
    Advance(1000);
    EXPECT_EQ(Flags(b), SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT);

    ResetScreenMessage reset;
    reset.overlay = fallback;
    DialogChannel->Post(&reset, 0);
    EXPECT_EQ(Flags(fallback), 0);
    Show(0); // free again
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING);
}

TEST_F(MessageWorld, CopiesAreMadeBesideTheNodeAndShowInTurn)
{
    // Copies clone the overlay through its registered class.
    CreateBehaviourFactoryTable(16);
    ownFactory = true;
    ASSERT_TRUE(tarsktech::overlay::RegisterOverlayBehaviourClasses());
    AddMessage("copied", 9, 1.0f, 2);
    const uint32_t before = ChildCount();
    messages = std::make_unique<ScreenMessages>(root);
    // With copies set to 2, construction adds two nodes as children of root, so the slot holds the
    // original and both copies.
    EXPECT_EQ(ChildCount(), before + 2);
    ScreenMessageSlot* slot = messages->FindSlot(9);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->entries->Count(), 3u);
    // Each request takes the first entry not showing (the node, then its copies) and clears the others.
    for (uint32_t expected : {0u, 1u, 0u})
    {
        Show(9);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ((*slot->entries)[i].flags, i == expected ? SCREEN_MESSAGE_SHOWING : 0) << expected << i;
    }
    // Each entry's node differs from the next one's, so the three entries sit on three different
    // nodes.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE((*slot->entries)[i].overlay->node, (*slot->entries)[(i + 1) % 3].overlay->node);
    // The copies' overlays are the world's: destroyed with their nodes.
    std::vector<BehaviourOverlay*> copies = {(*slot->entries)[1].overlay, (*slot->entries)[2].overlay};
    // ScreenMessages goes first; the copies' overlays are then removed with true so the world
    // destroys them.
    messages.reset();
    for (BehaviourOverlay* copy : copies)
        copy->node->RemoveBehaviour(copy, false, true);
}

TEST_F(MessageWorld, ATimeOutWaitsForTheConditionWhenThereIsOne)
{
    ConditionChild leaf = {};
    struct Case
    {
        bool hasCondition, holds;
        uint8_t after;
    } cases[] = {
        {false, false, SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT},
        {true, false, SCREEN_MESSAGE_SHOWING},
        {true, true, SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT},
    };
    // Rows: no condition times out; a condition whose leaf does not hold keeps the entry showing
    // past its duration; a negated leaf holds and lets it time out.
    for (const Case& c : cases)
    {
        // The condition stays on fallback's node for the rest of the loop; only TearDown clears
        // it.
        if (c.hasCondition)
            SetCondition(fallback, &leaf, c.holds);
        // A fresh ScreenMessages each row so flags start at 0 and the condition is read anew.
        messages = std::make_unique<ScreenMessages>(root);
        Show(0);
        // 1.5 s is past fallback's 1.0 s duration, so only the condition decides whether TIMED_OUT
        // is added.
        Advance(1500);
        EXPECT_EQ(Flags(fallback), c.after) << c.hasCondition << c.holds;
    }
}

TEST_F(MessageWorld, AStringKeyAndArgumentFillTheTextVariables)
{
    auto* text = AddMessage<BehaviourStringOverlay>("named", 5, 1.0f);
    messages = std::make_unique<ScreenMessages>(root);
    char16_t name[] = u"Pat";
    Show(5, 0x1234u, name);
    // Changing the caller's buffer after the request leaves the filled text at "Pat".
    name[0] = u'X'; // the message keeps its own copy
    EXPECT_EQ(text->textId, 0x1234u);
    ASSERT_NE(text->variableCallback, nullptr);
    const char16_t* filled = text->variableCallback(text, 1, 16, u"", 0, text->variableUser);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(std::u16string(filled), u"Pat");

    ResetScreenMessage reset;
    reset.overlay = text;
    DialogChannel->Post(&reset, 0);
    Show(5); // without an argument the variables go back to the shared source
    // After the reset, a request with no argument leaves the overlay without a variable callback.
    EXPECT_EQ(text->variableCallback, nullptr);
}

TEST_F(MessageWorld, WithoutANodeRequestsAreIgnored)
{
    // A null root files no slots; Show and Update then find nothing to act on.
    messages = std::make_unique<ScreenMessages>(nullptr);
    Show(7);
    messages->Update();
    EXPECT_TRUE(messages->slots.Empty());
}
} // namespace
