// Display slots, the status timer, the text pool and the message text on the attached state record.
#include <algorithm>

#include "OnlineTestSupport.h"

#include "kernel/qkStringTable.h"
#include "online/qOnlineSlots.h"
#include "support/StringTableImage.h"

namespace onlinetest
{
namespace
{
// Keys that the fixture's string-table image maps to texts; a key absent from the image finds no
// entry.
constexpr uint32_t kSearchingKey = 0x11111111;
constexpr uint32_t kJoiningKey = 0x22222222;
constexpr uint32_t kMessageKey = 0x33333333;

// The fixture builds a string-table image from key and text pairs and fixes it up into a table.
// The table is handed to the state record before the attached start, so every text lookup in these
// tests goes through it. The 0xC1FD117C entry supplies the text that state 3, sub-state 30 shows.
class OnlineSlotsTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        image = StringTableImage({{kSearchingKey, u"Searching"},
                                  {kJoiningKey, u"Joining"},
                                  {kMessageKey, u"Gone"},
                                  {0xC1FD117C, u"Online menu"}});
        table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        ASSERT_NE(table, nullptr);
        state.textTable = table;
        StartAttached();
    }
    // The table is released after the base tear-down, so it stays valid while that tear-down still
    // runs with the state record pointing at it.
    void TearDown() override
    {
        OnlineTest::TearDown();
        qkReleaseStringTable(table);
    }
    // No bounds check: n must be below ONLINE_DISPLAY_SLOTS.
    OnlineDisplaySlot& Slot(int32_t n) { return state.displaySlots[n]; }

    std::vector<uint8_t> image;
    StringTable* table = nullptr;
};

// After the attach, every slot has no flags, and each slot's selectable and selectOnShow values
// match the two 23-entry tables below.
TEST_F(OnlineSlotsTest, SelectableAndSelectOnShowAfterAttach)
{
    const bool selectable[23] = {0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0};
    const bool onShow[23] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1};
    for (int32_t n = 0; n < ONLINE_DISPLAY_SLOTS; ++n)
    {
        EXPECT_EQ(Slot(n).selectable != 0, selectable[n]) << n;
        EXPECT_EQ(Slot(n).selectOnShow != 0, onShow[n]) << n;
        EXPECT_EQ(Slot(n).flags, 0u) << n;
    }
}

// One list change: a first call shows three items on slot, then a second call passes kind,
// countAfter, the item array and selectionAfter. The flags the second call adds and the selection
// it leaves are checked.
struct ListCase
{
    const char* what;
    int32_t slot;
    int32_t kind;
    int32_t countAfter;
    bool sameItems;
    int32_t selectionAfter;
    uint32_t flagsExpected; // beyond the list flag, after a first identical call with the flags cleared
    int32_t selectionExpected;
};

TEST_F(OnlineSlotsTest, ListChangeTable)
{
    static const uint32_t itemsA[3] = {1, 2, 3};
    // Same values as itemsA at another address. The "other items" case still reports a content
    // change, so items are compared by pointer, not by contents.
    static const uint32_t itemsB[3] = {1, 2, 3};
    // Forced flags a change even with identical arguments. A new selection on selectable slot 4
    // stores 2 and flags the selection change. Slot 5 is not selectable, so it gets no flag and
    // keeps selection -1. Hide requests the hide, flags a content change and sets selection -1.
    const ListCase cases[] = {
        {"same items, count and selection", 4, 0, 3, true, 1, 0, 1},
        {"forced", 4, ONLINE_SLOT_KIND_FORCE, 3, true, 1, ONLINE_SLOT_CONTENT_CHANGED, 1},
        {"other count", 4, 0, 2, true, 1, ONLINE_SLOT_CONTENT_CHANGED, 1},
        {"other items", 4, 0, 3, false, 1, ONLINE_SLOT_CONTENT_CHANGED, 1},
        {"other selection, selectable", 4, 0, 3, true, 2, ONLINE_SLOT_SELECTION_CHANGED, 2},
        {"other selection, not selectable", 5, 0, 3, true, 2, 0, -1},
        {"hide", 4, ONLINE_SLOT_KIND_HIDE, 3, true, 1, ONLINE_SLOT_HIDE_REQUESTED | ONLINE_SLOT_CONTENT_CHANGED, -1},
    };
    for (const ListCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset per case, so each starts from a never-shown slot with fresh flags and selection.
        qOnlineResetSlots();
        qOnlineSetSlotList(c.slot, 0, 3, itemsA, 1, 0);
        EXPECT_TRUE(Slot(c.slot).flags & ONLINE_SLOT_SHOW_REQUESTED);
        Slot(c.slot).flags = ONLINE_SLOT_SHOWN | ONLINE_SLOT_LIST; // the menu node took it
        qOnlineSetSlotList(c.slot, c.kind, c.countAfter, c.sameItems ? itemsA : itemsB, c.selectionAfter, 0);
        // SHOWN and LIST are masked off, so only the flags the second call added are compared.
        EXPECT_EQ(Slot(c.slot).flags & ~(ONLINE_SLOT_SHOWN | ONLINE_SLOT_LIST), c.flagsExpected);
        EXPECT_EQ(Slot(c.slot).selection, c.selectionExpected);
    }
}

// Slot 9 was never shown, so clearing wipes it at once. Slot 6 was taken by the menu, so clearing
// only requests a hide, marks the content changed and drops the selection to -1.
TEST_F(OnlineSlotsTest, ClearingNeverShownAndShownSlots)
{
    qOnlineSetSlotText(9, 0, qOnlineFindStringEntry(kSearchingKey));
    ASSERT_NE(Slot(9).text, nullptr);
    qOnlineClearSlot(9); // never shown: cleared, no hide request
    EXPECT_EQ(Slot(9).flags, 0u);
    EXPECT_EQ(Slot(9).text, nullptr);
    EXPECT_EQ(Slot(9).count, 0);

    qOnlineSetSlotList(6, 0, 2, u"", 0, 0);
    Slot(6).flags = ONLINE_SLOT_SHOWN | ONLINE_SLOT_LIST;
    qOnlineClearSlot(6);
    EXPECT_TRUE(Slot(6).flags & ONLINE_SLOT_HIDE_REQUESTED);
    EXPECT_TRUE(Slot(6).flags & ONLINE_SLOT_CONTENT_CHANGED);
    EXPECT_EQ(Slot(6).selection, -1);
    EXPECT_EQ(Slot(6).selectable, 1); // kept
}

// Only slot 0 is checked afterwards. Its flags stay 0 even after a list call, so slot 0 is refused
// along with 23, -1 and 1000.
TEST_F(OnlineSlotsTest, SlotNumbersOutsideTheTableAreRefused)
{
    qOnlineSetSlotList(0, 0, 1, u"", 0, 0);
    qOnlineSetSlotList(23, 0, 1, u"", 0, 0);
    qOnlineSetSlotText(-1, 0, nullptr);
    qOnlineClearSlot(1000);
    EXPECT_EQ(Slot(0).flags, 0u);
}

// With a 250 ms delay, slot 3 stays empty at 249 ms and gets the text at 250. Repeating the same
// text adds no flags. Key 0 makes the update request a hide.
TEST_F(OnlineSlotsTest, StatusTimerShowsItsTextAfterTheDelay)
{
    qOnlineSetStatusTimer(250, kJoiningKey);
    AdvanceMs(249);
    qOnlineUpdateStatusTimer();
    EXPECT_EQ(Slot(3).text, nullptr);
    AdvanceMs(1);
    qOnlineUpdateStatusTimer();
    ASSERT_NE(Slot(3).text, nullptr);
    EXPECT_EQ(std::u16string(Slot(3).text), u"Joining");
    EXPECT_TRUE(Slot(3).flags & ONLINE_SLOT_CONTENT_CHANGED);
    Slot(3).flags = ONLINE_SLOT_SHOWN;
    qOnlineUpdateStatusTimer(); // the same text again: no change
    EXPECT_EQ(Slot(3).flags, ONLINE_SLOT_SHOWN);
    qOnlineSetStatusTimer(0, 0);
    qOnlineUpdateStatusTimer();
    EXPECT_TRUE(Slot(3).flags & ONLINE_SLOT_HIDE_REQUESTED);
}

// A key absent from the image leaves slot 3 without text or count. Without any text table, even a
// known key finds nothing.
TEST_F(OnlineSlotsTest, KeysWithoutAnEntryShowNothing)
{
    qOnlineSetStatusTimer(0, 0x0BADBEEF);
    qOnlineUpdateStatusTimer();
    EXPECT_EQ(Slot(3).text, nullptr);
    EXPECT_EQ(Slot(3).count, 0);
    state.textTable = nullptr;
    EXPECT_EQ(qOnlineFindStringEntry(kSearchingKey), nullptr);
}

TEST_F(OnlineSlotsTest, MessageShowsItsTextInSlotTwo)
{
    qOnlineSetState(55, 5);
    // Armed so the message can be seen clearing the timer's key.
    qOnlineSetStatusTimer(0, kSearchingKey);
    qOnlineShowMessage(kMessageKey, 0, 0, 0, ONLINE_TEXT_CANCEL, 3, 32, 1);
    OnlineSession* s = qOnlineGetSession();
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    EXPECT_EQ(s->statusTimer.textKey, 0u);
    ASSERT_NE(Slot(2).text, nullptr);
    EXPECT_EQ(std::u16string(Slot(2).text), u"Gone");
    EXPECT_TRUE(Slot(2).flags & ONLINE_SLOT_SHOW_REQUESTED);
    EXPECT_TRUE(Slot(2).flags & ONLINE_SLOT_CONTENT_CHANGED);
    EXPECT_EQ(state.menuVisible, 1);
}

// Each text takes twice its length plus one units, counted in char16_t as b == a + 7 shows. "abc"
// takes 7 and "" takes 1, leaving used at 8. Texts are laid back to back, so each starts where the
// last ended.
TEST_F(OnlineSlotsTest, TextPoolGrowsByTwiceTheLengthPlusOne)
{
    const char16_t* a = qOnlineAddPoolText(u"abc");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::u16string(a), u"abc");
    EXPECT_EQ(state.textPool.used, 7);
    const char16_t* b = qOnlineAddPoolText(u"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, a + 7);
    EXPECT_EQ(state.textPool.used, 8);
    // 8 + 2 x 507 + 1 = 1023 fits; one more unit would not.
    const std::u16string big(507, u'x');
    ASSERT_NE(qOnlineAddPoolText(big.c_str()), nullptr);
    EXPECT_EQ(state.textPool.used, 1023);
    EXPECT_EQ(qOnlineAddPoolText(u""), nullptr);
    // Clearing empties the pool, so the size and count limits below are each tested from zero.
    qOnlineClearTextPool();
    // 2 x 512 + 1 = 1025 units is over the limit even on an empty pool.
    EXPECT_EQ(qOnlineAddPoolText(std::u16string(512, u'y').c_str()), nullptr); // 1025 units
    for (int i = 0; i < ONLINE_TEXT_POOL_TEXTS; ++i)
        ASSERT_NE(qOnlineAddPoolText(u""), nullptr) << i;
    EXPECT_EQ(qOnlineAddPoolText(u""), nullptr); // 128 texts held
    EXPECT_EQ(state.textPool.count, ONLINE_TEXT_POOL_TEXTS);
}
// Some states and sub-states have no text key, such as 8/176 and 24/1, which give 0. States 1 and
// 42 give the same key here despite different sub-states, while sub-states 183 and 164 of state 7
// give different keys.
TEST_F(OnlineSlotsTest, StateTextKeysTable)
{
    const struct
    {
        int32_t state;
        int32_t subState;
        uint32_t key;
    } cases[] = {
        {3, 30, 0xC1FD117C}, {5, 60, 0x3B90FA8C}, {7, 183, 0xB3CBEB28}, {7, 164, 0xC1FD117C},
        {9, 55, 0x4EF3232F}, {10, 55, 0x09135CC2}, {18, 1, 0x2509F2DB}, {8, 176, 0},
        {24, 1, 0},          {1, 220, 0x99BAF721}, {42, 1, 0x99BAF721},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qOnlineStateTextKey(c.state, c.subState), c.key) << c.state << " " << c.subState;
}

// The update fills the local player. State 3, sub-state 30 then puts its key's text in slot 9 and
// the player's name in slot 10. A repeat with the same key adds no flags. Sub-state 176 of state 8
// has key 0, which hides both slots. Sub-state 55 of state 9 has a key this image lacks, which
// leaves slot 9 empty.
TEST_F(OnlineSlotsTest, StateTextAndPlayerNameSlots)
{
    qOnlineUpdate(); // the local player refresh
    qOnlineSetState(30, 3);
    qOnlineUpdateStateTexts();
    ASSERT_NE(Slot(9).text, nullptr);
    EXPECT_EQ(std::u16string(Slot(9).text), u"Online menu");
    ASSERT_NE(Slot(10).text, nullptr);
    // Pointer equality: slot 10 shows the session's own wideName buffer.
    EXPECT_EQ(Slot(10).text, qOnlineGetSession()->localPlayer.wideName);
    Slot(9).flags = ONLINE_SLOT_SHOWN;
    Slot(10).flags = ONLINE_SLOT_SHOWN;
    qOnlineUpdateStateTexts();
    EXPECT_EQ(Slot(9).flags, ONLINE_SLOT_SHOWN); // same key: unchanged
    qOnlineSetState(176, 8);
    qOnlineUpdateStateTexts();
    EXPECT_TRUE(Slot(9).flags & ONLINE_SLOT_HIDE_REQUESTED);
    EXPECT_TRUE(Slot(10).flags & ONLINE_SLOT_HIDE_REQUESTED);
    qOnlineSetState(55, 9); // a key without an entry shows nothing
    qOnlineUpdateStateTexts();
    EXPECT_EQ(Slot(9).text, nullptr);
}
// A changed interface has its four button texts looked up and kept in the state record: a key without an
// entry, or no key, keeps none; an unchanged interface leaves them.
TEST_F(OnlineSlotsTest, ButtonTextEntriesFollowAChangedInterface)
{
    OnlineInterface* ui = qOnlineGetInterface();
    ASSERT_NE(ui, nullptr);
    // Key 0 and a key the image lacks both leave a null entry.
    const uint32_t keys[4] = {kSearchingKey, 0, kJoiningKey, 0x99999999};
    std::copy(keys, keys + 4, ui->dialogTextKeys);
    ui->interfaceChanged = 1;
    qOnlineUpdateStateTexts();
    EXPECT_EQ(state.buttonTextEntries[0], qOnlineFindStringEntry(kSearchingKey));
    EXPECT_NE(state.buttonTextEntries[0], nullptr);
    EXPECT_EQ(state.buttonTextEntries[1], nullptr);
    EXPECT_EQ(state.buttonTextEntries[2], qOnlineFindStringEntry(kJoiningKey));
    EXPECT_EQ(state.buttonTextEntries[3], nullptr);
    // With interfaceChanged cleared, the new key at index 0 is not looked up, so the old entry
    // stays.
    ui->interfaceChanged = 0;
    ui->dialogTextKeys[0] = kMessageKey;
    qOnlineUpdateStateTexts();
    EXPECT_EQ(state.buttonTextEntries[0], qOnlineFindStringEntry(kSearchingKey));
}
} // namespace
} // namespace onlinetest
