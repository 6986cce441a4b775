// Class records of every node kind. Node kinds whose own classes have not landed construct the root class
// with their playback class and values size, so graphs of them build and attach; the clip kind has its own.
#include "animgraph/AnimNodeKinds.h"

#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFAnimClipNode.h"
#include "animgraph/AnimSnapshots.h"
#include "animgraph/CFBlenderNodes.h"
#include "animgraph/CFModifierNodes.h"
#include "animgraph/CFProceduralNodes.h"
#include "animgraph/CFReferenceNode.h"
#include "animgraph/CFSplitterNode.h"
#include "animgraph/CFStateMachineAdapter.h"
#include "animgraph/CFStateMachineNodes.h"
#include "animgraph/CFSwitcherNodes.h"

#include <array>
#include <cstddef>
#include <new>
#include <utility>

namespace
{
// Selects the designer link object for a kind. Each value indexes kLinkKinds, so the enumerators
// must stay in the same order as that array's rows.
enum LinkKind : uint8_t
{
    LK_ROOT,
    LK_BLENDER,
    LK_SPLITTER,
    LK_STATE_MACHINE,
    LK_RANDOM_PARAMETRIC,
    LK_SEQUENCER
};

// One row per designer kind. A row's position in kDesignerKinds is the kind number that the
// constants below, KindHook's class parameter and the create table all use.
struct DesignerKind
{
    const char* name;
    const char* base;
    // Playback class name handed to the root node constructor when the kind has no class of its
    // own. It is null only on the root row.
    const char* playback;
    uint16_t valuesSize;       // the values block in the graph block (0: none)
    uint32_t storedValuesSize; // what the node's values-size word holds (0: stores 1)
    // Copied unchanged into the record's linkValuesSize; the link objects themselves set their own
    // valuesSize in their constructors.
    uint16_t linkValuesSize;
    // Picks the row of kLinkKinds whose size, alignment and constructor the record gets.
    LinkKind link;
    // MakeDesignerRecord reads characters 0 to DH_COUNT-1. Both 'y' and 'e' take this kind's own
    // KindHook entry, which is the empty body unless specialised. Only '-' gives a null hook, and
    // only 'S' redirects to another row.
    const char* hooks; // per hook: y own, e own and empty, S the one of sharedFrom, - none
    // Row whose hook entry an 'S' takes. Head look-at's "S-y-y-" with 19 takes hook 0 from row
    // 19's entry. The value -1 is never read, because those rows contain no 'S'.
    int8_t sharedFrom;
};

// Values sizes are those of the kinds' values blocks; the modifier's four words lead every modifier block.
constexpr uint16_t kModifierValues = 16;
// The order here is the kind numbering and must match the k...Kind constants: row 15 is 2BoneIK,
// matching k2BoneIkKind. For the IK rows the graph block is sized from the values struct, while
// the node's stored size stays kModifierValues.
const DesignerKind kDesignerKinds[kDesignerKindCount] = {
    {"CFDesignerGraphNode", "", nullptr, 0, 0, 0, LK_ROOT, "y---e-", -1},
    {"CFDesignerGraphNodeReference", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", 64, 64, 0,
     LK_ROOT, "e-y---", -1},
    {"CFDesignerGraphNodeSwitcher", "CFDesignerGraphNode", "CFPlaybackGraphNodeSwitcher", 32, 32, 0, LK_ROOT,
     "y-y-y-", -1},
    {"CFDesignerGraphNodeBlender", "CFDesignerGraphNode", "CFPlaybackGraphNodeBlender", 0, 0, 4, LK_BLENDER,
     "e--y--", -1},
    {"CFDesignerGraphNodeSplitter", "CFDesignerGraphNode", "CFPlaybackGraphNodeSplitter", 0, 0, 0,
     LK_SPLITTER, "yy-y--", -1},
    {"CFDesignerGraphNodeAnim", "CFDesignerGraphNode", "CFPlaybackGraphNodeAnim", 32, 32, 0, LK_ROOT,
     "y-y-y-", -1},
    {"CFDesignerGraphNodeBlenderAdditive", "CFDesignerGraphNodeBlender", "CFPlaybackGraphNodeBlenderAdditive",
     8, 8, 4, LK_BLENDER, "e-y-e-", -1},
    {"CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", 32, 32,
     0, LK_STATE_MACHINE, "yyy-yy", -1},
    {"CFDesignerGraphNodeBlenderParametric", "CFDesignerGraphNodeBlender", "CFPlaybackGraphNodeBlender", 8, 8,
     4, LK_BLENDER, "yyy-yy", -1},
    {"CFDesignerGraphNodeModifier", "CFDesignerGraphNode", "CFPlaybackGraphNodeModifier", kModifierValues,
     kModifierValues, 0, LK_ROOT, "--y-y-", -1},
    {"CFDesignerGraphNodeSwitcherParametric", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher",
     40, 40, 0, LK_ROOT, "yyy-yy", -1},
    {"CFDesignerGraphNodeSwitcherRandom", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", 40,
     40, 4, LK_ROOT, "--yyy-", -1},
    {"CFDesignerGraphNodeSwitcherRandomParametric", "CFDesignerGraphNodeSwitcher",
     "CFPlaybackGraphNodeSwitcher", 48, 48, 4, LK_RANDOM_PARAMETRIC, "--yyyy", -1},
    {"CFDesignerGraphNodeSwitcherSequencer", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", 32,
     32, 0, LK_SEQUENCER, "----yy", -1},
    {"CFDesignerGraphNodeStateMachineReverse", "CFDesignerGraphNodeStateMachine",
     "CFPlaybackGraphNodeSwitcher", 32, 32, 0, LK_STATE_MACHINE, "------", -1},
    {"CFDesignerGraphNode2BoneIK", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNode2BoneIK",
     sizeof(TwoBoneIkValues), kModifierValues, 0, LK_ROOT, "--y-y-", -1},
    {"CFDesignerGraphNode2BoneIKConstrained", "CFDesignerGraphNode2BoneIK",
     "CFPlaybackGraphNode2BoneIKConstrained", sizeof(TwoBoneIkConstrainedValues), kModifierValues, 0, LK_ROOT,
     "--y-S-", 15},
    {"CFDesignerGraphNodeStateMachineEngine", "CFDesignerGraphNodeStateMachine",
     "CFPlaybackGraphNodeSwitcher", 32, 32, 0, LK_STATE_MACHINE, "------", -1},
    {"CFDesignerGraphNodeStateMachineEngineReverse", "CFDesignerGraphNodeStateMachineEngine",
     "CFPlaybackGraphNodeSwitcher", 32, 32, 0, LK_STATE_MACHINE, "------", -1},
    {"CFDesignerGraphNodeProceduralSine", "CFDesignerGraphNode", "CFPlaybackGraphNodeProceduralSine",
     sizeof(ProceduralSineValues), sizeof(ProceduralSineValues), 0, LK_ROOT, "y-y---", -1},
    {"CFDesignerGraphNodeHeadLookAt", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNodeHeadLookAt", 32, 32,
     0, LK_ROOT, "S-y-y-", 19},
    {"CFDesignerGraphNodeFootIK", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNodeFootIK", 32, 32, 0,
     LK_ROOT, "e-e-y-", -1},
};

// Each class's own hooks; their bodies come with the node kinds.
template <int Class, int Hook> void KindHook(CFDesignerGraphNode*, void*) {}

// Each constant must equal its kind's row in kDesignerKinds. The specialisations and
// kOwnKindClasses use these numbers to reach the right table slot.
constexpr int kRootKind = 0;
constexpr int kBlenderKind = 3;
constexpr int kAnimKind = 5;
constexpr int kBlenderAdditiveKind = 6;
constexpr int kBlenderParametricKind = 8;
constexpr int kSwitcherKind = 2;
constexpr int kSwitcherParametricKind = 10;
constexpr int kSwitcherRandomKind = 11;
constexpr int kSwitcherRandomParametricKind = 12;
constexpr int kSwitcherSequencerKind = 13;
constexpr int kStateMachineKind = 7;
constexpr int kStateMachineReverseKind = 14;
constexpr int kStateMachineEngineKind = 17;
constexpr int kStateMachineEngineReverseKind = 18;
constexpr int kSplitterKind = 4;
constexpr int kModifierKind = 9;
constexpr int k2BoneIkKind = 15;
constexpr int k2BoneIkConstrainedKind = 16;
constexpr int kFootIkKind = 21;
constexpr int kHeadLookAtKind = 20;
// A specialisation replaces the empty body for one (kind, hook) pair. MakeHookTable picks it up
// automatically, but it only reaches a record when that row's hook character at that position is
// not '-'.
template <> void KindHook<kHeadLookAtKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    HeadLookAtReadValues(n, a);
}
template <> void KindHook<kHeadLookAtKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    HeadLookAtReadNodeFields(n, a);
}
template <> void KindHook<kModifierKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    ModifierReadValues(n, a);
}
template <> void KindHook<kModifierKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    ModifierReadNodeFields(n, a);
}
template <> void KindHook<k2BoneIkKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    TwoBoneIkReadValues(n, a);
}
template <> void KindHook<k2BoneIkKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    TwoBoneIkReadNodeFields(n, a);
}
template <> void KindHook<k2BoneIkConstrainedKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    TwoBoneIkConstrainedReadValues(n, a);
}
// Foot IK specialises only the node-fields hook, so its other 'e' and 'y' positions get the empty
// body.
template <> void KindHook<kFootIkKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    FootIkReadNodeFields(n, a);
}
// This must be declared before the specialisation below that uses it as a template argument.
constexpr int kReferenceKind = 1;
template <> void KindHook<kReferenceKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    ReferenceReadValues(n, a);
}
constexpr int kProceduralSineKind = 19;
// The splitter's attach, detach and link-values hooks are its own; its remaining positions fall
// back to the empty body.
template <> void KindHook<kSplitterKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    SplitterAttachToGraph(n, a);
}
template <> void KindHook<kSplitterKind, DH_DETACH_FROM_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    SplitterDetachFromGraph(n, a);
}
template <> void KindHook<kSplitterKind, DH_READ_LINK_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SplitterReadLinkValues(n, a);
}
template <> void KindHook<kProceduralSineKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    ProceduralSineAttachToGraph(n, a);
}
template <> void KindHook<kProceduralSineKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    ProceduralSineReadValues(n, a);
}
template <> void KindHook<kRootKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    RootNodeAttachToGraph(n, a);
}
template <> void KindHook<kAnimKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    AnimNodeAttachToGraph(n, a);
}
template <> void KindHook<kAnimKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    AnimNodeReadValues(n, a);
}
template <> void KindHook<kAnimKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    AnimNodeReadNodeFields(n, a);
}

template <> void KindHook<kBlenderKind, DH_READ_LINK_VALUES>(CFDesignerGraphNode* n, void* a)
{
    BlenderReadLinkValues(n, a);
}
template <> void KindHook<kBlenderAdditiveKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    BlenderAdditiveReadValues(n, a);
}
template <> void KindHook<kBlenderParametricKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    BlenderParametricAttachToGraph(n, a);
}
template <> void KindHook<kBlenderParametricKind, DH_DETACH_FROM_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    BlenderParametricDetachFromGraph(n, a);
}
template <> void KindHook<kBlenderParametricKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    BlenderParametricReadValues(n, a);
}
template <> void KindHook<kBlenderParametricKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    BlenderParametricReadNodeFields(n, a);
}
template <> void KindHook<kBlenderParametricKind, DH_READ_LINK_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    BlenderParametricReadLinkFields(n, a);
}

template <> void KindHook<kSwitcherKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    SwitcherAttachToGraph(n, a);
}
template <> void KindHook<kSwitcherKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherReadValues(n, a);
}
template <> void KindHook<kSwitcherKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherReadNodeFields(n, a);
}
template <> void KindHook<kSwitcherParametricKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    SwitcherParametricAttachToGraph(n, a);
}
template <> void KindHook<kSwitcherParametricKind, DH_DETACH_FROM_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    SwitcherParametricDetachFromGraph(n, a);
}
template <> void KindHook<kSwitcherParametricKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherParametricReadValues(n, a);
}
template <> void KindHook<kSwitcherParametricKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherParametricReadNodeFields(n, a);
}
template <> void KindHook<kSwitcherParametricKind, DH_READ_LINK_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherParametricReadLinkFields(n, a);
}
template <> void KindHook<kSwitcherRandomKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomReadValues(n, a);
}
template <> void KindHook<kSwitcherRandomKind, DH_READ_LINK_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomReadLinkValues(n, a);
}
template <> void KindHook<kSwitcherRandomKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomReadNodeFields(n, a);
}
template <> void KindHook<kSwitcherRandomParametricKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomParametricReadValues(n, a);
}
// The random parametric switcher reuses the random switcher's link-values and node-fields
// functions. Only its values and link-fields hooks have bodies of their own.
template <> void KindHook<kSwitcherRandomParametricKind, DH_READ_LINK_VALUES>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomReadLinkValues(n, a);
}
template <> void KindHook<kSwitcherRandomParametricKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomReadNodeFields(n, a);
}
template <> void KindHook<kSwitcherRandomParametricKind, DH_READ_LINK_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherRandomParametricReadLinkFields(n, a);
}
template <> void KindHook<kSwitcherSequencerKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherSequencerReadNodeFields(n, a);
}
template <> void KindHook<kSwitcherSequencerKind, DH_READ_LINK_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    SwitcherSequencerReadLinkFields(n, a);
}
template <> void KindHook<kStateMachineKind, DH_ATTACH_TO_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    StateMachineAttachToGraph(n, a);
}
template <> void KindHook<kStateMachineKind, DH_DETACH_FROM_GRAPH>(CFDesignerGraphNode* n, void* a)
{
    StateMachineDetachFromGraph(n, a);
}
template <> void KindHook<kStateMachineKind, DH_READ_VALUES>(CFDesignerGraphNode* n, void* a)
{
    StateMachineReadValues(n, a);
}
template <> void KindHook<kStateMachineKind, DH_READ_NODE_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    StateMachineReadNodeFields(n, a);
}
template <> void KindHook<kStateMachineKind, DH_READ_LINK_FIELDS>(CFDesignerGraphNode* n, void* a)
{
    StateMachineReadLinkFields(n, a);
}

template <std::size_t... I> constexpr auto MakeHookTable(std::index_sequence<I...>)
{
    return std::array<DesignerHook, sizeof...(I)>{
        &KindHook<static_cast<int>(I / DH_COUNT), static_cast<int>(I % DH_COUNT)>...};
}

// Kinds whose own classes have landed: their node class and its size.
struct OwnKindClass
{
    // Kind number this entry applies to; it is matched by linear search.
    int32_t kind;
    // Builds the kind's own node class in caller-provided memory.
    CreateDesignerNodeFn create;
    // Replaces the root node size in the kind's designer record.
    uint16_t nodeSize;
    uint8_t alignment;
};
// Every designer kind except the root (0) and the clip kind (5) appears here. The clip kind is
// patched separately in MakeDesignerRecord. With a duplicate kind, CreateDesignerKind would use
// the first entry and MakeDesignerRecord the last.
const OwnKindClass kOwnKindClasses[] = {
    {kModifierKind, &CreateDesignerModifierNode, sizeof(CFDesignerGraphNodeModifier),
     alignof(CFDesignerGraphNodeModifier)},
    {k2BoneIkKind, &CreateDesigner2BoneIKNode, sizeof(CFDesignerGraphNode2BoneIK),
     alignof(CFDesignerGraphNode2BoneIK)},
    {k2BoneIkConstrainedKind, &CreateDesigner2BoneIKConstrainedNode,
     sizeof(CFDesignerGraphNode2BoneIKConstrained), alignof(CFDesignerGraphNode2BoneIKConstrained)},
    {kFootIkKind, &CreateDesignerFootIKNode, sizeof(CFDesignerGraphNodeFootIK),
     alignof(CFDesignerGraphNodeFootIK)},
    {kHeadLookAtKind, &CreateDesignerHeadLookAtNode, sizeof(CFDesignerGraphNodeHeadLookAt),
     alignof(CFDesignerGraphNodeHeadLookAt)},
    {kReferenceKind, &CreateDesignerReferenceNode, sizeof(CFDesignerGraphNodeReference),
     alignof(CFDesignerGraphNodeReference)},
    {kSplitterKind, &CreateDesignerSplitterNode, sizeof(CFDesignerGraphNodeSplitter),
     alignof(CFDesignerGraphNodeSplitter)},
    {kProceduralSineKind, &CreateDesignerProceduralSineNode, sizeof(CFDesignerGraphNodeProceduralSine),
     alignof(CFDesignerGraphNodeProceduralSine)},
    {kBlenderKind, &CreateDesignerBlenderNode, sizeof(CFDesignerGraphNodeBlender),
     alignof(CFDesignerGraphNodeBlender)},
    {kBlenderAdditiveKind, &CreateDesignerBlenderAdditiveNode, sizeof(CFDesignerGraphNodeBlenderAdditive),
     alignof(CFDesignerGraphNodeBlenderAdditive)},
    {kBlenderParametricKind, &CreateDesignerBlenderParametricNode,
     sizeof(CFDesignerGraphNodeBlenderParametric), alignof(CFDesignerGraphNodeBlenderParametric)},
    {kSwitcherKind, &CreateDesignerSwitcherNode, sizeof(CFDesignerGraphNodeSwitcher),
     alignof(CFDesignerGraphNodeSwitcher)},
    {kSwitcherParametricKind, &CreateDesignerSwitcherParametricNode,
     sizeof(CFDesignerGraphNodeSwitcherParametric), alignof(CFDesignerGraphNodeSwitcherParametric)},
    {kSwitcherRandomKind, &CreateDesignerSwitcherRandomNode, sizeof(CFDesignerGraphNodeSwitcherRandom),
     alignof(CFDesignerGraphNodeSwitcherRandom)},
    {kSwitcherRandomParametricKind, &CreateDesignerSwitcherRandomParametricNode,
     sizeof(CFDesignerGraphNodeSwitcherRandomParametric),
     alignof(CFDesignerGraphNodeSwitcherRandomParametric)},
    {kSwitcherSequencerKind, &CreateDesignerSwitcherSequencerNode,
     sizeof(CFDesignerGraphNodeSwitcherSequencer), alignof(CFDesignerGraphNodeSwitcherSequencer)},
    {kStateMachineKind, &CreateDesignerStateMachineNode, sizeof(CFDesignerGraphNodeStateMachine),
     alignof(CFDesignerGraphNodeStateMachine)},
    {kStateMachineReverseKind, &CreateDesignerStateMachineReverseNode,
     sizeof(CFDesignerGraphNodeStateMachineReverse), alignof(CFDesignerGraphNodeStateMachineReverse)},
    {kStateMachineEngineKind, &CreateDesignerStateMachineEngineNode,
     sizeof(CFDesignerGraphNodeStateMachineEngine), alignof(CFDesignerGraphNodeStateMachineEngine)},
    {kStateMachineEngineReverseKind, &CreateDesignerStateMachineEngineReverseNode,
     sizeof(CFDesignerGraphNodeStateMachineEngineReverse),
     alignof(CFDesignerGraphNodeStateMachineEngineReverse)},
};

// Creates a node of kind K in the given memory. If the kind has its own class, that class is built
// and its valuesSize is then overwritten from the table. Otherwise the root class is
// placement-constructed with the row's playback name and stored size, which may be 0. For the
// splitter (stored 0) valuesSize becomes 1; for 2BoneIK it becomes 16, even though its block is
// sizeof(TwoBoneIkValues).
template <int K> CFDesignerGraphNode* CreateDesignerKind(void* memory)
{
    for (const OwnKindClass& own : kOwnKindClasses)
        if (own.kind == K)
        {
            CFDesignerGraphNode* node = own.create(memory);
            // This runs after the kind's own constructor, so the table's stored size always wins.
            // A zero is written as 1, as the field comment on storedValuesSize specifies.
            node->valuesSize = kDesignerKinds[K].storedValuesSize ? kDesignerKinds[K].storedValuesSize : 1;
            return node;
        }
    return new (memory) CFDesignerGraphNode(kDesignerKinds[K].playback, kDesignerKinds[K].storedValuesSize);
}

template <std::size_t... I> constexpr auto MakeCreateTable(std::index_sequence<I...>)
{
    return std::array<CreateDesignerNodeFn, sizeof...(I)>{&CreateDesignerKind<static_cast<int>(I)>...};
}

// Default-constructs T in place and returns it as Base; each link row uses this with Base =
// DesignerLink.
template <typename T, typename Base> Base* Construct(void* memory)
{
    return new (memory) T();
}

// Constructor, size and alignment of one designer link type.
struct LinkKindInfo
{
    CreateDesignerLinkFn create;
    uint16_t size;
    uint8_t alignment;
};

// Rows follow LinkKind's order: root, blender, splitter, state machine, random parametric,
// sequencer.
const LinkKindInfo kLinkKinds[] = {
    {&Construct<DesignerLink, DesignerLink>, sizeof(DesignerLink), alignof(DesignerLink)},
    {&Construct<DesignerBlenderLink, DesignerLink>, sizeof(DesignerBlenderLink),
     alignof(DesignerBlenderLink)},
    {&Construct<DesignerSplitterLink, DesignerLink>, sizeof(DesignerSplitterLink),
     alignof(DesignerSplitterLink)},
    {&Construct<DesignerStateMachineLink, DesignerLink>, sizeof(DesignerStateMachineLink),
     alignof(DesignerStateMachineLink)},
    {&Construct<DesignerRandomParametricLink, DesignerLink>, sizeof(DesignerRandomParametricLink),
     alignof(DesignerRandomParametricLink)},
    {&Construct<DesignerSequencerLink, DesignerLink>, sizeof(DesignerSequencerLink),
     alignof(DesignerSequencerLink)},
};

// Fills one designer record from row `index`. It starts from the root node size and alignment,
// then patches the clip kind and any kind in kOwnKindClasses. Alignment slot 0 is the node, slot 1
// the values block, and slot 3 the link. Slots 1 and 2 default to 4.
DesignerClassRecord MakeDesignerRecord(int32_t index)
{
    // Function-local statics, so the 22 * DH_COUNT-entry hook table and the create table are built
    // once, on the first call.
    static const auto hooks = MakeHookTable(std::make_index_sequence<kDesignerKindCount * DH_COUNT>{});
    static const auto creates = MakeCreateTable(std::make_index_sequence<kDesignerKindCount>{});
    const DesignerKind& k = kDesignerKinds[index];
    // k.link must be one of the six LinkKind values, because kLinkKinds has exactly six rows.
    const LinkKindInfo& link = kLinkKinds[k.link];
    DesignerClassRecord r{};
    r.name = k.name;
    r.baseName = k.base;
    // This default stays only for the two kinds not in kOwnKindClasses, and the clip kind
    // overwrites it below.
    r.nodeSize = sizeof(CFDesignerGraphNode);
    r.valuesSize = k.valuesSize;
    r.linkValuesSize = k.linkValuesSize;
    r.linkSize = link.size;
    r.alignments[0] = alignof(CFDesignerGraphNode);
    r.alignments[1] = 4;
    r.alignments[2] = 4;
    r.alignments[3] = link.alignment;
    for (int h = 0; h < DH_COUNT; ++h)
    {
        const char c = k.hooks[h];
        // For 2BoneIKConstrained's "--y-S-", position 4 uses row 15, so its hook is entry 15 *
        // DH_COUNT + 4, the plain 2BoneIK entry.
        const int32_t from = c == 'S' ? k.sharedFrom : index;
        r.hooks[h] = c == '-' ? nullptr : hooks[static_cast<std::size_t>(from * DH_COUNT + h)];
    }
    r.createNode = creates[static_cast<std::size_t>(index)];
    r.createLink = link.create;
    // The clip kind gets its own node class and values struct. The table's 32-byte values size and
    // the root fallback of CreateDesignerKind<5> are both replaced here.
    if (index == kAnimKind)
    {
        r.nodeSize = sizeof(CFDesignerGraphNodeAnim);
        r.alignments[0] = alignof(CFDesignerGraphNodeAnim);
        r.valuesSize = sizeof(AnimClipValues);
        r.alignments[1] = alignof(AnimClipValues);
        r.createNode = &CreateDesignerAnimNode;
    }
    // Only the node size and alignment change here; valuesSize keeps the table's figure. There is
    // no break, so a later duplicate entry would win.
    for (const OwnKindClass& own : kOwnKindClasses)
        if (own.kind == index)
        {
            r.nodeSize = own.nodeSize;
            r.alignments[0] = own.alignment;
        }
    // Left at -1; the header notes that finalisation fills the derived fields.
    r.baseIndex = -1;
    return r;
}

// Builds a playback record with the root node's size and alignment and PlaybackLink's link
// alignment. When `abstract` is true, both create functions are null, as for the modifier class,
// so no node or link of that class is produced from this record.
PlaybackClassRecord MakePlaybackRecord(const char* name, const char* base, CreatePlaybackLinkFn link,
                                       uint32_t linkSize, bool abstract)
{
    PlaybackClassRecord r{};
    r.name = name;
    r.baseName = base;
    r.nodeSize = sizeof(CFPlaybackGraphNode);
    r.linkSize = linkSize;
    r.nodeAlignment = alignof(CFPlaybackGraphNode);
    r.linkAlignment = alignof(PlaybackLink);
    r.createNode = abstract ? nullptr : &CreateRootPlaybackNode;
    r.createLink = abstract ? nullptr : link;
    r.baseIndex = -1;
    return r;
}
// Starts from a non-abstract generic record and then takes the node and link size and alignment
// from Node and Link. It also replaces the root create function with the class's own.
template <typename Node, typename Link>
PlaybackClassRecord OwnPlaybackRecord(const char* name, const char* base, CreatePlaybackNodeFn node,
                                      CreatePlaybackLinkFn link)
{
    PlaybackClassRecord r = MakePlaybackRecord(name, base, link, sizeof(Link), false);
    r.nodeSize = sizeof(Node);
    r.nodeAlignment = alignof(Node);
    r.linkAlignment = alignof(Link);
    r.createNode = node;
    return r;
}

// The clip playback class has its own node type but keeps the root link, its size and its
// alignment.
PlaybackClassRecord AnimPlaybackRecord()
{
    PlaybackClassRecord r = MakePlaybackRecord("CFPlaybackGraphNodeAnim", "CFPlaybackGraphNode",
                                               &CreateRootPlaybackLink, sizeof(PlaybackLink), false);
    r.nodeSize = sizeof(CFPlaybackGraphNodeAnim);
    r.nodeAlignment = alignof(CFPlaybackGraphNodeAnim);
    r.createNode = &CreatePlaybackAnimNode;
    return r;
}
} // namespace

// Builds all 22 designer records once on the first call; local static initialisation is
// synchronised in C++11. The returned array is indexed by kind number and lives until program
// exit.
const DesignerClassRecord* DesignerKindRecords()
{
    static const auto records = []
    {
        std::array<DesignerClassRecord, kDesignerKindCount> r{};
        for (int32_t i = 0; i < kDesignerKindCount; ++i)
            r[static_cast<std::size_t>(i)] = MakeDesignerRecord(i);
        return r;
    }();
    return records.data();
}

// The 14 entries are in registration order. The constrained 2BoneIK class reuses the plain 2BoneIK
// node type and create function under its own name and base, and the snapshot class uses the
// blender link.
const PlaybackClassRecord* PlaybackKindRecords()
{
    static const PlaybackClassRecord records[kPlaybackKindCount] = {
        MakePlaybackRecord("CFPlaybackGraphNode", "", &CreateRootPlaybackLink, sizeof(PlaybackLink), false),
        OwnPlaybackRecord<CFPlaybackGraphNodeSwitcher, SwitcherPlaybackLink>(
            "CFPlaybackGraphNodeSwitcher", "CFPlaybackGraphNode", &CreatePlaybackSwitcherNode,
            &CreateSwitcherPlaybackLink),
        AnimPlaybackRecord(),
        OwnPlaybackRecord<CFPlaybackGraphNodeBlender, BlenderPlaybackLink>(
            "CFPlaybackGraphNodeBlender", "CFPlaybackGraphNode", &CreatePlaybackBlenderNode,
            &CreateBlenderPlaybackLink),
        MakePlaybackRecord("CFPlaybackGraphNodeModifier", "CFPlaybackGraphNode", nullptr,
                           sizeof(PlaybackLink), true),
        OwnPlaybackRecord<CFPlaybackGraphNodeSplitter, SplitterPlaybackLink>(
            "CFPlaybackGraphNodeSplitter", "CFPlaybackGraphNode", &CreatePlaybackSplitterNode,
            &CreateSplitterPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeBlenderAdditive, AdditivePlaybackLink>(
            "CFPlaybackGraphNodeBlenderAdditive", "CFPlaybackGraphNodeBlender",
            &CreatePlaybackBlenderAdditiveNode, &CreateAdditivePlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeProcedural, PlaybackLink>(
            "CFPlaybackGraphNodeProcedural", "CFPlaybackGraphNode", &CreatePlaybackProceduralNode,
            &CreateRootPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeSnapshot, BlenderPlaybackLink>(
            "CFPlaybackGraphNodeSnapshot", "CFPlaybackGraphNode", &CreatePlaybackSnapshotNode,
            &CreateBlenderPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNode2BoneIK, PlaybackLink>(
            "CFPlaybackGraphNode2BoneIK", "CFPlaybackGraphNode", &CreatePlayback2BoneIKNode,
            &CreateRootPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNode2BoneIK, PlaybackLink>(
            "CFPlaybackGraphNode2BoneIKConstrained", "CFPlaybackGraphNode2BoneIK", &CreatePlayback2BoneIKNode,
            &CreateRootPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeHeadLookAt, PlaybackLink>(
            "CFPlaybackGraphNodeHeadLookAt", "CFPlaybackGraphNode", &CreatePlaybackHeadLookAtNode,
            &CreateRootPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeFootIK, PlaybackLink>(
            "CFPlaybackGraphNodeFootIK", "CFPlaybackGraphNode", &CreatePlaybackFootIKNode,
            &CreateRootPlaybackLink),
        OwnPlaybackRecord<CFPlaybackGraphNodeProceduralSine, PlaybackLink>(
            "CFPlaybackGraphNodeProceduralSine", "CFPlaybackGraphNode", &CreatePlaybackProceduralSineNode,
            &CreateRootPlaybackLink),
    };
    return records;
}
