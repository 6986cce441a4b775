// Constraint group numbering and joint groups.
#include "physics/dynamics/qConstraintGroups.h"

#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"

// Group numbers start at 1, so 0 can mean a body or row with no group. Each build resets this
// counter.
int32_t SimNextGroupId = 1;
// Heads are kept in these tables only for numbers below SimGroupHeadCount. A group with a higher
// number has no slot, and its head is found by scanning the contacts or joint rows for a member
// carrying that number.
SimulationContact* SimContactGroupHeads[SimGroupHeadCount];
JointRow* SimJointGroupHeads[SimGroupHeadCount];

namespace
{
// The world being grouped (the searches above the head tables need its lists).
SimulationWorld* gWorld = nullptr;

bool Dynamic(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic);
}

// Takes the one number waiting for reuse, if there is one, otherwise the next fresh one. Clearing
// the table slots here means a slot left from an earlier build is never read as the head of a new
// group.
int32_t NewNumber()
{
    int32_t n;
    if (SimRecycledGroupId >= 1)
    {
        n = SimRecycledGroupId;
        SimRecycledGroupId = -1;
    }
    else
        n = SimNextGroupId++;
    if (n < SimGroupHeadCount)
    {
        SimContactGroupHeads[n] = nullptr;
        SimJointGroupHeads[n] = nullptr;
    }
    return n;
}

// A contact counts as a ring member only when it is live, not filtered out by skipMask, already
// grouped and linked. The scans for high numbers rely on this to pass over contacts reset at the
// start of the build.
bool Grouped(const SimulationContact* c, uint32_t skipMask)
{
    return (c->flags & ContactActive) && !(c->flags & skipMask) && !(c->flags & ContactUngrouped) &&
           c->groupNext;
}

// Example: id 12 reads the table, while id 300 scans the contact array up to contactLast, at a
// cost linear in the contacts.
SimulationContact* ContactHead(int32_t id, uint32_t skipMask)
{
    if (id <= 0)
        return nullptr;
    if (id < SimGroupHeadCount)
        return SimContactGroupHeads[id];
    return qContactGroupFind(gWorld->contacts, id, gWorld->contactLast, skipMask);
}

JointRow* JointHead(int32_t id)
{
    if (id <= 0)
        return nullptr;
    if (id < SimGroupHeadCount)
        return SimJointGroupHeads[id];
    return qJointGroupFind(&gWorld->jointHead, &gWorld->jointHead, id, 0);
}

// Writes for ids outside 1..SimGroupHeadCount-1 are dropped, since such groups are reached only by
// the scans.
void SetContactHead(int32_t id, SimulationContact* c)
{
    if (id > 0 && id < SimGroupHeadCount)
        SimContactGroupHeads[id] = c;
}

void SetJointHead(int32_t id, JointRow* r)
{
    if (id > 0 && id < SimGroupHeadCount)
        SimJointGroupHeads[id] = r;
}

// Only one number waits for reuse. Releasing a second one before the first is taken overwrites it,
// and the earlier number stays unused for the rest of the build.
void Release(int32_t id)
{
    SetContactHead(id, nullptr);
    SetJointHead(id, nullptr);
    SimRecycledGroupId = id;
}

// Splices c in after the head of a circular singly linked ring in constant time, so the head stays
// the head.
void InsertContact(SimulationContact* head, SimulationContact* c)
{
    c->groupNext = head->groupNext;
    head->groupNext = c;
}

void InsertRow(JointRow* head, JointRow* r)
{
    r->groupNext = head->groupNext;
    head->groupNext = r;
}

// Contact step of the grouping for one live contact.
void GroupContact(SimulationContact* c, uint32_t skipMask)
{
    // Cleared before linking so that the scan in ContactHead can see c once it is in a ring.
    c->flags &= ~ContactUngrouped;
    SimulationBody* a = c->bodyA;
    SimulationBody* b = c->bodyB;
    const int32_t g = a ? a->groupId : 0;
    const int32_t h = b ? b->groupId : 0;
    // Neither body is grouped, so c gets a fresh number and a one-member ring it heads. A takes
    // the number whenever present, but B only when dynamic, so a static B never joins a group.
    if (g == 0 && h == 0)
    {
        const int32_t n = NewNumber();
        if (a)
            a->groupId = n;
        if (Dynamic(b))
            b->groupId = n;
        c->groupNext = c;
        SetContactHead(n, c);
        return;
    }
    // Only B is grouped: A joins B's group, and c joins its ring or starts one when no head is
    // found.
    if (g == 0)
    {
        if (a)
            a->groupId = h;
        SimulationContact* head = ContactHead(h, skipMask);
        if (head)
            InsertContact(head, c);
        else
        {
            c->groupNext = c;
            SetContactHead(h, c);
        }
        return;
    }
    // Both are grouped under different numbers: B's group h is merged into A's group g, and c is
    // added to the joined ring.
    if (h != 0 && h != g)
    {
        qContactGroupMerge(gWorld->contacts, gWorld->contactLast, skipMask, g, h, c);
        return;
    }
    // A is grouped and B has either no number or the same one.
    if (Dynamic(b))
        b->groupId = g;
    SimulationContact* head = ContactHead(g, skipMask);
    if (head)
        InsertContact(head, c);
    else
    {
        c->groupNext = c;
        SetContactHead(g, c);
    }
}

// On the full pass frozen dynamic bodies also count; on the solver passes they are left out of
// joint grouping.
bool Counts(const SimulationBody* b, bool fullPass)
{
    return b && (b->flags & BodyDynamic) && (fullPass || !(b->flags & BodyFrozen));
}

void GroupJoint(JointRow* r, bool fullPass, bool mergeContacts, uint32_t contactSkip)
{
    SimulationBody* a = Counts(r->bodyA, fullPass) ? r->bodyA : nullptr;
    SimulationBody* b = Counts(r->bodyB, fullPass) ? r->bodyB : nullptr;
    // A row with no counting body keeps JointUngrouped and no ring link.
    if (!a && !b)
        return;
    r->flags &= ~JointUngrouped;
    // With one counting body, the row joins that body's group or founds a new one.
    if (!a || !b)
    {
        SimulationBody* x = a ? a : b;
        if (x->groupId == 0)
        {
            x->groupId = NewNumber();
            r->groupNext = r;
        }
        else if (JointRow* head = JointHead(x->groupId))
            InsertRow(head, r);
        else
            r->groupNext = r;
        r->groupId = x->groupId;
        // Each grouped row becomes its group's head, so the head is always the row added last.
        SetJointHead(r->groupId, r);
        return;
    }
    int32_t u = a->groupId;
    int32_t v = b->groupId;
    int32_t id;
    if (u == 0 && v == 0)
    {
        id = NewNumber();
        a->groupId = b->groupId = id;
        r->groupNext = r;
    }
    else if (u == 0 || v == 0 || u == v)
    {
        id = u ? u : v;
        a->groupId = b->groupId = id;
        if (JointRow* head = JointHead(id))
            InsertRow(head, r);
        else
            r->groupNext = r;
    }
    else
    {
        // Different groups: v's rows move into u's ring, and u is the number kept.
        id = qJointGroupMerge(&gWorld->jointHead, &gWorld->jointHead, 0, u, v, r);
        if (mergeContacts)
        {
            // The source's contacts join the target's ring; release happens there.
            SetJointHead(v, nullptr);
            qContactGroupMerge(gWorld->contacts, gWorld->contactLast, contactSkip, u, v, nullptr);
        }
        // Set directly because the merge loop skips frozen bodies, which count on the full pass,
        // and renames nothing when v's ring has no head.
        b->groupId = id;
    }
    r->groupId = id;
    SetJointHead(id, r);
}

SimulationBody* NextActive(const SimulationWorld* w, SimulationBody* b)
{
    (void)w;
    return b->activeNext;
}
} // namespace

SimulationContact* qContactGroupFind(SimulationContact* contacts, int32_t id, int32_t lastIndex,
                                     uint32_t skipMask)
{
    // Returns the first grouped contact, in array order, that touches a body with this number; a
    // null array gives null.
    for (int32_t i = 0; contacts && i <= lastIndex; ++i)
    {
        SimulationContact* c = &contacts[i];
        if (!Grouped(c, skipMask))
            continue;
        if ((c->bodyA && c->bodyA->groupId == id) || (c->bodyB && c->bodyB->groupId == id))
            return c;
    }
    return nullptr;
}

JointRow* qJointGroupFind(JointRow* jointList, JointRow* stop, int32_t id, uint32_t skipMask)
{
    // Walks from the row after jointList until stop or a null link. With both set to the ring
    // head, as the callers here do, that is one full turn.
    for (JointRow* r = jointList->nextJoint; r && r != stop; r = r->nextJoint)
        if ((r->flags & JointEnabled) && !(r->flags & JointUngrouped) && !(r->flags & skipMask) &&
            r->groupId == id && r->groupNext)
            return r;
    return nullptr;
}

int32_t qContactGroupMerge(SimulationContact* contacts, int32_t lastIndex, uint32_t skipMask, int32_t target,
                           int32_t source, SimulationContact* newContact)
{
    (void)contacts;
    (void)lastIndex;
    // Both heads are looked up before any body is renamed. For numbers past the table the lookup
    // scans by body number, so after renaming, a target scan could return a source member, and the
    // swap below would then split that ring instead of joining two.
    SimulationContact* src = ContactHead(source, skipMask);
    SimulationContact* tgt = ContactHead(target, skipMask);
    if (src)
    {
        SimulationContact* c = src;
        do
        {
            if (c->bodyA && c->bodyA->groupId == source)
                c->bodyA->groupId = target;
            if (c->bodyB && c->bodyB->groupId == source)
                c->bodyB->groupId = target;
            c = c->groupNext;
        } while (c && c != src);
        // Swapping the next links of one member of each ring joins two cycles into one. Example:
        // target t→t1→t and source s→s1→s become t→s1→s→t1→t.
        if (tgt)
        {
            SimulationContact* t = tgt->groupNext;
            tgt->groupNext = src->groupNext;
            src->groupNext = t;
        }
        else
        {
            tgt = src;
            SetContactHead(target, src);
        }
    }
    if (newContact)
    {
        // A is renamed only if it carried the source number, but a dynamic B takes the target
        // number whatever it held before.
        if (newContact->bodyA && newContact->bodyA->groupId == source)
            newContact->bodyA->groupId = target;
        if (newContact->bodyB && Dynamic(newContact->bodyB))
            newContact->bodyB->groupId = target;
        if (tgt)
            InsertContact(tgt, newContact);
        else
        {
            newContact->groupNext = newContact;
            SetContactHead(target, newContact);
        }
    }
    // The number is freed only when no joint ring still uses it, since contacts and joint rows
    // share one numbering.
    SetContactHead(source, nullptr);
    if (!JointHead(source))
        Release(source);
    return target;
}

int32_t qJointGroupMerge(JointRow* jointList, JointRow* stop, uint32_t skipMask, int32_t target,
                         int32_t source, JointRow* newRow)
{
    // The table is read without a check for numbers below 1; GroupJoint calls this only with two
    // nonzero, distinct numbers.
    JointRow* src = source < SimGroupHeadCount ? SimJointGroupHeads[source]
                                               : qJointGroupFind(jointList, stop, source, skipMask);
    JointRow* tgt = target < SimGroupHeadCount ? SimJointGroupHeads[target]
                                               : qJointGroupFind(jointList, stop, target, skipMask);
    if (src)
    {
        JointRow* r = src;
        do
        {
            // Every row in the ring is renumbered, but frozen bodies keep the source number.
            r->groupId = target;
            if (r->bodyA && r->bodyA->groupId == source && !(r->bodyA->flags & BodyFrozen))
                r->bodyA->groupId = target;
            if (r->bodyB && r->bodyB->groupId == source && !(r->bodyB->flags & BodyFrozen))
                r->bodyB->groupId = target;
            r = r->groupNext;
        } while (r && r != src);
        if (tgt)
        {
            JointRow* t = tgt->groupNext;
            tgt->groupNext = src->groupNext;
            src->groupNext = t;
        }
        else
        {
            tgt = src;
            SetJointHead(target, src);
        }
    }
    if (newRow)
    {
        // The new row's groupId is left to the caller, which sets it after the merge.
        if (tgt)
            InsertRow(tgt, newRow);
        else
            newRow->groupNext = newRow;
    }
    SetJointHead(source, nullptr);
    // skipMask is 0 here, so any grouped contact still carrying the source number keeps it from
    // being released.
    if (!ContactHead(source, 0))
        Release(source);
    return target;
}

int qSimulationBuildGroups(SimulationWorld* w, int pass)
{
    // Set first, because the head lookups for numbers past the tables and the merges read the
    // world through it.
    gWorld = w;
    for (SimulationBody* b = w->activeHead.activeNext; b && b != &w->activeHead; b = NextActive(w, b))
        if (!qSimulationIsListHead(w, b))
            b->groupId = 0;
    for (SimulationBody* b = w->secondHead.secondNext; b && b != &w->secondHead; b = b->secondNext)
        b->groupId = 0;
    // Only slot 0 is cleared here; NewNumber clears each other slot as it hands out that number.
    SimContactGroupHeads[0] = nullptr;
    SimJointGroupHeads[0] = nullptr;
    SimNextGroupId = 1;
    SimRecycledGroupId = -1;

    // Resetting the bodies of each contact and row also reaches bodies on neither of the two rings
    // above.
    for (int32_t i = 0; w->contacts && i <= w->contactLast; ++i)
    {
        SimulationContact* c = &w->contacts[i];
        if (!(c->flags & ContactActive))
            continue;
        c->flags |= ContactUngrouped;
        c->groupNext = nullptr;
        if (c->bodyA)
            c->bodyA->groupId = 0;
        if (c->bodyB)
            c->bodyB->groupId = 0;
    }
    for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
    {
        if (!(r->flags & JointEnabled))
            continue;
        r->flags |= JointUngrouped;
        r->groupNext = nullptr;
        r->groupId = 0;
        if (r->bodyA)
            r->bodyA->groupId = 0;
        if (r->bodyB)
            r->bodyB->groupId = 0;
        if (r->staticBody)
            r->staticBody->groupId = 0;
    }

    // Pass 3 groups every contact and joint, skipping only contacts flagged ContactSkip0x800; the
    // solver passes also skip ContactSkip0x400.
    const bool full = pass == 3;
    bool contacts, joints;
    uint32_t contactSkip;
    if (full)
    {
        contacts = joints = true;
        contactSkip = ContactSkip0x800;
    }
    else if (pass >= 0 && pass <= 2)
    {
        // Example: pass 1 groups contacts only if SolverPassContacts0 << 1 is set in
        // solverPassMask, and joints likewise by SolverPassJoints0 << 1. A pass outside 0..3
        // returns 0 after the resets above.
        contacts = (w->solverPassMask & (SolverPassContacts0 << pass)) != 0;
        joints = (w->solverPassMask & (SolverPassJoints0 << pass)) != 0;
        contactSkip = ContactSkip0x400 | ContactSkip0x800;
    }
    else
        return 0;

    // Contacts are grouped before joints, so joint rows join or merge the groups their bodies
    // already have from contacts.
    if (contacts)
        for (int32_t i = 0; w->contacts && i <= w->contactLast; ++i)
        {
            SimulationContact* c = &w->contacts[i];
            if ((c->flags & ContactActive) && !(c->flags & contactSkip))
                GroupContact(c, contactSkip);
        }
    if (joints)
    {
        // When false, a joint merge leaves the source's contacts under the source number, and that
        // number then stays in use instead of being released.
        const bool mergeContacts = full || (contacts && !(w->groupingOptions & 0x8u));
        for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
        {
            if (!(r->flags & JointEnabled))
                continue;
            if (!full && (r->flags & (JointSkipForcePass | JointErrorLarge | JointRecordForce)))
                continue;
            // A row whose bodies are all asleep or absent stays ungrouped.
            const bool awakeA = r->bodyA && !(r->bodyA->state & BodyAsleep);
            const bool awakeB = r->bodyB && !(r->bodyB->state & BodyAsleep);
            if (!awakeA && !awakeB)
                continue;
            GroupJoint(r, full, mergeContacts, contactSkip);
        }
    }
    // A recycled number does not advance the counter, so this is the highest number handed out.
    // With three fresh numbers, one merged away and not reused, the result is 3 though two groups
    // remain.
    return SimNextGroupId - 1;
}

namespace
{
// Every body of the world: the all-bodies ring.
template <class Fn> void ForEachBody(SimulationWorld* w, Fn fn)
{
    for (SimulationBody* b = w->allHead.allNext; b && b != &w->allHead; b = b->allNext)
        fn(b);
}

// Keeps the numbers gapless once number a goes away. With count 4 and a = 2, bodies at 3 and 4
// move to 2 and 3, bodies still at 2 go to 0, and the count becomes 3.
void RemoveNumber(SimulationWorld* w, int32_t a)
{
    w->jointGroupCount -= 1;
    ForEachBody(w,
                [a](SimulationBody* b)
                {
                    if (b->jointGroup > a)
                        b->jointGroup -= 1;
                    else if (b->jointGroup == a)
                        b->jointGroup = 0;
                });
}
} // namespace

void qJointGroupsOnAdd(SimulationWorld* w, JointRow* row)
{
    SimulationBody* a = row->bodyA;
    SimulationBody* b = row->bodyB;
    if (a && b)
    {
        // Already in one group, nothing changes. When neither is grouped, both get a new number,
        // count+1.
        const int32_t ga = a->jointGroup, gb = b->jointGroup;
        if (ga == gb && ga != 0)
            return;
        if (ga == 0 && gb == 0)
        {
            a->jointGroup = b->jointGroup = ++w->jointGroupCount;
            return;
        }
        if (ga == 0 || gb == 0)
        {
            a->jointGroup = b->jointGroup = ga ? ga : gb;
            return;
        }
        // Two groups join: the higher number m folds into the lower lo, and every number above m
        // shifts down. Example: ga 2, gb 4, count 5 gives bodies at 4 moving to 2, bodies at 5
        // moving to 4, and a count of 4.
        const int32_t lo = ga < gb ? ga : gb;
        const int32_t m = ga < gb ? gb : ga;
        w->jointGroupCount -= 1;
        ForEachBody(w,
                    [lo, m](SimulationBody* x)
                    {
                        if (x->jointGroup == m)
                            x->jointGroup = lo;
                        else if (x->jointGroup > m)
                            x->jointGroup -= 1;
                    });
        // Bodies outside the all-bodies ring still follow.
        a->jointGroup = b->jointGroup = lo;
        return;
    }
    // A row with one body gives that body a group of its own when it has none.
    SimulationBody* x = a ? a : b;
    if (x && x->jointGroup == 0)
        x->jointGroup = ++w->jointGroupCount;
}

void qJointGroupsOnRemove(SimulationWorld* w, JointRow* row)
{
    // A missing side is filled by the static body only when the other side is present, so a row
    // with one dynamic body is treated as a pair.
    SimulationBody* sa = row->bodyA ? row->bodyA : (row->bodyB ? row->staticBody : nullptr);
    SimulationBody* sb = row->bodyB ? row->bodyB : (row->bodyA ? row->staticBody : nullptr);
    const SimulationBody* first = sa ? sa : sb;
    if (!first)
        return;
    const int32_t a = first->jointGroup;
    if (a < 1)
        return;
    // Over the other rows touching group a, otherA and otherB tell whether each side is still held
    // by another row, and samePair whether another row joins exactly these two bodies.
    bool otherA = false, otherB = false, samePair = false;
    for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
    {
        if (r == row)
            continue;
        SimulationBody* x = r->bodyA ? r->bodyA : r->staticBody;
        SimulationBody* y = r->bodyB ? r->bodyB : r->staticBody;
        const bool inGroup = (x && x->jointGroup == a) || (y && y->jointGroup == a);
        if (!inGroup)
            continue;
        if (sa && (x == sa || y == sa))
            otherA = true;
        if (sb && (x == sb || y == sb))
            otherB = true;
        if (sa && sb && ((x == sa && y == sb) || (x == sb && y == sa)))
            samePair = true;
    }
    // With only one side, that side leaves the group when no other row holds it, and the number is
    // dropped.
    if (!sa)
    {
        if (otherB)
            return;
        sb->jointGroup = 0;
    }
    else if (!sb)
    {
        if (otherA)
            return;
        sa->jointGroup = 0;
    }
    else if (!otherA)
    {
        // sa has no other row and leaves. If sb has none either, both leave and the number is
        // dropped.
        sa->jointGroup = 0;
        if (otherB)
            return;
        sb->jointGroup = 0;
    }
    else if (!otherB)
    {
        // sa is still held but sb is not, so sb alone leaves and the number stays with sa's side.
        sb->jointGroup = 0;
        return;
    }
    else if (samePair)
        return;
    else
    {
        // Both sides are still held by other rows, but not by one row between them, so the group
        // may have split. sb's side takes a fresh number, which spreads by repeated passes over
        // rows linking a fresh body to one still at a, until a pass changes nothing; rows with a
        // missing side are skipped.
        const int32_t fresh = ++w->jointGroupCount;
        sb->jointGroup = fresh;
        for (bool changed = true; changed;)
        {
            changed = false;
            for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
            {
                if (r == row)
                    continue;
                SimulationBody* x = r->bodyA ? r->bodyA : r->staticBody;
                SimulationBody* y = r->bodyB ? r->bodyB : r->staticBody;
                if (!x || !y)
                    continue;
                if (x->jointGroup == fresh && y->jointGroup == a)
                {
                    y->jointGroup = fresh;
                    changed = true;
                }
                else if (y->jointGroup == fresh && x->jointGroup == a)
                {
                    x->jointGroup = fresh;
                    changed = true;
                }
            }
        }
        // If the spread reached every body at a, the group did not split and a is dropped, which
        // shifts fresh down by one. Example: with count 3 and a = 2, fresh is 4 and all bodies
        // move to 4; RemoveNumber then turns 3 into 2 and 4 into 3.
        bool stillA = false;
        ForEachBody(w, [&](SimulationBody* b) { stillA = stillA || b->jointGroup == a; });
        if (stillA)
            return;
    }
    RemoveNumber(w, a);
}
