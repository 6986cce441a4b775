// Scrolling credits: lines built from a credits table and its styles, their start times at two speeds,
// the travel and fade times, gaps for unstyled entries, bad key orders, and the loop.
#include "MenuComponentWorld.h"

#include <cstring>

#include "app/support/AlterValue.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "framework/menu/MenuComponent_ScrollingCredits.h"
#include "kernel/qkStringTable.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;
using tarsktech::overlay::OVERLAY_ALPHA;
using tarsktech::overlay::OVERLAY_POSITION_Y;

// Table key that Lines pairs with each entry key when it writes the first and last parameters.
constexpr uint32_t kTable = 0xC4ED1700u;

// Writes the four bytes of value in host byte order at offset at; the image must already reach at
// + 4, since memcpy does not grow the vector.
void CreditsPut(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

// A stored string table of {key, text, attribute name} entries.
std::vector<uint8_t>
CreditsImage(const std::vector<std::tuple<uint32_t, std::u16string, std::string>>& entries)
{
    // Layout: a 28-byte header (entry count at offset 4, total size at offset 20), then one
    // 24-byte record per entry, then the strings. With four entries the records end at 28 + 4 * 24
    // = 124, so the first text starts at 124.
    std::vector<uint8_t> image(28 + entries.size() * 24, 0);
    CreditsPut(image, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const size_t base = 28 + i * 24;
        // Offset 4 of a record holds where its text starts, taken before the text is appended. For
        // "Title" that is 124; five units plus the terminator take 12 bytes, so the name starts at
        // 136.
        CreditsPut(image, base + 4, uint32_t(image.size()));
        // Each UTF-16 unit goes in low byte first, whatever the host order.
        for (char16_t unit : std::get<1>(entries[i]))
            image.push_back(uint8_t(unit)), image.push_back(uint8_t(unit >> 8));
        image.push_back(0), image.push_back(0);
        // Offset 0 of a record holds where its attribute name starts, right after the text's
        // two-byte terminator.
        CreditsPut(image, base + 0, uint32_t(image.size()));
        for (char c : std::get<2>(entries[i]))
            image.push_back(uint8_t(c));
        image.push_back(0);
        // Pads to a multiple of four, so the next text starts aligned. "Name" at 136 ends at 141
        // and is padded to 144.
        while (image.size() % 4)
            image.push_back(0);
        // Offset 16 of a record holds the entry's key.
        CreditsPut(image, base + 16, std::get<0>(entries[i]));
    }
    // Offset 20 of the header holds the final size, written once every string is in.
    CreditsPut(image, 20, uint32_t(image.size()));
    return image;
}

class Credits : public ComponentWorld
{
  protected:
    void SetUp() override
    {
        ComponentWorld::SetUp();
        // A fatal failure in the base setup leaves no page to build on, so the rest is skipped.
        if (HasFatalFailure())
            return;
        credits = Component<MenuComponent_ScrollingCredits>("Framework_MenuComponent_ScrollingCredits");
        // The template line, a 100 by 10 string overlay, which the style record names.
        templ = PlacedOverlay(pageNode, nullptr, 0.0f, 0.0f, 100.0f, 10.0f,
                              "tarsktech::overlay::BehaviourStringOverlay");
        start = PlacedOverlay(pageNode, nullptr, 0.0f, 0.0f);
        // The end line sits at y 200, and the travel test expects each line to head for y 250.
        end = PlacedOverlay(pageNode, nullptr, 0.0f, 200.0f);
        CFWorldNode* stylesNode = Node(pageNode);
        styles = Add<CFBehaviourDataTable>(stylesNode);
        // The only style record, named "Name": entries whose attribute is "Name" get it, while key
        // 12's "Nobody" matches no record.
        CFEntityClass* style = MakeData("Framework_MenuPage_ScrollingCredits_Style");
        Set<uint32_t>(style, 0x1A283B19u, qkNameHash("Name"));
        SetNode(style, 0xB33A264Fu, templ->node);
        styles->table.Assign(&style, 1);
        style->Release();
        CFEntityClass* data = credits->Data();
        SetNode(data, 0xF37EDE69u, stylesNode);
        SetNode(data, 0x0E56782Bu, start->node);
        SetNode(data, 0x96C6FE11u, end->node);
        image = CreditsImage({{11, u"Title", "Name"},
                              {12, u"Gap", "Nobody"},
                              {13, u"Person", "Name"},
                              {14, u"Other", "Name"}});
        // The table is built from image, which stays a fixture member until TearDown releases the
        // table.
        table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override
    {
        credits->lines.Clear();
        qkReleaseStringTable(table);
        ComponentWorld::TearDown();
    }
    // Writes the first and last {table, key} pairs and the speed into the component's data, then
    // builds the lines from table, restarts the roll and enters the page.
    void Lines(uint32_t first, uint32_t last, float speed = 1.0f)
    {
        CFEntityClass* data = credits->Data();
        uint32_t firstPair[2] = {kTable, first}, lastPair[2] = {kTable, last};
        std::memcpy(FrameworkDataParam(data, 0x82E8FE41u), firstPair, sizeof firstPair);
        std::memcpy(FrameworkDataParam(data, 0xC6000360u), lastPair, sizeof lastPair);
        Set<float>(data, 0x13D83F36u, speed);
        Ready();
        credits->BuildLines(table, nullptr);
        credits->Restart(false);
        credits->OnPageEnter(0);
    }
    // One 0.05 s frame: the copies' alters advance as their overlay set would advance them.
    void Frame()
    {
        // The clock steps first, then each copy's transform, then the component, so the component
        // sees this frame's positions.
        Step(0.05f);
        for (CreditLine& line : credits->lines)
            line.overlay->UpdateOverlayTransform();
        credits->Update();
    }
    // Seconds until the line starts moving, on a 0.05 s clock.
    float StartTime(uint32_t line)
    {
        float t = 0.0f;
        // The 20 s cap means a line that never starts returns 20 and fails the check instead of
        // looping forever.
        while (!(credits->lines[line].flags & CREDIT_MOVING) && t < 20.0f)
        {
            Frame();
            t += 0.05f;
        }
        return t;
    }
    static float SlotDuration(const AlterValue& v)
    {
        // An alter without a slot has nothing running, so it counts as 0 s.
        return v.slot == ALTER_NO_SLOT ? 0.0f : GetAlterPool()->slots[v.slot].duration;
    }

    MenuComponent_ScrollingCredits* credits = nullptr;
    BehaviourOverlay* templ = nullptr;
    BehaviourOverlay* start = nullptr;
    BehaviourOverlay* end = nullptr;
    CFBehaviourDataTable* styles = nullptr;
    std::vector<uint8_t> image;
    StringTable* table = nullptr;
};

TEST_F(Credits, UnstyledEntriesLeaveAGapAndKeepTheNumbers)
{
    Lines(11, 14);
    // Four entries give three lines, because key 12 has no style. Names keep the entry's place in
    // the range, so 0001 is skipped.
    ASSERT_EQ(credits->lines.Count(), 3u);
    EXPECT_EQ(credits->lines[0].overlay->node->NameHash(), qkNameHash("CreditsEntry0000"));
    EXPECT_EQ(credits->lines[1].overlay->node->NameHash(), qkNameHash("CreditsEntry0002"));
    EXPECT_EQ(credits->lines[2].overlay->node->NameHash(), qkNameHash("CreditsEntry0003"));
    EXPECT_FLOAT_EQ(credits->lines[0].delay, 1.3f);
    EXPECT_FLOAT_EQ(credits->lines[1].delay, 1.9f);
}

TEST_F(Credits, StartsTravelAndFadesScaleWithTheSpeed)
{
    // At speed 2 every time halves: start 0.65 s, travel 3.5 s, the second start 0.3 s later and a
    // 0.5 s fade.
    for (const float speed : {1.0f, 2.0f})
    {
        SCOPED_TRACE(speed);
        credits->lines.Clear();
        Lines(11, 13, speed);
        ASSERT_EQ(credits->lines.Count(), 2u);
        // The tolerance allows the one 0.05 s frame of the polling clock.
        EXPECT_NEAR(StartTime(0), 1.3f / speed, 0.051f);
        const AlterValue& y = credits->lines[0].overlay->values[OVERLAY_POSITION_Y];
        EXPECT_FLOAT_EQ(SlotDuration(y), 7.0f / speed);
        EXPECT_FLOAT_EQ(GetAlterPool()->slots[y.slot].to, 250.0f); // the end line's y + 50
        // StartTime(1) counts on from where StartTime(0) stopped, so it measures the gap between
        // the two starts.
        EXPECT_NEAR(StartTime(1), (1.9f - 1.3f) / speed, 0.051f);
        // Once clear of the start line, the line fades in over 1 / speed seconds.
        for (int i = 0; i < 200 && !(credits->lines[0].flags & CREDIT_VISIBLE); ++i)
            Frame();
        ASSERT_TRUE(credits->lines[0].flags & CREDIT_VISIBLE);
        EXPECT_FLOAT_EQ(SlotDuration(credits->lines[0].overlay->values[OVERLAY_ALPHA]), 1.0f / speed);
        // Replicas and lines are dropped so that the next speed builds a fresh roll.
        DropReplicas();
        credits->lines.Clear();
    }
}

TEST_F(Credits, AfterTheLastLineTheRollRestartsAndLoops)
{
    Lines(11, 13);
    int frames = 0;
    // 400 frames of 0.05 s give the roll 20 s to come round once.
    while (credits->loopCount == 0 && frames < 400)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(credits->loopCount, 1);
    EXPECT_EQ(credits->lines[0].flags, 0);
    EXPECT_FLOAT_EQ(credits->lines[0].delay, 1.3f);
}

TEST_F(Credits, KeysOutOfOrderOrMissingBuildNothing)
{
    struct Case
    {
        uint32_t first, last;
    };
    // Each case is reversed (first after last) or names a key, 99, that the table does not hold.
    for (const Case c : {Case{13, 12}, Case{14, 11}, Case{11, 99}, Case{99, 11}})
    {
        SCOPED_TRACE(c.first);
        Lines(c.first, c.last);
        EXPECT_TRUE(credits->lines.Empty());
    }
}

} // namespace
