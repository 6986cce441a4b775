// The latency display: the icon a round-trip time chooses, and what a bound and an unbound display show
// as the session member's round trip arrives.
#include <gtest/gtest.h>

#include "MenuItemWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/menu/MenuComponent_LatencyDisplay.h"
#include "online/qOnlineServices.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFTextureResource.h"

using tarsktech::framework::menu::LatencyIconOf;
using tarsktech::framework::menu::MenuComponent_LatencyDisplay;
using namespace tarsktech::framework::menu;

TEST(LatencyIcons, RoundTripsChooseTheirIcon)
{
    const struct
    {
        uint16_t rtt;
        LatencyIcon icon;
    } rows[] = {{0, LATENCY_NO_CONNECTION}, {1, LATENCY_GOOD},   {49, LATENCY_GOOD},   {50, LATENCY_FAIR},
                {149, LATENCY_FAIR},        {150, LATENCY_POOR}, {65535, LATENCY_POOR}};
    for (const auto& r : rows)
        EXPECT_EQ(LatencyIconOf(r.rtt, 50, 150), r.icon) << r.rtt;
}

namespace
{
constexpr uint32_t kLatencyDisplayType = 0xBAC144F6u; // "Framework_MenuComponent_LatencyDisplay"
constexpr uint32_t kTextureParams[4] = {0x5EA6B4A3u, 0xC8FCD576u, 0xA52AF65Bu, 0xE633B161u};

class LatencyWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
        display = new MenuComponent_LatencyDisplay(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, "latency", kLatencyDisplayType, display);
        owned.push_back(display);
        // Stand-in texture resources: there is no icon overlay here, so they are never drawn.
        for (uint32_t i = 0; i < 4; ++i)
        {
            ResourceRef ref{};
            ref.resource = &textures[i];
            Set<ResourceRef>(n->EntityClass(), kTextureParams[i], ref);
        }
        display->Initialise(nullptr, &record, MenuChannel, 8);
    }
    void TearDown() override
    {
        qOnlineServiceUse(nullptr);
        ItemWorld::TearDown();
    }
    OnlineServiceState session;
    MenuComponent_LatencyDisplay* display = nullptr;
    int textures[4] = {};
};
} // namespace

TEST_F(LatencyWorld, UnboundStaysHiddenBoundShowsFairUntilTheFirstRoundTrip)
{
    display->Update();
    EXPECT_EQ(display->shownIcon, -1);
    CUser remote;
    remote.memberIndex = 1;
    session.memberCount = 2;
    session.members[1].present = 1;
    display->Bind(&remote);
    EXPECT_EQ(display->shownIcon, LATENCY_FAIR);
    display->Update(); // no round trip yet
    EXPECT_EQ(display->shownIcon, LATENCY_FAIR);
    const struct
    {
        uint16_t rtt;
        int32_t icon;
    } steps[] = {{49, LATENCY_GOOD}, {150, LATENCY_POOR}, {50, LATENCY_FAIR}};
    for (const auto& s : steps)
    {
        session.members[1].roundTripMs = s.rtt;
        display->Update();
        EXPECT_EQ(display->shownIcon, s.icon) << s.rtt;
    }
    remote.memberIndex = 99; // a member index past the published members reads nothing
    session.members[1].roundTripMs = 10;
    display->Update();
    EXPECT_EQ(display->shownIcon, LATENCY_FAIR);
    display->Bind(nullptr);
    EXPECT_EQ(display->shownIcon, -1);
    display->Update();
    EXPECT_EQ(display->shownIcon, -1);
}

namespace
{
// A display with its icon: a texture overlay below the display's node, and real texture resources.
class LatencyIconWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
        display = new MenuComponent_LatencyDisplay(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, "latency", kLatencyDisplayType, display);
        owned.push_back(display);
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownAlterPool = true;
        }
        icon = new tarsktech::overlay::BehaviourTextureOverlay(nullptr);
        owned.push_back(icon);
        AddNode(sector, n, "icon", 0, icon);
        for (uint32_t i = 0; i < 4; ++i)
        {
            textures[i] = new CFTextureResource();
            ResourceRef ref{};
            ref.resource = textures[i];
            Set<ResourceRef>(n->EntityClass(), kTextureParams[i], ref);
        }
        display->Initialise(nullptr, &record, MenuChannel, 8);
    }
    void TearDown() override
    {
        icon->SetTexture(nullptr);
        for (CFTextureResource* t : textures)
            t->Release();
        qOnlineServiceUse(nullptr);
        ItemWorld::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }
    float AlphaTarget() const { return AlterValueTarget(&icon->values[tarsktech::overlay::OVERLAY_ALPHA]); }

    OnlineServiceState session;
    MenuComponent_LatencyDisplay* display = nullptr;
    tarsktech::overlay::BehaviourTextureOverlay* icon = nullptr;
    CFTextureResource* textures[4] = {};
    bool ownAlterPool = false;
};
} // namespace

// Alters take alphas 0 to 127 and the overlay keeps them as 0 to 1: a shown icon fades to fully opaque
// (asked for as 127, kept as 1), not to 1 / 127; a hidden one to 0.
TEST_F(LatencyIconWorld, TheIconFadesToFullAlphaWithItsTexture)
{
    EXPECT_EQ(display->icon, icon);
    EXPECT_FLOAT_EQ(AlphaTarget(), 0.0f); // hidden from the start
    EXPECT_EQ(icon->texture, textures[LATENCY_NO_CONNECTION]);
    CUser remote;
    remote.memberIndex = 0;
    session.memberCount = 1;
    session.members[0].present = 1;
    display->Bind(&remote);
    EXPECT_FLOAT_EQ(AlphaTarget(), 1.0f);
    EXPECT_EQ(icon->texture, textures[LATENCY_FAIR]);
    session.members[0].roundTripMs = 20;
    display->Update();
    EXPECT_FLOAT_EQ(AlphaTarget(), 1.0f);
    EXPECT_EQ(icon->texture, textures[LATENCY_GOOD]);
    display->Bind(nullptr);
    EXPECT_FLOAT_EQ(AlphaTarget(), 0.0f);
}
