// Populator lists: string and texture entries put into overlays by index.
#include "framework/overlays/COverlayPopulator.h"

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
bool OpAccepts(CFBehaviour* overlay, int32_t key)
{
    // Only an overlay whose type matches the key is accepted; a null or non-overlay behaviour is
    // refused before the cast.
    return overlay && overlay->kind == BK_OVERLAY &&
           static_cast<tarsktech::overlay::BehaviourOverlay*>(overlay)->IsOverlayType(key);
}

template <class T> bool OpGrow(PoolVector<T>& v, uint32_t n)
{
    // Reserve is called only when capacity falls short, so a smaller n never shrinks the array.
    return n <= v.Capacity() || v.Reserve(n);
}
} // namespace

COverlayPopulatorString::COverlayPopulatorString(int32_t pool)
{
    // Entries are allocated from the framework pool selected by the pool argument.
    entries.SetDescriptor(GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool)));
}

COverlayPopulatorString::~COverlayPopulatorString()
{
    // Clear drops each held table reference first; Free then returns the storage.
    Clear();
    entries.Free();
}

int32_t COverlayPopulatorString::Populate(CFBehaviour* overlay, uint32_t index)
{
    // The index check guards entries, so an empty list refuses every index.
    if (!OpAccepts(overlay, tarsktech::overlay::OVERLAY_TYPE_STRING) || index >= entries.Count())
        return 0;
    const OverlayStringEntry& e = entries[index];
    static_cast<tarsktech::overlay::BehaviourStringOverlay*>(overlay)->SetStringTable(e.table, e.id, 0);
    return 1;
}

bool COverlayPopulatorString::Reserve(uint32_t n)
{
    return OpGrow(entries, n);
}

void COverlayPopulatorString::Clear()
{
    for (OverlayStringEntry& e : entries)
        if (e.table)
            e.table->Release();
    entries.Clear();
}

bool COverlayPopulatorString::Append(CFStringTableResource* table, uint32_t id)
{
    // The reference is taken only after the push succeeds, so a failed append holds none.
    if (!entries.PushBack({table, id}))
        return false;
    if (table)
        table->AddRef();
    return true;
}

COverlayPopulatorTexture::COverlayPopulatorTexture(int32_t pool)
{
    entries.SetDescriptor(GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool)));
}

COverlayPopulatorTexture::~COverlayPopulatorTexture()
{
    Clear();
    entries.Free();
}

int32_t COverlayPopulatorTexture::Populate(CFBehaviour* overlay, uint32_t index)
{
    if (!OpAccepts(overlay, tarsktech::overlay::OVERLAY_TYPE_TEXTURE) || index >= entries.Count())
        return 0;
    auto* t = static_cast<tarsktech::overlay::BehaviourTextureOverlay*>(overlay);
    // SetTexture runs only when the entry differs from the current texture or a raw texture is
    // set, so an unchanged entry is not set again.
    if (t->texture != entries[index] || t->rawTexture)
        t->SetTexture(entries[index]);
    return 1;
}

bool COverlayPopulatorTexture::Reserve(uint32_t n)
{
    return OpGrow(entries, n);
}

void COverlayPopulatorTexture::Clear()
{
    // Each non-null texture gives back the reference Append took; null entries hold none.
    for (CFTextureResource* t : entries)
        if (t)
            t->Release();
    entries.Clear();
}

bool COverlayPopulatorTexture::Append(CFTextureResource* texture)
{
    if (!entries.PushBack(texture))
        return false;
    if (texture)
        texture->AddRef();
    return true;
}
