// Node references resolved anew by name, bounded node collection, sector references and imports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/CFMode.h"
#include "registry/ParamValues.h"
#include "SectorTestWorld.h"
#include "world/AttachmentStore.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"
#include "world/WorldPreparation.h"

namespace
{

class NodeReferences : public SectorWorld
{
  protected:
    // The listener of a new two-sector world that has loaded: requested, its world at load state 4.
    void StartLoadedListener(SectorListener& listener)
    {
        otherWorld = new CFMode_World();
        otherWorld->CreateCodeSectors(2);
        listener.Initialise(nullptr, "w", 0, nullptr, nullptr);
        listener.world = otherWorld;
        listener.state = SectorListener::STATE_REQUESTED;
        otherWorld->loadState = 4;
    }
};

TEST_F(NodeReferences, DestroyedNodeResolvesAnewByName)
{
    CFWorldNode* door = MakeNode("door");
    door->LinkAsSibling(root, nullptr);
    world->BuildNodeTree();
    NodeReference ref{H("door"), 0, door->Handle(), 0, nullptr};
    CurrentWorldMode = world;
    EXPECT_EQ(NodeReferenceResolve(&ref, nullptr), door);
    CurrentWorldMode = nullptr;
    EXPECT_EQ(NodeReferenceResolve(&ref, nullptr), door) << "a live handle needs no world";

    const uint32_t oldHandle = door->Handle();
    door->Unlink();
    CFWorldNode::RemoveFromNameTree(door, world);
    door->Release();
    CFWorldNode* again = MakeNode("door");
    again->LinkAsSibling(root, nullptr);
    world->BuildNodeTree();
    CurrentWorldMode = world;
    EXPECT_EQ(NodeReferenceResolve(&ref, nullptr), again);
    EXPECT_NE(ref.handle, oldHandle) << "the stale handle is reset";
    EXPECT_EQ(ref.handle, kNoNodeHandle) << "the result is not stored back";
    NodeReference unknown{H("window"), 0, kNoNodeHandle, 0, nullptr};
    EXPECT_EQ(NodeReferenceResolve(&unknown, nullptr), nullptr);
    CurrentWorldMode = nullptr;
    EXPECT_EQ(NodeReferenceResolve(&ref, nullptr), nullptr);
}

TEST_F(NodeReferences, CollectionStopsAtItsLimitAndKindFiftyWalksNothing)
{
    constexpr int kMade = 1005;
    for (int i = 0; i < kMade; ++i)
    {
        CFWorldNode* n = MakeNode("many");
        ASSERT_NE(n, nullptr);
        n->LinkAsSibling(SectorAt(1), nullptr);
        Attach(n, "ref", BK_REF_POINT);
    }
    CFWorldNode* other = MakeNode("other");
    other->LinkAsSibling(SectorAt(2), nullptr);
    Attach(other, "ref", BK_REF_POINT);

    std::vector<CFWorldNode*> array(1200, nullptr);
    NodeCollection c{array.data(), 0, 1200};
    EXPECT_EQ(CollectNodes(&c, world, nullptr, nullptr, 0, BK_REF_POINT), 1000);
    EXPECT_EQ(c.count, 1000);
    EXPECT_EQ(array[1000], nullptr);

    NodeCollection s{array.data(), 0, 1200};
    EXPECT_EQ(CollectNodes(&s, nullptr, SectorAt(2), nullptr, 0, BK_REF_POINT), 1);
    EXPECT_EQ(array[0], other);

    NodeCollection none{array.data(), 0, 1200};
    EXPECT_EQ(CollectNodes(&none, world, nullptr, nullptr, 0, 50), 0);
    NodeCollection noKind{array.data(), 0, 1200};
    EXPECT_EQ(CollectNodes(&noKind, world, nullptr, nullptr, 0, BK_CAMERA), 0);
}

TEST_F(NodeReferences, SectorReferenceFindsByNameAndCaches)
{
    Sector* s = SectorAt(1);
    NodeReference ref{s->nameHash, 0, kNoNodeHandle, 0, nullptr};
    EXPECT_EQ(FindReferencedSector(&ref, world), s);
    EXPECT_EQ(ref.cached, s);
    NodeReference unknown{H("no such sector"), 0, kNoNodeHandle, 0, nullptr};
    EXPECT_EQ(FindReferencedSector(&unknown, world), nullptr);
    EXPECT_EQ(FindReferencedSector(&unknown, nullptr), nullptr);
}

TEST_F(NodeReferences, ListenerAttachesOnlyOnceItsWorldRuns)
{
    SectorListener listener;
    EXPECT_EQ(listener.state, 0);
    EXPECT_EQ(listener.offset.w, 1.0f);
    const char* longName = "a_world_name_that_is_longer_than_thirty_nine_characters";
    listener.Initialise(nullptr, longName, 7, nullptr, nullptr);
    EXPECT_EQ(std::strlen(listener.worldName), 39u);
    EXPECT_EQ(listener.sectorName[0], '\0');

    // A world of ten sectors besides the root, one node in each to see the move.
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(10);
    std::vector<Transform> transforms(11);
    int i = 0;
    for (WorldSectorCell* cell = otherWorld->sectorHead; cell; cell = cell->next, ++i)
    {
        CFWorldNode* n = MakeNode("moved");
        n->CommittedTransform() = &transforms[size_t(i)];
        n->LinkAsSibling(cell->sector, nullptr);
    }
    const Vec4 first{1, 0, 0, 1}, second{0, 2, 0, 1};
    listener.Initialise(nullptr, "w", 0, &first, &second);
    listener.world = otherWorld;
    listener.state = SectorListener::STATE_REQUESTED;
    otherWorld->loadState = 3;
    EXPECT_EQ(listener.Attach(), 0);
    EXPECT_EQ(listener.attachedCount, 0);
    otherWorld->loadState = 4;
    EXPECT_EQ(listener.Attach(), 1);
    EXPECT_EQ(listener.attachedCount, 8);
    int moved = 0;
    for (int k = 0; k < listener.attachedCount; ++k)
    {
        EXPECT_FALSE(listener.attached[k]->flags & SECTOR_ROOT);
        CFWorldNode* n = listener.attached[k]->RootNode();
        ASSERT_NE(n, nullptr);
        if (n->CommittedTransform()->position.x == 1.0f && n->CommittedTransform()->position.y == 2.0f)
            ++moved;
    }
    EXPECT_EQ(moved, 8);
    EXPECT_EQ(listener.Attach(), 1) << "attached stays attached";
    // Named: only that sector.
    SectorListener named;
    Sector* wanted = listener.attached[3];
    named.Initialise(wanted->name, "w", 0, nullptr, nullptr);
    named.world = otherWorld;
    named.state = SectorListener::STATE_REQUESTED;
    EXPECT_EQ(named.Attach(), 1);
    EXPECT_EQ(named.attachedCount, 1);
    EXPECT_EQ(named.attached[0], wanted);
    for (WorldSectorCell* cell = otherWorld->sectorHead; cell; cell = cell->next)
        if (CFWorldNode* n = cell->sector->RootNode())
            n->CommittedTransform() = nullptr;
}

// Closing an idle listener leaves every world alone but still forgets the sectors it listed.
TEST_F(NodeReferences, ClosingAnIdleListenerReleasesNothingAndClearsItsSectors)
{
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(2);
    SectorListener listener;
    listener.Initialise(nullptr, "w", 0, nullptr, nullptr);
    listener.world = otherWorld;
    listener.attached[0] = otherWorld->sectorHead->sector;
    listener.attached[1] = otherWorld->sectorHead->next->sector;
    listener.attachedCount = 2;
    const int32_t references = otherWorld->refCount;
    listener.Close();
    EXPECT_EQ(otherWorld->refCount, references);
    EXPECT_EQ(listener.world, nullptr);
    EXPECT_EQ(listener.attachedCount, 0);
    EXPECT_EQ(listener.attached[0], nullptr);
    EXPECT_EQ(listener.attached[1], nullptr);
    EXPECT_EQ(listener.state, SectorListener::STATE_IDLE);
}

std::vector<std::pair<CFBehaviour*, CFMode_World*>> g_resolved;

// Resolving brings the loaded sectors into the importing world and lets their node references look
// there; closing a resolved listener hands them back before the loaded world goes.
TEST_F(NodeReferences, ResolvedSectorsJoinTheWorldAndGoBackOnClose)
{
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(3);
    SectorListener listener;
    listener.Initialise(nullptr, "w", 0, nullptr, nullptr);
    listener.world = otherWorld;
    listener.state = SectorListener::STATE_REQUESTED;
    EXPECT_EQ(listener.ResolveCrossReferences(world), 0) << "not attached yet";
    EXPECT_EQ(listener.state, SectorListener::STATE_REQUESTED);
    otherWorld->loadState = 4;
    ASSERT_EQ(listener.Attach(), 1);
    ASSERT_EQ(listener.attachedCount, 2);
    Sector* first = listener.attached[0];
    Sector* second = listener.attached[1];

    behaviours.push_back(std::make_unique<ProbeBehaviour>(&log, "ref", BK_NODE_REFERENCING, 0));
    CFBehaviour* referencing = behaviours.back().get();
    second->AddToKindList(referencing);
    g_resolved.clear();
    SetNodeReferenceResolver([](CFBehaviour* b, CFMode_World* w) { g_resolved.push_back({b, w}); });

    EXPECT_EQ(listener.ResolveCrossReferences(world), 2);
    EXPECT_EQ(listener.state, SectorListener::STATE_RESOLVED);
    auto listed = [](CFMode_World* w, Sector* s)
    {
        for (WorldSectorCell* c = w->sectorHead; c; c = c->next)
            if (c->sector == s)
                return true;
        return false;
    };
    EXPECT_EQ(first->world, world);
    EXPECT_EQ(second->world, world);
    EXPECT_TRUE(listed(world, first));
    EXPECT_FALSE(listed(otherWorld, second));
    ASSERT_EQ(g_resolved.size(), 1u);
    EXPECT_EQ(g_resolved[0].first, referencing);
    EXPECT_EQ(g_resolved[0].second, world);

    otherWorld->AddRef(); // the listener's reference; the fixture deletes the world
    const int32_t references = otherWorld->refCount;
    listener.Close();
    EXPECT_EQ(otherWorld->refCount, references - 1);
    EXPECT_EQ(first->world, otherWorld);
    EXPECT_EQ(second->world, otherWorld);
    EXPECT_FALSE(listed(world, first));
    EXPECT_FALSE(listed(world, second));
    EXPECT_TRUE(listed(otherWorld, second));
    EXPECT_EQ(listener.state, SectorListener::STATE_IDLE);
    EXPECT_EQ(listener.attachedCount, 0);
    EXPECT_EQ(listener.world, nullptr);

    // An attached listener that never resolved closes without moving anything.
    SectorListener attachedOnly;
    attachedOnly.Initialise(nullptr, "w", 0, nullptr, nullptr);
    attachedOnly.world = otherWorld;
    attachedOnly.state = SectorListener::STATE_REQUESTED;
    ASSERT_EQ(attachedOnly.Attach(), 1);
    otherWorld->AddRef();
    attachedOnly.Close();
    EXPECT_EQ(first->world, otherWorld);
    EXPECT_EQ(attachedOnly.state, SectorListener::STATE_IDLE);

    second->RemoveFromKindList(referencing);
    SetNodeReferenceResolver(nullptr);
}

// Closing lets every node still in the importing world go of a node the loaded world takes back (the
// loaded world is released next); attachments inside the importing world stay.
TEST_F(NodeReferences, ClosingLetsGoOfAttachmentsToTheLoadedWorldOnly)
{
    ASSERT_NE(AddAttachmentStore(&world->fileState.attachmentStores, 4), nullptr);
    SectorListener listener;
    StartLoadedListener(listener);
    ASSERT_EQ(listener.Attach(), 1);
    ASSERT_EQ(listener.ResolveCrossReferences(world), 1);
    Sector* imported = listener.attached[0];

    auto placed = [&](const char* name, Sector* sector)
    {
        CFWorldNode* n = MakeNode(name);
        n->CommittedTransform() = TakePooledTransform();
        EXPECT_NE(n->CommittedTransform(), nullptr);
        n->LinkAsSibling(sector, nullptr);
        return n;
    };
    CFWorldNode* far = placed("far", imported);
    CFWorldNode* near = placed("near", root);
    CFWorldNode* child = MakeNode("child");
    child->CommittedTransform() = TakePooledTransform();
    child->LinkAsChild(root, near); // in its parent's sector, as the loader links children
    struct Case
    {
        const char* rider;
        CFWorldNode* target;
        bool keeps;
    } cases[] = {{"toFar", far, false}, {"toNear", near, true}, {"childToFar", nullptr, false}};
    std::vector<CFWorldNode*> riders;
    for (const Case& c : cases)
    {
        CFWorldNode* rider = c.target ? placed(c.rider, SectorAt(1)) : child;
        ASSERT_EQ(rider->AttachToNode(c.target ? c.target : far, 0, 0, nullptr, false), 1) << c.rider;
        riders.push_back(rider);
    }
    EXPECT_EQ(world->fileState.attachmentStores->live, 3);

    otherWorld->AddRef(); // the listener's reference; the fixture deletes the world
    listener.Close();
    ASSERT_EQ(far->World(), otherWorld);
    for (size_t i = 0; i < riders.size(); ++i)
    {
        AttachmentRecord* r = riders[i]->data->attachment[riders[i]->slot];
        EXPECT_EQ(r != nullptr, cases[i].keeps) << cases[i].rider;
    }
    EXPECT_EQ(far->data->dependants[far->slot], nullptr);
    EXPECT_NE(near->data->dependants[near->slot], nullptr);
    EXPECT_EQ(world->fileState.attachmentStores->live, 1);
}

// Nodes that cross between the host's sectors and imported ones are recorded once each (children too),
// a move back home drops the record, and closing the listener sends every crossed node back.
TEST_F(NodeReferences, NodesCrossingIntoImportedSectorsGoHomeOnClose)
{
    SectorListener listener;
    StartLoadedListener(listener);
    ASSERT_EQ(listener.Attach(), 1);
    ASSERT_EQ(listener.ResolveCrossReferences(world), 1);
    Sector* imported = listener.attached[0];
    Sector* home = SectorAt(1);

    auto placed = [&](const char* name, Sector* sector)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(sector, nullptr);
        return n;
    };
    CFWorldNode* door = placed("door", imported);
    CFWorldNode* hall = placed("hall", imported);
    CFWorldNode* native = placed("native", imported);
    CFWorldNode* gate = placed("gate", SectorAt(2));
    CFWorldNode* visitor = placed("visitor", home);
    CFWorldNode* kid = MakeNode("kid");
    kid->LinkAsChild(home, visitor);
    CFWorldNode* returner = placed("returner", home);

    gate->Reparent(nullptr, root); // between two of the host's own sectors: nothing
    EXPECT_EQ(world->crossSectorCount, 0);
    ASSERT_TRUE(visitor->Reparent(door));
    EXPECT_EQ(kid->NodeSector(), imported);
    EXPECT_EQ(world->crossSectorCount, 2) << "the node and the child it carried";
    ASSERT_TRUE(visitor->Reparent(hall)); // still away: no second record
    EXPECT_EQ(world->crossSectorCount, 2);
    EXPECT_EQ(visitor->RefCount(), 2);
    ASSERT_TRUE(native->Reparent(gate));
    EXPECT_EQ(world->crossSectorCount, 3);
    ASSERT_TRUE(returner->Reparent(door));
    EXPECT_EQ(world->crossSectorCount, 4);
    ASSERT_TRUE(returner->Reparent(nullptr, home)); // back where it came from: the record goes
    EXPECT_EQ(world->crossSectorCount, 3);
    EXPECT_EQ(returner->RefCount(), 1);
    CFWorldNode* mover = placed("mover", home);
    mover->CommittedTransform() = TakePooledTransform();
    CFWorldNode* cargo = MakeNode("cargo");
    cargo->LinkAsChild(home, mover);
    mover->Place(nullptr, nullptr, door, nullptr, false); // beside a node of the imported sector
    EXPECT_EQ(cargo->NodeSector(), imported);
    EXPECT_EQ(world->crossSectorCount, 5) << "placing carries the child across and records it";

    otherWorld->AddRef(); // the listener's reference; the fixture deletes the world
    listener.Close();
    EXPECT_EQ(world->crossSectorCount, 0);
    EXPECT_EQ(visitor->NodeSector(), home);
    EXPECT_EQ(visitor->World(), world);
    EXPECT_EQ(CFWorldNode::FromLink(visitor->Parent()), nullptr);
    EXPECT_EQ(kid->NodeSector(), home);
    EXPECT_EQ(CFWorldNode::FromLink(kid->Parent()), visitor);
    EXPECT_EQ(native->NodeSector(), imported);
    EXPECT_EQ(native->World(), otherWorld);
    EXPECT_EQ(cargo->NodeSector(), home);
    EXPECT_EQ(CFWorldNode::FromLink(cargo->Parent()), mover);
    for (CFWorldNode* n : {visitor, kid, native, mover, cargo})
        EXPECT_EQ(n->RefCount(), 1);
}

// Records what it is told as "<name> bind <pass> <world>" or "<name> loaded <a> <b>".
class NotedObject : public SectorObject
{
  public:
    NotedObject(std::vector<std::string>* logIn, const char* nameIn, CFMode_World* hostIn)
        : log(logIn), name(nameIn), host(hostIn)
    {
    }
    void BindToWorld(CFMode_World* w, int32_t pass) override
    {
        log->push_back(name + " bind " + std::to_string(pass) + (w == host ? " host" : " other"));
    }
    void OnLoadCompleted(int32_t a, int32_t b) override
    {
        log->push_back(name + " loaded " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<std::string>* log;
    std::string name;
    CFMode_World* host;
};

// An arrived sector's objects bind to the importing world in two passes, then those of the sectors
// already there; only the arrived objects hear that their load was handed over.
TEST_F(NodeReferences, ArrivedObjectsBindFirstAndAloneHearThatTheirLoadWasHandedOver)
{
    SectorListener listener;
    StartLoadedListener(listener);
    ASSERT_EQ(listener.Attach(), 1);
    NotedObject arrived(&log, "arrived", world), resident(&log, "resident", world);
    ASSERT_TRUE(listener.attached[0]->AddObject(&arrived));
    ASSERT_TRUE(SectorAt(1)->AddObject(&resident));

    world->OnImportAttached(&listener);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"arrived bind 0 host", "arrived bind 1 host",
                                                   "resident bind 0 host", "resident bind 1 host",
                                                   "arrived loaded 1 0"}));
    EXPECT_EQ(listener.state, SectorListener::STATE_RESOLVED);

    otherWorld->AddRef(); // the listener's reference; the fixture deletes the world
    Sector* back = listener.attached[0];
    listener.Close();
    back->RemoveObject(&arrived);
    SectorAt(1)->RemoveObject(&resident);
}

} // namespace

#include "world/ImportedSectorTable.h"

namespace
{

TEST_F(NodeReferences, ImportedSectorTableIsReadyWhenEveryUsedEntryAttached)
{
    ImportedSectorTable table;
    const int32_t a = table.Add("wanted", "levels\\a", nullptr, nullptr);
    const int32_t b = table.Add(nullptr, "levels\\b", nullptr, nullptr);
    EXPECT_TRUE(table.Ready()) << "nothing in use";
    table.Use(a, nullptr); // no stack here: the test gives the listener its world
    table.Use(a, nullptr);
    EXPECT_EQ(table.Users(a), 2);
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(2);
    Sector* wanted = otherWorld->sectorHead->next ? otherWorld->sectorHead->next->sector : nullptr;
    ASSERT_NE(wanted, nullptr);
    wanted->nameHash = H("wanted");
    SectorListener* l = table.Listener(a);
    l->world = otherWorld;
    l->state = SectorListener::STATE_REQUESTED;
    EXPECT_FALSE(table.Ready()) << "its world has not started";
    otherWorld->loadState = 4;
    EXPECT_TRUE(table.Ready());
    EXPECT_EQ(l->attached[0], wanted);
    EXPECT_EQ(table.Users(b), 0);
    table.Unuse(a);
    EXPECT_EQ(l->state, SectorListener::STATE_ATTACHED);
    // The last user: the listener goes back to idle. (It holds no reference of its own here.)
    otherWorld->AddRef();
    table.Unuse(a);
    EXPECT_EQ(l->state, SectorListener::STATE_IDLE);
    EXPECT_EQ(l->world, nullptr);
    table.ReleaseAll();
}

std::vector<uint32_t> g_destroyed;

// Nodes the loaded world queued for deletion are destroyed with its content once the listener closes,
// each once and in the queue's order, not left waiting for a frame that world never runs.
TEST_F(NodeReferences, DeletionsQueuedInTheLoadedWorldGoWithItsContent)
{
    SectorListener listener;
    StartLoadedListener(listener);
    ASSERT_EQ(listener.Attach(), 1);
    ASSERT_EQ(listener.ResolveCrossReferences(world), 1);

    g_destroyed.clear();
    WorldNodeHooks h = {};
    h.beforeDestroy = [](CFWorldNode* n) { g_destroyed.push_back(n->NameHash()); };
    InstallWorldNodeHooks(h);
    CFWorldNode* crate = MakeNode("crate");
    crate->LinkAsSibling(otherWorld->mainSector, nullptr);
    CFWorldNode* lid = MakeNode("lid");
    lid->LinkAsChild(otherWorld->mainSector, crate);
    CFWorldNode* kept = MakeNode("kept");
    kept->LinkAsSibling(otherWorld->mainSector, nullptr);
    otherWorld->currentPhase = 1; // during its update: deletions wait
    crate->Delete();              // in its sector, so queued in the loaded world
    ASSERT_TRUE(otherWorld->IsPendingDelete(crate));
    ASSERT_TRUE(otherWorld->IsPendingDelete(lid));
    uint32_t crateHandle = crate->Handle(), lidHandle = lid->Handle();

    otherWorld->AddRef(); // the listener's reference; the fixture deletes the world
    listener.Close();
    EXPECT_EQ(otherWorld->pendingDestruction, nullptr);
    EXPECT_TRUE(g_destroyed.empty()) << "handed over, not destroyed yet";
    otherWorld->ProcessPendingDeletes();
    crate->Delete(); // already going: not queued again
    EXPECT_EQ(otherWorld->pendingDestruction, nullptr);
    otherWorld->currentPhase = kWorldPhaseNone;
    otherWorld->DestroySpawnedNodes();
    EXPECT_EQ(g_destroyed, (std::vector<uint32_t>{H("lid"), H("crate")}));
    EXPECT_FALSE(CFWorldNode::IsValid(crateHandle));
    EXPECT_FALSE(CFWorldNode::IsValid(lidHandle));
    EXPECT_EQ(otherWorld->mainSector->RootNode(), kept);
    otherWorld->DestroySpawnedNodes();
    EXPECT_EQ(g_destroyed.size(), 2u);
}

} // namespace
