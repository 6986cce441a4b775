// The user table over loopback sockets: joins, repeats, a full table, leaving, lists and discovery.
#include "NetTestSupport.h"

#include "kernel/qkMemory.h"
#include "online/qNetUserTable.h"

using namespace nettest;

namespace
{

class UserTableTest : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The host table holds four users, which is what fills up in the first test. 0xC0FFEE and
        // 7 are the two values a discovery query must match: a query carrying 6 instead of 7 gets
        // no reply. "loopback game" is the name the discovery reply carries.
        ASSERT_NE(qNetCreateUserTable(&hostTable, 0, 4, 0, 0xC0FFEE, 7, "loopback game", Record, 0, -1, 99),
                  nullptr);
        // h is the host's session; its socket's bound address is where every client and discovery
        // query sends.
        h = hostTable.session;
        // The socket was bound with port 0, so the real port is only known by asking the socket
        // for its name.
        ASSERT_EQ(plSocketGetName(h->socket, &hostAddress), 0);
    }
    void TearDown() override
    {
        // Client tables are heap objects made by AddClient and owned by this vector; each is
        // closed before it is deleted, and the host table is closed last.
        for (NetUserTable* t : clientTables)
        {
            qNetUserTableClose(t);
            delete t;
        }
        qNetUserTableClose(&hostTable);
        NetTest::TearDown();
    }
    NetSession* AddClient()
    {
        // A client session: peer slot 0 is set to the host below, and the host gives the client
        // its own index during the join.
        NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0, 4);
        PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
        PlSockAddr any = Loopback(0);
        // Binding to loopback port 0 lets the system pick a free port, so tests never collide on a
        // fixed one.
        EXPECT_EQ(plSocketBind(sock, &any), 0);
        // Non-blocking, so the update loop can poll every socket without stalling on one.
        plSocketSetNonBlocking(sock, 1);
        qNetSetPeer(c, 0, sock, &hostAddress);
        NetUserTable* t = new NetUserTable;
        // Empty names, and the same 4 and 4 sizes as the host table; AllocEntries answers 1 when
        // the entries were made.
        qNetUserTableInit(t, 0, "", "", 4, 4);
        EXPECT_EQ(qNetUserTableAllocEntries(t), 1);
        // Attaching the table to the session is what lets incoming user messages update this
        // client's copy of the list.
        qNetUserTableAttach(t, c);
        clientTables.push_back(t);
        qNetBeginJoin(c);
        // Waits for both ends: the client must see itself joined, and the host must mark the
        // client's peer record connected. Otherwise the client's first user request could reach a
        // host that does not yet accept it.
        EXPECT_TRUE(UpdateUntil([&] { return Joined(c) && (qNetFindPeer(h, c->ownIndex)->flags & NET_PF_CONNECTED); }));
        return c;
    }
    // Pairs of (owner, value) in slot order, so the expected vectors in the tests depend on which
    // slot each user landed in.
    std::vector<std::pair<int, int>> Users(NetUserTable* t)
    {
        std::vector<std::pair<int, int>> users;
        for (int i = 0; i < t->capacity; ++i)
            if (t->entries[i].entryFlags & NET_UE_USED)
                users.push_back({t->entries[i].owner, t->entries[i].value});
        return users;
    }
    // Builds a 24-byte user-join request by hand. Byte 8 is the sender's peer index and the word
    // at 16 is the requested value. The host treats a repeated value from the same peer as a
    // duplicate.
    void SendRaw26(NetSession* c, int32_t value)
    {
        uint8_t request[24] = {};
        request[8] = c->ownIndex;
        qNetStore32Test(request + 12, uint32_t(-1));
        qNetStore32Test(request + 16, uint32_t(value));
        qNetStore32Test(request + 20, uint32_t(-1));
        qNetSend(c, 0, NET_T_USER_JOIN, request, 24, NET_PKT_RELIABLE_ORDERED);
    }
    // memcpy keeps the host's native byte order; the tests read single bytes back, as in
    // full->bytes[12] == 3.
    static void qNetStore32Test(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

    // Value-initialised so every field is zero before qNetCreateUserTable fills it.
    NetUserTable hostTable{};
    std::vector<NetUserTable*> clientTables;
    NetSession* h = nullptr;
    PlSockAddr hostAddress{};
};

TEST_F(UserTableTest, JoinsRepeatsFullTableAndLeaving)
{
    // The host's own user: owner 0 (the host's peer index) with value 0.
    EXPECT_EQ(qNetUserJoin(&hostTable), 1);
    EXPECT_EQ(Users(&hostTable), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(hostTable.ownUsers, 1);
    EXPECT_EQ(CountEvents(h, NET_T_USER_JOINED), 1);

    NetSession* c = AddClient();
    NetUserTable* ct = clientTables[0];
    // The newcomer got the user list.
    ASSERT_TRUE(UpdateUntil([&] { return ct->used == 1; }));
    // The client's join goes to the host and comes back, so both tables must reach 2 before the
    // check.
    EXPECT_EQ(qNetUserJoin(ct), 1);
    ASSERT_TRUE(UpdateUntil([&] { return hostTable.used == 2 && ct->used == 2; }));
    // The new entry's owner is 1, the client's peer index given by the host.
    EXPECT_EQ(Users(&hostTable), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(ct->ownUsers, 1);

    // A repeated request adds nothing.
    SendRaw26(c, 0);
    // A duplicate produces no event to wait on, so a fixed number of rounds is run instead.
    Updates(10);
    EXPECT_EQ(hostTable.used, 2);

    // Fill the table; the next request is answered 29.
    SendRaw26(c, 1);
    // Values 1 and 2 are new, bringing the table to its capacity of four.
    SendRaw26(c, 2);
    ASSERT_TRUE(UpdateUntil([&] { return hostTable.used == 4; }));
    // A fifth distinct value on a full table is refused rather than stored.
    SendRaw26(c, 3);
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(c, NET_T_USER_FULL) == 1; }));
    const Event* full = LastEvent(c, NET_T_USER_FULL);
    EXPECT_EQ(full->bytes.size(), 16u);
    // The refusal echoes the requesting peer (1) at byte 8 and the requested value (3) at byte 12.
    EXPECT_EQ(full->bytes[8], 1);
    EXPECT_EQ(full->bytes[12], 3);
    EXPECT_EQ(hostTable.used, 4);

    // Leaving another peer's entry is rejected with 33; leaving one's own is announced.
    uint8_t leave[24] = {};
    // Owner 0, value 0 is the host's user, which the client tries to remove.
    leave[8] = 0;
    qNetStore32Test(leave + 12, 0);
    qNetStore32Test(leave + 16, uint32_t(-1));
    qNetSend(c, 0, NET_T_USER_LEAVE, leave, 24, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(c, NET_T_USER_LEAVE_REJECTED) == 1; }));
    EXPECT_EQ(LastEvent(c, NET_T_USER_LEAVE_REJECTED)->bytes.size(), 20u);
    EXPECT_EQ(hostTable.used, 4);
    // Owner 1, value 1 is one of the client's own users, added above by SendRaw26(c, 1); its
    // removal reaches both tables.
    leave[8] = 1;
    qNetStore32Test(leave + 12, 1);
    qNetSend(c, 0, NET_T_USER_LEAVE, leave, 24, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return hostTable.used == 3 && ct->used == 3; }));
    EXPECT_EQ(CountEvents(c, NET_T_USER_LEFT), 1);
}

TEST_F(UserTableTest, NewcomerGetsTheListAndDepartureIsReported)
{
    qNetUserJoin(&hostTable);
    NetSession* c1 = AddClient();
    qNetUserJoin(clientTables[0]);
    ASSERT_TRUE(UpdateUntil([&] { return hostTable.used == 2; }));
    // Only events from here on matter: the ones c2 gets while joining.
    g_events.clear();
    NetSession* c2 = AddClient();
    NetUserTable* t2 = clientTables[1];
    ASSERT_TRUE(UpdateUntil([&] { return t2->used == 2; }));
    std::vector<int> owners;
    for (const Event& e : g_events)
        if (e.session == c2 && e.type == NET_T_USER_JOINED)
            owners.push_back(e.bytes[8]);
    // c2 learns of each existing user as a joined event: the host's (owner 0), then c1's (owner
    // 1).
    EXPECT_EQ(owners, (std::vector<int>{0, 1}));

    // c1 goes: its user leaves the host's table and c2's.
    qNetLeave(c1);
    ASSERT_TRUE(UpdateUntil([&] { return hostTable.used == 1 && t2->used == 1; }));
    EXPECT_EQ(CountEvents(h, NET_T_USER_LEFT), 1);
    EXPECT_EQ(CountEvents(c2, NET_T_USER_LEFT), 1);
}

TEST_F(UserTableTest, DiscoveryReplyAnswersMatchingQueries)
{
    // A bare socket, not a session: discovery must answer anyone who sends a well-formed query.
    PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any = Loopback(0);
    ASSERT_EQ(plSocketBind(sock, &any), 0);
    plSocketSetNonBlocking(sock, 1);
    // Byte 2 is the datagram's length, 16, matching the 16 bytes sent.
    uint8_t query[16] = {0, 0, 16, 0, 0, 0, 254, 0};
    qNetStore32Test(query + 8, 0xC0FFEE);
    // The first word matches the table's 0xC0FFEE but 6 differs from the table's 7, so the host
    // stays silent.
    qNetStore32Test(query + 12, 6);
    plSocketSendTo(sock, query, 16, &hostAddress);
    Updates(3);
    uint8_t reply[200];
    // On a non-blocking socket, a result of 0 or less means nothing arrived during those updates.
    EXPECT_LE(plSocketRecvFrom(sock, reply, sizeof(reply), nullptr), 0);
    qNetStore32Test(query + 12, 7);
    plSocketSendTo(sock, query, 16, &hostAddress);
    int got = -1;
    // got keeps the length of the datagram that finally arrives.
    ASSERT_TRUE(UpdateUntil([&] { return (got = plSocketRecvFrom(sock, reply, sizeof(reply), nullptr)) > 0; }));
    // A 104-byte reply: the name starts at byte 8, the session size is at 92 and the player limit
    // at 100.
    ASSERT_EQ(got, 104);
    EXPECT_EQ(reply[0], NET_T_DISCOVERY_REPLY);
    EXPECT_EQ(reply[1], 8);
    EXPECT_EQ(reply[7], 254);
    EXPECT_STREQ(reinterpret_cast<char*>(reply + 8), "loopback game");
    EXPECT_EQ(reply[92], 4);  // session size
    EXPECT_EQ(reply[100], 4); // maximum players
    plSocketClose(sock);
}

TEST_F(UserTableTest, CloseTwiceClosesOnce)
{
    NetUserTable t{};
    // Made with a null name, which creation accepts.
    ASSERT_NE(qNetCreateUserTable(&t, 0, 2, 0, 1, 1, nullptr, Record, 0, -1, 0), nullptr);
    NetSession* s = t.session;
    EXPECT_EQ(s->userTable, &t);
    EXPECT_EQ(qNetUserTableClose(&t), 1);
    // A second close answers 1 again; the first one already cleared t.session, checked below.
    EXPECT_EQ(qNetUserTableClose(&t), 1);
    EXPECT_EQ(CountEvents(s, NET_T_DESTROYED), 0); // a host that stopped hosting has no role callback
    EXPECT_EQ(t.session, nullptr);
}

TEST_F(UserTableTest, EntryOperations)
{
    NetUserTable t{};
    // Only two entries fit here: after slots 0 and 1 are filled, FindFree reports -1.
    qNetUserTableInit(&t, 0, "host", "name", 4, 2);
    ASSERT_EQ(qNetUserTableAllocEntries(&t), 1);
    EXPECT_EQ(qNetUserFindFree(&t), 0);
    // Slot 0, owner 3, value 5. The same slot again is refused because it is occupied, and slot 2
    // because it lies past the last entry.
    EXPECT_EQ(qNetUserAdd(&t, 0, 3, 5, -1), 1);
    EXPECT_EQ(qNetUserAdd(&t, 0, 3, 5, -1), 0);
    EXPECT_EQ(qNetUserAdd(&t, 2, 3, 5, -1), 0);
    // A value of -1 in Check matches any value; 4 does not match the stored 5, and slot -1 never
    // matches.
    EXPECT_EQ(qNetUserCheck(&t, 0, 3, -1), 1);
    EXPECT_EQ(qNetUserCheck(&t, 0, 3, 4), 0);
    EXPECT_EQ(qNetUserCheck(&t, -1, 3, 5), 0);
    EXPECT_EQ(qNetUserAdd(&t, 1, 2, 0, -1), 1);
    EXPECT_EQ(qNetUserFindFree(&t), -1);
    EXPECT_EQ(qNetUserRemove(&t, 1), 1);
    // Removing an already free slot answers 0 and leaves the count alone.
    EXPECT_EQ(qNetUserRemove(&t, 1), 0);
    EXPECT_EQ(t.used, 1);
    // An index past the end gives no entry.
    EXPECT_EQ(qNetUserEntry(&t, 5), nullptr);
    // No close was called for this table, so the entries from AllocEntries are freed directly.
    qkFree(t.entries);
}

} // namespace
