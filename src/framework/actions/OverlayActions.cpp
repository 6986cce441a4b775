// The framework's tween and overlay actions: the 24 alters over a node's children of a data type, the
// three overlay moves and the string overlay's text change through the main menus' deferred queue.
#include "framework/actions/FrameworkActionHandlers.h"

#include <array>
#include <utility>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockEntry.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourOverlaySet;

namespace
{
// The resource type given to both string table lookups in OaSetStringOverlay.
constexpr int kStringTableResourceType = 4;

// What an alter action reads: the property, its form, the parameters of its from and to values (a
// colour parameter gives its bytes, 3 for RGB, 4 for colour) and whether it has a Relative flag.
struct AlterActionRow
{
    // The action name FindOverlayActionHandler compares against.
    const char* name;
    OverlayProperty property;
    AlterForm form;
    // Up to two parameter names per side; a null first entry means that side is not read and stays
    // zero.
    const char* from[2];
    const char* to[2];
    // False for the colour and RGB rows, so their Relative parameter is never read.
    bool hasRelative;
};

// Row i is served by OaAlterRow<i>, and kAlterHandlers is built from the row count, so adding a
// row here also adds its handler.
constexpr AlterActionRow kAlterRows[] = {
    {"faFramework_AlterAlpha_OnRuntimeClass",
     OverlayProperty::Alpha,
     AlterForm::FromTo,
     {"FromAlpha"},
     {"ToAlpha"},
     true},
    {"faFramework_AlterFromAlpha_OnRuntimeClass",
     OverlayProperty::Alpha,
     AlterForm::From,
     {"FromAlpha"},
     {},
     true},
    {"faFramework_AlterToAlpha_OnRuntimeClass", OverlayProperty::Alpha, AlterForm::To, {}, {"ToAlpha"}, true},
    {"faFramework_AlterColour_OnRuntimeClass",
     OverlayProperty::Colour,
     AlterForm::FromTo,
     {"FromColour"},
     {"ToColour"},
     false},
    {"faFramework_AlterFromColour_OnRuntimeClass",
     OverlayProperty::Colour,
     AlterForm::From,
     {"FromColour"},
     {},
     false},
    {"faFramework_AlterToColour_OnRuntimeClass",
     OverlayProperty::Colour,
     AlterForm::To,
     {},
     {"ToColour"},
     false},
    {"faFramework_AlterRGB_OnRuntimeClass",
     OverlayProperty::RGB,
     AlterForm::FromTo,
     {"FromRGB"},
     {"ToRGB"},
     false},
    {"faFramework_AlterFromRGB_OnRuntimeClass", OverlayProperty::RGB, AlterForm::From, {"RGB"}, {}, false},
    {"faFramework_AlterToRGB_OnRuntimeClass", OverlayProperty::RGB, AlterForm::To, {}, {"RGB"}, false},
    {"faFramework_AlterPosition_OnRuntimeClass",
     OverlayProperty::PositionXY,
     AlterForm::FromTo,
     {"FromX", "FromY"},
     {"ToX", "ToY"},
     true},
    {"faFramework_AlterFromPosition_OnRuntimeClass",
     OverlayProperty::PositionXY,
     AlterForm::From,
     {"FromX", "FromY"},
     {},
     true},
    {"faFramework_AlterToPosition_OnRuntimeClass",
     OverlayProperty::PositionXY,
     AlterForm::To,
     {},
     {"ToX", "ToY"},
     true},
    {"faFramework_AlterPosition_X_OnRuntimeClass",
     OverlayProperty::PositionX,
     AlterForm::FromTo,
     {"FromX"},
     {"ToX"},
     true},
    {"faFramework_AlterFromPosition_X_OnRuntimeClass",
     OverlayProperty::PositionX,
     AlterForm::From,
     {"FromX"},
     {},
     true},
    {"faFramework_AlterToPosition_X_OnRuntimeClass",
     OverlayProperty::PositionX,
     AlterForm::To,
     {},
     {"ToX"},
     true},
    {"faFramework_AlterPosition_Y_OnRuntimeClass",
     OverlayProperty::PositionY,
     AlterForm::FromTo,
     {"FromY"},
     {"ToY"},
     true},
    {"faFramework_AlterFromPosition_Y_OnRuntimeClass",
     OverlayProperty::PositionY,
     AlterForm::From,
     {"FromY"},
     {},
     true},
    {"faFramework_AlterToPosition_Y_OnRuntimeClass",
     OverlayProperty::PositionY,
     AlterForm::To,
     {},
     {"ToY"},
     true},
    {"faFramework_AlterScale_OnRuntimeClass",
     OverlayProperty::Scale,
     AlterForm::FromTo,
     {"FromX", "FromY"},
     {"ToX", "ToY"},
     true},
    {"faFramework_AlterFromScale_OnRuntimeClass",
     OverlayProperty::Scale,
     AlterForm::From,
     {"FromX", "FromY"},
     {},
     true},
    {"faFramework_AlterToScale_OnRuntimeClass",
     OverlayProperty::Scale,
     AlterForm::To,
     {},
     {"ToX", "ToY"},
     true},
    {"faFramework_AlterOrientation_OnRuntimeClass",
     OverlayProperty::OrientationZ,
     AlterForm::FromTo,
     {"FromAngle"},
     {"ToAngle"},
     true},
    {"faFramework_AlterFromOrientation_OnRuntimeClass",
     OverlayProperty::OrientationZ,
     AlterForm::From,
     {"FromAngle"},
     {},
     true},
    {"faFramework_AlterToOrientation_OnRuntimeClass",
     OverlayProperty::OrientationZ,
     AlterForm::To,
     {},
     {"ToAngle"},
     true},
};
// Derived from the array's size so that kAlterHandlers and the lookup loop follow any change to
// the rows.
constexpr int32_t kAlterRowCount = int32_t(sizeof kAlterRows / sizeof kAlterRows[0]);

bool OaIsColour(OverlayProperty p)
{
    return p == OverlayProperty::Colour || p == OverlayProperty::RGB;
}

// The values of one side: a colour parameter's bytes, else one float per named parameter.
int32_t OaReadValues(CFActionListEntry* e, const AlterActionRow& row, const char* const names[2], float* out)
{
    // A side with no names, such as the to side of a From row, returns 0 and leaves its
    // zero-filled buffer alone.
    if (!names[0])
        return 0;
    if (OaIsColour(row.property))
    {
        // The colour is packed in one uint32, low byte first: 0x11223344 gives out = 68, 51, 34,
        // 17 for Colour, and only the first three for RGB.
        const uint32_t c = FrameworkActionValue<uint32_t>(e, names[0], 0);
        const int32_t n = row.property == OverlayProperty::RGB ? 3 : 4;
        for (int32_t i = 0; i < n; ++i)
            out[i] = float((c >> (8 * i)) & 0xFF);
        return n;
    }
    if (row.property == OverlayProperty::Alpha)
    {
        // Alpha is read as one byte, so its values run from 0 to 255.
        out[0] = float(FrameworkActionValue<uint8_t>(e, names[0], 0));
        return 1;
    }
    int32_t n = 0;
    // Positions and scales read one float for each name present (two at most); orientation reads
    // one.
    for (int32_t i = 0; i < 2 && names[i]; ++i)
        out[n++] = FrameworkActionValue<float>(e, names[i], 0.0f);
    return n;
}
} // namespace

// The overlay of a node: its own (kind 23), else the one its overlay set embeds (kind 24); or null.
BehaviourOverlay* FrameworkNodeOverlay(CFWorldNode* node)
{
    // Invalid or null nodes give null; a node's own overlay takes precedence over the root its
    // overlay set embeds.
    if (!node || !node->IsValid())
        return nullptr;
    if (CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY))
        return static_cast<BehaviourOverlay*>(b);
    if (CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY_SET))
        return &static_cast<BehaviourOverlaySet*>(b)->root;
    return nullptr;
}

namespace
{
int OaAlter(CFActionListEntry* e, const AlterActionRow& row)
{
    // The target's children are altered, never the target itself.
    CFWorldNode* target = FrameworkActionNode(e, "Target");
    if (!target)
        return 0;
    const auto* classRef = static_cast<const EntityClassRef*>(FrameworkActionParam(e, "RuntimeClass"));
    // Without a RuntimeClass the type hash is 0, and the first test in the lambda then skips every
    // child, so the action changes nothing.
    const uint32_t typeHash = classRef ? classRef->nameHash : 0;
    // An immediate stock entry forces a zero duration whatever Duration says.
    const float duration = StockImmediate(e) ? 0.0f : FrameworkActionValue<float>(e, "Duration", 0.0f);
    const float startTime = FrameworkActionValue<float>(e, "StartTime", 0.0f);
    const uint32_t curve = FrameworkActionValue<uint32_t>(e, "Curve", 0);
    const uint32_t loop = FrameworkActionValue<uint32_t>(e, "LoopMode", 0);
    // Relative is read only for rows that declare it; all other rows pass false.
    const bool relative = row.hasRelative && FrameworkActionValue<uint8_t>(e, "Relative", 0) != 0;
    float from[4] = {}, to[4] = {};
    // The returned counts are ignored; values not read stay 0 from the initialisers.
    OaReadValues(e, row, row.from, from);
    OaReadValues(e, row, row.to, to);
    ForEachChildNode(target,
                     [&](CFWorldNode* child)
                     {
                         // A child is altered only if it is of the chosen data type and has an
                         // overlay through FrameworkNodeOverlay.
                         if (!typeHash || !IsOfDataType(child->EntityClass(), typeHash))
                             return;
                         BehaviourOverlay* overlay = FrameworkNodeOverlay(child);
                         if (!overlay)
                             return;
                         // Only the FromTo form passes the start time and loop mode; From and To
                         // ignore those parameters.
                         switch (row.form)
                         {
                         case AlterForm::FromTo:
                             overlay->AlterFromTo(row.property, from, to, duration, startTime, curve, loop,
                                                  relative);
                             break;
                         case AlterForm::From:
                             overlay->AlterFrom(row.property, from, duration, curve, relative);
                             break;
                         case AlterForm::To:
                             overlay->AlterTo(row.property, to, duration, curve, relative);
                             break;
                         }
                     });
    return 0;
}

// One instantiation per row gives each row a plain function with the ActionHandlerFn signature,
// which needs no captured state.
template <int32_t Row> int OaAlterRow(CFActionListEntry* e)
{
    return OaAlter(e, kAlterRows[Row]);
}

template <int32_t... Rows> constexpr auto OaMakeAlterHandlers(std::integer_sequence<int32_t, Rows...>)
{
    // The pack expansion yields one function pointer for each index from 0 to kAlterRowCount - 1.
    return std::array<ActionHandlerFn, sizeof...(Rows)>{&OaAlterRow<Rows>...};
}
constexpr auto kAlterHandlers = OaMakeAlterHandlers(std::make_integer_sequence<int32_t, kAlterRowCount>());

// The move actions' target: resolved, else found by name in the world and remembered in the reference.
BehaviourOverlay* OaMoveTarget(CFActionListEntry* e)
{
    CFWorldNode* node = FrameworkActionNode(e, "Target");
    auto* reference = static_cast<NodeReference*>(FrameworkActionParam(e, "Target"));
    // The name search runs only when the node did not resolve and the reference carries a non-zero
    // name hash.
    if (!node && reference && reference->nameHash)
    {
        CFWorldNode* context = FrameworkActionContextNode(e);
        // The world comes from the action's context node and is used only if that node is valid.
        CFMode_World* world = context && context->IsValid() ? context->World() : nullptr;
        node = world ? world->FindNode(reference->nameHash, nullptr, nullptr, 0) : nullptr;
        // The result is written back into the action's own reference, as a node handle or
        // kNoNodeHandle, so the parameter keeps what this search found.
        reference->handle = node ? node->Handle() : kNoNodeHandle;
    }
    return FrameworkNodeOverlay(node);
}

int OaMovePosition(CFActionListEntry* e)
{
    BehaviourOverlay* overlay = OaMoveTarget(e);
    if (!overlay)
        return 0;
    // Both offsets default to 0, which leaves the overlay where it is.
    const float offset[2] = {FrameworkActionValue<float>(e, "OffsetX", 0.0f),
                             FrameworkActionValue<float>(e, "OffsetY", 0.0f)};
    // Passed as relative (the slot OaAlter fills from Relative), with defaults of 1.0 for the
    // duration and curve 2.
    overlay->AlterTo(OverlayProperty::PositionXY, offset,
                     FrameworkActionValue<float>(e, "MoveDuration", 1.0f),
                     FrameworkActionValue<uint32_t>(e, "Curve", 2), true);
    return 0;
}

void OaEdgeOffset(BehaviourOverlay* overlay, uint32_t edge, float* offset)
{
    // The distances run from the node's committed position to the display's far edges: with a 1280
    // by 720 display and a node at (200, 100), a is 1080 and b is 620.
    float w = 0.0f, h = 0.0f;
    tarsktech::overlay::OverlayDisplaySize(&w, &h);
    float x = 0.0f, y = 0.0f;
    // Without a valid node or a committed transform the position counts as (0, 0), so the full
    // display size is used.
    if (overlay->node && overlay->node->IsValid())
        if (Transform* t = overlay->node->CommittedTransform())
        {
            x = t->position.x;
            y = t->position.y;
        }
    ScreenEdgeOffset(edge, w - x, h - y, offset);
}

int OaMoveOffScreen(CFActionListEntry* e)
{
    BehaviourOverlay* overlay = OaMoveTarget(e);
    if (!overlay)
        return 0;
    float offset[2];
    // Off-screen defaults to edge 1; with the numbers above, edge 1 gives the signs (-1, 0) and an
    // offset of (-1080, 0).
    OaEdgeOffset(overlay, FrameworkActionValue<uint32_t>(e, "ScreenEdge", 1), offset);
    overlay->AlterTo(OverlayProperty::PositionXY, offset,
                     FrameworkActionValue<float>(e, "MoveDuration", 1.0f),
                     FrameworkActionValue<uint32_t>(e, "Curve", 2), true);
    return 0;
}

int OaMoveOnScreen(CFActionListEntry* e)
{
    BehaviourOverlay* overlay = OaMoveTarget(e);
    if (!overlay)
        return 0;
    float offset[2];
    OaEdgeOffset(overlay, FrameworkActionValue<uint32_t>(e, "ScreenEdge", 2), offset);
    // On-screen uses AlterFrom with the edge offset, so the overlay starts displaced and moves
    // back to its current place; edge 2 is the default here.
    overlay->AlterFrom(OverlayProperty::PositionXY, offset,
                       FrameworkActionValue<float>(e, "MoveDuration", 1.0f),
                       FrameworkActionValue<uint32_t>(e, "Curve", 2), true);
    return 0;
}

int OaSetStringOverlay(CFActionListEntry* e)
{
    // Without the main menus' deferred queue the text is not changed at all.
    MenuDeferredQueue* queue = GetMainMenusDeferredQueue();
    if (!queue)
        return 0;
    CFWorldNode* node = FrameworkActionNode(e, "Overlay");
    // Only a node's own overlay is used here; an overlay set's root is not looked up as
    // FrameworkNodeOverlay does.
    CFBehaviour* overlay = node ? node->FirstBehaviourOfKind(BK_OVERLAY) : nullptr;
    const DeferredOverlayOps& ops = GetDeferredOverlayOps();
    // The deferred ops must supply acceptsKey, and it must accept the string key, or the action
    // stops.
    if (!overlay || !ops.acceptsKey || !ops.acceptsKey(overlay, kOverlayKeyString))
        return 0;
    // The Text parameter holds two words: the string table's resource hash, then the key inside
    // it.
    const auto* text = static_cast<const uint32_t*>(FrameworkActionParam(e, "Text"));
    const uint32_t resourceHash = text ? text[0] : 0;
    const uint32_t key = text ? text[1] : 0;
    const void* table = nullptr;
    // The lookup is skipped when the resource hash is 0, which leaves the table null.
    if (ResourceManager* manager = ResourceManager::Instance(); manager && resourceHash)
    {
        // Packaged tables are filed by language: the current language's, else any.
        table = manager->FindResourceForLanguage(resourceHash, kStringTableResourceType, qkGetLanguage(), 0);
        // The lookup without a language runs only when no table for the current language was
        // found.
        if (!table)
            table = manager->FindResource(resourceHash, kStringTableResourceType, 0);
    }
    // Without a table or key the overlay fades out and stays out (the queued fade-in is cancelled).
    queue->SetText(overlay, table, key, FrameworkActionValue<float>(e, "FadeTime", 0.2f),
                   int32_t(FrameworkActionValue<uint32_t>(e, "FadeCurve", 0)), false, 127);
    return 0;
}
} // namespace

void ScreenEdgeOffset(uint32_t edge, float a, float b, float* offset)
{
    // Edges 0 to 7 choose a sign pair for (a, b); for example, edge 5 takes (1, 1) and gives (a,
    // b).
    static const float kSigns[8][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    // Any edge of 8 or more gives a zero offset instead of reading past the table.
    if (edge >= 8)
    {
        offset[0] = offset[1] = 0.0f;
        return;
    }
    offset[0] = kSigns[edge][0] * a;
    offset[1] = kSigns[edge][1] * b;
}

ActionHandlerFn FindOverlayActionHandler(const char* name)
{
    // The alter rows are searched before the four other actions; a name found in neither list
    // gives nullptr.
    for (int32_t i = 0; i < kAlterRowCount; ++i)
        if (std::strcmp(kAlterRows[i].name, name) == 0)
            return kAlterHandlers[size_t(i)];
    struct Named
    {
        const char* name;
        ActionHandlerFn fn;
    };
    static const Named kOthers[] = {{"faFramework_MoveOverlayPosition", OaMovePosition},
                                    {"faFramework_MoveOverlayOffScreen", OaMoveOffScreen},
                                    {"faFramework_MoveOverlayOnScreen", OaMoveOnScreen},
                                    {"faFramework_SetStringOverlay", OaSetStringOverlay}};
    for (const Named& n : kOthers)
        if (std::strcmp(n.name, name) == 0)
            return n.fn;
    return nullptr;
}
