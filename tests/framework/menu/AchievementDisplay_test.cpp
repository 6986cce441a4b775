// The achievement panels: panels copied from the template for a posted list, flipping with wrap and
// feedback, a list before the ready bit or with a false count ignored, texts into the entries.
#include "MenuComponentWorld.h"

#include <cstring>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent_AchievementDisplay_Panel.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;
using tarsktech::overlay::BehaviourStringOverlay;

// The display as it stands on the achievements page.
class PanelOnPage : public MenuComponent_AchievementDisplay_Panel
{
  public:
    using MenuComponent_AchievementDisplay_Panel::MenuComponent_AchievementDisplay_Panel;
    // Answers yes whenever the display asks whether it is on the achievements page, so the tests
    // reach its page logic without a real page stack.
    bool OnAchievementsPage() override { return true; }
};

// Each test gets a fresh display with a template panel of three entries, so a panel holds three
// titles and the records reset to the seven titles.
class Achievements : public ComponentWorld
{
  protected:
    void SetUp() override
    {
        ComponentWorld::SetUp();
        if (HasFatalFailure())
            return;
        display = Component<PanelOnPage>("Framework_MenuComponent_AchievementDisplay_Panel");
        BehaviourOverlay* panel = PlacedOverlay(
            display->node, "Framework_MenuComponent_AchievementDisplay_Panel_TemplatePanel", 0.0f, 0.0f);
        for (int i = 0; i < 3; ++i)
        {
            // Entries stack 30 units apart: entry i sits at y = -30 * i, so 0, -30 and -60.
            BehaviourOverlay* entry =
                PlacedOverlay(panel->node, "Framework_MenuComponent_AchievementDisplay_Panel_TemplateEntry",
                              0.0f, -30.0f * float(i));
            // Each title must be the entry's first child and carry a string overlay, since the
            // tests read the text through FirstChild and FirstBehaviourOfKind.
            PlacedOverlay(entry->node, "Framework_MenuComponent_AchievementDisplay_Panel_EntryTitle", 0.0f,
                          0.0f, 100.0f, 20.0f, "tarsktech::overlay::BehaviourStringOverlay");
        }
        Ready();
        for (int i = 0; i < 7; ++i)
            records[i].title = titles[i];
    }
    // Count is how many records the list claims and carried is how many the event holds; both
    // point into the same seven-record array.
    void Post(int32_t count, uint32_t carried)
    {
        AchievementListEvent e;
        e.records = records;
        e.count = count;
        e.carried = carried;
        EnrolmentChannel->Post(&e, 0);
    }
    // The ready bit is still clear half a second after the page enter and set by one second, so
    // every test that posts a valid list calls this first.
    void BecomeReady()
    {
        display->OnPageEnter(0);
        Step(0.5f);
        display->Update();
        EXPECT_FALSE(display->displayState & ACHIEVEMENTS_READY);
        Step(0.5f);
        display->Update();
        EXPECT_TRUE(display->displayState & ACHIEVEMENTS_READY);
    }

    PanelOnPage* display = nullptr;
    const char* titles[7] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven"};
    AchievementRecord records[7];
};

TEST_F(Achievements, SevenEntriesAtThreeAPanelGiveThreePanels)
{
    BecomeReady();
    Post(7, 7);
    ASSERT_EQ(display->panels.Count(), 3u);
    // Seven records at three a panel round up to three panels; the second and third carry the copy
    // names ListPanel_0 and ListPanel_1.
    EXPECT_EQ(display->panels[1]->node->NameHash(), qkNameHash("ListPanel_0"));
    EXPECT_EQ(display->panels[2]->node->NameHash(), qkNameHash("ListPanel_1"));
    ASSERT_GE(display->entries.Count(), 3u);
    EXPECT_TRUE(display->displayState & ACHIEVEMENTS_SHOWING);
    EXPECT_EQ(display->selected, 0);
    // The template's second entry shows the second title.
    CFWorldNode* title = CFWorldNode::FromLink(display->entries[1]->node->FirstChild());
    auto* text = static_cast<BehaviourStringOverlay*>(title->FirstBehaviourOfKind(BK_OVERLAY));
    EXPECT_EQ(std::u16string(text->Text()), u"Two");
}

TEST_F(Achievements, FlippingWrapsBothWaysWithFeedback)
{
    BecomeReady();
    Post(7, 7);
    log.clear();
    const struct
    {
        float value;
        int32_t selected;
    } steps[] = {{1.0f, 1}, {1.0f, 2}, {1.0f, 0}, {-1.0f, 2}, {-1.0f, 1}};
    for (const auto& s : steps)
    {
        display->HandleInput(&user, 3, s.value);
        EXPECT_EQ(display->selected, s.selected);
    }
    // Every flip, including each wrap, posts feedback code 8 once.
    EXPECT_EQ(log, std::vector<std::string>(5, "feedback 8"));
    display->HandleInput(&user, 2, 1.0f); // only input 3 flips
    EXPECT_EQ(display->selected, 1);
}

TEST_F(Achievements, ListsBeforeReadyOrWithAFalseCountAreIgnored)
{
    Post(7, 7); // not ready yet
    EXPECT_TRUE(display->panels.Empty());
    BecomeReady();
    Post(7, 3); // claims more than it carries
    // A negative count is rejected like an overstated one.
    Post(-1, 7);
    EXPECT_TRUE(display->panels.Empty());
    EXPECT_FALSE(display->displayState & ACHIEVEMENTS_SHOWING);
    // Three records fit in one panel.
    Post(3, 3);
    EXPECT_EQ(display->panels.Count(), 1u);
}

// An entry without a title shows the display's fallback text {table, key}; one with a title shows it.
TEST_F(Achievements, AnEmptyTitleShowsTheFallbackText)
{
    BecomeReady();
    // An empty string and a null title both count as no title.
    records[0].title = "";
    records[2].title = nullptr;
    Post(3, 3);
    ASSERT_EQ(display->entries.Count(), 3u);
    uint32_t fallback[2] = {};
    // The fallback is read as two words from the display's data: the table hash, then the text
    // key.
    std::memcpy(fallback, FrameworkDataParam(display->Data(), 0x051C7BA4u), sizeof fallback);
    ASSERT_EQ(fallback[1], 0x88D46BA6u); // the data's default key
    struct Case
    {
        uint32_t entry;
        bool fallsBack;
        const char16_t* text;
    };
    const Case cases[] = {{0, true, u""}, {1, false, u"Two"}, {2, true, u""}};
    for (const Case& c : cases)
    {
        CFWorldNode* title = CFWorldNode::FromLink(display->entries[c.entry]->node->FirstChild());
        auto* text = static_cast<BehaviourStringOverlay*>(title->FirstBehaviourOfKind(BK_OVERLAY));
        if (c.fallsBack)
        {
            EXPECT_EQ(text->tableHash, fallback[0]) << c.entry;
            EXPECT_EQ(text->textId, fallback[1]) << c.entry;
        }
        else
        {
            EXPECT_EQ(std::u16string(text->Text()), c.text) << c.entry;
            // A titled entry must not keep the fallback key alongside its text.
            EXPECT_NE(text->textId, fallback[1]) << c.entry;
        }
    }
}

} // namespace
