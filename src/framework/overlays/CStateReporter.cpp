// The state reporter: lines from a template, their layout and the background that fits them.
#include "framework/overlays/CStateReporter.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "display/qdFont.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/overlays/StateReportList.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/WorldStockSeam.h"

namespace
{
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

constexpr uint32_t kTemplateParam = 0xB33A264Fu;
constexpr uint32_t kBackgroundParam = 0x5493CB7Fu;
// vsnprintf truncates longer text to 1023 characters plus the terminator.
constexpr size_t kFormatBufferSize = 1024;

BehaviourOverlay* SrOverlay(CFBehaviour* b)
{
    // Null and non-overlay behaviours both give null, so callers can pass any behaviour.
    return b && b->kind == BK_OVERLAY ? static_cast<BehaviourOverlay*>(b) : nullptr;
}

// A copy made while the world runs gets no stages of its own: it joins the template's overlay set and
// takes the template's font when it has not bound one.
void SrJoinLikeTemplate(CFBehaviour* copy, CFBehaviour* templ)
{
    BehaviourOverlay* o = SrOverlay(copy);
    BehaviourOverlay* t = SrOverlay(templ);
    if (!o || !t)
        return;
    // A copy not yet in an overlay set joins its parent node's set.
    if (!o->set && o->node)
        o->AttachToOverlaySet(CFWorldNode::FromLink(o->node->Parent()), 0);
    if (o->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING) &&
        t->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
    {
        auto* s = static_cast<BehaviourStringOverlay*>(o);
        const auto* ts = static_cast<BehaviourStringOverlay*>(t);
        if (!s->font && ts->font)
            s->SetFont(ts->font);
    }
}

void SrAlphaNow(CFBehaviour* b, float alpha)
{
    // An instant change with no duration; non-overlays are ignored.
    if (BehaviourOverlay* o = SrOverlay(b))
        o->AlterAlphaTo(alpha, 0.0f, 4, false);
}

CFBehaviour* SrFirstBehaviourOf(CFEntityClass* data, uint32_t param, CFWorldNode* start, CFMode_World* world)
{
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(data, param));
    CFWorldNode* n = reference ? NodeReferenceResolve(reference, start, world) : nullptr;
    // The referenced node's first behaviour, of any kind; its kind is checked where it is used.
    return n ? n->Behaviours().GetAt(0) : nullptr;
}

uint32_t SrLength(const char16_t* s)
{
    uint32_t n = 0;
    // Counts units up to the terminator, so the text must be terminated.
    while (s[n])
        ++n;
    return n;
}
} // namespace

namespace tarsktech::framework::overlays
{
CStateReporter::CStateReporter(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn)
{
    // The line overlay table lives in pool kPoolFadesDialogsOverlays, the same pool as the report
    // list.
    lineOverlays.SetDescriptor(GetFrameworkPoolDescriptor(kPoolFadesDialogsOverlays));
}

CStateReporter::~CStateReporter()
{
    if (reportList)
    {
        // The list was built by placement new in pool memory, so its destructor is run by hand
        // before the memory is freed.
        reportList->~StateReportList();
        qkFree(reportList);
    }
    reportList = nullptr;
    lineOverlays.Free();
    enabled = 0;
}

void CStateReporter::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlay::InitialiseStage(world, stage);
    // Work is done at stage 9 only, and once: enabled is set below and guards later calls.
    if (stage != 9 || enabled)
        return;
    CFEntityClass* data = GetEntityClass(1);
    templateOverlay = SrFirstBehaviourOf(data, kTemplateParam, node, world);
    backgroundOverlay = SrFirstBehaviourOf(data, kBackgroundParam, node, world);
    // Turns on the update phase so Update can lay out changed lines.
    SetPhaseFlags(NodeFlagsOfPhase(PHASE_UPDATE), NodeFlagsOfPhase(PHASE_UPDATE));
    enabled = 1;
    lineOverlays.Reserve(8);
    // If the allocation fails reportList stays null, and AddLine and SetLineText then return at
    // once.
    if (void* memory = FrameworkPoolAllocate(kPoolFadesDialogsOverlays, uint32_t(sizeof(StateReportList))))
        reportList = new (memory) StateReportList();
    // The template stays invisible; only its copies are shown.
    SrAlphaNow(templateOverlay, 0.0f);
}

int32_t CStateReporter::AddLine(int32_t state, int32_t, const char* format, ...)
{
    // State 0 adds no line; the second parameter is not used.
    if (!enabled || state == 0 || !reportList)
        return 0;
    CFBehaviour* copy = nullptr;
    WorldStockNodes* nodes = GetWorldStockNodes();
    if (templateOverlay && templateOverlay->node && nodes)
        if (CFWorldNode* n = nodes->Replicate(templateOverlay->node, nullptr, nullptr, false, "CopyOf%s", 1, 0, 0, 0, 0))
        {
            copy = n->FirstBehaviourOfKind(BK_OVERLAY);
            SrJoinLikeTemplate(copy, templateOverlay);
        }
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    // Line numbers from the list start at 1; 0 or less means no line was added and the copy gets
    // no slot.
    const int32_t number = reportList->Add(state, text);
    if (number <= 0)
        return 0;
    // Lines are never removed, so line n keeps overlay n.
    while (lineOverlays.Count() < uint32_t(number))
        if (!lineOverlays.PushBack(nullptr))
            return number;
    lineOverlays[uint32_t(number - 1)] = copy;
    SrAlphaNow(copy, 127.0f);
    // Layout runs at the next Update rather than now.
    layoutDirty = 1;
    return number;
}

void CStateReporter::SetLineText(int32_t line, const char* format, ...)
{
    if (!enabled || !reportList)
        return;
    StateReportLine* record = reportList->Line(line);
    // Unknown or inactive lines are left unchanged.
    if (!record || !record->active)
        return;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    StateReportList::CopyText(record->text, text);
    // Only a visible line needs a new layout; a hidden one's overlay text is set the next time
    // Layout finds it visible.
    if (record->visible)
        layoutDirty = 1;
}

int32_t CStateReporter::Writer::AddLine(int32_t state, const char* text)
{
    // Passing the text through "%s" keeps any percent sign in it from being read as a format.
    return owner->AddLine(state, kPoolFadesDialogsOverlays, "%s", text ? text : "");
}

void CStateReporter::Writer::SetLineText(int32_t line, const char* text)
{
    owner->SetLineText(line, "%s", text ? text : "");
}

void CStateReporter::Update()
{
    if (layoutDirty && enabled)
        Layout();
}

void CStateReporter::Layout()
{
    float widest = 0.0f, y = 0.0f;
    for (uint32_t i = 0; i < lineOverlays.Count(); ++i)
    {
        BehaviourOverlay* o = SrOverlay(lineOverlays[i]);
        // Null or non-overlay entries are skipped without touching their alpha.
        if (!o)
            continue;
        StateReportLine* record = reportList ? reportList->Line(int32_t(i + 1)) : nullptr;
        // Missing, hidden or non-string lines are made transparent and take no vertical space.
        if (!record || !record->visible || !o->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
        {
            SrAlphaNow(o, 0.0f);
            continue;
        }
        auto* s = static_cast<BehaviourStringOverlay*>(o);
        s->SetText(record->text);
        const uint32_t length = SrLength(record->text);
        float w = 0.0f, h = 0.0f;
        if (const Font* font = s->LoadedFont())
            qdGetStringSize(font, record->text, length, &w, &h, nullptr, nullptr);
        // The measured size is scaled by the overlay's glyph scale; without a loaded font both
        // stay 0.
        w *= s->glyphScaleX;
        h *= s->glyphScaleY;
        // Ten characters measuring 100 grow to 100 + 100 / 10 * 2 = 120.
        if (length)
            w += w / float(length) * 2.0f; // room of two average characters
        widest = widest < w ? w : widest;
        // Each line is placed at the running y, then y drops by 1.1 times its height, so lines
        // stack downward from 0.
        s->AlterTo(OverlayProperty::PositionY, &y, 0.0f, 4, false);
        y -= 1.1f * h;
        SrAlphaNow(s, 127.0f);
    }
    if (BehaviourOverlay* b = SrOverlay(backgroundOverlay))
    {
        // The background is scaled to fit: widest 120 over width 60 gives sx 2, and two lines of
        // height 10 leave y at -22, so height 11 gives sy 2; a zero or negative size gives scale
        // 0.
        const float sx = b->width > 0.0f ? widest / b->width : 0.0f;
        const float sy = b->height > 0.0f ? -y / b->height : 0.0f;
        b->AlterScaleTo(sx, sy, 0.0f, 4, false);
    }
    // Cleared last, so a layout runs once per change.
    layoutDirty = 0;
}
} // namespace tarsktech::framework::overlays
