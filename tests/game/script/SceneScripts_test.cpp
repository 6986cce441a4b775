// The scene actions: the travel and flash curves as tables, the flash action's running time over a key
// list of the game's data type, prop mesh swaps, the texture ranges of an overlay, the round counter and
// another mode's node list.
#include "ScriptActionWorld.h"

#include <cmath>

#include "app/support/AlterValue.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "game/core/GameState.h"
#include "game/script/SceneEasing.h"
#include "game/script/SceneScripts.h"
#include "game/script/tables/GameDataTypes.h"
#include "registry/stock/StockEntry.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/Transform.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;

// The defaults ease in up to 20% of the time and ease out after 80%: 0.2 gives 0.1 and 0.8 gives
// 0.9, with a straight line between, so 0.5 gives 0.5. Beyond 1, as at 1.5, progress stays at 1.
TEST(SceneEasing, EasedTravelWithTheDefaultsIsLinearBetweenItsEases)
{
    struct Case
    {
        float b, h;
    };
    // 0.1 gives 0.025, a quarter of the 0.1 reached at 0.2; 0.9 mirrors it at 0.975.
    const Case cases[] = {{0.0f, 0.0f}, {0.1f, 0.025f}, {0.2f, 0.1f}, {0.5f, 0.5f},
                          {0.8f, 0.9f}, {0.9f, 0.975f}, {1.0f, 1.0f}, {1.5f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(EasedTravelProgress(c.b, 20.0f, 2.0f, 80.0f, 2.0f), c.h, 1e-5f) << c.b;
}

TEST(SceneEasing, KeyedTravelFollowsTheStyleOfTheKeyAhead)
{
    // Each key holds a percent of time, a percent travelled and the ease style of the leg it ends.
    TravelKey keys[] = {{0.0f, 0.0f, 1}, {100.0f, 100.0f, 1}};
    for (float b : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_NEAR(KeyedTravelProgress(keys, 2, b), b, 1e-5f) << "linear at " << b;
    // Style 2 starts slow and style 4 ends slow; at half time they give 1/3 and 2/3, mirror images
    // of each other about 0.5.
    keys[1].easeStyle = 2;
    const float slowStart = KeyedTravelProgress(keys, 2, 0.5f);
    keys[1].easeStyle = 4;
    const float slowEnd = KeyedTravelProgress(keys, 2, 0.5f);
    EXPECT_LT(slowStart, 0.5f);
    EXPECT_GT(slowEnd, 0.5f);
    EXPECT_NEAR(slowStart, 1.0f / 3.0f, 1e-5f); // asin(0.5) / (pi / 2)
    EXPECT_NEAR(slowEnd, 2.0f / 3.0f, 1e-5f);
    keys[1].easeStyle = 3;
    EXPECT_FLOAT_EQ(KeyedTravelProgress(keys, 2, 0.5f), 1.0f) << "an unknown style jumps to the share";
    // Two legs: the second eases from where the first left off.
    const TravelKey legs[] = {{0.0f, 0.0f, 1}, {50.0f, 80.0f, 1}, {100.0f, 100.0f, 1}};
    // The first leg covers 80% of the travel in half the time, so a quarter of the time is half
    // that leg: 0.5 * 0.8 = 0.4. Three quarters of the time is half the second leg: 0.8 + 0.5 *
    // 0.2 = 0.9.
    EXPECT_NEAR(KeyedTravelProgress(legs, 3, 0.25f), 0.4f, 1e-5f);
    EXPECT_NEAR(KeyedTravelProgress(legs, 3, 0.75f), 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(KeyedTravelProgress(legs, 3, 1.2f), 1.0f) << "past the last key";
    // One key, or none, gives no leg to follow, so progress is already 1.
    EXPECT_FLOAT_EQ(KeyedTravelProgress(legs, 1, 0.1f), 1.0f) << "one key";
    EXPECT_FLOAT_EQ(KeyedTravelProgress(nullptr, 0, 0.1f), 1.0f);
}

TEST(SceneEasing, FlashPatternInterpolatesBetweenItsKeys)
{
    // Key times are in percent while u runs from 0 to 1: u 0.25 is halfway between the first two
    // keys, giving alpha 0.5.
    const FlashKey keys[] = {{0.0f, 0.0f}, {50.0f, 1.0f}, {100.0f, 0.0f}};
    struct Case
    {
        float u, value;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(FlashPatternValue(keys, 3, c.u), c.value, 1e-5f) << c.u;
}

TEST(SceneScriptTables, MaleHostMeshesByGameId)
{
    struct Case
    {
        int32_t id;
        const char* mesh;
    };
    // Ids 5, 16 and 22 share the statue; 0, 2, 30 and -1 have no mesh and give an empty name
    // rather than null.
    const Case cases[] = {{3, "M_MalePropWindmill"},
                          {5, "M_MalePropStatue"},
                          {16, "M_MalePropStatue"},
                          {22, "M_MalePropStatue"},
                          {29, "M_MalePropTikiMask"},
                          {0, ""},
                          {2, ""},
                          {30, ""},
                          {-1, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(MaleHostPropMesh(c.id), c.mesh) << c.id;
}

namespace
{
// Scene actions run over the shared action world, with their handlers registered.
class SceneActions : public ScriptActionWorld
{
  protected:
    void SetUp() override
    {
        ScriptActionWorld::SetUp();
        RegisterSceneScriptHandlers();
    }

    // A key list of "korvo_flash_data" rows.
    EntityClassList* FlashList(const std::vector<FlashKey>& keys)
    {
        const CompiledParam* params = nullptr;
        // The type record of flash rows gives the allocation size and the defaults that each row
        // starts from.
        TypeTableRecord* r = FindTypeRecord(kFlashDataType, &params);
        EXPECT_NE(r, nullptr);
        auto* list = new EntityClassList();
        std::vector<CFEntityClass*> rows;
        for (const FlashKey& k : keys)
        {
            // Each row is the entity header followed by the record's data.
            CFEntityClass* e =
                r->create(nullptr, r->Alignment(), uint32_t(sizeof(CFEntityClass)) + r->DataSize());
            e->SetDefaults(nullptr);
            // Time and alpha are 4-byte floats, copied into the row's parameter slots by key.
            std::memcpy(GameDataParam(e, 0x1CD5725Fu), &k.time, 4);
            std::memcpy(GameDataParam(e, 0x4638E970u), &k.alpha, 4);
            rows.push_back(e);
        }
        // The rows are released after Assign; the caller deletes the list once the action no
        // longer points at it.
        list->Assign(rows.data(), uint32_t(rows.size()));
        for (CFEntityClass* e : rows)
            e->Release();
        return list;
    }
};
} // namespace

TEST_F(SceneActions, FlashRunsItsDurationThenStartsOverOnTheNextRun)
{
    CFAction* flash = Make("korvo_flash_node");
    EntityClassList* pattern = FlashList({{0.0f, 0.0f}, {50.0f, 1.0f}, {100.0f, 0.0f}});
    Set<EntityClassList*>(flash, "m_flashpattern", pattern);
    // At 0.25 s per frame, the time runs 0.25, 0.5, 0.75, and the fourth frame reaches the 1 s
    // duration.
    Set<float>(flash, "m_duration", 1.0f);
    int frames = 0;
    while (!Frame(flash, 0.25f) && frames < 10)
    {
        ++frames;
        EXPECT_FLOAT_EQ(Get<float>(flash, "m_tvalue"), 0.25f * float(frames));
    }
    // The loop counts only frames that did not finish, so three are counted before the finishing
    // one.
    EXPECT_EQ(frames, 3) << "done in the frame that reaches the duration";
    EXPECT_TRUE(Done(flash));
    // The time goes back to 0 when the flash ends, so the next run flashes from the start.
    EXPECT_FLOAT_EQ(Get<float>(flash, "m_tvalue"), 0.0f) << "ready to flash again";
    // A pattern of one key has nothing to flash between.
    CFAction* single = Make("korvo_flash_node");
    EntityClassList* one = FlashList({{0.0f, 1.0f}});
    Set<EntityClassList*>(single, "m_flashpattern", one);
    // A single key finishes in its first frame, and its time stays at 0.
    EXPECT_EQ(Frame(single, 0.25f), 1);
    EXPECT_FLOAT_EQ(Get<float>(single, "m_tvalue"), 0.0f);
    // The lists are detached from both actions before they are deleted, so neither action is left
    // pointing at them.
    Set<EntityClassList*>(flash, "m_flashpattern", nullptr);
    Set<EntityClassList*>(single, "m_flashpattern", nullptr);
    delete pattern;
    delete one;
}

TEST_F(SceneActions, PropMeshSwapsSetTheFirstLevelAndRefresh)
{
    CFWorldNode* host = AddNode("Host");
    auto* prop = Give<CFBehaviourProp>(host);
    // The actor starts with M_Old as its first level's mesh; the swaps replace that hash.
    prop->actor = new CFActorResource(0, qkNameHash("M_Old"), 0, 0x40414u, 0);
    prop->propFlags = 0;
    CFAction* swap = Make("korvo_set_prop_mesh");
    SetNode(swap, "m_prop", "Host");
    SetText(swap, "m_mesh_name", "M_New");
    Frame(swap, 0.0f);
    EXPECT_EQ(prop->actor->m_lodHashes[0], qkNameHash("M_New"));
    // The swap sets both low prop flags.
    EXPECT_EQ(prop->propFlags & 0x3u, 0x3u);

    // GameState is a singleton, so the game id is put back after game 3 picks the windmill from
    // the table above.
    const int32_t savedGame = GameState::Instance()->GetCurrentGameId();
    GameState::Instance()->SetCurrentGameId(3);
    CFAction* host3 = Make("korvo_set_malehost_prop_mesh");
    SetNode(host3, "m_node", "Host");
    Frame(host3, 0.0f);
    EXPECT_EQ(prop->actor->m_lodHashes[0], qkNameHash("M_MalePropWindmill"));
    GameState::Instance()->SetCurrentGameId(savedGame);

    const uint32_t flagsBefore = prop->actor->m_flags1;
    // The bit must be set beforehand for its removal to show.
    ASSERT_NE(flagsBefore & 0x40000u, 0u);
    CFAction* fast = Make("korvo_disable_prop_fast_offscreen_update");
    SetNode(fast, "m_node", "Host");
    Frame(fast, 0.0f);
    EXPECT_EQ(prop->actor->m_flags1, flagsBefore & ~0x40000u) << "only the fast off-screen bit goes";

    // A prop without an actor is left alone.
    CFWorldNode* bare = AddNode("Bare");
    auto* empty = Give<CFBehaviourProp>(bare);
    empty->propFlags = 0;
    CFAction* none = Make("korvo_set_prop_mesh");
    SetNode(none, "m_prop", "Bare");
    Frame(none, 0.0f);
    // The flags of a prop without an actor stay 0: the swap sets neither bit.
    EXPECT_EQ(empty->propFlags, 0u);
    // Releases the actor made above and clears the pointer.
    prop->actor->Release();
    prop->actor = nullptr;
}

TEST_F(SceneActions, TextureRangesOfTheTargetOverlay)
{
    CFWorldNode* strip = AddNode("Strip");
    auto* overlay = Give<BehaviourTextureOverlay>(strip);
    CFAction* uvs = Make("korvo_set_texture_layout_uvs");
    SetNode(uvs, "m_target", "Strip");
    Set<float>(uvs, "m_left", 0.25f);
    Set<float>(uvs, "m_top", 0.1f);
    Set<float>(uvs, "m_right", 0.75f);
    Set<float>(uvs, "m_bottom", 0.6f);
    Frame(uvs, 0.0f);
    EXPECT_FLOAT_EQ(overlay->u0, 0.25f);
    EXPECT_FLOAT_EQ(overlay->v0, 0.1f);
    EXPECT_FLOAT_EQ(overlay->u1, 0.75f);
    EXPECT_FLOAT_EQ(overlay->v1, 0.6f);
    // Sets only the vertical range.
    CFAction* vs = Make("korvo_set_texture_layout_vs");
    SetNode(vs, "m_target", "Strip");
    Set<float>(vs, "m_top", 0.5f);
    Set<float>(vs, "m_bottom", 1.0f);
    Frame(vs, 0.0f);
    EXPECT_FLOAT_EQ(overlay->u0, 0.25f) << "the horizontal range stays";
    EXPECT_FLOAT_EQ(overlay->u1, 0.75f);
    EXPECT_FLOAT_EQ(overlay->v0, 0.5f);
    EXPECT_FLOAT_EQ(overlay->v1, 1.0f);
}

TEST_F(SceneActions, RoundCounterShowsTheCurrentRoundOnly)
{
    std::vector<CFWorldNode*> nodes;
    std::vector<BehaviourOverlay*> overlays;
    for (const char* name : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"})
    {
        nodes.push_back(AddNode(name, NODE_STATE_ENABLED));
        overlays.push_back(Give<BehaviourOverlay>(nodes.back()));
    }
    // Rounds 0, 3 and 9 show nodes 01, 04 and 10; rounds 10 and 12 match no index from 0 to 9, so
    // every node is hidden.
    for (int32_t round : {0, 3, 9, 10, 12})
    {
        ShowRoundCounter(world, round, 0.5f);
        for (int32_t i = 0; i < 10; ++i)
        {
            const bool shown = i == round;
            EXPECT_EQ((nodes[i]->StateFlags() & NODE_STATE_VISIBLE) != 0, shown) << round << " " << i;
            // Each call resets every alpha to 0 and sets its target: 255 / 127 for the shown node,
            // 0 for the rest.
            EXPECT_FLOAT_EQ(overlays[i]->values[OVERLAY_ALPHA].value, 0.0f) << "starts from nothing";
            EXPECT_FLOAT_EQ(AlterValueTarget(&overlays[i]->values[OVERLAY_ALPHA]),
                            shown ? 255.0f / 127.0f : 0.0f)
                << round << " " << i;
        }
    }
}

TEST_F(SceneActions, NodeListsOfOtherModesNeedAKnownMode)
{
    // With no world there is nothing to run, so false comes back.
    EXPECT_FALSE(RunActionsOfModeNode(nullptr, 0, "AL_Show_Overview"));
    CFAction* run = Make("korvo_execute_actions_from_node");
    // The action's m_world defaults to 1.
    EXPECT_EQ(Get<uint32_t>(run, "m_world"), 1u);
    Set<uint32_t>(run, "m_world", 3);
    SetText(run, "m_node_name", "Page");
    Frame(run, 0.0f);
    // With world 3 the named node's list is not run, so the page node's state bit stays clear.
    EXPECT_EQ(page->StateFlags() & 0x100000u, 0u) << "world 3 names no mode";
}

namespace
{
// A 100-unit straight spline along +x from (0, 0, z) on its own node.
CFBehaviourSpline* Rail(CFWorldNode* node, float z)
{
    // A spline on the given node, with two knots 100 apart along x at height z and one segment of
    // length 100.
    auto* spline = new CFBehaviourSpline(node);
    const SplineKnot knots[2] = {{0, 0, z}, {100, 0, z}};
    SplineSegmentDesc segment = {};
    segment.start = 0;
    segment.end = 1;
    segment.a = {100, 0, 0, 0};
    segment.length = 100.0f;
    segment.speed = 10.0f;
    // Both the path and the behaviour must be accepted, or the travel tests have no rail to
    // follow.
    EXPECT_TRUE(spline->SetPath(knots, 2, &segment, 1));
    EXPECT_TRUE(node->Behaviours().AddBehaviour(spline));
    return spline;
}

// A camera with a timer and a look-at node, each with its own rail; the look-at rail lies at z 10,
// so its node's height shows which rail it followed.
class TravelActions : public SceneActions
{
  protected:
    void SetUp() override
    {
        SceneActions::SetUp();
        camera = Positioned("Cam");
        Give<BehaviourTimerCounter>(camera); // the timer the travel reads
        lookAt = Positioned("Look");
        behaviours.push_back(Rail(AddNode("CamRail"), 0.0f));
        behaviours.push_back(Rail(AddNode("LookRail"), 10.0f));
    }
    // A node with a pooled transform at the origin, which the travel moves.
    CFWorldNode* Positioned(const char* name)
    {
        CFWorldNode* n = AddNode(name);
        Transform* t = TakePooledTransform();
        t->SetPosition(Vec4{0, 0, 0, 1});
        n->CommittedTransform() = t;
        return n;
    }
    // A travel wired to the fixture's two nodes and two rails, lasting 1000 ms.
    CFAction* Travel(const char* name)
    {
        CFAction* a = Make(name);
        SetNode(a, "m_camera_node", "Cam");
        SetNode(a, "m_camera_spline", "CamRail");
        SetNode(a, "m_look_at_node", "Look");
        SetNode(a, "m_look_at_spline", "LookRail");
        Set<float>(a, "m_duration_in_ms", 1000.0f);
        return a;
    }
    // The position that the travel last wrote.
    float X(CFWorldNode* n) { return n->TransformToWrite()->position.x; }

    CFWorldNode* camera = nullptr;
    CFWorldNode* lookAt = nullptr;
};
} // namespace

TEST_F(TravelActions, EasedTravelFollowsTheCameraTimerToTheEnd)
{
    CFAction* travel = Travel("korvo_follow_spline_simple");
    struct Step
    {
        float seconds; // on the camera's timer
        float x;       // along both rails
        bool done;
    };
    // 1000 ms with the default eases: 0.2 s gives progress 0.1, or 10 of 100 units; 0.5 s gives
    // 50; 0.8 s gives 90; 1 s reaches 100 and ends the travel.
    const Step steps[] = {
        {0.2f, 10.0f, false}, {0.5f, 50.0f, false}, {0.8f, 90.0f, false}, {1.0f, 100.0f, true}};
    for (const Step& s : steps)
    {
        // The travel takes its time from the camera's timer, not from the frame's step, which is
        // 0.
        SetNodeTimer(camera, s.seconds);
        Frame(travel, 0.0f);
        EXPECT_NE(camera->StateFlags() & NODE_STATE_TIMER_RUNNING, 0u)
            << "the travel runs the camera's timer";
        EXPECT_NEAR(X(camera), s.x, 0.01f) << s.seconds;
        EXPECT_NEAR(X(lookAt), s.x, 0.01f) << s.seconds;
        EXPECT_NEAR(lookAt->TransformToWrite()->position.z, 10.0f, 0.01f);
        EXPECT_EQ(Done(travel), s.done) << s.seconds;
    }
    // Without its look-at spline a frame does nothing.
    CFAction* lost = Travel("korvo_follow_spline_simple");
    // With its look-at spline missing, the camera stays at 100 from the last step and the travel
    // does not end.
    SetNode(lost, "m_look_at_spline", "Nowhere");
    SetNodeTimer(camera, 0.5f);
    Frame(lost, 0.0f);
    EXPECT_NEAR(X(camera), 100.0f, 0.01f);
    EXPECT_FALSE(Done(lost));
}

TEST_F(TravelActions, KeyedTravelReadsItsKeyListAndEndsWithIt)
{
    const CompiledParam* params = nullptr;
    // The rows are built as in FlashList, but from the follow-spline data type: time share, travel
    // share and ease style.
    TypeTableRecord* r = FindTypeRecord(kFollowSplineDataType, &params);
    ASSERT_NE(r, nullptr);
    const TravelKey keys[] = {{0.0f, 0.0f, 1}, {100.0f, 100.0f, 1}};
    std::vector<CFEntityClass*> rows;
    for (const TravelKey& k : keys)
    {
        CFEntityClass* e =
            r->create(nullptr, r->Alignment(), uint32_t(sizeof(CFEntityClass)) + r->DataSize());
        e->SetDefaults(nullptr);
        std::memcpy(GameDataParam(e, 0xE4DEF79Bu), &k.percentOfTime, 4);
        std::memcpy(GameDataParam(e, 0x0883AFE4u), &k.percentTravelled, 4);
        std::memcpy(GameDataParam(e, 0x2EA32097u), &k.easeStyle, 4);
        rows.push_back(e);
    }
    auto* list = new EntityClassList();
    list->Assign(rows.data(), uint32_t(rows.size()));
    for (CFEntityClass* e : rows)
        e->Release();
    CFAction* travel = Travel("korvo_follow_spline");
    Set<EntityClassList*>(travel, "m_progress_data", list);
    // Halfway through 1000 ms with linear keys the travel is still running; at 1 s the last key is
    // reached.
    SetNodeTimer(camera, 0.5f);
    Frame(travel, 0.0f);
    EXPECT_FALSE(Done(travel));
    SetNodeTimer(camera, 1.0f);
    Frame(travel, 0.0f);
    EXPECT_TRUE(Done(travel)) << "the last key reached";
    // Without keys the travel is over at once.
    CFAction* bare = Travel("korvo_follow_spline");
    SetNodeTimer(camera, 0.1f);
    Frame(bare, 0.0f);
    EXPECT_TRUE(Done(bare));
    // The list is detached from the action before it is deleted.
    Set<EntityClassList*>(travel, "m_progress_data", nullptr);
    delete list;
}
