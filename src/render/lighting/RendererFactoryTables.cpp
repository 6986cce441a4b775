// Renderer factory tables of the lighting module.
#include "render/lighting/RendererFactoryTables.h"

#include <cstring>
#include <initializer_list>

#include "app/ConfigStore.h"

namespace tarsktech::lighting
{
namespace
{
// Four tables, one per renderer family, each a zero-initialised namespace-scope object, so the
// accessors below return a usable pointer even before any Create call.
ClassFactoryTable g_actorParticleRenderers, g_particleRenderers, g_overlayRenderers, g_haloRenderers;

// Any earlier storage is freed and the table reset before sizing, so calling a Create function
// again replaces the table rather than adding to it.
ClassFactoryTable* CreateRendererTable(ClassFactoryTable& t)
{
    const int32_t wanted = ConfigStore::GetInt("multimethodrendererfactories", "mmrf", 32);
    qkFree(t.entries);
    t = ClassFactoryTable{};
    // The byte count is formed in 64 bits so a large option value cannot wrap, and a negative
    // value counts as 0; the default 32 asks for 32 * sizeof(ClassFactoryEntry) bytes.
    const uint64_t bytes = static_cast<uint64_t>(wanted > 0 ? wanted : 0) * sizeof(ClassFactoryEntry);
    // Zero, negative or oversized requests return before the unsorted flag is set, leaving the
    // reset table with no entries and capacity 0.
    if (wanted <= 0 || bytes > UINT32_MAX)
        return &t;
    t.entries = static_cast<ClassFactoryEntry*>(qkAllocate(static_cast<size_t>(bytes),
                                                           qkAllocDesc(QK_AD_CLASS_FACTORY), QK_KIND_OBJECT,
                                                           alignof(ClassFactoryEntry), "Unknown", 0, 0));
    // On a failed allocation the capacity stays 0, but the table is still marked unsorted below.
    if (t.entries)
    {
        // Zeroed so every slot starts empty.
        std::memset(static_cast<void*>(t.entries), 0, static_cast<size_t>(bytes));
        t.capacity = static_cast<uint32_t>(wanted);
    }
    t.unsorted = true;
    return &t;
}
} // namespace

ClassFactoryTable* RendererFactoryTables::CreateActorParticleSystemRenderers()
{
    return CreateRendererTable(g_actorParticleRenderers);
}

ClassFactoryTable* RendererFactoryTables::CreateParticleSystemRenderers()
{
    return CreateRendererTable(g_particleRenderers);
}

ClassFactoryTable* RendererFactoryTables::CreateOverlayRenderers()
{
    return CreateRendererTable(g_overlayRenderers);
}

ClassFactoryTable* RendererFactoryTables::CreateHaloRenderers()
{
    return CreateRendererTable(g_haloRenderers);
}

void RendererFactoryTables::CreateAll()
{
    CreateActorParticleSystemRenderers();
    CreateParticleSystemRenderers();
    CreateOverlayRenderers();
    CreateHaloRenderers();
}

// Each table is reset after its storage is freed, so the accessors then see an empty table and a
// later CreateAll starts from scratch.
void RendererFactoryTables::DestroyAll()
{
    for (ClassFactoryTable* t :
         {&g_actorParticleRenderers, &g_particleRenderers, &g_overlayRenderers, &g_haloRenderers})
    {
        qkFree(t->entries);
        *t = ClassFactoryTable{};
    }
}

ClassFactoryTable* RendererFactoryTables::ActorParticleSystemRenderers()
{
    return &g_actorParticleRenderers;
}

ClassFactoryTable* RendererFactoryTables::ParticleSystemRenderers()
{
    return &g_particleRenderers;
}

ClassFactoryTable* RendererFactoryTables::OverlayRenderers()
{
    return &g_overlayRenderers;
}

ClassFactoryTable* RendererFactoryTables::HaloRenderers()
{
    return &g_haloRenderers;
}

// Strict less-than on the hash: two entries with equal hashes compare neither way, so a sort keeps
// no defined order between them.
bool RendererFactoryTables::CompareHash(const ClassFactoryEntry& a, const ClassFactoryEntry& b)
{
    return a.nameHash < b.nameHash;
}
} // namespace tarsktech::lighting
