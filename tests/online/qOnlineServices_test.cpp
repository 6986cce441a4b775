// The online services over a table-driven published session: starts gated by state, listed-match joins,
// settings, members, the menu buttons, the overlay, and bounded name copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"

namespace
{
// Each test starts from a cleared state installed as the active one. TearDown uninstalls it, so
// the OnlineServicesStandIn tests find no state at all.
class OnlineServices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qOnlineServiceClear(&s);
        qOnlineServiceUse(&s);
    }
    void TearDown() override { qOnlineServiceUse(nullptr); }
    OnlineServiceState s;
};
} // namespace

// With no state installed, the feature checks report enabled, every start returns 0, and the
// setters and resets run with nothing to act on.
TEST(OnlineServicesStandIn, NoSessionMeansNothingHappens)
{
    ASSERT_EQ(qOnlineServiceState(), nullptr);
    EXPECT_TRUE(qOnlineIsOnlinePlayEnabled());
    EXPECT_TRUE(qOnlineIsMultiplayerEnabled());
    EXPECT_TRUE(qOnlineIsStatsEnabled());
    EXPECT_FALSE(qOnlineIsSessionActive());
    EXPECT_EQ(qOnlineSessionStateWord(), 0);
    EXPECT_EQ(qOnlineStartMenus(1), 0);
    EXPECT_EQ(qOnlineStartGame(), 0);
    EXPECT_EQ(qOnlineStartQuickMatch(), 0);
    EXPECT_EQ(qOnlineJoinListedMatch(0), 0);
    EXPECT_FALSE(qOnlineIsSessionHost());
    EXPECT_EQ(qOnlineServiceMember(0), nullptr);
    qOnlineSetSessionSetting(5, 1);
    qOnlineServiceSetState(3, 0);
    qOnlineResetRequest(2);
    qOnlineClearPendingRequest();
    qOnlineServiceCancel();
    qOnlineSetMemberReady(0);
}

TEST(OnlineServicesStandIn, FeatureFlagsTurnTestsOff)
{
    // Bit 1 turns multiplayer off, bit 2 stats and bit 4 online play, while 0 leaves all three on.
    // The global is reset afterwards so later tests see 0.
    const struct
    {
        uint32_t flags;
        bool multiplayer, stats, online;
    } rows[] = {
        {0, true, true, true}, {1, false, true, true}, {2, true, false, true}, {4, true, true, false}};
    for (const auto& r : rows)
    {
        OnlineFeatureFlags = r.flags;
        EXPECT_EQ(qOnlineIsMultiplayerEnabled(), r.multiplayer) << r.flags;
        EXPECT_EQ(qOnlineIsStatsEnabled(), r.stats) << r.flags;
        EXPECT_EQ(qOnlineIsOnlinePlayEnabled(), r.online) << r.flags;
    }
    OnlineFeatureFlags = 0;
}

TEST_F(OnlineServices, StartsOnlyFromTheMenusState)
{
    struct Case
    {
        int (*start)();
        int32_t state, allows;
        int answer;
        int32_t toState, toSub;
    };
    // From state 3 with matches allowed, quick, custom and create move to 57/9, 42/10 and 63/1.
    // Create without allowsMatches, or any start from state 10, returns 0 and leaves the state as
    // it was.
    const Case cases[] = {
        {qOnlineStartQuickMatch, 3, 1, 1, 57, 9},  {qOnlineStartCustomMatch, 3, 1, 1, 42, 10},
        {qOnlineCreateMatch, 3, 1, 1, 63, 1},      {qOnlineCreateMatch, 3, 0, 0, 3, 0},
        {qOnlineStartQuickMatch, 10, 1, 0, 10, 0},
    };
    for (const Case& c : cases)
    {
        qOnlineServiceClear(&s);
        s.state = c.state;
        s.allowsMatches = c.allows;
        EXPECT_EQ(c.start(), c.answer);
        EXPECT_EQ(s.state, c.toState);
        EXPECT_EQ(s.subState, c.toSub);
    }
}

TEST_F(OnlineServices, GameStartsOnceAndMenusTakeTheIdentity)
{
    // Both starts clear pendingRequest. A second StartGame from the game-starts state returns 0,
    // and Cancel ends the session.
    s.pendingRequest = 1;
    EXPECT_EQ(qOnlineStartMenus(3), 1);
    EXPECT_EQ(s.actingIdentity, 3u);
    EXPECT_EQ(s.pendingRequest, 0);
    EXPECT_EQ(s.state, ONLINE_SERVICE_STATE_MENUS);
    s.pendingRequest = 1;
    EXPECT_EQ(qOnlineStartGame(), 1);
    EXPECT_EQ(s.state, ONLINE_SERVICE_STATE_GAME_STARTS);
    EXPECT_EQ(s.pendingRequest, 0);
    EXPECT_EQ(qOnlineStartGame(), 0);
    qOnlineServiceCancel();
    EXPECT_FALSE(qOnlineIsSessionActive());
}

TEST_F(OnlineServices, JoinsAndSettingsAreBoundsChecked)
{
    // With two matches, index 1 joins. Indices 2 and -1 are refused and joinedMatch stays 1. Index
    // 0 joins and sets joinedMatch to 0.
    s.matchCount = 2;
    const struct
    {
        int32_t index;
        int answer;
        int32_t joined;
    } joins[] = {{1, 1, 1}, {2, 0, 1}, {-1, 0, 1}, {0, 1, 0}};
    for (const auto& j : joins)
    {
        EXPECT_EQ(qOnlineJoinListedMatch(j.index), j.answer) << j.index;
        EXPECT_EQ(s.joinedMatch, j.joined) << j.index;
    }
    // Even with a huge count, the index ONLINE_SERVICE_MATCHES is refused.
    s.matchCount = 1 << 30; // a count past the table is never trusted
    EXPECT_EQ(qOnlineJoinListedMatch(ONLINE_SERVICE_MATCHES), 0);

    // Writing 0 over the cleared setting leaves settingsChanged at 0, while writing 2 raises it.
    // The indices ONLINE_SERVICE_SETTINGS and -1 are passed with nothing expected of them.
    qOnlineSetSessionSetting(ONLINE_SERVICE_SETTING_PRIVATE_SLOTS, 0);
    EXPECT_EQ(s.settingsChanged, 0);
    qOnlineSetSessionSetting(ONLINE_SERVICE_SETTING_PRIVATE_SLOTS, 2);
    EXPECT_EQ(s.settingsChanged, 1);
    EXPECT_EQ(s.settings[ONLINE_SERVICE_SETTING_PRIVATE_SLOTS], 2);
    qOnlineSetSessionSetting(ONLINE_SERVICE_SETTINGS, 1);
    qOnlineSetSessionSetting(-1, 1);
    s.requests[7] = 1;
    // Resetting request 8 leaves requests[7] set. Only the reset of 7 clears it.
    qOnlineResetRequest(8);
    qOnlineResetRequest(7);
    EXPECT_EQ(s.requests[7], 0);
}

TEST_F(OnlineServices, ReadyMarksOnlyThisMachinesMembers)
{
    // Only member 0 is both present and local, so it alone becomes ready. Member 1 is present but
    // not local, member 2 is past memberCount, and -1 and 16 fall outside the table.
    s.memberCount = 2;
    s.members[0].present = 1;
    s.members[0].local = 1;
    s.members[1].present = 1;
    for (int32_t slot : {0, 1, 2, -1, 16})
        qOnlineSetMemberReady(slot);
    EXPECT_EQ(s.members[0].ready, 1);
    EXPECT_EQ(s.members[1].ready, 0);
    EXPECT_EQ(s.members[2].ready, 0);
    qOnlineClearMemberReady(0);
    EXPECT_EQ(s.members[0].ready, 0);
    // Lookups stop at ONLINE_SERVICE_MEMBERS whatever memberCount says, so the last valid slot is
    // ONLINE_SERVICE_MEMBERS - 1.
    s.memberCount = 100; // never past the table
    EXPECT_EQ(qOnlineServiceMember(ONLINE_SERVICE_MEMBERS), nullptr);
    EXPECT_NE(qOnlineServiceMember(ONLINE_SERVICE_MEMBERS - 1), nullptr);
}

TEST(OnlineServicesStandIn, OverlayOpensNothingButCountsItsPages)
{
    // ShowAchievements(1) leaves the request count at 0, while ShowAchievements(0) records the
    // page. With OnlineOverlayActive set, the count reads 1 after the invite and achievements
    // calls. Once it is cleared, the invite records LobbyInvite.
    qOnlineServiceResetOverlay();
    qOnlineServiceShowAchievements(1);
    EXPECT_EQ(qOnlineServiceOverlayRequests(), 0);
    qOnlineServiceShowAchievements(0);
    EXPECT_STREQ(qOnlineServiceOverlayPage(), "Achievements");
    OnlineOverlayActive = 1;
    qOnlineServiceShowInvite();
    qOnlineServiceShowAchievements(0);
    EXPECT_EQ(qOnlineServiceOverlayRequests(), 1);
    OnlineOverlayActive = 0;
    qOnlineServiceShowInvite();
    EXPECT_STREQ(qOnlineServiceOverlayPage(), "LobbyInvite");
    qOnlineServiceResetOverlay();
}

// Names copied from peers stop at the capacity and are always terminated.
TEST(OnlineServicesStandIn, NameCopiesAreBoundedAndTerminated)
{
    // 96 wide characters with no terminator. Into 8 slots, 7 are copied plus a terminator. A
    // source limit of 3 copies 3. A null source or zero capacity copies nothing. Five narrow slots
    // take four 'z's.
    char16_t wide[192 / 2];
    for (char16_t& c : wide)
        c = u'n'; // no terminator
    char16_t out[8];
    EXPECT_EQ(qOnlineCopyName(out, 8, wide, 96), 7);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(qOnlineCopyName(out, 8, wide, 3), 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(qOnlineCopyName(out, 8, nullptr, 3), 0);
    EXPECT_EQ(qOnlineCopyName(out, 0, wide, 3), 0);
    char narrow[192];
    std::memset(narrow, 'z', sizeof narrow);
    char small[5];
    EXPECT_EQ(qOnlineCopyName(small, 5, narrow, 192), 4);
    EXPECT_STREQ(small, "zzzz");

    char16_t persona[4];
    // The persona name fits a 4-slot buffer as 1 to 3 characters, terminated at index n. A null
    // buffer gives 0.
    const int32_t n = qOnlineServicePersonaName(persona, 4);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 3);
    EXPECT_EQ(persona[n], 0);
    EXPECT_EQ(qOnlineServicePersonaName(nullptr, 4), 0);
}

TEST(OnlineServicesStandIn, MenuButtonsReachTheirCallBacks)
{
    // The lambdas have no captures, so they convert to plain function pointers. For that reason
    // they reach got and calls as statics.
    static int32_t got[4];
    static int32_t calls;
    calls = 0;
    qOnlineSetMenuButton(ONLINE_MENU_SECONDARY_CANCEL, [](int32_t pad) { got[calls++] = pad; });
    qOnlineMenuSecondaryCancel(3);
    qOnlineMenuSecondaryCancel(4);
    qOnlineMenuPrimarySelect(2); // none registered
    // ONLINE_MENU_BUTTONS is one past the last button, so this lambda never runs and calls stays
    // at 2.
    qOnlineSetMenuButton(ONLINE_MENU_BUTTONS, [](int32_t) { calls = 100; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 0);
    qOnlineSetMenuButton(ONLINE_MENU_SECONDARY_CANCEL, nullptr);
}
