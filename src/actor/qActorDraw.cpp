// Actor drawing: the node-tree walk, rigid meshes by draw routine, soft skins with bone palettes.
#include "actor/qActorDraw.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorMorph.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "actor/qActorShadow.h"
#include "display/qdBuffers.h"
#include "display/qdMaterial.h"
#include "display/qdMatrix_local.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
// Switches shared by every draw routine in this file; qActorDisplaySwitches exposes them to
// callers.
ActorDisplaySwitches g_switches;
constexpr uint32_t kQaBonePaletteConstantId = 56; // "cBoneMatrix"

using qdm::Mul;

// The vertex shader's bone palette block (constant category 2, or for the built-in skinned shaders
// "cBoneMatrix" among the shared matrices) and how many bones it holds; null when it has none.
float* QaPaletteBlock(ShaderRecord* shader, ShaderConstantHandle* h, uint32_t* bones)
{
    uint32_t first = 0, registers = 0;
    if (!shader)
        return nullptr;
    // Category 2 is the regular palette; a register count of 0 falls through to the built-in
    // lookup by id.
    qdShaderCategoryRange(shader, 2, &first, &registers);
    float* at = nullptr;
    size_t room = 0;
    if (registers)
    {
        qdShaderGetConstantHandle(h, shader, shader->categoryStart[2]);
        at = qdShaderConstantAddress(shader, *h);
        // Only a block of kind 1 is accepted on this path.
        if (!at || h->blockKind != 1)
            return nullptr;
        // The block may not run past the shader's own registers.
        room = (shader->registers.size() - size_t(at - shader->registers.data())) / 4;
    }
    else
    {
        // Built-in skinned shaders keep the palette among shared matrices, found by id and
        // accepted only as kind 2.
        qdShaderFindConstantById(h, shader, kQaBonePaletteConstantId);
        at = h->blockKind == 2 ? qdShaderConstantAddress(shader, *h) : nullptr;
        if (!at)
            return nullptr;
        registers = h->count;
        room = h->count;
    }
    *bones = uint32_t(std::min<size_t>(room, registers) / 3);
    return at;
}

// Stock formats whose vertices carry bone indices and weights.
bool QaStockFormatIsSkinned(uint32_t stock)
{
    return stock == 9 || stock == 31;
}

// Null when the batch has no resource at that index or the resource is not a texture; setting null
// then clears the stage.
TextureHandle* Texture(const ActorModel* model, const uint8_t* batch, uint32_t i)
{
    QkResourceRecord* r = qActorBatchTexture(model, qActorBatchRefs(model, batch), i);
    return r && r->type == QA_RES_TEXTURE ? static_cast<TextureHandle*>(r) : nullptr;
}

struct ShaderOverride
{
    // Nested: a pair an outer caller forces (a shadow pass's casters) stays in force; taken or only
    // counted, the hold is given back at the end.
    explicit ShaderOverride(uint32_t index)
    {
        // Only the shaders that exist are overridden, and the destructor releases exactly those,
        // so a missing built-in leaves the other stage's shader untouched.
        ShaderRecord* v = qdGetBuiltinVertexShader(index);
        ShaderRecord* p = qdGetBuiltinPixelShader(index);
        vs = v != nullptr, ps = p != nullptr;
        if (vs)
            qdOverrideVertexShader(v, 0, 1);
        if (ps)
            qdOverridePixelShader(p, 0, 1);
    }
    ~ShaderOverride()
    {
        if (vs)
            qdOverrideVertexShader(nullptr, 0, 0);
        if (ps)
            qdOverridePixelShader(nullptr, 0, 0);
    }
    bool vs, ps;
};

// Context for DrawRigidGroup: the model to look textures up in and the rigid routine number.
struct MeshContext
{
    const ActorModel* model;
    uint32_t routine;
};

// Rigid routines 0..5 (2t + w): untextured, one stage, two stages; w sets stage 0's wrap per primitive.
void DrawRigidGroup(void* context, uint32_t batchCount, uint8_t* batch, uint8_t* prim, uint32_t, uint32_t,
                    IndexBuffer*, VertexBuffer*, const ActorDrawParams*)
{
    const auto* c = static_cast<const MeshContext*>(context);
    // Routine 5, for example, gives t = 2 (two textured stages) and w = 1 (per-primitive wrap).
    const uint32_t t = c->routine / 2, w = c->routine & 1;
    for (uint32_t b = 0; b < batchCount; ++b, batch += QA_BATCH_SIZE)
    {
        if (t == 0)
            qdSetTexture(0, nullptr);
        else
        {
            qdSetTexture(0, Texture(c->model, batch, 0));
            if (t == 2)
                qdSetTexture(1, Texture(c->model, batch, 1));
        }
        const uint32_t n = qaU16(batch, QA_BATCH_PRIM_COUNT);
        // `prim` is not reset per batch, so each batch consumes the next n primitive records in
        // sequence.
        for (uint32_t p = 0; prim && p < n; ++p, prim += QA_MESH_PRIM_SIZE)
        {
            // Without a uniform wrap, each primitive's wrap comes from the inverted low two bits
            // of prim[1]: prim[1] = 1 gives mode 2.
            if (w && !batch[QA_BATCH_UNIFORM_WRAP])
                qdSetSamplerState(0, 0, (~prim[1]) & 3, 0);
            // Primitive type, minimum index, vertex count, start index and primitive count are
            // read from offsets 0, 12, 2, 8 and 4.
            qActorDrawIndexedObjects(prim[0], qaU16(prim, 12), qaU16(prim, 2), qaU32(prim, 8),
                                     qaU16(prim, 4));
        }
    }
}

// Adapter: the context is the ActorMaterialDraw that DrawMesh builds for custom-draw models.
void DrawMaterialMeshGroup(void* context, uint32_t batchCount, uint8_t* batch, uint8_t* prim, uint32_t,
                           uint32_t, IndexBuffer*, VertexBuffer*, const ActorDrawParams*)
{
    qActorDrawMaterialBatches(*static_cast<ActorMaterialDraw*>(context), batchCount, batch, prim);
}

// Skin-shaped adapter for the same material drawer; here the context arrives as an integer.
void DrawMaterialSkinGroup(ActorInstance*, uintptr_t context, uint32_t batchCount, uint8_t* batch,
                           uint8_t* prim, uint32_t, uint32_t, IndexBuffer*, VertexBuffer*,
                           const ActorDrawParams*)
{
    qActorDrawMaterialBatches(*reinterpret_cast<ActorMaterialDraw*>(context), batchCount, batch, prim);
}

// The request's override takes precedence, then the instance's, else null.
const ActorDrawOverride* OverrideOf(const ActorInstance* instance, const ActorDrawRequest* request)
{
    const void* record = request->overrideRecord ? request->overrideRecord
                         : instance              ? instance->drawOverride
                                                 : nullptr;
    return static_cast<const ActorDrawOverride*>(record);
}

// Draws one mesh for an optional instance and node. In shadow mode it hands off to the shadow
// drawer with a world matrix it builds itself. Otherwise it binds buffers and picks a group
// routine and shaders, then draws each requested group separately. It sets `drew` when anything is
// drawn.
void DrawMesh(ActorInstance* instance, const ActorModel* model, uint8_t* mesh, NodeInstance* node,
              const ActorDrawRequest* request, int* drew)
{
    // Meshes without vertices are skipped before any state is changed.
    if (!mesh || !qaU32(mesh, QA_MESH_VERTEX_COUNT))
        return;
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, mesh);
    if (!refs || !refs->vertices || !refs->indices)
        return;
    // In shadow mode the world is node times root, the node alone, or identity, and no buffers or
    // shaders are set here.
    if (qActorRenderModuleState().shadowMode)
    {
        const Matrix44 world = node && instance ? Mul(node->world, instance->root)
                               : node           ? node->world
                                      : Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        *drew |= qActorDrawMeshShadow(model, mesh, &world);
        return;
    }
    VertexBuffer* vertices = refs->vertices;
    // A morphed node draws from its morph buffer instead of the mesh's own vertices.
    if (node && (node->flags & QA_NI_VERTS_MORPHED) && node->morphBuffer)
        vertices = node->morphBuffer;
    const uint32_t flags = qaU32(mesh, QA_MESH_FLAGS);
    MeshContext c{model, qActorRigidRoutine(flags, g_switches.secondStage, g_switches.forceWrap)};
    // The routine: the override, the material routine of custom-draw models (their materials bring the
    // shaders), else the rigid table with the stock shaders of the format.
    const QaMeshGroupDraw override = qActorRenderModuleState().routineOverride;
    const bool custom = !override && (qActorFlags(model) & QA_MF_CUSTOM_DRAW);
    ActorMaterialDraw material;
    material.model = model;
    material.instance = instance;
    material.override = OverrideOf(instance, request);
    QaMeshGroupDraw routine = DrawRigidGroup;
    void* context = &c;
    if (override)
        routine = override, context = const_cast<ActorDrawRequest*>(request);
    else if (custom)
        routine = DrawMaterialMeshGroup, context = &material;
    const uint32_t stock = mesh[QA_MESH_STOCK_FORMAT];
    std::optional<ShaderOverride> shaders;
    // Custom-draw models keep the shaders their materials bring. Otherwise the stock pair is held
    // until the function returns, when the optional's destructor releases it after the buffers are
    // unbound.
    if (!custom)
        shaders.emplace(
            qActorMeshShader(stock, g_switches.shaderPath, (qActorFlags(model) & QA_MF_LIGHT_MAPPED) != 0));
    // A rigid mesh of a skinned format stands on its node, its one bone: under a skinned vertex shader (a
    // shadow pass forces one on such casters) every palette slot is the identity, so it draws where its
    // plain draw puts it instead of through whatever palette the last skin left.
    if (QaStockFormatIsSkinned(stock))
        qActorUploadIdentityPalette(qdGetVertexShader());
    qdSetVertexBuffer(vertices);
    if (refs->format)
        qdSetVertexFormat(refs->format, 0);
    qdSetIndexBuffer(refs->indices);
    ActorDrawParams params;
    // Only the three group bits count.
    params.groupMask = request->groupMask & 7;
    for (uint32_t g = 0; g < 3; ++g)
    {
        if (!(params.groupMask & (1u << g)))
            continue;
        // With an instance, a group is skipped when the node hides it or the instance's selection
        // for it is 0.
        if (instance && ((node && (node->flags & (QA_NI_HIDE_SOLID << g))) || !instance->groupSelection[g]))
            continue;
        // Without an instance, only group 0 is drawn.
        if (!instance && g)
            continue;
        ActorDrawParams one = params;
        // One group per call, so each qDrawMeshGroups pass sees a single group bit.
        one.groupMask = 1u << g;
        *drew |= qDrawMeshGroups(model, mesh, context, node, routine, &one);
    }
    // Runs on every path past the shadow check, whichever routine drew.
    qActorEndMaterialBatches(material);
    qdSetVertexBuffer(nullptr);
    qdSetIndexBuffer(nullptr);
}

// Context for DrawSkinGroup; `set` is the render-state set of the group being drawn.
struct SkinContext
{
    const ActorModel* model;
    ActorInstance* instance;
    const ActorRenderStateSet* set;
};

// For each batch it binds textures, then uploads each primitive's own bone palette before that
// primitive draws, because primitives can use different bone slots.
void DrawSkinGroup(ActorInstance* instance, uintptr_t context, uint32_t batchCount, uint8_t* batch,
                   uint8_t* prim, uint32_t, uint32_t, IndexBuffer*, VertexBuffer*, const ActorDrawParams*)
{
    const auto* c = reinterpret_cast<const SkinContext*>(context);
    const uint32_t modelFlags = qActorFlags(c->model);
    for (uint32_t b = 0; b < batchCount; ++b, batch += QA_BATCH_SIZE)
    {
        qdSetTexture(0, Texture(c->model, batch, 0));
        if (!(modelFlags & QA_MF_SINGLE_TEXTURE))
            qdSetTexture(1, Texture(c->model, batch, 1));
        const uint32_t n = qaU16(batch, QA_BATCH_PRIM_COUNT);
        for (uint32_t p = 0; prim && p < n; ++p, prim += QA_SKIN_PRIM_SIZE)
        {
            // Primitives flagged with bit 0x4 are dropped when the state set asks for it.
            if ((prim[1] & 0x4) && c->set->skipFlagged)
                continue;
            if (c->set->stage0Textured && !batch[QA_BATCH_UNIFORM_WRAP])
                qdSetSamplerState(0, 0, (~prim[1]) & 3, 0);
            ShaderRecord* vs = qdGetVertexShader();
            if (!(modelFlags & QA_MF_NO_BONE_UPLOAD))
                qActorUploadBonePalette(vs, prim, instance->skinning, instance->skinningCount);
            // Constants are committed before every draw so that the palette just uploaded is the
            // one used.
            qdCommitShaderConstants(vs);
            // Skin primitive offsets: type at 0, minimum index at 72, vertex count at 2, start
            // index at 68, primitive count at 6.
            qdDrawIndexedPrimitive(prim[0], qaU16(prim, 72), qaU16(prim, 2), qaU32(prim, 68), qaU16(prim, 6));
        }
    }
}

// Draws the model's soft skin for an instance. Vertices come from the shared shadow buffer when
// there is one, else a morphed first node's buffer, else the skin's own vertices. Each selected
// and requested group is then drawn through either the material drawer or DrawSkinGroup.
void DrawSoftSkin(ActorInstance* instance, const ActorModel* model, uint8_t* skin,
                  const ActorDrawRequest* request, int* drew)
{
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, skin);
    if (!refs || !refs->indices)
        return;
    VertexBuffer* shared = qActorSharedShadowBuffer();
    // The shared buffer is filled only once; after that, later skins reuse it.
    if (shared && !qActorSharedShadowBufferDone())
        qActorSkinToShadowBuffer(instance, shared, false);
    // The skinning matrices place the vertices, so only the instance root is set as the world
    // matrix.
    qdSetWorldMatrix(instance->root);
    if (qActorRenderModuleState().shadowMode)
    {
        *drew |= qActorDrawSoftSkinShadow(instance, model, skin);
        return;
    }
    qdSetIndexBuffer(refs->indices);
    VertexBuffer* vertices = refs->vertices;
    NodeInstance* first = instance->nodes;
    if (shared)
        vertices = shared;
    else if (first && (first->flags & QA_NI_VERTS_MORPHED) && first->morphBuffer)
        vertices = first->morphBuffer;
    if (!vertices)
        return;
    qdSetVertexBuffer(vertices);
    // A negative format id maps to 127 when choosing the stock shader.
    const uint32_t stock = vertices->formatId >= 0 ? uint32_t(vertices->formatId) : 127;
    const bool custom = (qActorFlags(model) & QA_MF_CUSTOM_DRAW) != 0;
    std::optional<ShaderOverride> shaders;
    if (!custom)
        shaders.emplace(qActorSoftSkinShader(stock, g_switches.shaderPath));
    ActorMaterialDraw material;
    material.model = model;
    material.instance = instance;
    material.override = OverrideOf(instance, request);
    material.skin = true;
    // Material draws take the state set of the group-1 selection.
    material.set = &qActorRenderStateSet(instance->groupSelection[1]);
    for (uint32_t g = 0; g < 3; ++g)
    {
        const uint32_t s = instance->groupSelection[g];
        // A group is drawn only when the request asks for it and the instance's selection for it
        // is nonzero.
        if (!s || !(request->groupMask & (1u << g)))
            continue;
        if (custom)
        {
            ActorDrawParams one;
            one.groupMask = 1u << g;
            *drew |= qDrawSoftSkinGroups(model, skin, instance, DrawMaterialSkinGroup,
                                         reinterpret_cast<uintptr_t>(&material), &one);
            continue;
        }
        SkinContext c{model, instance, &qActorRenderStateSet(s)};
        // Stages the state set leaves untextured are cleared, unless forceTextures keeps whatever
        // is bound.
        if (!g_switches.forceTextures)
        {
            if (!c.set->stage0Textured)
                qdSetTexture(0, nullptr);
            if (!c.set->stage1Textured)
                qdSetTexture(1, nullptr);
        }
        ActorDrawParams one;
        one.groupMask = 1u << g;
        *drew |=
            qDrawSoftSkinGroups(model, skin, instance, DrawSkinGroup, reinterpret_cast<uintptr_t>(&c), &one);
    }
    qActorEndMaterialBatches(material);
    qdSetVertexBuffer(nullptr);
    qdSetIndexBuffer(nullptr);
}

// Walks the node tree depth first. A node is drawn unless all three hide flags are set, and only
// mesh or patch-mesh kinds draw. It returns how many nodes drew and sets bit 2 of resultFlags when
// any did.
uint32_t WalkNodes(ActorInstance* instance, const ActorModel* model, NodeInstance* first,
                   const ActorDrawRequest* request, uint32_t* resultFlags)
{
    uint32_t drawn = 0;
    NodeInstance* n = first;
    int guard = 0;
    do
    {
        if ((n->flags & (QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA)) !=
                (QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA) &&
            n->modelNode)
        {
            const uint8_t kind = n->modelNode[QA_NODE_KIND];
            int drew = 0;
            if (kind == QA_KIND_MESH || kind == QA_KIND_PATCH_MESH)
            {
                qdSetWorldMatrix(Mul(n->world, instance->root));
                DrawMesh(instance, model, qActorNodeMesh(model, n->modelNode, 0, 0), n, request, &drew);
            }
            if (drew)
            {
                *resultFlags |= 2;
                ++drawn;
            }
        }
        if (n->firstChild)
            drawn += WalkNodes(instance, model, n->firstChild, request, resultFlags);
        n = n->nextSibling;
    } while (n && n != first && ++guard < 65536);
    return drawn;
}
} // namespace

ActorDisplaySwitches& qActorDisplaySwitches()
{
    return g_switches;
}

// The product decides the mode: with U = 2, t = 0.4 gives 0.8, so the mode is on. In that mode
// qActorRender skips its group-presence check.
void qActorSetViewFactor(float t)
{
    g_switches.viewFactorT = t;
    g_switches.viewFactorProduct = t * g_switches.viewFactorU;
    g_switches.viewFactorMode = g_switches.viewFactorProduct < 1.0f;
    qdSetFadeValues(g_switches.viewFactorU, t); // what the display's batch draws give constant 18
}

bool qActorStereoListActive()
{
    return g_switches.stereoPass && qActorDrawList() != nullptr;
}

// Out-of-range entry and level are clamped to the last one; with 3 levels, level 5 gives level 2.
// A level's mesh records sit QA_MESH_SIZE bytes apart.
uint8_t* qActorNodeMesh(const ActorModel* model, const uint8_t* node, uint32_t entry, uint32_t level)
{
    const ActorImage& im = model->image;
    const uint8_t* entries = im.Link(node, QA_NODE_MESHES);
    const uint32_t entryCount = qaU32(node, QA_NODE_MESH_ENTRIES), levels = qaU32(node, QA_NODE_MESH_LEVELS);
    if (!entries || !entryCount || !levels)
        return nullptr;
    uint8_t* array = im.LinkAt(entries, std::min(entry, entryCount - 1));
    return array ? array + size_t(std::min(level, levels - 1)) * QA_MESH_SIZE : nullptr;
}

uint8_t* qActorSoftSkinAt(const ActorModel* model, uint32_t level)
{
    const ActorImage& im = model->image;
    const uint8_t* list = im.Link(im.base, QA_MODEL_SKINS);
    const uint32_t count = qaU8(im.base, QA_MODEL_SKIN_COUNT);
    // The level is clamped to the last skin.
    return list && count ? im.LinkAt(list, std::min(level, count - 1)) : nullptr;
}

// Without instanced objects it makes one plain draw and returns 1 when that draw succeeds.
// Otherwise each object applies its constants and shaders and then draws, and the return is the
// number of successful draws.
uint32_t qActorDrawIndexedObjects(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                  uint32_t primitiveCount)
{
    uint32_t count = 0;
    const InstancedObject* objects = qdGetInstancedObjects(&count);
    if (!objects)
        return qdDrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount) ? 1u : 0u;
    uint32_t draws = 0;
    for (uint32_t o = 0; o < count; ++o)
    {
        qdApplyObjectConstants(&objects[o]);
        qdApplyCurrentShaders();
        draws += qdDrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount) ? 1u : 0u;
    }
    return draws;
}

// Draws with no instance or node, so whatever world matrix is current applies and only group 0 can
// draw.
int qActorDrawModelMesh(const ActorModel* model, uint8_t* mesh, const ActorDrawRequest* request)
{
    if (!model)
        return 0;
    ActorDrawRequest fallback;
    int drew = 0;
    DrawMesh(nullptr, model, mesh, nullptr, request ? request : &fallback, &drew);
    return drew;
}

int qActorDrawNodeMesh(ActorInstance* instance, NodeInstance* node, uint8_t* mesh,
                       const ActorDrawRequest* request)
{
    if (!instance || !instance->model)
        return 0;
    ActorDrawRequest fallback;
    int drew = 0;
    // With a null node the world matrix already set stays in use.
    if (node)
        qdSetWorldMatrix(Mul(node->world, instance->root));
    DrawMesh(instance, instance->model, mesh, node, request ? request : &fallback, &drew);
    return drew;
}

// Returns 0x8000 when the shader has no palette block. Otherwise it fills as many slots as the
// primitive names, capped by the maximum slot count and by the palette capacity. Bit 0x8 of
// prim[1] means consecutive slots from a base; for example, base 10 with 3 slots uses 10, 11 and
// 12. Otherwise each slot is listed.
uint32_t qActorUploadBonePalette(ShaderRecord* shader, const uint8_t* prim, const Mat34* skinning,
                                 uint32_t skinningCount)
{
    ShaderConstantHandle h;
    uint32_t capacity = 0;
    float* at = QaPaletteBlock(shader, &h, &capacity);
    if (!at)
        return 0x8000;
    const uint32_t slots = std::min<uint32_t>(prim[QA_SKIN_PRIM_SLOT_COUNT], QA_SKIN_PRIM_MAX_SLOTS);
    uint32_t written = 0;
    for (uint32_t i = 0; i < slots && i < capacity; ++i)
    {
        const uint32_t slot =
            (prim[1] & 0x8) ? uint32_t(prim[QA_SKIN_PRIM_SLOTS]) + i : prim[QA_SKIN_PRIM_SLOTS + i];
        if (slot < skinningCount)
            std::memcpy(at + i * 12, &skinning[slot], 48);
        else
            std::memset(at + i * 12, 0, 48); // an index outside adds nothing
        written = i + 1;
    }
    // Only the registers written (3 per slot) are marked changed; no slots means a count of 0.
    h.count = uint16_t(written * 3);
    qdShaderConstantChanged(shader, h);
    return 0;
}

// Fills the whole palette capacity with the identity's three rows, returning 0x8000 when the
// shader has no palette block.
uint32_t qActorUploadIdentityPalette(ShaderRecord* shader)
{
    ShaderConstantHandle h;
    uint32_t capacity = 0;
    float* at = QaPaletteBlock(shader, &h, &capacity);
    if (!at)
        return 0x8000;
    static const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint32_t i = 0; i < capacity; ++i)
        std::memcpy(at + i * 12, kIdentityRows, sizeof kIdentityRows);
    h.count = uint16_t(capacity * 3);
    qdShaderConstantChanged(shader, h);
    return 0;
}

// The model comes from the instance when none is given. A pending morph update runs once and its
// flag is cleared. Soft-skin models draw their skin, instanced models walk their nodes, and a bare
// model draws the first top-level mesh found at `level`. It returns 0 only when nothing is
// attempted.
int qActorRender(ActorInstance* instance, ActorModel* model, ActorDrawRequest* request, uint32_t level)
{
    if (!model && instance)
        model = instance->model;
    if (!model)
        return 0;
    ActorDrawRequest fallback;
    if (!request)
        request = &fallback;
    if (instance && (instance->flags & QA_IF_UPDATE_MORPH))
    {
        qActorUpdateMorphs(instance, false);
        instance->flags &= uint16_t(~QA_IF_UPDATE_MORPH);
    }
    // Model flag bits 5 to 7 say which groups exist. For example, only bit 5 set gives 1, so a
    // request for group mask 4 returns 0.
    const uint32_t present = (qActorFlags(model) >> 5) & 7;
    // Shadow mode, view-factor mode and an active stereo list all bypass the presence check.
    if (!qActorRenderModuleState().shadowMode && !g_switches.viewFactorMode && !qActorStereoListActive() &&
        !(request->groupMask & present))
        return 0;
    int drew = 0;
    if (qActorFlags(model) & QA_MF_SOFT_SKIN)
    {
        uint8_t* skin = qActorSoftSkinAt(model, 0);
        if (instance && skin && !qaU32(skin, QA_SKIN_PATCHES) && instance->skinning)
            DrawSoftSkin(instance, model, skin, request, &drew);
        // With an instance, the soft-skin path reports 1 even if its conditions kept it from
        // drawing.
        return instance ? 1 : drew;
    }
    if (instance)
    {
        const uint32_t kept = request->resultFlags;
        if (instance->nodes && instance->nodeCount)
            WalkNodes(instance, model, instance->nodes, request, &request->resultFlags);
        request->resultFlags = kept;
        return 1;
    }
    uint8_t* root = qActorRootNode(model);
    int guard = 0;
    // Checks top-level siblings only, stopping at the first one with a mesh, on a return to the
    // root, or after 4096 steps.
    for (uint8_t* node = root; node && guard < 4096; node = model->image.Link(node, QA_NODE_NEXT), ++guard)
    {
        if (uint8_t* mesh = qActorNodeMesh(model, node, 0, level))
        {
            DrawMesh(nullptr, model, mesh, nullptr, request, &drew);
            break;
        }
        if (model->image.Link(node, QA_NODE_NEXT) == root)
            break;
    }
    return 1;
}

// Draws only models that carry the vertex-data flag; soft-skin models are handed to qActorRender.
int qActorRenderVertexData(ActorInstance* instance, ActorModel* model, ActorDrawRequest* request,
                           uint32_t level)
{
    if (!model && instance)
        model = instance->model;
    if (!model || !(qActorFlags(model) & QA_MF_VERTEX_DATA))
        return 0;
    ActorDrawRequest fallback;
    if (!request)
        request = &fallback;
    const uint32_t present = (qActorFlags(model) >> 5) & 7;
    if (!qActorRenderModuleState().shadowMode && !(request->groupMask & present))
        return 0;
    if (qActorFlags(model) & QA_MF_SOFT_SKIN)
        return qActorRender(instance, model, request, level); // the soft-skin draw
    int drew = 0;
    auto drawMesh = [&](NodeInstance* node, uint8_t* mesh)
    {
        const ActorGeometryRefs* refs = mesh ? qActorGeometryRefs(model, mesh) : nullptr;
        if (!refs || !refs->vertices || !refs->indices)
            return;
        const uint32_t flags = qaU32(mesh, QA_MESH_FLAGS);
        bool single = false;
        for (uint32_t g = 0; g < 3; ++g)
            single |= (request->groupMask & (1u << g)) && (flags & (0x800u << g));
        if (!single || qActorRenderModuleState().shadowMode)
        {
            DrawMesh(instance, model, mesh, node, request, &drew);
            return;
        }
        VertexBuffer* vertices = refs->vertices;
        if (node && (node->flags & QA_NI_VERTS_MORPHED) && node->morphBuffer)
            vertices = node->morphBuffer;
        qdSetVertexBuffer(vertices);
        qdSetIndexBuffer(refs->indices);
        const uint8_t* prims = model->image.Link(mesh, QA_MESH_PRIMS);
        for (uint32_t g = 0; g < 3; ++g)
        {
            // The group's primitive count sits at QA_MESH_GROUP_SOLID + 4 * g; a group with none
            // is skipped.
            if (!(request->groupMask & (1u << g)) || !qaU32(mesh, QA_MESH_GROUP_SOLID + 4 * g))
                continue;
            if (instance && node && (node->flags & (QA_NI_HIDE_SOLID << g)))
                continue;
            // Group 0 starts at primitive 0; groups 1 and 2 start at stored indices.
            const uint32_t firstPrim =
                g == 0 ? 0 : qaU32(mesh, g == 1 ? QA_MESH_FIRST_CKEY : QA_MESH_FIRST_ALPHA);
            if (!(flags & (0x800u << g)))
            {
                MeshContext c{model, qActorRigidRoutine(flags, g_switches.secondStage, g_switches.forceWrap)};
                ActorDrawParams one;
                one.groupMask = 1u << g;
                drew |= qDrawMeshGroups(model, mesh, &c, node, DrawRigidGroup, &one);
                continue;
            }
            const uint8_t* prim = prims ? prims + size_t(firstPrim) * QA_MESH_PRIM_SIZE : nullptr;
            // A flagged group is drawn as one call, using the first primitive's type, minimum
            // index and start, and per-group vertex and primitive counts; for group 2 these are
            // read at 84 and 90.
            const uint32_t vertexCount = qaU16(mesh, 80 + 2 * g), primCount = qaU16(mesh, 86 + 2 * g);
            if (prim)
                drew |=
                    qdDrawIndexedPrimitive(prim[0], qaU16(prim, 12), vertexCount, qaU32(prim, 8), primCount);
        }
        qdSetVertexBuffer(nullptr);
        qdSetIndexBuffer(nullptr);
    };
    // With an instance, the node array is scanned flat rather than as a tree, and only plain mesh
    // nodes are drawn; patch meshes are not.
    if (instance && instance->nodes)
    {
        for (uint32_t i = 0; i < instance->nodeCount; ++i)
        {
            NodeInstance* n = &instance->nodes[i];
            if (!n->modelNode || n->modelNode[QA_NODE_KIND] != QA_KIND_MESH ||
                (n->flags & (QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA)) ==
                    (QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA))
                continue;
            qdSetWorldMatrix(Mul(n->world, instance->root));
            drawMesh(n, qActorNodeMesh(model, n->modelNode, 0, 0));
        }
        return 1;
    }
    // Without an instance, the first mesh node in the model's table is drawn at `level`, and the
    // result reports whether it drew.
    for (const uint8_t* node : model->nodeTable)
        if (node && node[QA_NODE_KIND] == QA_KIND_MESH)
        {
            drawMesh(nullptr, qActorNodeMesh(model, node, 0, level));
            break;
        }
    return drew;
}
