// The list box's rows: copies of the template at one pitch apart, filled from the populator, the marker
// on the highlighted row, the arrows, a scroll by one row and the window after a wrap.
#include "MenuComponentWorld.h"

#include <map>

#include "framework/menu/MenuItemListBox.h"
#include "framework/overlays/COverlayPopulator.h"
#include "kernel/qkNameHash.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;
using tarsktech::overlay::OVERLAY_POSITION_Y;

// Remembers which entry each overlay was given.
class ShownPopulator : public COverlayPopulator
{
  public:
    explicit ShownPopulator(uint32_t n) : count(n) {}
    int32_t Populate(CFBehaviour* overlay, uint32_t index) override
    {
        shown[overlay] = index;
        return 1;
    }
    uint32_t GetCount() override { return count; }
    bool Reserve(uint32_t) override { return true; }
    void Clear() override { count = 0; }
    uint32_t count;
    std::map<CFBehaviour*, uint32_t> shown;
};

class ListBoxRows : public ComponentWorld
{
  protected:
    // A 50 high list box with a 10 high template: pitch 13, three rows.
    void Make(bool withTemplate = true)
    {
        l = Component<MenuItem_ListBox>("Framework_MenuItem_ListBox");
        l->height = 50.0f;
        CFEntityClass* data = l->Data();
        if (withTemplate)
        {
            BehaviourOverlay* templ = PlacedOverlay(l->node, nullptr, 0.0f, 100.0f, 80.0f, 10.0f);
            SetNode(data, kListBoxTemplateParam, templ->node);
        }
        marker = PlacedOverlay(l->node, nullptr, -50.0f, 0.0f, 4.0f, 4.0f);
        up = PlacedOverlay(l->node, nullptr, 0.0f, 120.0f);
        down = PlacedOverlay(l->node, nullptr, 0.0f, 40.0f);
        SetNode(data, kListBoxMarkerParam, marker->node);
        SetNode(data, kListBoxUpArrowParam, up->node);
        SetNode(data, kListBoxDownArrowParam, down->node);
        Step(0.0f);
        Ready();
    }
    // The clock and every overlay, the row copies too; an alter shows where it stood before each frame's
    // step, so a frame of no time follows to read it.
    void Advance(float seconds)
    {
        for (float dt : {seconds, 0.0f})
        {
            Step(dt);
            for (ListBoxRow& r : l->rows)
                if (r.overlay)
                    r.overlay->UpdateOverlayTransform();
            for (ListBoxRow* r : {&l->top, &l->below})
                if (r->overlay)
                    r->overlay->UpdateOverlayTransform();
        }
    }
    std::vector<uint32_t> Shown(const ShownPopulator& p) const
    {
        std::vector<uint32_t> out;
        for (const ListBoxRow& r : l->rows)
        {
            auto at = p.shown.find(r.overlay);
            out.push_back(at == p.shown.end() ? 999u : at->second);
        }
        return out;
    }
    float Y(const BehaviourOverlay* o) const { return o->values[OVERLAY_POSITION_Y].value; }

    MenuItem_ListBox* l = nullptr;
    BehaviourOverlay *marker = nullptr, *up = nullptr, *down = nullptr;
};

TEST_F(ListBoxRows, RowsAreTemplateCopiesOnePitchApart)
{
    Make();
    ASSERT_EQ(l->visibleRows, 3u);
    ASSERT_EQ(l->rows.size(), 3u);
    EXPECT_FLOAT_EQ(l->pitch, 13.0f);
    const std::string id = std::to_string(int32_t(l->node->NameHash()));
    const float homes[] = {100.0f, 87.0f, 74.0f};
    for (uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(l->rows[k].homeY, homes[k]) << k;
        if (k)
            EXPECT_EQ(l->rows[k].overlay->node->NameHash(), qkNameHash((id + std::to_string(k)).c_str()))
                << k;
    }
    ASSERT_NE(l->top.overlay, nullptr);
    ASSERT_NE(l->below.overlay, nullptr);
    EXPECT_EQ(l->top.overlay->node->NameHash(), qkNameHash((id + "Top").c_str()));
    EXPECT_EQ(l->below.overlay->node->NameHash(), qkNameHash((id + "Below").c_str()));
    EXPECT_FLOAT_EQ(l->top.homeY, 113.0f);
    EXPECT_FLOAT_EQ(l->below.homeY, 61.0f);
    // Nothing shows before there are entries.
    Advance(0.5f);
    EXPECT_EQ(Alpha(l->rows[0].overlay), 0);
    EXPECT_EQ(Alpha(marker), 0);
    EXPECT_EQ(Alpha(up), 0);
    EXPECT_EQ(Alpha(down), 0);
}

TEST_F(ListBoxRows, EntriesFillTheRowsAndTheMarkerAndArrowsFollowTheIndex)
{
    Make();
    ShownPopulator seven(7);
    l->SetPopulator(&seven);
    Advance(0.4f);
    EXPECT_EQ(Shown(seven), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Alpha(l->rows[2].overlay), 127);
    EXPECT_EQ(Alpha(marker), 127);
    EXPECT_FLOAT_EQ(Y(marker), 100.0f);
    EXPECT_EQ(Alpha(up), 0);
    EXPECT_EQ(Alpha(down), 127);

    l->HandleInput(&user, 2, 1.0f);
    l->HandleInput(&user, 2, 1.0f);
    Advance(0.45f);                    // the marker's 0.3 s and the arrow's 0.4 s
    EXPECT_FLOAT_EQ(Y(marker), 74.0f); // the last row
    EXPECT_EQ(Alpha(up), 127);

    // At the last row: a scroll. The rows slide up a pitch and the spare below brings entry 3.
    l->HandleInput(&user, 2, 1.0f);
    EXPECT_TRUE(l->scrolling);
    EXPECT_EQ(seven.shown[l->below.overlay], 3u);
    Advance(0.45f);
    EXPECT_FLOAT_EQ(Y(l->rows[0].overlay), 113.0f);
    EXPECT_FLOAT_EQ(Y(l->below.overlay), 74.0f);
    EXPECT_EQ(Alpha(l->rows[0].overlay), 0);
    l->Update();
    EXPECT_FALSE(l->scrolling);
    Advance(0.0f);
    EXPECT_FLOAT_EQ(Y(l->rows[0].overlay), 100.0f);
    EXPECT_FLOAT_EQ(Y(l->below.overlay), 61.0f);
    EXPECT_EQ(Shown(seven), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Alpha(l->rows[0].overlay), 127);
    EXPECT_FLOAT_EQ(Y(marker), 74.0f);
}

// From the first entry back to the last: the window ends at the last entry, on the last row.
TEST_F(ListBoxRows, AWrapShowsTheLastEntriesWithTheIndexOnTheLastRow)
{
    Make();
    ShownPopulator seven(7);
    l->SetPopulator(&seven);
    l->DecrementIndex(1);
    Advance(0.4f);
    EXPECT_EQ(l->GetIndex(), 6u);
    EXPECT_EQ(Shown(seven), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_FLOAT_EQ(Y(marker), 74.0f);
    EXPECT_EQ(Alpha(down), 0);
    EXPECT_EQ(Alpha(up), 127);
}

// Fewer entries than rows: the rows past them stay hidden; no entries hide the marker.
TEST_F(ListBoxRows, RowsPastTheEntriesStayHidden)
{
    Make();
    struct Case
    {
        uint32_t count;
        int rowAlphas[3];
        int markerAlpha;
    };
    const Case cases[] = {{2, {127, 127, 0}, 127}, {0, {0, 0, 0}, 0}, {5, {127, 127, 127}, 127}};
    for (const Case& c : cases)
    {
        ShownPopulator p(c.count);
        l->SetPopulator(&p);
        Advance(0.4f);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(Alpha(l->rows[k].overlay), c.rowAlphas[k]) << c.count << " row " << k;
        EXPECT_EQ(Alpha(marker), c.markerAlpha) << c.count;
        l->SetPopulator(nullptr);
    }
}

TEST_F(ListBoxRows, WithoutATemplateThereAreNoRows)
{
    Make(false);
    EXPECT_TRUE(l->rows.empty());
    EXPECT_EQ(l->top.overlay, nullptr);
    ShownPopulator three(3);
    l->SetPopulator(&three);
    EXPECT_TRUE(three.shown.empty());
    EXPECT_TRUE(l->hasPopulator);
}
} // namespace
