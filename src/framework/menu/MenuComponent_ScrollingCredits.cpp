// Scrolling credits: building the lines from the credits table and rolling them.
#include "framework/menu/MenuComponent_ScrollingCredits.h"

#include <cstdio>
#include <cstring>

#include "app/support/AlterValue.h"
#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuUserRecord.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFDataTable.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "behaviours/CFBehaviourDataTable.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;
using tarsktech::overlay::OVERLAY_RED;

namespace
{
constexpr uint32_t kScStyleTableParam = 0xF37EDE69u;
constexpr uint32_t kScFirstLineParam = 0x82E8FE41u;
constexpr uint32_t kScLastLineParam = 0xC6000360u;
constexpr uint32_t kScSpeedParam = 0x13D83F36u;
constexpr uint32_t kScStartMarkerParam = 0x0E56782Bu;
constexpr uint32_t kScEndMarkerParam = 0x96C6FE11u;
constexpr uint32_t kScLoopListParam = 0x0D4A9FB4u;
constexpr uint32_t kScStyleNameParam = 0x1A283B19u;
constexpr uint32_t kScStyleTemplateParam = 0xB33A264Fu;
constexpr uint32_t kScStyleScaleParam = 0xA1D12853u;
constexpr uint32_t kScStyleColourParam = 0x30EDDDA8u;
constexpr uint32_t kScStyleBeforeParam = 0x90B9BE1Fu;
constexpr uint32_t kScStyleAfterParam = 0x13957E94u;
// Resource kind passed to both string-table lookups in Initialise.
constexpr int kScResStringTable = 4;
// Duration of a line's move, divided by speed when used: at speed 2 it becomes 3.5.
constexpr float kScTravel = 7.0f;
// Lines are sent this far past the end marker's y, so they are still moving when the fade-out test
// in Update is met.
constexpr float kScBeyondEnd = 50.0f;

// Reads a two-word parameter, zeroed when it is missing so callers can test out[0]; BuildLines
// uses word 0 for the table and word 1 as the line key.
void ScPair(CFEntityClass* data, uint32_t hash, uint32_t* out)
{
    out[0] = out[1] = 0;
    if (const void* at = FrameworkDataParam(data, hash))
        std::memcpy(out, at, 2 * sizeof(uint32_t));
}

// Only out[1], the y, is read later; the fourth value is fixed at 1.
void ScPosition(BehaviourOverlay* o, float* out)
{
    out[0] = o->values[OVERLAY_POSITION_X].value;
    out[1] = o->values[OVERLAY_POSITION_Y].value;
    out[2] = o->values[tarsktech::overlay::OVERLAY_POSITION_Z].value;
    out[3] = 1.0f;
}

// First style in table order whose name parameter equals nameHash; null entries are skipped, and a
// table without entries gives null.
CFEntityClass* ScFindStyle(const CFDataTable& styles, uint32_t nameHash)
{
    for (uint32_t i = 0; i < styles.count && styles.entries; ++i)
        if (styles.entries[i] &&
            FrameworkDataValue<uint32_t>(styles.entries[i], kScStyleNameParam, 0) == nameHash)
            return styles.entries[i];
    return nullptr;
}
} // namespace

MenuComponent_ScrollingCredits::MenuComponent_ScrollingCredits(CFWorldNode* nodeIn) : MenuComponent(nodeIn) {}

MenuComponent_ScrollingCredits::~MenuComponent_ScrollingCredits()
{
    lines.Free();
}

void MenuComponent_ScrollingCredits::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                EventChannel* channelIn, int32_t poolIn)
{
    // The base call comes first; lines then takes the descriptor of pool.
    MenuComponent::Initialise(menu, record, channelIn, poolIn);
    lines.SetDescriptor(GetFrameworkPoolDescriptor(pool));
    speed = MenuDataFloat(Data(), kScSpeedParam, 1.0f);
    // The negated test also catches NaN as well as zero and negative speeds.
    if (!(speed > 0.0f))
        speed = 1.0f; // a roll that never moves would never loop
    // inverseSpeed serves as the fade duration and scales the travel time in Update.
    inverseSpeed = 1.0f / speed;
    uint32_t first[2];
    ScPair(Data(), kScFirstLineParam, first);
    CFStringTableResource* resource = nullptr;
    // A language-specific table is tried first, then any language; with no manager or a zero id,
    // resource stays null and no lines are built.
    if (ResourceManager* manager = ResourceManager::Instance(); manager && first[0])
    {
        CFResource* found = manager->FindResourceForLanguage(first[0], kScResStringTable, qkGetLanguage(), 0);
        if (!found)
            found = manager->FindResource(first[0], kScResStringTable, 0);
        resource = static_cast<CFStringTableResource*>(found);
    }
    BuildLines(resource ? qkStringTableOfRecord(resource->Record()) : nullptr, resource);
    // Restart(false) sets each line's delay and resets loopCount to 0.
    Restart(false);
}

void MenuComponent_ScrollingCredits::BuildLines(const StringTable* table, CFStringTableResource* resource)
{
    lines.Clear();
    CFEntityClass* data = Data();
    CFWorldNode* stylesNode = MenuDataNode(data, kScStyleTableParam, node);
    auto* styles = stylesNode
                       ? static_cast<CFBehaviourDataTable*>(stylesNode->FirstBehaviourOfKind(BK_DATA_TABLE))
                       : nullptr;
    BehaviourOverlay* startMarker = MenuOverlayOf(MenuDataNode(data, kScStartMarkerParam, node));
    BehaviourOverlay* endMarker = MenuOverlayOf(MenuDataNode(data, kScEndMarkerParam, node));
    uint32_t first[2], last[2];
    ScPair(data, kScFirstLineParam, first);
    ScPair(data, kScLastLineParam, last);
    // Both keys must name the same table (equal first words), and the styles, table and both
    // markers must exist, or the roll is left empty.
    if (!styles || !first[0] || !last[0] || first[0] != last[0] || !table || !startMarker || !endMarker)
        return;
    float start[4], end[4];
    ScPosition(startMarker, start);
    ScPosition(endMarker, end);
    // The markers are hidden at once; only their positions are used.
    startMarker->AlterAlphaTo(0.0f, 0.0f, 4, false);
    endMarker->AlterAlphaTo(0.0f, 0.0f, 4, false);
    const int32_t firstIndex = qkStringTableIndexOfKey(table, first[1]);
    // Given the first key, the result is an offset from firstIndex, as the loop below adds i to
    // it: span 3 gives count 4, entries firstIndex to firstIndex+3.
    const int32_t span = qkStringTableIndexOfKey(table, last[1], first[1]);
    if (firstIndex == kStringTableNoIndex || span == kStringTableNoIndex)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Credits: a line key is not in the table, no lines\n");
        return;
    }
    if (span < -1)
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Credits: the last line comes %d entries before the first, no lines\n", -span);
    // Span -1 returns silently; only spans below -1 get the warning above.
    if (span < 0)
        return;
    const uint32_t count = uint32_t(span) + 1;
    lines.Reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t at = uint32_t(firstIndex) + i;
        const StringTableEntry* entry = qkStringTableEntryAt(table, at);
        const char* attribute = qkStringTableAttributeName(table, at);
        CFEntityClass* style =
            entry && attribute ? ScFindStyle(styles->table, qkNameHash(attribute)) : nullptr;
        CFWorldNode* templ = style ? MenuDataNode(style, kScStyleTemplateParam, node) : nullptr;
        BehaviourOverlay* templOverlay = MenuOverlayOf(templ);
        // A style is found only when entry is non-null, so entry is non-null below this check.
        if (!templOverlay)
            continue; // the line's number is still used up
        char name[32];
        // Names come from i, zero-padded to four digits: i 7 gives CreditsEntry0007; a skipped
        // line leaves a gap in the numbering.
        std::snprintf(name, sizeof name, "CreditsEntry%.4u", i);
        BehaviourOverlay* overlay = MenuOverlayOf(ReplicateMenuNode(templ, nullptr, name));
        // The template is hidden after being copied, so only the copies show.
        templOverlay->AlterAlphaTo(0.0f, 0.0f, 4, false);
        if (!overlay)
            continue;
        if (overlay->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
        {
            auto* text = static_cast<BehaviourStringOverlay*>(overlay);
            // With a resource the text is bound to the table by key; without one, the entry's text
            // is set directly.
            if (resource)
                text->SetStringTable(resource, entry->key, 0);
            else
                text->SetText(qkStringTableText(entry));
        }
        // Default 127 per channel; dividing by 127 maps 127 to 1.0 and 254 to about 2.0; only the
        // first three bytes are applied.
        uint8_t colour[4] = {127, 127, 127, 127};
        if (const void* c = FrameworkDataParam(style, kScStyleColourParam))
            std::memcpy(colour, c, sizeof colour);
        for (int32_t k = 0; k < 3; ++k)
            AlterValueSet(&overlay->values[OVERLAY_RED + k], float(colour[k]) / 127.0f, false);
        const float scale = MenuDataFloat(style, kScStyleScaleParam, 1.0f);
        overlay->AlterScaleTo(scale, scale, 0.0f, 4, false);
        // Delay and flags are set by Restart, which Initialise calls after BuildLines.
        CreditLine line{style, overlay, 0.0f, {}, {}, 0};
        std::memcpy(line.start, start, sizeof start);
        std::memcpy(line.end, end, sizeof end);
        lines.PushBack(line);
    }
}

void MenuComponent_ScrollingCredits::Restart(bool counting)
{
    float running = 1.0f;
    for (CreditLine& line : lines)
    {
        line.delay = running + MenuDataFloat(line.style, kScStyleBeforeParam, 0.3f);
        running = line.delay + MenuDataFloat(line.style, kScStyleAfterParam, 0.3f);
        line.overlay->AlterAlphaTo(0.0f, 0.0f, 4, false);
        // Each line jumps back to x 0 and the start marker's y, hidden, before it starts again.
        line.overlay->AlterPositionXYTo(0.0f, line.start[1], 0.0f, 4, false);
        line.flags = 0;
    }
    // Initialise and page entry pass false, which zeroes the count; only the wrap in Update counts
    // and runs the loop list.
    if (!counting)
    {
        loopCount = 0;
        return;
    }
    ++loopCount;
    if (user)
        if (CFAction* list = MenuActionList(Data(), kScLoopListParam))
            user->RunActionListOnNode(list, node, 0, false);
}

void MenuComponent_ScrollingCredits::OnPageEnter(uint8_t flagsIn)
{
    MenuComponent::OnPageEnter(flagsIn);
    if (!(flagsIn & 1))
        Restart(false);
}

void MenuComponent_ScrollingCredits::Update()
{
    MenuComponent::Update();
    // Lines move only while the component is on a page.
    if (!(flags & COMPONENT_ON_PAGE) || lines.Empty())
        return;
    // Delays are consumed at speed times the frame step, so a higher speed shortens the waits.
    const float step = speed * ActionListFrameStep();
    for (CreditLine& line : lines)
    {
        BehaviourOverlay* o = line.overlay;
        const float y = o->values[OVERLAY_POSITION_Y].value;
        const float half = o->height * 0.5f;
        // Lines run from the start line towards the end line, whichever way up the screen that is.
        const float direction = line.end[1] >= line.start[1] ? 1.0f : -1.0f;
        // Each frame a line advances at most one stage: moving, then visible, then fading out,
        // then finished.
        if (!(line.flags & CREDIT_MOVING))
        {
            line.delay -= step;
            if (line.delay <= 0.0f)
            {
                const float to = line.end[1] + kScBeyondEnd * direction;
                o->AlterTo(OverlayProperty::PositionY, &to, kScTravel * inverseSpeed, 0, false);
                line.flags |= CREDIT_MOVING;
            }
        }
        else if (!(line.flags & CREDIT_VISIBLE))
        {
            // Shown once its trailing edge has crossed the start marker: with start 100, height 20
            // and direction 1, that is at y 110.
            if ((y - half * direction - line.start[1]) * direction >= 0.0f)
            {
                o->AlterAlphaTo(127.0f, inverseSpeed, 0, false);
                line.flags |= CREDIT_VISIBLE;
            }
        }
        else if (!(line.flags & CREDIT_FADING_OUT))
        {
            // The fade begins when the leading edge reaches the end marker: end 500, height 20,
            // direction 1 gives y 490.
            if ((y + half * direction - line.end[1]) * direction >= 0.0f)
            {
                o->AlterAlphaTo(0.0f, inverseSpeed, 0, false);
                line.flags |= CREDIT_FADING_OUT;
            }
        }
        else if (o->values[OVERLAY_ALPHA].slot == ALTER_NO_SLOT)
            line.flags |= CREDIT_FINISHED;
    }
    // Only the last line is tested; with positive before and after values its delay is the
    // largest, so it starts moving last.
    if (lines[lines.Count() - 1].flags & CREDIT_FINISHED)
        Restart(true);
}

} // namespace tarsktech::framework::menu
