// Screen messages: slots by key, the first free entry shows, the row's duration times it out on the
// stepped clock, and a reset frees it again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/menu/MenuTestWorld.h"
#include "framework/transition/ScreenMessages.h"

using tarsktech::overlay::BehaviourOverlay;

namespace
{
class MessageWorld : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "messages", false, false);
        root = AddNode(sector, nullptr, "messages", 0);
        a = AddMessage("a", 7, 2.0f);
        b = AddMessage("b", 7, 2.0f);
        fallback = AddMessage("fallback", 0, 1.0f);
        AddNode(sector, root, "plain", 0); // no message data: not filed
    }
    void TearDown() override
    {
        messages.reset();
        for (auto& o : overlays)
            if (o->node && o->node->IsValid())
                o->node->RemoveBehaviour(o.get(), false, false);
        overlays.clear();
        MenuWorld::TearDown();
    }
    BehaviourOverlay* AddMessage(const char* name, int32_t key, float duration)
    {
        overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
        CFWorldNode* n =
            AddNode(sector, root, name, qkNameHash("Framework_ScreenMessageString"), overlays.back().get());
        Set<int32_t>(n->EntityClass(), kScreenMessageSlotKey, key);
        Set<float>(n->EntityClass(), kScreenMessageDuration, duration);
        return overlays.back().get();
    }
    void Show(uint32_t key)
    {
        ShowScreenMessage e;
        e.slotKey = key;
        DialogChannel->Post(&e, 0);
    }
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
        menutest::Now() += uint64_t(ms) * 1000000ull;
        messages->Update();
    }

    Sector* sector = nullptr;
    CFWorldNode* root = nullptr;
    BehaviourOverlay *a = nullptr, *b = nullptr, *fallback = nullptr;
    std::vector<std::unique_ptr<BehaviourOverlay>> overlays;
    std::unique_ptr<ScreenMessages> messages;
};

TEST_F(MessageWorld, EntriesShowInTurnTimeOutAndReset)
{
    messages = std::make_unique<ScreenMessages>(root);
    ASSERT_EQ(messages->slots.Count(), 2u); // keys 7 and 0
    Show(7);
    EXPECT_EQ(Flags(a), SCREEN_MESSAGE_SHOWING);
    Show(7); // the next free entry shows, the slot's others are cleared
    EXPECT_EQ(Flags(a), 0);
    EXPECT_EQ(Flags(b), SCREEN_MESSAGE_SHOWING);
    Show(99); // no such key: the key-0 slot
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING);
    Show(99); // its only entry is showing: ignored
    EXPECT_EQ(Flags(fallback), SCREEN_MESSAGE_SHOWING);

    Advance(1500);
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

TEST_F(MessageWorld, WithoutANodeRequestsAreIgnored)
{
    messages = std::make_unique<ScreenMessages>(nullptr);
    Show(7);
    messages->Update();
    EXPECT_TRUE(messages->slots.Empty());
}
} // namespace
