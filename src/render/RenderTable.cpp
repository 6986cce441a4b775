// Render tables: the pass-type-4 state records of a description, behind a MaterialInstance head.
#include "render/RenderTable.h"

#include "display/qdMaterial.h"
#include "render/BuildCursor.h"
#include "render/RenderCommand.h"
#include "render/StateRecord.h"

#include <cstring>

namespace
{
// Each pass of a row becomes one type-4 record without render states, measured against the given
// reference and aligned to 4 bytes.
StateRecordArgs RenderTablePass(const Material& pass, uint32_t row, const uint32_t* reference,
                                const StageMaskTable* stageMasks)
{
    StateRecordArgs a;
    a.material = &pass;
    a.passType = 4;
    a.row = row;
    a.layerCount = uint32_t(pass.stages.size());
    a.reference = reference;
    a.force = 3; // filters and addresses always, so a later stage update has entries to patch
    a.always = false;
    a.withStates = false;
    a.alignment = 4;
    a.stageMasks = stageMasks;
    return a;
}
} // namespace

uint32_t BuildRenderTable(const Mesh* mesh, const uint32_t* reference, uint8_t* out, uint32_t room,
                          const StageMaskTable* stageMasks)
{
    if (!mesh)
        return 0;
    // The first loop only measures: a null output makes each record answer its size.
    uint32_t size = rc::MI_DATA;
    for (uint32_t row = 0; row < mesh->sets.size(); ++row)
        for (const Material& pass : mesh->sets[row].materials)
            size += BuildStateRecord(RenderTablePass(pass, row, reference, stageMasks), nullptr, 0);
    // Nothing is written when the output is null, too small or not 4-byte aligned; the caller
    // still gets the full size.
    if (!out || room < size || reinterpret_cast<uintptr_t>(out) % 4)
        return size;
    std::memset(out, 0, rc::MI_DATA);
    out[0] = RC_MATERIAL_INSTANCE;
    rcWrite(out, rc::MI_MATERIAL, static_cast<const void*>(mesh));
    rcWrite(out, rc::MI_SIZE, size);
    uint32_t at = rc::MI_DATA;
    for (uint32_t row = 0; row < mesh->sets.size(); ++row)
        for (const Material& pass : mesh->sets[row].materials)
            at += BuildStateRecord(RenderTablePass(pass, row, reference, stageMasks), out + at, size - at);
    return size;
}

uint8_t* AppendRenderTable(BuildCursor& c, const Mesh* mesh, const StageMaskTable* stageMasks)
{
    // The first call measures the table; the second writes it into the reserved space. A failed
    // reservation leaves nothing written and answers null.
    const uint32_t size = BuildRenderTable(mesh, nullptr, nullptr, 0, stageMasks);
    uint8_t* at = BuildCursorReserve(c, size);
    if (at)
        BuildRenderTable(mesh, nullptr, at, size, stageMasks);
    return at;
}
