// Boot states: the common part and the static screen.
#include "framework/boot/BootLoadState.h"

#include <cstring>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/qkKernel.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
BootStateHooks g_bsHooks;
uint64_t (*g_bsTicks)() = nullptr;

constexpr uint32_t kStartLoadingParam = 0xFB7C9E24u;
constexpr uint32_t kScreenIdParam = 0xF10C9F57u;
constexpr uint32_t kSkippableParam = 0x2DEE0747u;
constexpr uint32_t kSectorParam = 0xFD5A27EEu;
constexpr uint32_t kDurationParam = 0x6EBD31EDu;

const void* BsParam(CFEntityClass* block, uint32_t hash, uint32_t size)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value || (p.Size() && p.Size() < size))
        return nullptr;
    return p.Element();
}
bool BsBool(CFEntityClass* block, uint32_t hash, bool fallback)
{
    const void* v = BsParam(block, hash, 1);
    return v ? *static_cast<const uint8_t*>(v) != 0 : fallback;
}
int32_t BsInt(CFEntityClass* block, uint32_t hash, int32_t fallback)
{
    const void* v = BsParam(block, hash, 4);
    int32_t out = fallback;
    if (v)
        memcpy(&out, v, sizeof out);
    return out;
}
float BsFloat(CFEntityClass* block, uint32_t hash, float fallback)
{
    const void* v = BsParam(block, hash, 4);
    float out = fallback;
    if (v)
        memcpy(&out, v, sizeof out);
    return out;
}

bool BsIsLoad(int32_t code)
{
    return code == 1 || code == 9;
}
} // namespace

void SetBootStateHooks(const BootStateHooks& hooks)
{
    g_bsHooks = hooks;
}

const BootStateHooks& GetBootStateHooks()
{
    return g_bsHooks;
}

void SetBootStateTickSource(uint64_t (*getTicks)())
{
    g_bsTicks = getTicks;
}

void SetSectorRequired(Sector* sector, bool required, bool active)
{
    if (!sector)
        return;
    sector->SetPackageWanted(required ? 1 : 0, 0);
    const uint32_t wanted = SECTOR_PACKAGE_WANTED | SECTOR_RECORD_0x10;
    sector->flags = required ? (sector->flags | wanted) : (sector->flags & ~wanted);
    sector->flags = active ? (sector->flags | SECTOR_SHOWN) : (sector->flags & ~SECTOR_SHOWN);
    sector->RefreshBucketFlags();
}

namespace tarsktech::framework::boot
{
BootLoadState::BootLoadState(CFWorldNode* nodeIn) : CFBehaviourRefPoint(nodeIn) {}

void BootLoadState::Update()
{
    if (active == 1)
        UpdateState();
}

bool BootLoadState::StartsSteps() const
{
    return BsBool(const_cast<BootLoadState*>(this)->GetEntityClass(1), kStartLoadingParam, false);
}

void BootLoadState::FadeIn()
{
    if (g_bsHooks.startFade)
        g_bsHooks.startFade(screenFade, 0);
}

void BootLoadState::FadeOut()
{
    if (g_bsHooks.startFade)
        g_bsHooks.startFade(screenFade, 1);
}

bool BootLoadState::FadeRunning() const
{
    return g_bsHooks.fadeRunning && g_bsHooks.fadeRunning(screenFade);
}

bool BootLoadState::AnyButton() const
{
    return controller && g_bsHooks.anyButton && g_bsHooks.anyButton(controller);
}

Sector* BootLoadState::ResolveSector(CFEntityClass* block, uint32_t hash, const FrameworkSectors& sectors)
{
    const auto* reference = static_cast<const NodeReference*>(BsParam(block, hash, sizeof(NodeReference)));
    if (!reference)
        return nullptr;
    if (reference->cached)
        return static_cast<Sector*>(reference->cached);
    for (int32_t i = 0; i < sectors.count && i < kFrameworkSectorLimit; ++i)
        if (sectors.sectors[i] && sectors.sectors[i]->nameHash == reference->nameHash)
            return sectors.sectors[i];
    return nullptr;
}

BootLoadState_Static::BootLoadState_Static(CFWorldNode* nodeIn) : BootLoadState(nodeIn)
{
    displayTimer.getTicks = g_bsTicks;
    finishTimer.getTicks = g_bsTicks;
}

void BootLoadState_Static::Begin(const FrameworkSectors& sectors)
{
    CFEntityClass* data = GetEntityClass(1);
    screenId = BsInt(data, kScreenIdParam, 1);
    skippable = BsBool(data, kSkippableParam, true);
    duration = BsFloat(data, kDurationParam, 3.0f);
    sector = ResolveSector(data, kSectorParam, sectors);
    SetSectorRequired(sector, false, false);
}

void BootLoadState_Static::Start()
{
    if (!sector)
        return;
    active = 1;
    SetSectorRequired(sector, true, false);
}

void BootLoadState_Static::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    if (!active || !sector || !sector->package || details.entry != sector->package)
        return;
    if (BsIsLoad(code))
    {
        SetSectorRequired(sector, true, true);
        FadeIn();
        flags |= 0x1;
        BootScreenShown shown;
        shown.screenId = screenId;
        PostIfChannel(BootChannel, shown);
    }
    else if (code == 11)
    {
        finishTimer.Start(true);
        flags |= 0x4;
    }
}

void BootLoadState_Static::UpdateState()
{
    if (flags & 0x4)
    {
        if (finishTimer.ElapsedSeconds() >= 0.2f)
            active = 0;
        return;
    }
    if (FadeRunning())
        return;
    if (flags & 0x1)
    {
        displayTimer.Start(true);
        flags &= ~0x1;
        return;
    }
    if (flags & 0x2)
    {
        SetSectorRequired(sector, false, false);
        return;
    }
    if (HeldByLoading())
        return;
    if (displayTimer.ElapsedSeconds() >= duration || (skippable && AnyButton()))
    {
        FadeOut();
        flags |= 0x2;
    }
}
} // namespace tarsktech::framework::boot

int32_t CollectBootStates(Sector* mainSector, StartupBootState** out, int32_t capacity)
{
    using tarsktech::framework::boot::BootLoadState;
    if (!mainSector)
        return 0;
    static const uint32_t kDataType = qkNameHash("Framework_BootState");
    int32_t count = 0;
    for (CFWorldNode* n = mainSector->FindNextNode(kDataType, 0, nullptr); n;
         n = mainSector->FindNextNode(kDataType, 0, n))
    {
        CFBehaviour* b = n->FirstBehaviourOfKind(BK_REF_POINT);
        if (!b || !b->IsA(BootLoadState::ClassNameHash()))
            continue;
        if (out && count < capacity)
            out[count] = static_cast<BootLoadState*>(b);
        ++count;
    }
    return count;
}

void RegisterBootStateClasses()
{
    using namespace tarsktech::framework::boot;
    RegisterBehaviourClass("tarsktech::framework::boot::BootLoadState_Static",
                           uint32_t(sizeof(BootLoadState_Static)), uint32_t(alignof(BootLoadState_Static)), 1,
                           CreateBehaviourOf<BootLoadState_Static>);
    SetBootStateCollector(CollectBootStates);
}
