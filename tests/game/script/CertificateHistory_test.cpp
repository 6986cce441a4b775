// The certificate history page over prepared profiles of none, one, three and ten certificates: the
// populator's entries, the list box's index bounds, the selection kept across a rebuild, the chosen
// certificate's texts and deleting it; and the populator found under the class hash data names.
#include "ScriptActionWorld.h"

#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemListBox.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/script/CertificateScripts.h"
#include "game/script/HistoryPopulator.h"
#include "app/ClassFactory.h"
#include "registry/WorldSystem.h"

using tarsktech::framework::menu::MenuIndexItemState;
using tarsktech::framework::menu::MenuItem_ListBox;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
class HistoryPage : public ScriptActionWorld
{
  protected:
    void SetUp() override
    {
        ScriptActionWorld::SetUp();
        RegisterHistoryScriptHandlers();
        // The game state is a singleton that outlives the test, so its profile record and
        // selection are saved here and put back in TearDown.
        state = GameState::Instance();
        savedRecord = state->GetProfileSaveRecord();
        savedSelection = state->GetSelectedCertificate();
        // The scripts read the fixture's own record through the game state, so each change Prepare
        // makes is seen by the next action without copying.
        state->SetProfileSaveRecord(&record);
        state->SetSelectedCertificate(GameState::kNoCertificate);
        listBox = Give<MenuItem_ListBox>(AddNode("FE_030_List_Box"));
        listBox->state = new MenuIndexItemState();
        // The list box keeps only a pointer to this populator; the fixture owns it and deletes it
        // in TearDown.
        history = new HistoryPopulatorList(8);
        history->Refill(&record);
        listBox->SetPopulator(history);
    }
    void TearDown() override
    {
        // The populator is detached before it is deleted, so the list box is never left pointing
        // at a freed populator.
        listBox->populator = nullptr;
        delete history;
        state->SetProfileSaveRecord(savedRecord);
        state->SetSelectedCertificate(savedSelection);
        ScriptActionWorld::TearDown();
    }

    // Certificates stored newest first: entry i scored 100 + i, dated the (count - i)th of December 2011.
    void Prepare(int32_t count)
    {
        // The record is rebuilt from empty each time. For example, with a count of 3, entry 0
        // scores 100 on the 3rd, entry 1 scores 101 on the 2nd and entry 2 scores 102 on the 1st.
        record = ProfileSaveRecord();
        for (int32_t i = 0; i < count; ++i)
            record.RecordTestResult(100 + i, u"Ada", CalendarDate(uint8_t(count - i), 12, 2011));
        // The changed flag is cleared so that a later IsChanged check sees only what the actions
        // did, not the prepared results.
        record.SetChanged(false);
        // The list box is refilled from the new record; without this step Count() would still show
        // the previous preparation.
        Run("korvo_history_configure_listbox");
    }
    void Run(const char* name) { Frame(Make(name), 0.0f); }
    // Actions that move the list box name it under m_listbox; Run passes no parameters.
    void Step(const char* name)
    {
        CFAction* a = Make(name);
        SetNode(a, "m_listbox", "FE_030_List_Box");
        Frame(a, 0.0f);
    }
    uint32_t Index() const { return listBox->GetIndex(); }
    uint32_t Count() const { return listBox->Index()->count; }

    GameState* state = nullptr;
    ProfileSaveRecord record;
    ProfileSaveRecord* savedRecord = nullptr;
    int32_t savedSelection = GameState::kNoCertificate;
    MenuItem_ListBox* listBox = nullptr;
    HistoryPopulatorList* history = nullptr;
};
} // namespace

TEST_F(HistoryPage, EntriesAreTheCertificatesInStoredOrder)
{
    Prepare(0);
    // Zero certificates give a list box with no entries.
    EXPECT_EQ(Count(), 0u);
    Prepare(3);
    ASSERT_EQ(history->GetCount(), 3u);
    EXPECT_EQ(Count(), 3u) << "the list box takes the refreshed entries";
    // Entries keep the stored order: entry 0 was given score 100 and date 3 - 0, so the 3rd.
    EXPECT_EQ(history->texts[0], u"3rd December 2011 100");
    EXPECT_EQ(history->texts[2], u"1st December 2011 102");
    auto* row = Give<BehaviourStringOverlay>(AddNode("Row"));
    EXPECT_EQ(history->Populate(row, 1), 1);
    EXPECT_EQ(Text(row), u"2nd December 2011 101");
    // Row 3 is one past the last of three entries, so Populate fills nothing and returns 0.
    EXPECT_EQ(history->Populate(row, 3), 0) << "past the entries";
}

TEST_F(HistoryPage, OneCertificateNeverMovesTheIndexOn)
{
    Prepare(1);
    for (int i = 0; i < 3; ++i)
    {
        Step("korvo_increase_listbox_index");
        EXPECT_EQ(Index(), 0u);
    }
    Step("korvo_decrease_listbox_index");
    EXPECT_EQ(Index(), 0u);
    // The bound is the profile's count, not the list's: a list left with three entries while the profile
    // holds one only steps back.
    Prepare(3);
    // The record drops to one certificate while the list box still holds the three entries from
    // Prepare(3), because configure is not run again.
    record = ProfileSaveRecord();
    record.RecordTestResult(100, u"Ada", CalendarDate(1, 12, 2011));
    CFAction* highlight = Make("korvo_highlight_listbox_item");
    Set<uint32_t>(highlight, "m_button_index", 2);
    Frame(highlight, 0.0f);
    // Tracing the loop from index 2 with a bound of one: increasing cannot move on, so it stays 2
    // and decreasing gives 1; then 1 stays and becomes 0; then it stays 0 both ways.
    const uint32_t expected[] = {2, 1, 0, 0};
    for (uint32_t want : expected)
    {
        Step("korvo_increase_listbox_index");
        EXPECT_EQ(Index(), want);
        Step("korvo_decrease_listbox_index");
    }
    EXPECT_EQ(Index(), 0u);
}

TEST_F(HistoryPage, TenCertificatesRunTheIndexThroughNine)
{
    Prepare(10);
    for (uint32_t i = 1; i <= 12; ++i)
    {
        Step("korvo_increase_listbox_index");
        // Indices 1 to 9 are reached one step at a time; steps 10 to 12 stay at 9, the last of ten
        // entries.
        EXPECT_EQ(Index(), i < 10 ? i : 9u) << i;
    }
    for (int i = 0; i < 12; ++i)
        Step("korvo_decrease_listbox_index");
    EXPECT_EQ(Index(), 0u);
    CFAction* highlight = Make("korvo_highlight_listbox_item");
    Set<uint32_t>(highlight, "m_button_index", 6);
    // Highlighting sets the index directly, here from 0 to 6, with no stepping.
    Frame(highlight, 0.0f);
    EXPECT_EQ(Index(), 6u);
}

TEST_F(HistoryPage, TheChosenCertificateShowsAndIsKeptAcrossARebuild)
{
    BehaviourStringOverlay* name = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Name"));
    BehaviourStringOverlay* date = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Date"));
    BehaviourStringOverlay* result = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Result"));
    Prepare(3);
    Step("korvo_increase_listbox_index");
    Step("korvo_increase_listbox_index");
    Run("korvo_history_configure_certificate");
    // Two steps from 0 leave index 2, which becomes the selected certificate: score 102, dated 3 -
    // 2, the 1st.
    EXPECT_EQ(state->GetSelectedCertificate(), 2);
    EXPECT_EQ(Text(name), u"Ada");
    EXPECT_EQ(Text(date), u"1st December 2011");
    EXPECT_EQ(Text(result), u"102");
    Step("korvo_decrease_listbox_index");
    // The index is stepped back to 1 first, so getting 2 after the rebuild shows that the
    // selection, not the last index, sets it.
    Run("korvo_history_configure_listbox");
    EXPECT_EQ(Index(), 2u) << "the page built again shows the chosen one";
}

TEST_F(HistoryPage, DeletingMovesTheLaterOnesUpAndClearsTheSelection)
{
    Prepare(4);
    // Nothing has been chosen yet, so the delete does nothing and the record stays unchanged.
    Run("korvo_history_delete_certificate");
    EXPECT_EQ(record.GetCertificateCount(), 4) << "nothing chosen, nothing deleted";
    EXPECT_FALSE(record.IsChanged());
    Step("korvo_increase_listbox_index");
    Run("korvo_history_configure_certificate");
    // Index 1 (score 101) is chosen and then deleted; the later entries, 102 and 103, each move up
    // by one.
    Run("korvo_history_delete_certificate");
    ASSERT_EQ(record.GetCertificateCount(), 3);
    EXPECT_EQ(record.GetCertificate(0).score, 100);
    EXPECT_EQ(record.GetCertificate(1).score, 102);
    EXPECT_EQ(record.GetCertificate(2).score, 103);
    EXPECT_TRUE(record.IsChanged());
    EXPECT_EQ(state->GetSelectedCertificate(), GameState::kNoCertificate);
    Run("korvo_history_configure_listbox");
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(Index(), 0u) << "rebuilt without a chosen entry";
    // The entry that scored 102 was stored at index 2 of four, so it is dated 4 - 2, the 2nd, and
    // it now sits at index 1.
    EXPECT_EQ(history->texts[1], u"2nd December 2011 102");
}

TEST(HistoryPopulatorClass, RegisteredUnderTheHashDataNames)
{
    CreateBehaviourFactoryTable(4);
    RegisterHistoryPopulatorClass();
    const ClassFactoryEntry* entry = FindBehaviourClass(0x0E315965u);
    // The class is found under this fixed key; the next check shows that the hash of its own name
    // finds nothing.
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "HistoryPopulatorWorldNode");
    EXPECT_EQ(FindBehaviourClass(qkNameHash("HistoryPopulatorWorldNode")), nullptr);
    CreateBehaviourFactoryTable(0);
}

TEST_F(HistoryPage, ThePopulatorNodeBuildsItsListFromTheProfile)
{
    Prepare(2);
    auto* node = Give<HistoryPopulatorWorldNode>(AddNode("History"));
    // Build reads the profile from the game state, so it picks up the two certificates that
    // Prepare stored.
    node->Build(8);
    ASSERT_NE(node->list, nullptr);
    auto* built = dynamic_cast<HistoryPopulatorList*>(node->list);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetCount(), 2u);
    // Entry 1 of two scored 101 and is dated 2 - 1, the 1st.
    EXPECT_EQ(built->texts[1], u"1st December 2011 101");
}

// An empty history shows no certificate: the texts of the last one shown go, and nothing made up (an
// unset date, a score of 0) takes their place; the same once the last certificate is deleted.
TEST_F(HistoryPage, AnEmptyHistoryShowsNoCertificate)
{
    BehaviourStringOverlay* name = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Name"));
    BehaviourStringOverlay* date = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Date"));
    BehaviourStringOverlay* result = Give<BehaviourStringOverlay>(AddNode("FE_031_Certificate_Result"));
    Prepare(1);
    Run("korvo_history_configure_certificate");
    // The single certificate is shown first, so the checks below prove that its texts are cleared
    // rather than never set.
    ASSERT_EQ(Text(result), u"100");
    Run("korvo_history_delete_certificate");
    ASSERT_EQ(record.GetCertificateCount(), 0);
    Run("korvo_history_configure_listbox");
    Run("korvo_history_configure_certificate");
    EXPECT_EQ(Text(name), u"");
    EXPECT_EQ(Text(date), u"");
    EXPECT_EQ(Text(result), u"");
    EXPECT_EQ(state->GetSelectedCertificate(), GameState::kNoCertificate);
    // The case is repeated with a profile that never held a certificate and nothing deleted.
    Prepare(0);
    Run("korvo_history_configure_certificate");
    EXPECT_EQ(Text(date), u"") << "no certificate, no date";
    EXPECT_EQ(Text(result), u"");
}
