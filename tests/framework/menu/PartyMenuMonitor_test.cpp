// The party menu monitor: its third list runs once per activation of its page.
#include <gtest/gtest.h>

#include "MenuItemWorld.h"
#include "framework/menu/MenuComponent_PartyMenuMonitor.h"

using tarsktech::framework::menu::MenuComponent_PartyMenuMonitor;

namespace
{
constexpr uint32_t kMonitorType = 0xD9F0711Au; // "Framework_MenuComponent_PartyMenuMonitor"
constexpr uint32_t kThirdList = 0x47CC08B3u;

class MonitorWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        monitor = new MenuComponent_PartyMenuMonitor(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, "monitor", kMonitorType, monitor);
        owned.push_back(monitor);
        Attach(n->EntityClass(), kThirdList, "third");
        monitor->Initialise(nullptr, &record, MenuChannel, 8);
        TakeLog();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            monitor->Update();
            record.Step();
        }
    }
    MenuComponent_PartyMenuMonitor* monitor = nullptr;
};
} // namespace

TEST_F(MonitorWorld, ThirdListRunsOncePerActivation)
{
    page->state = 1;
    monitor->OnPageEnter(0);
    Frames(5);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"third"}));
    EXPECT_EQ(monitor->monitorState, 2);

    // An entry with bit 0 does not enter the state; the active page then does, once.
    monitor->monitorState = 0;
    monitor->OnPageEnter(1);
    EXPECT_TRUE(TakeLog().empty());
    Frames(5);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"third"}));

    // A page that is not active leaves a monitor outside state 2 alone.
    monitor->monitorState = 0;
    page->state = 0;
    Frames(3);
    EXPECT_TRUE(TakeLog().empty());
}
