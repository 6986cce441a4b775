// Scene actions: camera travel, flashes, prop meshes, texture rectangles, the round counter and another
// mode's node list.
#include "game/script/SceneScripts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Application.h"
#include "app/ModeStack.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/ActionList.h"
#include "game/level/GameLevelMode.h"
#include "game/core/GameState.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/SceneEasing.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/tables/GameDataTypes.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/stock/StockEntry.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
constexpr uint32_t kCameraNodeKey = 0xFCB81C81u;     // "m_camera_node"
constexpr uint32_t kCameraSplineKey = 0xDFE4E5E1u;   // "m_camera_spline"
constexpr uint32_t kLookAtNodeKey = 0x1BD54D95u;     // "m_look_at_node"
constexpr uint32_t kLookAtSplineKey = 0xC73E592Du;   // "m_look_at_spline"
constexpr uint32_t kDurationMsKey = 0xEFD57AE3u;     // "m_duration_in_ms"
constexpr uint32_t kEaseInPercentKey = 0xDEBECDA5u;  // "m_ease_in_percent"
constexpr uint32_t kEaseInPowerKey = 0xF4CAB9EEu;    // "m_ease_in_power"
constexpr uint32_t kEaseOutPercentKey = 0x3BF52E7Fu; // "m_ease_out_percent"
constexpr uint32_t kEaseOutPowerKey = 0x9DB988E6u;   // "m_ease_out_power"
constexpr uint32_t kProgressDataKey = 0x5E6723C3u;   // "m_progress_data"
constexpr uint32_t kFlashingNodeKey = 0x3527BAC4u;   // "m_flashingnode"
constexpr uint32_t kSceneDurationKey = 0xD38B5D87u;  // "m_duration"
constexpr uint32_t kFlashPatternKey = 0x4E3AFE5Eu;   // "m_flashpattern"
constexpr uint32_t kConstantNameKey = 0xD0A6B6E4u;   // "m_constantname"
constexpr uint32_t kTValueKey = 0x450F6B34u;         // "m_tvalue"
constexpr uint32_t kPropKey = 0x8A20498Fu;           // "m_prop"
constexpr uint32_t kMeshNameKey = 0x8DA4C751u;       // "m_mesh_name"
constexpr uint32_t kNodeKey = 0xF2B386B3u;           // "m_node"
constexpr uint32_t kTargetKey = 0xFE701D84u;         // "m_target"
constexpr uint32_t kTopKey = 0x85D08B87u;            // "m_top"
constexpr uint32_t kLeftKey = 0xABFFCB94u;           // "m_left"
constexpr uint32_t kBottomKey = 0x7AA81C3Bu;         // "m_bottom"
constexpr uint32_t kRightKey = 0xFD30A6A7u;          // "m_right"
constexpr uint32_t kNodeNameKey = 0x5C74E1B2u;       // "m_node_name"
constexpr uint32_t kWorldKey = 0x46230A47u;          // "m_world"

// Key-list fields of the game's data types.
constexpr uint32_t kPercentOfTimeKey = 0xE4DEF79Bu;
constexpr uint32_t kPercentTravelledKey = 0x0883AFE4u;
constexpr uint32_t kEaseStyleKey = 0x2EA32097u;
constexpr uint32_t kFlashTimeKey = 0x1CD5725Fu;
constexpr uint32_t kFlashAlphaKey = 0x4638E970u;

// The spline parameter at the end of a travel. Progress shares from 0 to 1 are scaled onto
// 0..1000.
constexpr float kTravelEnd = 1000.0f;
constexpr int32_t kSplineXMode = 2;
constexpr int32_t kSplineEndMode = 1;
constexpr uint32_t kActorFastOffscreenUpdate = 0x40000;
constexpr int32_t kSceneSearchByName = 1;

// The male host prop mesh for each game id, indexed directly by MaleHostPropMesh. Ids 0 to 2 have
// no mesh name, and several ids share the statue mesh.
const char* const kMaleHostMeshes[] = {
    "",
    "",
    "",
    "M_MalePropWindmill",
    "M_MalePropDinosaur",
    "M_MalePropStatue",
    "M_MalePropCloud",
    "M_MalePropUFO",
    "M_MalePropHayWagon",
    "M_MalePropPenguin",
    "M_MalePropSubmarine",
    "M_MalePropTarget",
    "M_MalePropShip",
    "M_MalePropKnight",
    "M_MalePropWhale",
    "M_MalePropSculpture02",
    "M_MalePropStatue",
    "M_MalePropRobot",
    "M_MalePropInstrument",
    "M_MalePropMonkey",
    "M_MalePropSculpture03",
    "M_MalePropTrain",
    "M_MalePropStatue",
    "M_MalePropClock",
    "M_MalePropPlanet",
    "M_MalePropSculpture01",
    "M_MalePropGirl",
    "M_MalePropRabbit",
    "M_MalePropHelmet",
    "M_MalePropTikiMask",
};

// Reads a field of one data list entry the way ScriptParam reads an action parameter. Copying
// bytes lets a field be read at any alignment.
template <class T> T DataValue(CFEntityClass* data, uint32_t key, T fallback)
{
    const void* at = GameDataParam(data, key);
    if (!at)
        return fallback;
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

CFBehaviourSpline* SplineOf(CFWorldNode* node)
{
    CFBehaviour* b = node ? node->FirstBehaviourOfKind(BK_SPLINE) : nullptr;
    // If the node's first spline-kind behaviour is not a CFBehaviourSpline, it counts as no
    // spline.
    return b && b->IsA(CFBehaviourSpline::ClassNameHash()) ? static_cast<CFBehaviourSpline*>(b) : nullptr;
}

// The look-at spline is named relative to the look-at node, not to the action's node.
CFWorldNode* NodeFrom(CFActionListEntry* entry, uint32_t key, CFWorldNode* context)
{
    auto* reference = static_cast<NodeReference*>(ScriptParamValue(entry, key));
    // A zero name hash gives null, as in ScriptParamNode. Unlike that function, no world is passed
    // to the resolver.
    if (!reference || reference->nameHash == 0)
        return nullptr;
    return NodeReferenceResolve(reference, context);
}

CFBehaviourProp* PropOf(CFActionListEntry* entry, uint32_t key)
{
    CFBehaviour* b = ScriptParamBehaviour(entry, key, BK_PROP);
    // If the found prop-kind behaviour is not a CFBehaviourProp, it counts as no prop.
    return b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
}

// The nodes and splines that one frame of a camera travel works on, filled by StartTravel.
struct Travel
{
    CFWorldNode* camera = nullptr;
    CFWorldNode* lookAt = nullptr;
    CFBehaviourSpline* cameraSpline = nullptr;
    CFBehaviourSpline* lookAtSpline = nullptr;
    float b = 0.0f; // share of the travel time gone
};

// The common start of both travels; false when a node or spline is missing (this frame does nothing).
bool StartTravel(CFActionListEntry* entry, Travel* t)
{
    // The action is marked repeating before any check, so a frame that finds a node missing still
    // runs again on the next frame.
    MarkScriptActionRepeating(entry);
    CFWorldNode* context = ScriptContextNode(entry);
    t->cameraSpline = SplineOf(NodeFrom(entry, kCameraSplineKey, context));
    t->camera = NodeFrom(entry, kCameraNodeKey, context);
    if (!t->cameraSpline || !t->camera)
        return false;
    t->lookAt = NodeFrom(entry, kLookAtNodeKey, context);
    // The look-at spline is resolved from the look-at node, so that node must be found first.
    t->lookAtSpline = t->lookAt ? SplineOf(NodeFrom(entry, kLookAtSplineKey, t->lookAt)) : nullptr;
    if (!t->lookAt || !t->lookAtSpline)
        return false;
    // The camera node's own timer measures the travel. It is started on the first frame that finds
    // it stopped, and it is not reset here.
    if (!(t->camera->StateFlags() & NODE_STATE_TIMER_RUNNING))
        t->camera->SetNodeTimerRunning(true);
    const float elapsed = GetTimerValue(t->camera);
    // The duration is given in milliseconds and is 5000 when absent. For example, 2.5 s elapsed of
    // 5 s gives b 0.5.
    const float seconds = ScriptParam<float>(entry, kDurationMsKey, 5000.0f) * 0.001f;
    // A zero duration ends the travel once any time has passed.
    t->b = seconds > 0.0f ? elapsed / seconds : (elapsed > 0.0f ? 2.0f : 0.0f);
    return true;
}

// The spline parameter of a progress share; the action is done at the end.
float TravelPoint(CFActionListEntry* entry, float h)
{
    // For example, h 0.975 gives 975. An h of 1 or more gives 1000 and marks the action done, so
    // later frames return at once.
    float p = h * kTravelEnd;
    if (p >= kTravelEnd)
    {
        p = kTravelEnd;
        MarkScriptActionDone(entry);
    }
    return p;
}

// Each frame, this places the look-at node on its spline and sets the camera on its own spline
// facing that point, both at the eased progress.
int FollowSplineSimple(CFActionListEntry* entry)
{
    if (IsScriptActionDone(entry))
        return 0;
    Travel t;
    if (!StartTravel(entry, &t))
        return 0;
    // The defaults ease in over the first 20 per cent of the time and out from 80 per cent on,
    // both with power 2.
    const float h = EasedTravelProgress(t.b, ScriptParam<float>(entry, kEaseInPercentKey, 20.0f),
                                        ScriptParam<float>(entry, kEaseInPowerKey, 2.0f),
                                        ScriptParam<float>(entry, kEaseOutPercentKey, 80.0f),
                                        ScriptParam<float>(entry, kEaseOutPowerKey, 2.0f));
    const float p = TravelPoint(entry, h);
    Vec4 cameraAt{}, lookAtPoint{};
    t.cameraSpline->Evaluate(&cameraAt, p, kSplineXMode, kSplineEndMode);
    t.lookAtSpline->Evaluate(&lookAtPoint, p, kSplineXMode, kSplineEndMode);
    // The look-at node is placed first, with identity rotation, so the camera below faces the
    // point evaluated on this frame.
    t.lookAt->Place(&lookAtPoint, &qmIdentityQuat, nullptr, nullptr, false);
    if (Transform* transform = t.camera->TransformToWrite())
        transform->SetPositionFacing(cameraAt, lookAtPoint, 0.0f);
    t.camera->PropagateTransform(true);
    return 0;
}

// The same travel as FollowSplineSimple, but progress comes from the progress data key list.
int FollowSpline(CFActionListEntry* entry)
{
    if (IsScriptActionDone(entry))
        return 0;
    Travel t;
    if (!StartTravel(entry, &t))
        return 0;
    std::vector<TravelKey> keys;
    // The key list is rebuilt from the data list on every frame. A missing time or travel field
    // reads as 0, and a missing style reads as 1 (linear).
    if (EntityClassList* list = ScriptParamList(entry, kProgressDataKey))
        for (uint32_t i = 0; list->entries && i < list->count; ++i)
            keys.push_back({DataValue<float>(list->entries[i], kPercentOfTimeKey, 0.0f),
                            DataValue<float>(list->entries[i], kPercentTravelledKey, 0.0f),
                            DataValue<uint32_t>(list->entries[i], kEaseStyleKey, 1)});
    // With no progress data the key list is empty, so KeyedTravelProgress gives 1 and the travel
    // ends on its first frame.
    const float p = TravelPoint(entry, KeyedTravelProgress(keys.data(), uint32_t(keys.size()), t.b));
    Vec4 cameraAt{}, lookAtPoint{};
    t.cameraSpline->Evaluate(&cameraAt, p, kSplineXMode, kSplineEndMode);
    t.lookAtSpline->Evaluate(&lookAtPoint, p, kSplineXMode, kSplineEndMode);
    // Unlike the simple travel, both nodes are moved with MoveTowards instead of being placed. The
    // camera is not turned here to face the look-at point.
    t.camera->MoveTowards(cameraAt, nullptr, 0.0f, 1000.5f, 0.0f);
    t.lookAt->MoveTowards(lookAtPoint, nullptr, 0.0f, 1000.5f, 0.0f);
    return 0;
}

int FlashNode(CFActionListEntry* entry)
{
    // The action repeats every frame until the pattern has played out or turns out to be too
    // short.
    MarkScriptActionRepeating(entry);
    const float duration = ScriptParam<float>(entry, kSceneDurationKey, 1.0f);
    // m_tvalue holds the flash time so far. It advances one frame step per call and is held within
    // 0..duration; the default duration is 1.
    const float tvalue = std::clamp(ScriptParam<float>(entry, kTValueKey, 0.0f) + ActionListFrameStep(), 0.0f,
                                    std::max(duration, 0.0f));
    SetScriptParam<float>(entry, kTValueKey, tvalue);
    // A zero or negative duration jumps straight to the end of the pattern.
    const float u = duration > 0.0f ? std::clamp(tvalue / duration, 0.0f, 1.0f) : 1.0f;
    std::vector<FlashKey> keys;
    if (EntityClassList* list = ScriptParamList(entry, kFlashPatternKey))
        for (uint32_t i = 0; list->entries && i < list->count; ++i)
            keys.push_back({DataValue<float>(list->entries[i], kFlashTimeKey, 0.0f),
                            DataValue<float>(list->entries[i], kFlashAlphaKey, 0.0f)});
    // A pattern of fewer than two keys ends the flash at once and resets its clock.
    if (keys.size() <= 1)
    {
        MarkScriptActionDone(entry);
        SetScriptParam<float>(entry, kTValueKey, 0.0f);
        return 0;
    }
    const float value = FlashPatternValue(keys.data(), uint32_t(keys.size()), u);
    CFBehaviourProp* prop = PropOf(entry, kFlashingNodeKey);
    // The value goes to the named material constant of the prop actor's first material instance.
    // If the prop, actor or material is missing, the value is skipped, but the clock still runs to
    // the end.
    if (prop && prop->actor && !prop->actor->MaterialInstances().empty())
    {
        char constant[33];
        ScriptParamText(entry, kConstantNameKey, constant, sizeof constant);
        SetMeshFloatByName(prop->actor->MaterialInstances()[0], constant, value, 0);
    }
    // At the end the clock returns to zero, so the action can run again from the start.
    if (tvalue >= duration)
    {
        MarkScriptActionDone(entry);
        SetScriptParam<float>(entry, kTValueKey, 0.0f);
    }
    return 0;
}

void SwapPropMesh(CFBehaviourProp* prop, const char* meshName)
{
    if (!prop || !prop->actor)
        return;
    // The prop's created and refresh flags are raised before its actor is given the mesh by name
    // hash.
    prop->propFlags |= PROP_ACTOR_CREATED | PROP_REFRESH_PHASES;
    prop->actor->SetMesh(qkNameHash(meshName ? meshName : ""), 0);
}

int SetPropMesh(CFActionListEntry* entry)
{
    char mesh[33];
    // The mesh name parameter is read up to 32 characters.
    SwapPropMesh(PropOf(entry, kPropKey), ScriptParamText(entry, kMeshNameKey, mesh, sizeof mesh));
    return 0;
}

int SetMaleHostPropMesh(CFActionListEntry* entry)
{
    // The mesh follows the current game id through the male host table.
    SwapPropMesh(PropOf(entry, kNodeKey), MaleHostPropMesh(GameState::Instance()->GetCurrentGameId()));
    return 0;
}

int DisablePropFastOffscreenUpdate(CFActionListEntry* entry)
{
    CFBehaviourProp* prop = PropOf(entry, kNodeKey);
    // Only the fast offscreen update bit of the actor's flags is cleared; every other bit keeps
    // its value.
    if (prop && prop->actor)
        prop->actor->m_flags1 &= ~kActorFastOffscreenUpdate;
    return 0;
}

BehaviourTextureOverlay* TextureOverlayOf(CFWorldNode* node)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
    // Overlays of any other class give null, so SetTextureLayoutVs does nothing for them.
    return overlay && overlay->IsA(BehaviourTextureOverlay::ClassNameHash())
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

int SetTextureLayoutUvs(CFActionListEntry* entry)
{
    // The defaults give the full 0..1 texture rectangle. The arguments go in left, top, right,
    // bottom order.
    SetMenuTextureRect(ScriptParamNode(entry, kTargetKey), ScriptParam<float>(entry, kLeftKey, 0.0f),
                       ScriptParam<float>(entry, kTopKey, 0.0f), ScriptParam<float>(entry, kRightKey, 1.0f),
                       ScriptParam<float>(entry, kBottomKey, 1.0f));
    return 0;
}

int SetTextureLayoutVs(CFActionListEntry* entry)
{
    // The horizontal range stays as it is.
    if (BehaviourTextureOverlay* overlay = TextureOverlayOf(ScriptParamNode(entry, kTargetKey)))
        overlay->SetTextureRect(overlay->u0, ScriptParam<float>(entry, kTopKey, 0.0f), overlay->u1,
                                ScriptParam<float>(entry, kBottomKey, 1.0f));
    return 0;
}

int SetupAndShowRoundCounter(CFActionListEntry* entry)
{
    // The session's question counter picks which round number is shown, faded in over m_duration
    // (1 s by default).
    ShowRoundCounter(GetGameLevelMode(), GameState::Instance()->GetQuestionCounter(),
                     ScriptParam<float>(entry, kSceneDurationKey, 1.0f));
    return 0;
}

int ExecuteActionsFromNode(CFActionListEntry* entry)
{
    char name[33];
    // World 1, the level mode, is used when the parameter is absent. The node name is read up to
    // 32 characters.
    RunActionsOfModeNode(GetApplicationModeStack(), ScriptParam<int32_t>(entry, kWorldKey, 1),
                         ScriptParamText(entry, kNodeNameKey, name, sizeof name));
    return 0;
}

} // namespace

const char* MaleHostPropMesh(int32_t gameId)
{
    const int32_t count = int32_t(sizeof kMaleHostMeshes / sizeof kMaleHostMeshes[0]);
    // Ids outside 0..29 give an empty name, as ids 0 to 2 do.
    return gameId >= 0 && gameId < count ? kMaleHostMeshes[gameId] : "";
}

void ShowRoundCounter(CFMode_World* world, int32_t round, float seconds)
{
    if (!world)
        return;
    // Nodes are named "01" to "10", so round is zero-based: round 0 shows node "01". A round
    // outside 0..9 hides all ten nodes, and missing nodes are skipped.
    for (int32_t i = 0; i < 10; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", i + 1);
        CFWorldNode* node = world->FindNodeByName(name, kSceneSearchByName);
        if (!node)
            continue;
        BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
        node->SetVisible(i == round, true);
        if (overlay)
        {
            // Every overlay's alpha drops to 0 at once, then only the current round's overlay
            // fades to 255 over the given seconds.
            overlay->AlterAlphaTo(0.0f, 0.0f, 0, false);
            if (i == round)
                overlay->AlterAlphaTo(255.0f, seconds, 0, false);
        }
    }
}

bool RunActionsOfModeNode(ModeStack* stack, int32_t world, const char* nodeName)
{
    // The level mode is registered as "Mode_GameLevel".
    const char* modeName = world == 0 || world == 1 ? "Mode_GameLevel"
                           : world == 2             ? "Mode_IQ_Test_UI"
                                                    : nullptr;
    // World 0 and 1 both pick the level mode and 2 picks the IQ test UI. Any other world, or a
    // missing stack or node name, returns false.
    if (!stack || !modeName || !nodeName)
        return false;
    // A mode that is not a CFMode_World counts as not found.
    auto* mode = dynamic_cast<CFMode_World*>(stack->FindModeByName(modeName, false, false));
    CFWorldNode* node = mode ? mode->FindNodeByName(nodeName, kSceneSearchByName) : nullptr;
    if (!node)
        return false;
    // The function returns true only after the named node was found and its actions were run.
    RunNodeActions(node);
    return true;
}

void RegisterSceneScriptHandlers()
{
    // Binds each scene action name to its handler function.
    SetGameScriptHandler("korvo_follow_spline_simple", FollowSplineSimple);
    SetGameScriptHandler("korvo_follow_spline", FollowSpline);
    SetGameScriptHandler("korvo_flash_node", FlashNode);
    SetGameScriptHandler("korvo_set_prop_mesh", SetPropMesh);
    SetGameScriptHandler("korvo_set_malehost_prop_mesh", SetMaleHostPropMesh);
    SetGameScriptHandler("korvo_disable_prop_fast_offscreen_update", DisablePropFastOffscreenUpdate);
    SetGameScriptHandler("korvo_set_texture_layout_uvs", SetTextureLayoutUvs);
    SetGameScriptHandler("korvo_set_texture_layout_vs", SetTextureLayoutVs);
    SetGameScriptHandler("korvo_setup_and_show_round_counter", SetupAndShowRoundCounter);
    SetGameScriptHandler("korvo_execute_actions_from_node", ExecuteActionsFromNode);
}
