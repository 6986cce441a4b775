// The replication manager's frame: the four passes within the byte budget, type-35 packets and statistics.
#include "online/qNetClock.h"
#include "online/qNetReplication_local.h"
#include "online/qNet_local.h"

#include <bit>

using namespace netrep;

namespace
{
// Serves one player in pass k; false when the pass is full.
bool ServePlayer(int k, int i, int limit, bool resume)
{
    // Fills player i's packet with the values of pass k. It walks the player's object list and
    // charges each byte to W(43), which must stay within limit. On the first value that does not
    // fit, it rolls that value or group back, stores where to resume and returns false. It returns
    // true for the local player or an inactive one.
    ReplicationPlayer& rec = g_netRep->players[i];
    int own = int(W(95));
    if (!rec.active || i == own)
        return true;
    // A player with no data yet this frame is charged a flat 47 bytes up front. The charge is
    // refunded at the end if nothing gets written.
    int cost = rec.hasData ? 0 : 47;
    if (int(W(43)) + cost > limit)
        return false;
    W(43) += uint32_t(cost);
    int before = rec.dataLength;
    int32_t frame = int32_t(W(88));
    // The player's packet room adapts to what it reports receiving (the statistics).
    int room = int(g_netRep->session->maxPacketSize) - 19;
    if (rec.packetRoom > 0 && rec.packetRoom < room)
        room = rec.packetRoom;
    // Pass numbers run 1..4, so passLimit and passBytes are indexed k-1, while the resume arrays
    // are indexed by k itself.
    int passCap = rec.passLimit[k - 1];
    ReplicatedObject* o = resume ? rec.resumeObject[k] : rec.objects;
    ReplicatedValue* startValue = resume ? rec.resumeValue[k] : nullptr;
    // There is no saved resume point for this pass, so there is nothing left to serve: refund the
    // charge and report the pass as not full.
    if (resume && !o)
    {
        W(43) -= uint32_t(cost);
        return true;
    }
    // Clear the resume point so a later round only resumes if this pass fills again.
    rec.resumeObject[k] = nullptr;
    rec.resumeValue[k] = nullptr;
    bool full = false;
    for (; o && !full; o = o->next)
    {
        if ((o->objectFlags & (REP_OF_SEND | REP_OF_SERVED)) != (REP_OF_SEND | REP_OF_SERVED))
            continue;
        // Each object's header is marked pending before its values. The rollback restores the
        // saved flag, so the object id still goes out with the next value that fits.
        o->headerPending = 1;
        bool wrote = false;
        // Only the first object of a resumed pass starts at the saved value; startValue is cleared
        // so later objects start at their first value.
        ReplicatedValue* v = startValue && resume ? startValue : o->values;
        startValue = nullptr;
        for (; v; v = v->nextValue)
        {
            // When W(84) is set, passes 2 to 4 do not run, so values of every priority class go
            // out in pass 1.
            if (v->priorityClass != k && !W(84))
                continue;
            // A value with minFrames 3 last sent at frame 10 is skipped at frames 11 and 12 and
            // may go at frame 13.
            if (v->minFrames && frame - v->lastSentFrame < v->minFrames)
                continue;
            // The host never sends a player values of objects that player owns. A client sends
            // only values of objects it owns itself.
            if (IsHost() ? o->owner == i : o->owner != own)
                continue;
            // sentMask keeps one bit per value index (index 1 is bit 0), and it is cleared each
            // update.
            if ((o->objectFlags & REP_OF_ONCE_PER_FRAME) && (o->sentMask & (1u << (v->index - 1))))
                continue;
            if (!ReplicatedValue::TestChange(v))
                continue;
            // A group goes all together or not at all.
            ReplicatedValue* members[32];
            int count = 0;
            members[count++] = v;
            // Walk the group ring until it comes back to v, up to 32 members, skipping members
            // already sent this frame. A member reporting no change or an empty mask gets mask 15
            // so the whole group is written.
            if (W(163) && v->groupNext)
                for (ReplicatedValue* g = v->groupNext; g && g != v && count < 32; g = g->groupNext)
                {
                    if (g->lastSentFrame == frame)
                        continue;
                    if (!ReplicatedValue::TestChange(g) || !g->changeMask)
                        g->changeMask = 15;
                    members[count++] = g;
                }
            // Snapshot flags, write position, length, byte totals and the header flag so a partial
            // group can be undone exactly.
            uint8_t savedFlags[32];
            for (int m = 0; m < count; ++m)
                savedFlags[m] = members[m]->valueFlags;
            uint8_t* savedPos = rec.writePos;
            int32_t savedLength = rec.dataLength;
            uint32_t savedUsed = W(43);
            int32_t savedPass = rec.passBytes[k - 1];
            uint32_t savedHeader = o->headerPending;
            bool failed = false;
            ReplicationWriteTarget* t = qNetReplicationWriteTarget();
            for (int m = 0; m < count && !failed; ++m)
            {
                t->position = rec.writePos;
                // The budget is the smaller of packet room and bandwidth left. Example: room 1381
                // with dataLength 1000 leaves 381; limit 600 minus 400 used leaves 200; passCap
                // 300 minus 250 leaves 50. The budget is 50 with bandwidthLimit true.
                int roomLeft = room - rec.dataLength;
                int bandwidth = limit - int(W(43));
                if (passCap > 0 && passCap - rec.passBytes[k - 1] < bandwidth)
                    bandwidth = passCap - rec.passBytes[k - 1];
                t->budget = roomLeft < bandwidth ? roomLeft : bandwidth;
                t->bandwidthLimit = bandwidth <= roomLeft;
                t->packetHolds = 18 + rec.dataLength;
                if (!ReplicatedValue::Write(o, members[m]))
                {
                    failed = true;
                    break;
                }
                rec.writePos = t->position;
                rec.dataLength += t->used;
                W(43) += uint32_t(t->used);
                rec.passBytes[k - 1] += t->used;
            }
            if (failed)
            {
                // Take back whatever of the value or group went in, the object id included.
                rec.writePos = savedPos;
                rec.dataLength = savedLength;
                W(43) = savedUsed;
                rec.passBytes[k - 1] = savedPass;
                o->headerPending = savedHeader;
                for (int m = 0; m < count; ++m)
                    members[m]->valueFlags = savedFlags[m];
                // Record why the pass filled: W(71) means bandwidth was the tighter bound, and
                // W(65+k) marks pass k full. Save the object and value to resume from, and count
                // the stall in W(72).
                if (t->bandwidthLimit)
                    W(71) = 1;
                W(65 + k) = 1;
                rec.resumeObject[k] = o;
                rec.resumeValue[k] = v;
                ++W(72);
                full = true;
                break;
            }
            // Only after the whole group fits does each member record its sent CRC, frame and
            // sentMask bit.
            for (int m = 0; m < count; ++m)
            {
                members[m]->sentCrc = members[m]->currentCrc;
                members[m]->lastSentFrame = frame;
                o->sentMask |= 1u << (members[m]->index - 1);
            }
            wrote = true;
        }
        // A zero byte ends each object's run of values in the packet.
        if (wrote)
            *rec.writePos++ = 0;
        if (full)
            break;
    }
    if (rec.dataLength == before)
        W(43) -= uint32_t(cost);
    else
        rec.hasData = 1;
    return !full;
}

void RunPass(int k, int limit, bool resume)
{
    // Serves players round-robin, starting just after the player stored in W(75+k). With 4 players
    // and a stored 1, the order is 2, 3, 0, 1. When a player fills the pass, its index is stored,
    // so the next run starts with the player after it.
    int n = Players();
    int start = int(W(75 + k));
    W(82) = uint32_t(k);
    for (int j = 0; j < n; ++j)
    {
        int i = (start + 1 + j) % n;
        W(73) = uint32_t(i);
        g_netRep->serving = &g_netRep->players[i];
        if (!ServePlayer(k, i, limit, resume))
        {
            W(75 + k) = uint32_t(i);
            return;
        }
    }
}

void FinishPacketHeader(int i, ReplicationPlayer& rec)
{
    // Bytes 8..11 carry the bytes received from this player, which then reset; bytes 12..15 carry
    // the network clock. Bytes 16..17 carry one peer index and its ping, and stay zero for player
    // 0.
    uint8_t* p = rec.packet;
    qNetStore32(p + 8, uint32_t(rec.bytesFromPlayer));
    rec.bytesFromPlayer = 0;
    qNetStore32(p + 12, uint32_t(qNetClockNetworkMs()));
    p[16] = p[17] = 0;
    if (i != 0)
    {
        // The peer whose ping is reported rotates by one each packet and wraps to 0 at the player
        // count or NET_MAX_PEERS.
        int e = rec.pingTurn + 1;
        if (e >= Players() || e >= NET_MAX_PEERS)
            e = 0;
        rec.pingTurn = uint8_t(e);
        int ping = qNetGetPeerPing(g_netRep->session, e);
        p[16] = uint8_t(e);
        p[17] = uint8_t(ping);
        if (IsHost())
        {
            W(167 + e) = uint32_t(ping);
            // The host keeps the latest ping in W(167+e) and a running average in W(183+e): a
            // previous 40 and a new 60 give 50.
            W(183 + e) = uint32_t((ping + int(W(183 + e))) / 2);
        }
    }
}

void SendPlayer(int i, int flags)
{
    ReplicationPlayer& rec = g_netRep->players[i];
    // Fewer than 3 data bytes sends nothing; the record is only reset.
    if (rec.dataLength < 3)
    {
        ResetRecord(rec);
        return;
    }
    *rec.writePos++ = 0;
    // The packet length is the data plus 19, the same figure ServePlayer subtracts from
    // maxPacketSize. For example, dataLength 100 gives 119.
    int length = rec.dataLength + 19;
    FinishPacketHeader(i, rec);
    // F(152) sums this frame's sent bytes with 28 extra per packet. The ring slot W(89)&7 feeds
    // the statistics.
    SetF(152, F(152) + float(length + 28));
    rec.sentRing[W(89) & 7] += length;
    ++W(42);
    ++W(87);
    qNetSend(g_netRep->session, i, NET_T_REPLICATION, rec.packet, length, flags);
    ResetRecord(rec);
}

void SendBroadcast()
{
    NetSession* s = g_netRep->session;
    uint8_t* b = g_netRep->broadcast;
    // Packs every other active player's data into one packet. The layout is a 22-byte header, a
    // 4-byte entry per player (index and section size, high byte first), the sections each ending
    // in a zero byte, and a final zero. Two players with dataLength 100 and 50 give 22 + 8 + 151 +
    // 1 = 182 bytes.
    int capacity = int(s->maxPacketSize) + 20;
    int own = int(W(95));
    int n = 0;
    int sectionsSize = 0;
    int included[NET_MAX_PEERS];
    for (int i = 0; i < Players() && n < NET_MAX_PEERS; ++i)
    {
        ReplicationPlayer& rec = g_netRep->players[i];
        if (i == own || !rec.active || rec.dataLength < 3)
            continue;
        int size = rec.dataLength + 1;
        // A player whose section would overflow the capacity is skipped, but later, smaller
        // players may still fit.
        if (22 + 4 * (n + 1) + sectionsSize + size + 1 > capacity)
            continue;
        included[n++] = i;
        sectionsSize += size;
    }
    if (n == 0)
        return;
    std::memset(b, 0, size_t(capacity));
    int length = 22 + 4 * n + sectionsSize + 1;
    qNetWriteHeader(b, NET_T_REPLICATION, NET_PKT_SECOND_STREAM, length, own, 0);
    NetPeerChannel* ch = s->channels;
    if (ch)
    {
        // The broadcast sequence only advances when the session has channels.
        ch->broadcastOut = qNetNextUnordered(ch->broadcastOut);
        qNetSetSequence(b, ch->broadcastOut);
    }
    qNetStore32(b + 12, uint32_t(qNetClockNetworkMs()));
    b[18] = uint8_t(REP_BROADCAST_MARK >> 8);
    b[19] = uint8_t(REP_BROADCAST_MARK & 0xFF);
    b[20] = uint8_t(n >> 8);
    b[21] = uint8_t(n);
    uint8_t* out = b + 22 + 4 * n;
    for (int k = 0; k < n; ++k)
    {
        ReplicationPlayer& rec = g_netRep->players[included[k]];
        int size = rec.dataLength + 1;
        uint8_t* e = b + 22 + 4 * k;
        e[0] = uint8_t(included[k] >> 8);
        e[1] = uint8_t(included[k]);
        e[2] = uint8_t(size >> 8);
        e[3] = uint8_t(size);
        std::memcpy(out, rec.packet + 18, size_t(rec.dataLength));
        out[rec.dataLength] = 0;
        out += size;
        rec.sentRing[W(89) & 7] += size;
        ResetRecord(rec);
    }
    *out = 0;
    SetF(152, F(152) + float(length + 28));
    ++W(42);
    PlSockAddr to{};
    uint32_t address = 0;
    // With a send hook, the packet goes to the hook even when the broadcast address does not
    // parse, in which case the address stays zeroed. Without a hook, the address must parse and
    // the port is taken from the session socket's own name.
    if (s->sendHook)
    {
        if (plNetParseAddress(qNetBroadcastAddressText(), &address))
        {
            to.family = PL_AF_INET;
            to.address = address;
        }
        s->sendHook(s, s->socket, b, length, 0, &to, PL_SOCKADDR_SIZE, 0);
        return;
    }
    if (!plNetParseAddress(qNetBroadcastAddressText(), &address))
    {
        qNetLog("qNet: no broadcast address; the replication broadcast is not sent\n");
        return;
    }
    PlSockAddr name{};
    plSocketGetName(s->socket, &name);
    to.family = PL_AF_INET;
    to.address = address;
    to.port = name.port;
    plSocketSendTo(s->socket, b, length, &to);
}

void Statistics()
{
    // Runs every 8 frames. It turns the 8-slot sent and received rings into smoothed rates and a
    // loss percentage, adapts each player's packet room, and splits that room into pass limits.
    int b = int(W(44));
    int m = int(g_netRep->session->maxPacketSize);
    int p = int(W(52));
    int e = (100 - p) / 3;
    for (int i = 0; i < Players(); ++i)
    {
        ReplicationPlayer& rec = g_netRep->players[i];
        int r = rec.packetRoom;
        if (i == int(W(95)))
        {
            // The local player's room is simply the frame budget b, with loss 0.
            r = b;
            rec.lossPercent = 0.0f;
            rec.smoothedSent = float(b);
        }
        else if (rec.active)
        {
            int s = 0, g = 0;
            for (int k = 0; k < 8; ++k)
            {
                s += rec.sentRing[k];
                g += rec.peerGotRing[k];
                rec.sentRing[k] = rec.peerGotRing[k] = 0;
            }
            // Each ring sum becomes a per-frame average, blended at a quarter weight. Loss is 100
            // minus received as a percent of sent: sent 1000 and received 950 give 5%. With almost
            // nothing sent, loss halves instead.
            rec.smoothedSent = 0.75f * rec.smoothedSent + 0.25f * (float(s) / 8.0f);
            rec.smoothedPeerGot = 0.75f * rec.smoothedPeerGot + 0.25f * (float(g) / 8.0f);
            if (rec.smoothedSent > 2.0f)
                rec.lossPercent = 100.0f - rec.smoothedPeerGot / (rec.smoothedSent / 100.0f);
            else
                rec.lossPercent *= 0.5f;
        }
        // At most 4% loss, the room grows by 1 + |r - received|/2; above that it shrinks by |r -
        // received|/8. It is then clamped to b and to maxPacketSize - 19.
        if (r > b || r == 0)
            r = b;
        if (rec.lossPercent <= 4.0f)
        {
            int grow = 1 + qNetTruncToInt((float(r) - rec.smoothedPeerGot) / 2.0f);
            r += grow < 0 ? -grow : grow;
        }
        else
        {
            int shrink = qNetTruncToInt((float(r) - rec.smoothedPeerGot) / 8.0f);
            r -= shrink < 0 ? -shrink : shrink;
        }
        if (r > b)
            r = b;
        if (r > m - 19)
            r = m - 19;
        // Room is counted in 67-byte units, from 1 to 3. Below one unit, r is forced to 69 with
        // one unit.
        int n = r / 67;
        if (n == 0)
        {
            n = 1;
            r = 69;
        }
        if (n > 3)
            n = 3;
        // The surplus over 67 per unit is shared by percentages p, 2e and e, where e = (100-p)/3.
        // Example: p 70, r 700 gives n 3 and a surplus of 499, so the limits are 416, 416, 166 and
        // 116. With n below 3, the higher limits keep their old values.
        rec.passLimit[0] = rec.passLimit[1] = p * (r - 67 * n) / 100 + 67;
        if (n > 1)
            rec.passLimit[2] = 2 * e * (r - 67 * n) / 100 + 67;
        if (n > 2)
            rec.passLimit[3] = e * (r - 67 * n) / 100 + 67;
        rec.packetRoom = r;
    }
}
} // namespace

void qNetReplicationUpdate()
{
    if (!g_netRep)
        return;
    // Per-frame sent bytes and the stall count reset before any early return, so a skipped frame
    // reports zero.
    SetF(152, 0.0f);
    W(72) = 0;
    NetSession* s = g_netRep->session;
    if (W(146) != REP_STARTED || W(161) != 0 || !s || (s->flags & NET_SF_IGNORE_INCOMING))
        return;
    // The last run time is stored as a 64-bit tick count split over W(48) and W(49). A frame runs
    // only once W(159)+W(160) ms have passed.
    uint64_t last = (uint64_t(W(49)) << 32) | W(48);
    double t = qkKernelTicksToMilliseconds(qNetNow() - last);
    if (t < double(W(159) + W(160)))
        return;
    uint64_t now = qNetNow();
    W(48) = uint32_t(now);
    W(49) = uint32_t(now >> 32);
    // F(50) is the frame time in seconds minus W(160), blended 10% new and capped at 1; F(51) is
    // frames per second. Example: t 60 and W(160) 10 give c 50, so 0.05 s and 20 per second.
    double c = t - double(W(160));
    float interval = float((c / 1000.0) * 0.1 + double(F(50)) * 0.9);
    SetF(50, interval < 1.0f ? interval : 1.0f);
    SetF(51, float(1000.0 / c));
    // The frame budget is W(47)*128 bytes per second times F(50): W(47) 100 at 0.05 s gives 640. A
    // broadcast host is capped at 512. Below 202, the previous budget and limits stay.
    int b = qNetTruncToInt(float(W(47) * 128) * F(50));
    if (BroadcastHost() && b > 512)
        b = 512;
    if (b >= 202)
    {
        W(44) = uint32_t(b);
        ComputeLimits(b);
    }
    if (Players() == 0)
        return;
    W(95) = s->ownIndex;
    if (s->ownIndex == NET_INDEX_NONE || !g_netRep->players[0].active)
        return;
    W(84) = W(83) ? 0 : 1;
    // The ring slot is taken before the frame counter increments. Statistics run at slot 0, when
    // they also zero the rings the coming sends will refill.
    W(89) = W(88) % 8;
    if (W(89) == 0)
        Statistics();
    ++W(88);
    // Clears the per-frame words W(60..69), including the pass-full flags and the running total
    // W(61).
    for (int k = 60; k <= 69; ++k)
        W(k) = 0;
    W(87) = 0;
    SetupTarget(int32_t(W(88)));
    for (int i = 0; i < Players(); ++i)
    {
        ReplicationPlayer& p = g_netRep->players[i];
        ResetRecord(p);
        for (int k = 0; k < 4; ++k)
            p.passBytes[k] = 0;
    }
    for (ReplicatedObject* o = g_netRep->players[0].objects; o; o = o->next)
        o->sentMask = 0;
    for (int i = 1; i < Players(); ++i)
        for (ReplicatedObject* o = g_netRep->players[i].objects; o; o = o->next)
            o->sentMask = 0;
    // Pass 1 goes out at once, reliable.
    W(43) = 0;
    // Pass 1 runs alone under W(55) and is sent at once, reliably, and ordered when W(162) is set.
    RunPass(1, int(W(55)), false);
    int firstFlags = W(162) ? NET_PKT_RELIABLE_ORDERED : NET_PKT_RELIABLE;
    for (int i = 0; i < Players(); ++i)
        if (g_netRep->players[i].hasData && i != int(W(95)))
            SendPlayer(i, firstFlags);
    if (!W(84))
    {
        W(61) = 0;
        // Passes 2 to 4 share one running total carried in W(61); pass 4 reuses pass 3's limit
        // W(57). The second round resumes each pass where the first round filled.
        const int limits[4] = {0, int(W(56)), int(W(57)), int(W(57))};
        for (int round = 0; round < 2; ++round)
            for (int k = 2; k <= 4; ++k)
            {
                W(43) = W(61);
                RunPass(k, limits[k - 1], round == 1);
                W(61) = W(43);
            }
    }
    // A broadcast host sends one packet for everyone. Otherwise each other active player gets an
    // unreliable packet.
    if (BroadcastHost() && g_netRep->broadcast)
        SendBroadcast();
    else
        for (int i = 0; i < Players(); ++i)
            if (i != int(W(95)) && g_netRep->players[i].active)
                SendPlayer(i, 0);
    if (W(44) != 0)
    {
        // F(153) smooths bytes per frame; F(154) smooths that as a percent of the budget. For
        // example, 320 bytes of 640 adds 50% at a 10% weight.
        SetF(153, F(152) * 0.1f + F(153) * 0.9f);
        if (F(153) > 0.1f)
            SetF(154, F(153) / (float(W(44)) / 100.0f) * 0.1f + F(154) * 0.9f);
        else
            SetF(154, 0.0f);
    }
    // On the host, each template object in player 0's list decides per player, through the send
    // callback with W(103), whether that player's same-id copy is flagged to send on later frames.
    if (IsHost() && g_netRep->sendCallback)
        for (int b2 = 1; b2 < Players(); ++b2)
        {
            if (!g_netRep->players[b2].active)
                continue;
            for (ReplicatedObject* t0 = g_netRep->players[0].objects; t0; t0 = t0->next)
            {
                if (!(t0->objectFlags & REP_OF_TEMPLATE))
                    continue;
                ReplicatedObject* copy = FindObject(g_netRep->players[b2].objects, t0->objectId);
                if (!copy)
                    continue;
                if (g_netRep->sendCallback(b2, t0, W(103)))
                    copy->objectFlags |= REP_OF_SEND;
                else
                    copy->objectFlags &= ~REP_OF_SEND;
            }
        }
}

