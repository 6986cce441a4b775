// The framework's online queries over a table-driven published session: the page of each state, match
// names and indices, the player screen-message keys and the online user tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlineQueries.h"
#include "framework/user/CUser.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"

namespace
{
// Each test publishes a cleared service state and TearDown unpublishes it, so the queries outside
// these tests see no session.
class OnlineQueries : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
    }
    void TearDown() override { qOnlineServiceUse(nullptr); }
    // Matches with the given states, named "a", "b", ... in list order.
    void SetMatches(std::initializer_list<int32_t> states)
    {
        session.matchCount = 0;
        for (int32_t s : states)
        {
            OnlineServiceMatch& m = session.matches[session.matchCount];
            m.state = s;
            m.hasName = 1;
            // Names are one letter by list position: SetMatches({1, 3}) names the matches "a" and
            // "b".
            m.name[0] = char16_t('a' + session.matchCount);
            m.name[1] = 0;
            ++session.matchCount;
        }
    }
    OnlineServiceState session;
};
} // namespace

TEST(OnlinePages, StatesMapToTheirPages)
{
    // States not listed with a page, here 5, 7, 9, 10, 13, 21 and -1, all give page 42.
    const int32_t table[][2] = {{0, 0},  {1, 8},  {2, 12},  {3, 11}, {4, 15},  {5, 42},  {6, 13},  {7, 42},
                                {8, 14}, {9, 42}, {10, 42}, {11, 9}, {12, 10}, {13, 42}, {-1, 42}, {21, 42}};
    for (const auto& row : table)
        EXPECT_EQ(OnlinePageOfState(row[0]), row[1]) << "state " << row[0];
}

TEST(OnlinePages, PlayerMessageKeysByFrameworkState)
{
    EXPECT_EQ(OnlinePlayerMessageKey(true, 1), 0x640FBD98u);
    EXPECT_EQ(OnlinePlayerMessageKey(true, 2), 0x20A1ABE8u);
    EXPECT_EQ(OnlinePlayerMessageKey(false, 1), 0x5D609AAAu);
    EXPECT_EQ(OnlinePlayerMessageKey(false, 3), 0xA4E2CC59u);
}

TEST_F(OnlineQueries, MatchNamesCountAvailableMatchesOnly)
{
    EXPECT_STREQ(GetMatchName(0), "Unknown match index");
    SetMatches({1, 3});
    // Match indices count available matches only: with states {1, 3} only the second match is
    // available, so index 0 names "b" and index 1 is unknown.
    EXPECT_STREQ(GetMatchName(0), "b");
    EXPECT_STREQ(GetMatchName(1), "Unknown match index");
    EXPECT_STREQ(GetMatchName(-1), "Unknown match index");
    // An available match without a name yet reads as still being read.
    session.matches[1].hasName = 0;
    EXPECT_STREQ(GetMatchName(0), "Reading Game Information...");
    EXPECT_EQ(GetListedMatchCount(), 2);
    EXPECT_EQ(GetAvailableMatchCount(), 1);
    EXPECT_TRUE(IsMatchBeingQueried(0));
    EXPECT_FALSE(IsMatchBeingQueried(1));
    EXPECT_FALSE(IsMatchBeingQueried(2));
    // GetAvailableMatchIndex turns an available-match number into its list position, here 0 into
    // 1, and returns -1 past the last available one.
    EXPECT_EQ(GetAvailableMatchIndex(0), 1);
    EXPECT_EQ(GetAvailableMatchIndex(1), -1);
    // With no session published, names fall back to the unknown text and the own peer is
    // ONLINE_SERVICE_NO_PEER.
    qOnlineServiceUse(nullptr);
    EXPECT_STREQ(GetMatchName(0), "Unknown match index");
    EXPECT_EQ(GetOwnPeerIndex(), ONLINE_SERVICE_NO_PEER);
}

// A peer's name that fills its buffer without a terminator is cut at the buffer; a count past the table
// is never walked past it.
TEST_F(OnlineQueries, UnterminatedNamesAndOversizedCountsStayInBounds)
{
    SetMatches({3});
    for (char16_t& c : session.matches[0].name)
        c = u'x';
    // A name with no terminator comes back as exactly ONLINE_SERVICE_NAME_UNITS characters, each
    // UTF-16 x turned into a char x.
    EXPECT_EQ(std::string(GetMatchName(0)), std::string(ONLINE_SERVICE_NAME_UNITS, 'x'));
    // A huge count is capped at the table size for listing and counting, and a negative count
    // gives 0 listed.
    session.matchCount = 1 << 20;
    for (OnlineServiceMatch& m : session.matches)
        m.state = ONLINE_MATCH_AVAILABLE;
    EXPECT_EQ(GetListedMatchCount(), ONLINE_SERVICE_MATCHES);
    EXPECT_EQ(GetAvailableMatchCount(), ONLINE_SERVICE_MATCHES);
    EXPECT_EQ(GetAvailableMatchIndex(ONLINE_SERVICE_MATCHES), -1);
    EXPECT_STREQ(GetMatchName(ONLINE_SERVICE_MATCHES), "Unknown match index");
    session.matchCount = -3;
    EXPECT_EQ(GetListedMatchCount(), 0);
}

TEST_F(OnlineQueries, SessionActiveUnlessIdle)
{
    // Each row is state, sub-state and expected answer: state 24 or sub-state 220 makes the
    // session inactive, the other rows are active.
    const int32_t rows[][3] = {{3, 0, 1}, {24, 0, 0}, {3, 220, 0}, {0, 0, 1}};
    for (const auto& r : rows)
    {
        session.state = r[0];
        session.subState = r[1];
        EXPECT_EQ(qOnlineIsSessionActive(), r[2] != 0) << r[0] << "/" << r[1];
    }
    qOnlineServiceUse(nullptr);
    EXPECT_FALSE(qOnlineIsSessionActive());
}

namespace
{
class FeatureSlot : public UserSlot
{
  public:
    using UserSlot::UserSlot;
    // Returns refused whatever feature is asked, so each case can make the slot refuse or allow.
    int32_t QueryFeature(int32_t, int32_t) const override { return refused; }
    int32_t refused = 0;
};

// Collects the ids of every ShowDialog event; the test clears it before each call so each call's
// dialogs are compared alone.
std::vector<int32_t> g_dialogs;
void RecordDialog(const FrameworkEvent* e, void*)
{
    g_dialogs.push_back(static_cast<const ShowDialog*>(e)->dialogId);
}
} // namespace

// The user tests: features off, remote users, slots that are missing, unavailable, signed out or refused.
TEST(OnlineUserTests, GoOnlineAndServicesAnswerWithTheirDialogs)
{
    // Channels, then a listener subscribed to ShowDialog, must exist before the checks; they are
    // removed and destroyed in reverse order at the end.
    CreateFrameworkEventChannels();
    EventListener* listener = CreateEventListener(0, 2);
    listener->Subscribe<ShowDialog>(RecordDialog, nullptr);
    DialogChannel->AddListener(listener, 0);
    FeatureSlot slot(0, 0);
    CUserLocal user;
    CUser remote;
    struct Case
    {
        CUser* who;
        bool hasSlot;
        uint32_t identity;
        int32_t signIn;
        int32_t refused;
        bool online;
        std::vector<int32_t> onlineDialogs;
        bool services;
        std::vector<int32_t> servicesDialogs;
    };
    // A null user fails silently, a remote user passes both tests, and a local user without a slot
    // fails without dialogs; identity 9 gives dialogs 22 and 23, sign-in state 1 gives 16 and 18,
    // and a refused feature blocks going online with 25 while services still pass.
    const Case cases[] = {
        {nullptr, false, 0, 0, 0, false, {}, false, {}},
        {&remote, false, 0, 0, 0, true, {}, true, {}},
        {&user, false, 0, 0, 0, false, {}, false, {}},
        {&user, true, 9, 2, 0, false, {22}, false, {23}}, // identity past 3: not available
        {&user, true, 0, 1, 0, false, {16}, false, {18}},
        {&user, true, 0, 2, 1, false, {25}, true, {}},
        {&user, true, 0, 2, 0, true, {}, true, {}},
    };
    for (const Case& c : cases)
    {
        slot.identity = c.identity;
        slot.signInState = c.signIn;
        slot.refused = c.refused;
        user.slot = c.hasSlot ? &slot : nullptr;
        g_dialogs.clear();
        EXPECT_EQ(CanUserGoOnline(c.who, true), c.online);
        EXPECT_EQ(g_dialogs, c.onlineDialogs);
        g_dialogs.clear();
        EXPECT_EQ(CanUserUseOnlineServices(c.who, true), c.services);
        EXPECT_EQ(g_dialogs, c.servicesDialogs);
        g_dialogs.clear();
        // With the second argument false the same checks run but show no dialog.
        CanUserGoOnline(c.who, false);
        EXPECT_TRUE(g_dialogs.empty());
    }
    // Feature flag 0x4 blocks going online for local and remote users alike, while services still
    // pass; the global is reset to 0 afterwards so later tests do not see it.
    OnlineFeatureFlags = 0x4;
    slot.signInState = 2;
    slot.identity = 0;
    slot.refused = 0;
    user.slot = &slot;
    EXPECT_FALSE(CanUserGoOnline(&user, true));
    EXPECT_FALSE(CanUserGoOnline(&remote, true));
    EXPECT_TRUE(CanUserUseOnlineServices(&user, true));
    OnlineFeatureFlags = 0;
    DialogChannel->RemoveListener(listener);
    DestroyEventListener(listener);
    DestroyFrameworkEventChannels();
}
