// The actor renderer's stock formats and shaders, and the small display services its draws lean on.
#include "actor/qActorRender.h"

#include "actor/qActorDraw.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdMatrix_local.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"

#include <vector>

namespace
{
// Created by qActorRenderInit and destroyed and cleared by qActorRenderShutdown.
VertexFormat* g_skinningFormat = nullptr;
constexpr uint32_t kSkinningStockId = 0; // the 36-byte position, normal, colour and uv vertex
} // namespace

int qActorRenderInit()
{
    qdCreateStockVertexFormats();
    // The guard keeps repeated init from creating a second declaration; if the stock description
    // is missing the format stays null and init still returns 1.
    if (!g_skinningFormat)
        if (const VertexFormatDesc* desc = qdGetStockVertexFormatDesc(kSkinningStockId))
            g_skinningFormat = qdCreateVertexFormat(desc, int32_t(kSkinningStockId), 0, nullptr);
    qCreateStockShaders();
    return 1;
}

void qActorRenderShutdown()
{
    // The current vertex format is cleared before the stock formats are released, so the display
    // is not left pointing at one of them.
    qReleaseStockShaders();
    qdSetVertexFormat(nullptr, 0);
    qdReleaseStockVertexFormats();
    if (g_skinningFormat)
        qdDestroyVertexFormat(g_skinningFormat);
    g_skinningFormat = nullptr;
}

VertexFormat* qActorSkinningFormat()
{
    return g_skinningFormat;
}

void qSelectStockVertexFormat(uint32_t id, int force)
{
    // The custom-format id selects no format rather than looking up a stock one.
    if (id == uint32_t(QD_CUSTOM_FORMAT_ID))
    {
        qdSetVertexFormat(nullptr, force);
        return;
    }
    const int alternative = qActorDisplaySwitches().alternativeFormats ? 1 : 0;
    // An id with no stock format leaves the current format unchanged.
    if (VertexFormat* format = qdGetStockVertexFormat(id, alternative))
        qdSetVertexFormat(format, force);
}

void qRefreshViewProjection()
{
    TransformState& t = qdDisplay.transforms;
    if (!(t.dirty & QD_DIRTY_VIEW_PROJ))
        return;
    // Without a projection the view matrix is used alone; clearing the mark makes later calls
    // return at once until the mark is set again.
    t.viewProjection = t.projection ? qdm::Mul(t.view, *t.projection) : t.view;
    t.dirty &= ~QD_DIRTY_VIEW_PROJ;
}

void qReleaseBufferChain(ActorBufferChain* record, int freeRecords, int recurse)
{
    if (!record)
        return;
    // Without recurse only the given record is handled; the walk is also capped at 65536 records.
    std::vector<ActorBufferChain*> chain{record};
    // Deepest first; a chain that loops back on itself ends where it closes.
    for (ActorBufferChain* r = record->next; recurse && r && r != record && chain.size() < 65536; r = r->next)
        chain.push_back(r);
    // Reverse order destroys the deepest record first; freeRecords requires the records to have
    // come from new.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        ActorBufferChain* r = *it;
        qdDestroyVertexBuffer(r->vertices);
        qdDestroyIndexBuffer(r->indices);
        // Cleared so a kept record does not go on pointing at destroyed buffers.
        r->vertices = nullptr;
        r->indices = nullptr;
        if (freeRecords)
            delete r;
    }
}

QaVertexBufferDraw qActorDefaultDrawRoutine()
{
    return qActorRenderModuleState().defaultRoutine;
}

void qActorSetDefaultDrawRoutine(QaVertexBufferDraw routine)
{
    qActorRenderModuleState().defaultRoutine = routine;
}
