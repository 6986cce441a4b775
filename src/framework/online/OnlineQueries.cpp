// The framework's online queries over the published session record.
#include "framework/online/OnlineQueries.h"

#include "online/qOnlineServices.h"

namespace
{
// Set only through SetOnlineUser and read back unchanged by GetOnlineUser; null until the first
// set.
CUser* g_onlineUser = nullptr;
// One extra unit so the terminator fits after a name that fills all ONLINE_SERVICE_NAME_UNITS
// units; every GetMatchName answer lives here.
char g_matchName[ONLINE_SERVICE_NAME_UNITS + 1];

// The published match count, never past the record's table.
int32_t OqMatchCount(const OnlineServiceState* s)
{
    // A missing record and a zero or negative count both read as no matches, so callers can index
    // matches below the count once it is above zero.
    if (!s || s->matchCount <= 0)
        return 0;
    return s->matchCount < ONLINE_SERVICE_MATCHES ? s->matchCount : ONLINE_SERVICE_MATCHES;
}
} // namespace

int32_t OnlinePageOfState(int32_t state)
{
    struct Row
    {
        int32_t state;
        int32_t page;
    };
    // Linear search over state/page pairs: state 4 gives 15, the value of kOnlineLobbyPage, while
    // states absent here, such as 5, 7, 9 or 10, fall through to kOnlineNoPage.
    static const Row kPages[] = {{0, 0},  {1, 8},  {2, 12}, {3, 11}, {4, 15},
                                 {6, 13}, {8, 14}, {11, 9}, {12, 10}};
    for (const Row& r : kPages)
        if (r.state == state)
            return r.page;
    return kOnlineNoPage;
}

int32_t GetOnlineState()
{
    const OnlineServiceState* s = qOnlineServiceState();
    return s ? s->state : 0;
}

int32_t GetOnlineSubState()
{
    const OnlineServiceState* s = qOnlineServiceState();
    return s ? s->subState : 0;
}

int32_t GetListedMatchCount()
{
    return OqMatchCount(qOnlineServiceState());
}

bool IsMatchBeingQueried(int32_t index)
{
    const OnlineServiceState* s = qOnlineServiceState();
    // The count check comes first, so a null record (count 0) never reaches s->matches.
    return index >= 0 && index < OqMatchCount(s) && s->matches[index].state == ONLINE_MATCH_QUERYING;
}

int32_t GetAvailableMatchCount()
{
    const OnlineServiceState* s = qOnlineServiceState();
    int32_t n = 0;
    for (int32_t i = 0; i < OqMatchCount(s); ++i)
        if (s->matches[i].state == ONLINE_MATCH_AVAILABLE)
            ++n;
    return n;
}

int32_t GetAvailableMatchIndex(int32_t n)
{
    const OnlineServiceState* s = qOnlineServiceState();
    if (n < 0)
        return -1;
    // The post-decrement counts down on each available match: for n = 1 the first available one
    // tests 1 == 0 and leaves n at 0, the second tests 0 == 0 and is returned.
    for (int32_t i = 0; i < OqMatchCount(s); ++i)
        if (s->matches[i].state == ONLINE_MATCH_AVAILABLE && n-- == 0)
            return i;
    return -1;
}

const char* GetMatchName(int32_t index)
{
    const int32_t at = GetAvailableMatchIndex(index);
    if (at < 0)
        return "Unknown match index";
    // at is non-negative only when a record exists with a positive match count, so this
    // dereference always has a record.
    const OnlineServiceMatch& m = qOnlineServiceState()->matches[at];
    if (!m.hasName)
        return "Reading Game Information...";
    // The peer's name may lack its terminator: a bounded copy, narrowed.
    int32_t n = 0;
    while (n < ONLINE_SERVICE_NAME_UNITS && m.name[n])
    {
        // Units above 0xFF cannot fit a char and become '?'; a three-unit name copies as three
        // bytes plus the terminator.
        g_matchName[n] = m.name[n] < 0x100 ? char(m.name[n]) : '?';
        ++n;
    }
    g_matchName[n] = '\0';
    return g_matchName;
}

uint8_t GetOwnPeerIndex()
{
    const OnlineServiceState* s = qOnlineServiceState();
    return s ? s->ownPeer : ONLINE_SERVICE_NO_PEER;
}

CUser* GetOnlineUser()
{
    return g_onlineUser;
}

void SetOnlineUser(CUser* user)
{
    g_onlineUser = user;
}

uint32_t OnlinePlayerMessageKey(bool joined, int32_t frameworkState)
{
    // Only state 1 counts as the front end; every other state picks the second key of each pair.
    const bool frontEnd = frameworkState == 1;
    if (joined)
        return frontEnd ? 0x640FBD98u : 0x20A1ABE8u;
    return frontEnd ? 0x5D609AAAu : 0xA4E2CC59u;
}
