// World, viewport, render-callback and sector actions over the recording world.
#include <gtest/gtest.h>

#include "StockDoubles.h"

namespace
{
using namespace stockdouble;

class StockWorldActionTest : public StockFixture
{
};

TEST_F(StockWorldActionTest, ViewportActionsPassTheirValues)
{
    CFActionListEntry* area = Make("faSetViewportArea");
    Run(area); // the defaults cover the whole screen
    P<uint8_t>(area, "m_viewportNumber") = 2;
    P<float>(area, "m_width") = 320.0f;
    Run(area);
    CFActionListEntry* enable = Make("faEnableViewport");
    Run(enable);
    P<uint8_t>(enable, "m_viewportNumber") = 3;
    P<uint8_t>(enable, "m_enable") = 0;
    Run(enable);
    CFActionListEntry* remove = Make("faRemoveRenderCallback");
    P<uint32_t>(remove, "m_name") = 77;
    Run(remove);
    // With the defaults the area is 640 × 480 with its corner at (-320, -240); changing only the
    // width keeps that corner.
    EXPECT_EQ(w.log, (std::vector<std::string>{"area 0 -320 -240 640 480", "area 2 -320 -240 320 480",
                                               "viewport 0 on", "viewport 3 off", "remove callback 77"}));
    w.log.clear();
    w.world = nullptr; // no current world: nothing
    Run(area);
    Run(enable);
    Run(remove);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockWorldActionTest, ForceSectorLoadedNeedsAKnownSector)
{
    int sector = 0;
    w.sectors[qkNameHash("outside")] = &sector;
    CFActionListEntry* e = Make("faForceSectorLoaded");
    // A name hash with no entry in the world's sector map makes the action do nothing.
    P<NodeReference>(e, "m_sector").nameHash = qkNameHash("nowhere");
    Run(e);
    EXPECT_TRUE(w.log.empty()) << "an unknown sector: nothing";
    P<NodeReference>(e, "m_sector").nameHash = qkNameHash("outside");
    Run(e);
    // Clearing this flag turns the same run into an unload.
    P<uint8_t>(e, "m_loaded") = 0;
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"force loaded", "force unloaded"}));
}

} // namespace
