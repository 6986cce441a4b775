// Test helpers of the transport: a stepped clock, an in-memory network for the hook pair, event recorders.
#pragma once

#include "kernel/qkKernel.h"
#include "kernel/services/qkEvent.h"
#include "online/qNetPacket.h"
#include "online/qNetSession.h"
#include "online/qNet_local.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nettest
{

inline std::atomic<uint64_t> g_fakeNs{1000000000000ull};

inline uint64_t FakeTicks()
{
    return g_fakeNs.load();
}

inline void AdvanceMs(double ms)
{
    g_fakeNs.fetch_add(uint64_t(ms * 1000000.0));
}

inline PlSockAddr Loopback(uint16_t port)
{
    return plNetMakeAddress(0x7F000001, port);
}

// One packet a callback got.
struct Event
{
    NetSession* session;
    int type;
    std::vector<uint8_t> bytes;
};

inline std::vector<Event> g_events;

inline void Record(NetSession* session, int type, uint8_t* packet, uint32_t)
{
    int length = qNetPacketLength(packet);
    g_events.push_back({session, type, std::vector<uint8_t>(packet, packet + length)});
}

inline int CountEvents(NetSession* session, int type)
{
    int n = 0;
    for (const Event& e : g_events)
        if (e.session == session && e.type == type)
            ++n;
    return n;
}

inline const Event* LastEvent(NetSession* session, int type)
{
    for (auto it = g_events.rbegin(); it != g_events.rend(); ++it)
        if (it->session == session && it->type == type)
            return &*it;
    return nullptr;
}

// An in-memory datagram network between sessions that use the hook pair.
struct HookNet
{
    struct Datagram
    {
        std::vector<uint8_t> bytes;
        PlSockAddr from;
    };
    std::map<NetSession*, PlSockAddr> addresses;
    std::map<uint64_t, std::deque<Datagram>> inboxes;
    // Return false to lose a datagram on the way.
    std::function<bool(NetSession* from, const uint8_t* data, int length)> pass;
    std::vector<std::vector<uint8_t>> sent; // every datagram that left, in order

    static uint64_t Key(const PlSockAddr& a) { return (uint64_t(a.address) << 16) | a.port; }

    void Attach(NetSession* s, uint32_t hostOrderAddress, uint16_t port)
    {
        addresses[s] = plNetMakeAddress(hostOrderAddress, port);
        s->sendHook = Send;
        s->receiveHook = Receive;
    }
    // Puts a datagram in a session's inbox as if from an address.
    void Inject(NetSession* to, const std::vector<uint8_t>& bytes, const PlSockAddr& from)
    {
        inboxes[Key(addresses[to])].push_back({bytes, from});
    }

    static int Send(NetSession* s, PlSocket, const uint8_t* data, int length, int, const PlSockAddr* to, int,
                    int)
    {
        HookNet& net = *Current();
        net.sent.emplace_back(data, data + length);
        if (net.pass && !net.pass(s, data, length))
            return length;
        if (!to)
            return -1;
        net.inboxes[Key(*to)].push_back({std::vector<uint8_t>(data, data + length), net.addresses[s]});
        return length;
    }
    static int Receive(NetSession* s, PlSocket, uint8_t* buffer, int capacity, int, PlSockAddr* from, int*)
    {
        HookNet& net = *Current();
        auto& box = net.inboxes[Key(net.addresses[s])];
        if (box.empty())
            return 0;
        Datagram d = box.front();
        box.pop_front();
        int n = int(d.bytes.size()) < capacity ? int(d.bytes.size()) : capacity;
        std::memcpy(buffer, d.bytes.data(), size_t(n));
        *from = d.from;
        return n;
    }
    static HookNet*& Current()
    {
        static HookNet* current = nullptr;
        return current;
    }
};

// Stepped clock, events and a clean transport state around every test.
class NetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qkInitEvents(), 1);
        saved = qkGetServiceHooks();
        KernelServiceHooks hooks = saved;
        hooks.ticksNow = FakeTicks;
        hooks.ticksToMilliseconds = nullptr;
        qkSetServiceHooks(hooks);
        g_events.clear();
        HookNet::Current() = &net;
        qNetSetBindAddress(htonl(0x7F000001));
        qNetSetKeepAlive(3000.0f, 5);
        qNetResetLossGenerator();
        qNetResetWarnings();
    }
    void TearDown() override
    {
        net.pass = nullptr; // its captures belong to the finished test body
        while (NetSession* s = qNetFirstSession())
            qNetDestroySession(s);
        HookNet::Current() = nullptr;
        qNetResetWarnings(); // stamped with this test's clock
        qkSetServiceHooks(saved);
        qkShutdownEvents();
    }
    // Runs update rounds until done() holds, at most rounds times; false when it never did.
    bool UpdateUntil(const std::function<bool()>& done, int rounds = 200)
    {
        for (int i = 0; i < rounds; ++i)
        {
            if (done())
                return true;
            qNetUpdateAllSessions();
        }
        return done();
    }
    void Updates(int rounds)
    {
        for (int i = 0; i < rounds; ++i)
            qNetUpdateAllSessions();
    }

    // A star on the hook pair: host at 10.0.0.1, clients at 10.0.0.2 and on.
    NetSession* HookHost(int slots, uint32_t extraFlags = 0)
    {
        NetSession* h = qNetOpenSession(0, slots, Record, 0, 0x100000 | 0x200 | extraFlags, -1);
        if (h)
            net.Attach(h, 0x0A000001, 1000);
        return h;
    }
    NetSession* HookClient(int i, int slots = 16, uint32_t extraFlags = 0)
    {
        NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0x100000 | 0x200 | extraFlags,
                                          slots);
        net.Attach(c, 0x0A000002 + i, 2000);
        PlSockAddr host = plNetMakeAddress(0x0A000001, 1000);
        qNetSetPeer(c, 0, PL_SOCKET_NONE, &host);
        qNetBeginJoin(c);
        return c;
    }
    bool Joined(NetSession* c) { return c->state == NET_STATE_JOINED; }

    KernelServiceHooks saved{};
    HookNet net;
};

inline uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

} // namespace nettest
