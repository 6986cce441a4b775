// Material resources, applying materials, parameters and mesh instances.
#include "display/qdMaterial.h"

#include "display/qdDisplayState.h"
#include "display/qdMatrix_local.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The mesh between qdMeshBegin and qdMeshEnd, or the one whose material was applied last.
// Releasing that mesh drops the shader overrides first.
Mesh* g_currentMesh = nullptr;
// Counts of applied materials, and of those left with blending on. Nothing in this file resets
// them.
QdMaterialDrawCounts g_drawCounts{0, 0};
// One saved set for the whole module, so qdMeshBegin and qdMeshEnd pairs must not nest.
uint8_t g_savedSet = 0;
// Set when ApplyShader forces a shader, so ReleaseOverrides drops only overrides taken here.
bool g_heldVs = false, g_heldPs = false;
bool g_shadowPass = false;
// The entry qdFindBatchRemap found last, tried first on the next call.
const BatchRemap* g_lastRemap = nullptr;
qdVideoFrameSource g_videoSource = nullptr;
// When set, each pass of every batch draws once per object, each with its own world matrix and
// fade.
const InstancedObject* g_instanced = nullptr;
uint32_t g_instancedCount = 0;
// The two fade factors that qdApplyObjectConstants writes into constant 18.
float g_fadeA = 1.0f, g_fadeB = 1.0f;

// Bounds-checked reads of the image.
struct Reader
{
    const uint8_t* bytes;
    uint32_t size;
    // Fits tests n against size - at rather than at + n against size, so large values cannot wrap.
    // With size 100, offset 96 and length 8 it fails, while offset 100 with length 0 passes.
    bool Fits(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
};

// Casts whatever record the table serves for the hash and type to T.
template <typename T> T* FindResource(uint32_t hash, int type)
{
    return static_cast<T*>(qkFindServedResource(hash, type));
}

// Only overrides this file took are dropped, and both flags are cleared either way.
void ReleaseOverrides()
{
    if (g_heldVs)
        qdOverrideVertexShader(nullptr, 0, 0);
    if (g_heldPs)
        qdOverridePixelShader(nullptr, 0, 0);
    g_heldVs = g_heldPs = false;
}

// When this is true, the pixel values follow the vertex values in an instance's block. The
// instance setters and ApplyShader rely on that layout.
bool HasVertexBindings(const Material& m)
{
    for (const ParameterBinding& b : m.bindings)
        if (!b.pixel)
            return true;
    return false;
}

// The filter triple of a stage: kind 6 takes the global anisotropy.
void ApplySampling(uint32_t stage, const MaterialStage& s)
{
    // The signature puts the filter from bit 6 up and the low six address bits below it, XORed
    // with the border. A zero signature is never treated as a match, so such a stage is always set
    // again. For example, filter 2, address 1 and border 0 give 0x81.
    uint32_t signature = s.border ^ (static_cast<uint32_t>(s.filter) << 6 | (s.address & 0x3Fu));
    if (qdGetMaterialSignature(stage) == signature && signature != 0)
        return;
    qdSetSamplerState(stage, QD_SAMPLER_ADDRESS, s.address, s.border);
    qdSetSamplerState(stage, QD_SAMPLER_FILTER, s.filter ? s.filter : 2, 0);
    qdSetMaterialSignature(stage, signature);
}

// Uploads the bindings of one side that found a constant and are not write-through; write-through
// values went up when they were set. Only constants with block kind 1 are uploaded, and only when
// the whole range lies within the material's values.
void CopyValues(ShaderRecord* shader, const Material& m, bool pixel, const float* block)
{
    if (!shader || !block)
        return;
    for (const ParameterBinding& b : m.bindings)
    {
        if (b.pixel != pixel || !b.constant || (b.constant->flags & QD_SCF_WRITE_THROUGH))
            continue;
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, shader, nullptr, b.constant->nameHash);
        const std::vector<float>& values = pixel ? m.pixelValues : m.vertexValues;
        if (h.blockKind == 1 && static_cast<size_t>(b.offset + h.count) * 4 <= values.size())
            qdSetShaderConstantArray(shader, h, block + b.offset * 4u, h.count);
    }
}

// The shader is forced with a counted override, so ReleaseOverrides must run once for each
// ApplyShader pair. When the override is refused, no constants are written.
void ApplyShader(MeshInstance* instance, const Mesh* mesh, const Material& m, uint32_t index, bool pixel)
{
    ShaderRecord* s = pixel ? m.pixelShader : m.vertexShader;
    if (!s)
        return;
    // Taken or, under an outer override, counted: either way released at the material's end.
    const bool taken = pixel ? qdOverridePixelShader(s, 0, 1) != 0 : qdOverrideVertexShader(s, 0, 1) != 0;
    (pixel ? g_heldPs : g_heldVs) = true;
    if (!taken)
        return; // the outer override keeps its shader
    const std::vector<float>& values = pixel ? m.pixelValues : m.vertexValues;
    const float* block = values.data();
    // An instance's values for this material start at firstRegister; pixel values come after the
    // vertex ones when vertex bindings exist. With firstRegister 10 and 3 vertex registers, the
    // pixel block starts at register 13, float 52. A block that would overrun the instance's
    // values is not used, and the material's own block is used instead.
    if (instance && !instance->parameters.empty())
    {
        uint32_t at = m.firstRegister +
                      (pixel && HasVertexBindings(m) ? static_cast<uint32_t>(m.vertexValues.size() / 4) : 0);
        if (static_cast<size_t>(at) * 4 + values.size() <= instance->parameters.size())
            block = instance->parameters.data() + at * 4u;
        // Clears the bit that the instance setters raise for pixel values, once those values have
        // been applied.
        if (pixel)
            instance->flags &= static_cast<uint8_t>(~0x01);
    }
    CopyValues(s, m, pixel, block);
    // Material-level constants are filled from the world matrix after the bound values. Every
    // constant is then marked dirty so the next upload sends all of them.
    qdFillMaterialShaderConstants(s, index, qdDisplay.transforms.world);
    qdShaderMarkAllDirty(s);
    (void)mesh;
}

void FreeMesh(Mesh* mesh)
{
    delete mesh;
}

// keep is 0 because the Mesh copies every value it needs out of the image, so the entry's bytes
// need not stay.
QkResourceRecord* LoadMaterial(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    Mesh* m = qdFixupMaterialResource(static_cast<const uint8_t*>(data), size);
    if (!m)
    {
        qkLog("qdFixupMaterialResource: material 0x%08X refused\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 0;
    return m;
}

int ReleaseMaterial(QkResourceRecord* r)
{
    return qdReleaseMaterialResource(static_cast<Mesh*>(r));
}

QkResourceRecord* LoadAppearance(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    MaterialAppearance* a = qdFixupMaterialAppearance(static_cast<const uint8_t*>(data), size);
    if (!a)
    {
        qkLog("qdFixupMaterialAppearance: appearance 0x%08X refused\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 0;
    return a;
}

int ReleaseAppearance(QkResourceRecord* r)
{
    delete static_cast<MaterialAppearance*>(r);
    return 1;
}
} // namespace

// The header is at least 53 bytes: the set table's offset at 48 and its count byte at 52. Sets are
// 16 bytes each (materials offset at 0, name hash at 4, count at 8) and materials 120 bytes each.
// The first problem is kept in fault, logged once, and the partly built mesh is freed.
Mesh* qdFixupMaterialResource(const uint8_t* image, uint32_t size)
{
    Reader r = {image, size};
    const char* fault = nullptr;
    if (!image || size < 53)
        fault = "header";
    // The mesh is allocated only when the header passes. A failed allocation answers null without
    // a log line.
    auto* mesh = fault ? nullptr : new (std::nothrow) Mesh();
    if (!fault && !mesh)
        return nullptr;
    uint32_t setsAt = fault ? 0 : qkLoadU32(image + 48);
    uint32_t setCount = fault ? 0 : image[52];
    if (!fault && !r.Fits(setsAt, 16ull * setCount))
        fault = "material sets";
    uint32_t slots = 0, registers = 0;
    for (uint32_t si = 0; !fault && si < setCount; ++si)
    {
        const uint8_t* set = image + setsAt + 16 * si;
        MaterialSet ms;
        ms.nameHash = qkLoadU32(set + 4);
        uint32_t materialsAt = qkLoadU32(set), count = qkLoadU16(set + 8);
        if (!r.Fits(materialsAt, 120ull * count))
        {
            fault = "materials";
            break;
        }
        for (uint32_t mi = 0; !fault && mi < count; ++mi)
        {
            const uint8_t* p = image + materialsAt + 120 * mi;
            Material m = {};
            // The shader hashes sit at 0, 8 and 16. A zero hash means no shader, but a non-zero
            // hash that does not resolve refuses the whole resource.
            m.vertexShader = FindResource<ShaderRecord>(qkLoadU32(p), QD_RES_VERTEX_SHADER);
            m.alternativeShader = FindResource<ShaderRecord>(qkLoadU32(p + 8), QD_RES_VERTEX_SHADER);
            m.pixelShader = FindResource<ShaderRecord>(qkLoadU32(p + 16), QD_RES_PIXEL_SHADER);
            if ((qkLoadU32(p) && !m.vertexShader) || (qkLoadU32(p + 8) && !m.alternativeShader) ||
                (qkLoadU32(p + 16) && !m.pixelShader))
            {
                fault = "a shader is missing";
                break;
            }
            // The flag is set on the shared shader record, so every material using that shader
            // sees it.
            if (m.alternativeShader)
                m.alternativeShader->flags |= QD_SHF_SKINNED_ALT;
            if (m.pixelShader && m.pixelShader->major > qdDisplay.capabilities.pixelShaderMajor)
                m.flags |= QD_MAT_PIXEL_MODEL;
            // Only the push-states and alpha-from-texture bits of the image's flag word at 42 are
            // taken.
            m.flags |= qkLoadU16(p + 42) & (QD_MAT_PUSH_STATES | QD_MAT_ALPHA_FROM_TEXTURE);
            // A pass count of 0 in the image reads as 1.
            m.passCount = std::max<uint16_t>(1, qkLoadU16(p + 116));
            uint32_t stagesAt = qkLoadU32(p + 24), stageCount = qkLoadU16(p + 32);
            uint32_t statesAt = qkLoadU32(p + 28), stateCount = qkLoadU16(p + 34);
            uint32_t vbAt = qkLoadU32(p + 44), pbAt = qkLoadU32(p + 48);
            uint32_t vbCount = qkLoadU16(p + 52), pbCount = qkLoadU16(p + 54);
            uint32_t vvAt = qkLoadU32(p + 80), vvCount = qkLoadU16(p + 84);
            uint32_t pvAt = qkLoadU32(p + 96), pvCount = qkLoadU16(p + 100);
            uint32_t ovAt = qkLoadU32(p + 104), ovCount = qkLoadU16(p + 108);
            // The override table is checked and read before the other tables; each 24-byte entry
            // is a hash, two bytes and a 16-byte value.
            if (!r.Fits(ovAt, 24ull * ovCount))
            {
                fault = "material overrides";
                break;
            }
            for (uint32_t i = 0; i < ovCount; ++i)
            {
                const uint8_t* o = image + ovAt + 24 * i;
                MaterialOverride mo = {qkLoadU32(o), o[4], o[5], {}};
                std::memcpy(mo.value, o + 8, 16);
                m.overrides.push_back(mo);
            }
            // Every table must lie inside the image. Value registers are capped at 256 for
            // vertices and 224 for pixels.
            if (!r.Fits(stagesAt, 28ull * stageCount) || !r.Fits(statesAt, 12ull * stateCount) ||
                !r.Fits(vbAt, 8ull * vbCount) || !r.Fits(pbAt, 8ull * pbCount) ||
                !r.Fits(vvAt, 16ull * vvCount) || !r.Fits(pvAt, 16ull * pvCount) || vvCount > 256 ||
                pvCount > 224)
            {
                fault = "material tables";
                break;
            }
            for (uint32_t i = 0; i < stateCount; ++i)
            {
                const uint8_t* s = image + statesAt + 12 * i;
                RenderStateEntry e = {qkLoadU32(s), qkLoadU32(s + 4), qkLoadU32(s + 8)};
                // The break leaves only this loop; the set fault then stops the stage loop, the
                // material loop and the set loop.
                if (e.id >= QD_RENDER_STATE_COUNT)
                {
                    fault = "render state";
                    break;
                }
                m.states.push_back(e);
            }
            for (uint32_t i = 0; !fault && i < stageCount; ++i)
            {
                const uint8_t* s = image + stagesAt + 28 * i;
                MaterialStage st = {};
                st.textureHash = qkLoadU32(s);
                st.targetHash = qkLoadU32(s + 4);
                st.sampler = s[13];
                st.address = s[14];
                st.filter = s[15];
                st.parameter = qkLoadU16(s + 16);
                st.flags = qkLoadU16(s + 18);
                st.border = qkLoadU32(s + 20);
                // Sampler 255 marks a stage with no sampler; any other value must be a real stage
                // number.
                if (st.sampler != 255 && st.sampler >= QD_TEXTURE_STAGES)
                {
                    fault = "stage";
                    break;
                }
                // Any bit of 0xCF in a stage marks the material with QD_MAT_STAGE_KINDS.
                if (st.flags & 0xCF)
                    m.flags |= QD_MAT_STAGE_KINDS;
                // Instance stages are counted across every material of every set, so slot numbers
                // are mesh-wide.
                if (st.flags & QD_STAGE_INSTANCE)
                    m.flags |= QD_MAT_INSTANCE_STAGE, ++slots;
                if (st.flags & QD_STAGE_BACK_BUFFER)
                    m.flags |= QD_MAT_BACK_BUFFER;
                if (st.flags & QD_STAGE_NAMED_TARGET)
                    st.target =
                        qdRenderTargetOfRecord(qkFindResource(st.targetHash, QD_RES_RENDER_TARGET, 0));
                // Caller-list stages get their texture at apply time. Others resolve now and fall
                // back to the white texture.
                if (!(st.flags & QD_STAGE_CALLER_LIST))
                {
                    st.texture = FindResource<TextureHandle>(st.textureHash, QK_RES_TEXTURE);
                    if (!st.texture)
                        st.texture = qdGetWhiteTexture(); // the error texture
                }
                if (st.sampler != 255)
                {
                    // Each side records one more than its highest sampler: a sampler of 3 makes
                    // the count at least 4.
                    uint8_t& highest = (st.flags & QD_STAGE_VERTEX) ? m.vertexStages : m.pixelStages;
                    highest = std::max<uint8_t>(highest, static_cast<uint8_t>(st.sampler + 1));
                }
                m.stages.push_back(st);
            }
            // Bindings are 8 bytes: a hash at 0 and a register offset at 6. The shader constant
            // with that hash is looked up, and the last match wins. A bound constant's whole range
            // must fit: offset 4 with 2 elements of 4 registers needs at least 12 value registers.
            // A binding whose constant is not found stays, with a null constant.
            auto readBindings =
                [&](uint32_t at, uint32_t n, bool pixel, const ShaderRecord* shader, uint32_t valueRegs)
            {
                for (uint32_t i = 0; i < n; ++i)
                {
                    const uint8_t* b = image + at + 8 * i;
                    ParameterBinding pb = {nullptr, qkLoadU32(b), qkLoadU16(b + 6), pixel};
                    if (shader)
                        for (const ShaderConstant& c : shader->constants)
                            if (c.nameHash == pb.hash)
                                pb.constant = &c;
                    if (pb.constant &&
                        static_cast<uint32_t>(pb.offset) +
                                uint32_t(pb.constant->elementCount) * pb.constant->registersPerElement >
                            valueRegs)
                        return false;
                    m.bindings.push_back(pb);
                }
                return true;
            };
            if (!fault && (!readBindings(vbAt, vbCount, false, m.vertexShader, vvCount) ||
                           !readBindings(pbAt, pbCount, true, m.pixelShader, pvCount)))
                fault = "parameter bindings";
            if (fault)
                break;
            // Four floats per register, copied as 16 bytes each from the image.
            m.vertexValues.resize(static_cast<size_t>(vvCount) * 4);
            m.pixelValues.resize(static_cast<size_t>(pvCount) * 4);
            if (vvCount)
                std::memcpy(m.vertexValues.data(), image + vvAt, vvCount * 16u);
            if (pvCount)
                std::memcpy(m.pixelValues.data(), image + pvAt, pvCount * 16u);
            // Layout of an instance's block: this material's registers and slots after the ones before it.
            m.firstRegister = static_cast<uint16_t>(registers);
            // A side's registers count only when it has bindings, the same rule HasVertexBindings
            // and qdCreateMeshInstance use. A material with 3 vertex registers bound and 2 pixel
            // registers unbound takes 3, and the next material starts 3 higher.
            if (vbCount)
                registers += vvCount;
            if (pbCount)
                registers += pvCount;
            // The mesh-wide index of this material's last instance stage, or 0xFFFF when it has
            // none.
            m.firstSlot = (m.flags & QD_MAT_INSTANCE_STAGE) ? static_cast<uint16_t>(slots - 1) : 0xFFFF;
            ms.materials.push_back(std::move(m));
        }
        if (!fault)
        {
            mesh->largestMaterialCount =
                std::max<uint16_t>(mesh->largestMaterialCount, static_cast<uint16_t>(ms.materials.size()));
            mesh->sets.push_back(std::move(ms));
        }
    }
    if (fault)
    {
        qkLog("qdFixupMaterialResource: material resource refused (%s)\n", fault);
        FreeMesh(mesh);
        return nullptr;
    }
    mesh->instanceRegisters = static_cast<uint16_t>(registers);
    mesh->instanceSlots = static_cast<uint16_t>(slots);
    // 64 bytes plus 16 per register and 4 per slot, rounded up to 16: 5 registers and 3 slots give
    // 156, stored as 160.
    mesh->instanceSize = static_cast<uint16_t>((64 + 16 * registers + 4 * slots + 15) & ~15u);
    return mesh;
}

// A null mesh counts as released. The shared back-buffer copy target is released after every mesh.
int qdReleaseMaterialResource(Mesh* mesh)
{
    if (!mesh)
        return 1;
    if (g_currentMesh == mesh)
    {
        ReleaseOverrides();
        g_currentMesh = nullptr;
    }
    FreeMesh(mesh);
    qdReleaseCopyBackBufferTarget();
    return 1;
}

void qdRegisterMaterialHandlers()
{
    qkSetResourceLoadHandler(QD_RES_MATERIAL, LoadMaterial);
    qkSetResourceReleaseHandler(QD_RES_MATERIAL, ReleaseMaterial);
    qkSetResourceLoadHandler(QD_RES_MATERIAL_APPEARANCE, LoadAppearance);
    qkSetResourceReleaseHandler(QD_RES_MATERIAL_APPEARANCE, ReleaseAppearance);
}

// Only the load handlers are cleared; the release handlers stay registered.
void qdUnregisterMaterialHandlers()
{
    qkSetResourceLoadHandler(QD_RES_MATERIAL, nullptr);
    qkSetResourceLoadHandler(QD_RES_MATERIAL_APPEARANCE, nullptr);
}

// The header is at least 70 bytes: material hash at 48, the before list (offset 52, count 56), the
// after list (offset 60, count 58) and the textures (offset 64, count 68). The material must
// already be served.
MaterialAppearance* qdFixupMaterialAppearance(const uint8_t* image, uint32_t size)
{
    Reader r = {image, size};
    const char* fault = nullptr;
    Mesh* material = nullptr;
    if (!image || size < 70)
        fault = "header";
    else if (!(material = FindResource<Mesh>(qkLoadU32(image + 48), QD_RES_MATERIAL)))
        fault = "its material is missing";
    auto readStates = [&](uint32_t at, uint32_t n, std::vector<RenderStateEntry>& out)
    {
        if (!r.Fits(at, 12ull * n))
            return false;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* e = image + at + 12 * i;
            RenderStateEntry s = {qkLoadU32(e), qkLoadU32(e + 4), qkLoadU32(e + 8)};
            if (s.id >= QD_RENDER_STATE_COUNT)
                return false;
            out.push_back(s);
        }
        return true;
    };
    auto* a = fault ? nullptr : new (std::nothrow) MaterialAppearance();
    if (!fault && !a)
        return nullptr;
    if (!fault && (!readStates(qkLoadU32(image + 52), qkLoadU16(image + 56), a->before) ||
                   !readStates(qkLoadU32(image + 60), qkLoadU16(image + 58), a->after)))
        fault = "override lists";
    const uint32_t texturesAt = fault ? 0 : qkLoadU32(image + 64),
                   textures = fault ? 0 : qkLoadU16(image + 68);
    if (!fault && !r.Fits(texturesAt, 4ull * textures))
        fault = "textures";
    if (fault)
    {
        qkLog("qdFixupMaterialAppearance: appearance refused (%s)\n", fault);
        delete a;
        return nullptr;
    }
    a->material = material;
    // A texture that does not resolve becomes the white texture, so the list keeps one entry per
    // hash.
    for (uint32_t i = 0; i < textures; ++i)
    {
        TextureHandle* t = FindResource<TextureHandle>(qkLoadU32(image + texturesAt + 4 * i), QK_RES_TEXTURE);
        a->textures.push_back(t ? t : qdGetWhiteTexture());
    }
    return a;
}

void qdSetShadowCasterPass(bool on)
{
    g_shadowPass = on;
}

// A null mesh or a reference device answers 0, the same value as set 0. The current target is
// saved for qdMeshEnd. In a shadow-caster pass, the set named QD_SHADOW_CASTER_SET is switched in,
// on the instance (marking it 0x04) or on the mesh, and its index answered.
int qdMeshBegin(Mesh* mesh, MeshInstance* instance, uint32_t flags)
{
    if (!mesh || qdDisplay.referenceDevice)
        return 0;
    mesh->lastTarget = qdDisplay.currentTarget;
    mesh->flags |= static_cast<uint16_t>(flags);
    g_currentMesh = mesh;
    g_savedSet = instance ? instance->set : mesh->currentSet;
    if (g_shadowPass)
        for (size_t i = 0; i < mesh->sets.size(); ++i)
            if (mesh->sets[i].nameHash == QD_SHADOW_CASTER_SET)
            {
                if (instance)
                    instance->set = static_cast<uint8_t>(i), instance->flags |= 0x04;
                else
                    mesh->currentSet = static_cast<uint8_t>(i);
                return static_cast<int>(i);
            }
    return g_savedSet;
}

// Bit 0x01 of the mesh flags, which Begin may set and which makes apply skip texture binding, is
// cleared here. A failing end callback answers 0 before the overrides are released or the set
// restored.
int qdMeshEnd(Mesh* mesh, MeshInstance* instance, int callEnd, uint32_t flags)
{
    if (!mesh || qdDisplay.referenceDevice)
        return 0;
    mesh->flags &= static_cast<uint16_t>(~0x01);
    g_currentMesh = nullptr;
    if (callEnd && mesh->endCallback && !mesh->endCallback(mesh, mesh->endUser))
        return 0;
    ReleaseOverrides();
    // Flag 0x02 leaves the current target alone; otherwise the target saved by Begin is selected
    // again if it changed.
    if (!(flags & 0x02) && mesh->lastTarget && mesh->lastTarget != qdDisplay.currentTarget)
        qdSetRenderTarget(mesh->lastTarget, 0, 0, 0, 0, 1.0f, 0, 0);
    if (instance)
        instance->set = g_savedSet;
    else
        mesh->currentSet = g_savedSet;
    return g_savedSet;
}

void qdMeshSelectMaterialSet(Mesh* mesh, uint32_t set)
{
    if (mesh && set < mesh->sets.size())
        mesh->currentSet = static_cast<uint8_t>(set);
}

// Binds the stages, then the render states, then the shaders of one material. Pair each call with
// qdMeshMaterialEnd, because pushed states and the applied flag are undone there.
int qdApplyMeshMaterial(MeshInstance* instance, Mesh* mesh, uint32_t index, uint32_t set,
                        TextureHandle* const* textures, uint32_t textureCount)
{
    if (!mesh || set >= mesh->sets.size() || index >= mesh->sets[set].materials.size())
        return 0;
    Material& m = mesh->sets[set].materials[index];
    m.flags |= QD_MAT_APPLIED;
    // The back-buffer copy is made before any stage reads it, so every stage sees the same copy.
    if (m.flags & QD_MAT_BACK_BUFFER)
        qdCopyBackBufferTexture();
    // Texture stages.
    if (m.stages.empty())
    {
        if (qdDisplay.device && qdDisplay.deviceCreated)
            qdDisplay.device->SetTextureStageState(0, plGfxTss::ColorOp, PL_GFX_TOP_MODULATE);
    }
    uint32_t listIndex = 0, slot = 0;
    // Blending is left off when every texture the colour's alpha comes from is opaque: it would change
    // nothing but cost the blend. Textures set by the caller are not known here.
    bool opaque = (m.flags & QD_MAT_ALPHA_FROM_TEXTURE) && !(mesh->flags & 0x01) && !m.stages.empty();
    for (const MaterialStage& s : m.stages)
    {
        if (s.sampler == 255)
            continue;
        // Vertex-side samplers map to stages 16 and up.
        const uint32_t stage = (s.flags & QD_STAGE_VERTEX) ? 16u + s.sampler : s.sampler;
        // With mesh flag 0x01, no texture is bound, but sampling is still applied.
        if (!(mesh->flags & 0x01))
        {
            TextureHandle* t = s.texture;
            // Caller textures are taken in stage order; once the list runs out, a stage gets null.
            if (s.flags & QD_STAGE_CALLER_LIST)
                t = textures && listIndex < textureCount ? textures[listIndex++] : nullptr;
            else if (s.flags & QD_STAGE_INSTANCE)
            {
                // An instance slot word with its low bit set, or a zero word, binds no texture.
                uintptr_t w =
                    instance && slot < instance->textureSlots.size() ? instance->textureSlots[slot] : 0;
                t = (w & 1) ? nullptr : reinterpret_cast<TextureHandle*>(w);
                ++slot;
            }
            else if (s.flags & QD_STAGE_NO_TEXTURE)
                t = nullptr;
            else if ((s.flags & QD_STAGE_VIDEO) && g_videoSource)
            {
                // When the video source has no frame, the stage's own texture stays.
                if (TextureHandle* frame = g_videoSource(s.texture))
                    t = frame;
            }
            // The coordinate index is set only for stages below 16, so vertex stages are not
            // affected.
            if (stage < 16 && qdDisplay.device && qdDisplay.deviceCreated)
                qdDisplay.device->SetTextureStageState(stage, plGfxTss::TexCoordIndex, s.sampler);
            if ((s.flags & (QD_STAGE_BACK_BUFFER | QD_STAGE_NAMED_TARGET | QD_STAGE_CURRENT_TARGET)) &&
                stage < QD_TEXTURE_STAGES)
            {
                // A named target comes first, then the current target, else the back-buffer copy.
                // Any of these counts as not opaque.
                RenderTarget* target = (s.flags & QD_STAGE_NAMED_TARGET)     ? s.target
                                       : (s.flags & QD_STAGE_CURRENT_TARGET) ? qdDisplay.currentTarget
                                                                             : qdCopyBackBufferTexture();
                if (target)
                    qdSetRenderTargetTexture(target, stage, 0);
                opaque = false;
            }
            else
            {
                qdSetTexture(stage, t);
                // Vertex stages leave the opacity as it is; a pixel stage keeps it only with an
                // opaque texture.
                opaque = opaque && ((s.flags & QD_STAGE_VERTEX) || qdTextureIsOpaque(t));
            }
        }
        ApplySampling(stage, s);
    }
    // Render states: the instance's first overrides, the material's own, then the instance's second.
    if (instance)
        for (const RenderStateEntry& e : instance->before)
            qdSetRenderState(e.id, e.value, e.parameter);
    for (const RenderStateEntry& e : m.states)
    {
        // Blending is switched off only for the blend state and only when every textured stage was
        // opaque.
        const uint32_t value = (opaque && e.id == QD_RS_BLEND) ? 0u : e.value;
        (m.flags & QD_MAT_PUSH_STATES) ? qdPushRenderState(e.id, value, e.parameter)
                                       : qdSetRenderState(e.id, value, e.parameter);
    }
    if (instance)
        for (const RenderStateEntry& e : instance->after)
            qdSetRenderState(e.id, e.value, e.parameter);
    // Overrides held from the previous material are dropped before this one's shaders are forced.
    ReleaseOverrides();
    ApplyShader(instance, mesh, m, index, false);
    ApplyShader(instance, mesh, m, index, true);
    g_currentMesh = mesh;
    ++g_drawCounts.draws;
    // The blended count reads the blend state after all three state lists, so instance overrides
    // count too.
    if (qdGetRenderStateValue(QD_RS_BLEND, nullptr))
        ++g_drawCounts.blended;
    return 1;
}

QdMaterialDrawCounts qdMaterialDrawCounts()
{
    return g_drawCounts;
}

// The set is the instance's, else the mesh's current one, the same choice qdDrawMeshBatches passes
// to apply. Each pushed state is popped by its id.
void qdMeshMaterialEnd(MeshInstance* instance, Mesh* mesh, uint32_t index)
{
    const uint32_t set = instance ? instance->set : mesh ? mesh->currentSet : 0;
    if (!mesh || set >= mesh->sets.size() || index >= mesh->sets[set].materials.size())
        return;
    Material& m = mesh->sets[set].materials[index];
    m.flags &= static_cast<uint16_t>(~QD_MAT_APPLIED);
    if (m.flags & QD_MAT_PUSH_STATES)
        for (const RenderStateEntry& e : m.states)
            qdPopRenderState(e.id);
}

// Only bindings whose constant resolved can match; the first one with the hash is answered.
const ParameterBinding* qdMeshFindMaterialParameter(const Mesh* mesh, uint32_t set, uint32_t index,
                                                    uint32_t hash)
{
    if (!mesh || set >= mesh->sets.size() || index >= mesh->sets[set].materials.size())
        return nullptr;
    for (const ParameterBinding& b : mesh->sets[set].materials[index].bindings)
        if (b.constant && b.constant->nameHash == hash)
            return &b;
    return nullptr;
}

// Writes into the material of the mesh's current set. regs is capped at the constant's size: 1
// element of 4 registers turns a request for 6 into 4. Write-through constants also go up at once
// to the shader and, on the vertex side, to the alternative shader.
void qdMaterialSetVector(Mesh* mesh, uint32_t index, const ParameterBinding* b, const float* value,
                         uint32_t regs)
{
    if (!mesh || !b || !b->constant || !value || mesh->currentSet >= mesh->sets.size() ||
        index >= mesh->sets[mesh->currentSet].materials.size())
        return;
    Material& m = mesh->sets[mesh->currentSet].materials[index];
    std::vector<float>& values = b->pixel ? m.pixelValues : m.vertexValues;
    const uint32_t most = uint32_t(b->constant->elementCount) * b->constant->registersPerElement;
    regs = std::min(regs, most);
    if (static_cast<size_t>(b->offset + regs) * 4 > values.size())
        return;
    std::memcpy(values.data() + b->offset * 4u, value, regs * 16u);
    if (b->constant->flags & QD_SCF_WRITE_THROUGH)
        for (ShaderRecord* s :
             {b->pixel ? m.pixelShader : m.vertexShader, b->pixel ? nullptr : m.alternativeShader})
        {
            ShaderConstantHandle h;
            qdShaderFindConstant(&h, s, nullptr, b->constant->nameHash);
            qdSetShaderConstantArray(s, h, value, regs);
        }
}

// The float becomes one register with y, z and w at zero.
void qdMaterialSetFloat(Mesh* mesh, uint32_t index, const ParameterBinding* b, float value)
{
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    qdMaterialSetVector(mesh, index, b, v, 1);
}

// Reads one register, 16 bytes; on any failed check out is not written.
void qdMaterialGetValue(const Mesh* mesh, uint32_t index, const ParameterBinding* b, float* out)
{
    if (!mesh || !b || !out || mesh->currentSet >= mesh->sets.size() ||
        index >= mesh->sets[mesh->currentSet].materials.size())
        return;
    const Material& m = mesh->sets[mesh->currentSet].materials[index];
    const std::vector<float>& values = b->pixel ? m.pixelValues : m.vertexValues;
    if (static_cast<size_t>(b->offset + 1) * 4 <= values.size())
        std::memcpy(out, values.data() + b->offset * 4u, 16);
}

// Slots start at 0, which binds no texture, and values start from each material's own, so a fresh
// instance draws like the mesh.
MeshInstance* qdCreateMeshInstance(Mesh* mesh)
{
    if (!mesh)
        return nullptr;
    auto* i = new (std::nothrow) MeshInstance();
    if (!i)
        return nullptr;
    i->mesh = mesh;
    i->set = mesh->currentSet;
    i->textureSlots.assign(mesh->instanceSlots, 0);
    i->parameters.assign(static_cast<size_t>(mesh->instanceRegisters) * 4, 0.0f);
    // Every material's values start as the material's own.
    for (const MaterialSet& s : mesh->sets)
        for (const Material& m : s.materials)
        {
            // Vertex values go first and pixel values after, each side only when it has bindings,
            // the layout ApplyShader and the setters read.
            size_t at = static_cast<size_t>(m.firstRegister) * 4;
            bool vb = false, pb = false;
            for (const ParameterBinding& b : m.bindings)
                (b.pixel ? pb : vb) = true;
            if (vb && at + m.vertexValues.size() <= i->parameters.size())
                std::copy(m.vertexValues.begin(), m.vertexValues.end(),
                          i->parameters.begin() + static_cast<std::ptrdiff_t>(at)),
                    at += m.vertexValues.size();
            if (pb && at + m.pixelValues.size() <= i->parameters.size())
                std::copy(m.pixelValues.begin(), m.pixelValues.end(),
                          i->parameters.begin() + static_cast<std::ptrdiff_t>(at));
        }
    // The count goes up on create; qdDestroyMeshInstance lowers it, never below zero.
    ++mesh->instanceCount;
    return i;
}

void qdDestroyMeshInstance(MeshInstance* instance)
{
    if (!instance)
        return;
    if (instance->mesh && instance->mesh->instanceCount)
        --instance->mesh->instanceCount;
    delete instance;
}

// The register is placed with the same arithmetic as ApplyShader, and one whole register is
// written. Pixel bindings raise bit 0x01, which ApplyShader clears after applying pixel values.
void qdMeshInstanceSetVector(MeshInstance* instance, uint32_t index, const ParameterBinding* b,
                             const float* value)
{
    if (!instance || !b || !value || instance->set >= instance->mesh->sets.size() ||
        index >= instance->mesh->sets[instance->set].materials.size())
        return;
    const Material& m = instance->mesh->sets[instance->set].materials[index];
    size_t at = (static_cast<size_t>(m.firstRegister) + b->offset +
                 (b->pixel && HasVertexBindings(m) ? m.vertexValues.size() / 4 : 0)) *
                4;
    if (at + 4 > instance->parameters.size())
        return;
    std::memcpy(instance->parameters.data() + at, value, 16);
    instance->flags |= QD_MESH_INSTANCE_OWN_VALUES;
    if (b->pixel)
        instance->flags |= 0x01;
}

// column picks x to w. With firstRegister 2, offset 1, a pixel binding after 3 vertex registers
// and column 2, the float is (2 + 1 + 3) * 4 + 2 = 26.
void qdMeshInstanceSetFloat(MeshInstance* instance, uint32_t index, const ParameterBinding* b, float value,
                            uint32_t column)
{
    if (!instance || !b || column > 3 || instance->set >= instance->mesh->sets.size() ||
        index >= instance->mesh->sets[instance->set].materials.size())
        return;
    const Material& m = instance->mesh->sets[instance->set].materials[index];
    size_t at = (static_cast<size_t>(m.firstRegister) + b->offset +
                 (b->pixel && HasVertexBindings(m) ? m.vertexValues.size() / 4 : 0)) *
                    4 +
                column;
    if (at + 1 > instance->parameters.size())
        return;
    instance->parameters[at] = value;
    instance->flags |= QD_MESH_INSTANCE_OWN_VALUES;
    if (b->pixel)
        instance->flags |= 0x01;
}

// Sets the frame on each animated stage texture of every set. A texture shared by several stages
// is set once per stage, and the answer is 1 if any was animated.
int qdMaterialSetTextureFrame(Mesh* mesh, int32_t frame)
{
    int animated = 0;
    if (mesh)
        for (MaterialSet& s : mesh->sets)
            for (Material& m : s.materials)
                for (MaterialStage& st : m.stages)
                    if (st.texture && st.texture->frameCount > 1)
                    {
                        qdTextureSetFrame(st.texture, frame, 1);
                        animated = 1;
                    }
    return animated;
}

// Like the frame setter, but sets the time.
int qdMaterialSetTextureTime(Mesh* mesh, int32_t time)
{
    int animated = 0;
    if (mesh)
        for (MaterialSet& s : mesh->sets)
            for (Material& m : s.materials)
                for (MaterialStage& st : m.stages)
                    if (st.texture && st.texture->frameCount > 1)
                    {
                        qdTextureSetTime(st.texture, time);
                        animated = 1;
                    }
    return animated;
}

// Runs of batches with the same mesh share one qdMeshBegin and qdMeshEnd. A material is applied
// again only when its index changes or, in a one-material set, when the caller's texture list
// pointer changes. Batches whose mesh or material is out of range are skipped.
void qdDrawMeshBatches(const MeshBatch* batches, uint32_t count, MeshInstance* instance, qdBatchDraw draw)
{
    if (!batches || !draw)
        return;
    Mesh* mesh = nullptr;
    uint32_t applied = UINT32_MAX;
    TextureHandle* const* lastTextures = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const MeshBatch& b = batches[i];
        if (!b.mesh || b.mesh->currentSet >= b.mesh->sets.size() ||
            b.material >= b.mesh->sets[b.mesh->currentSet].materials.size())
            continue;
        if (b.mesh != mesh)
        {
            if (mesh)
            {
                if (applied != UINT32_MAX)
                    qdMeshMaterialEnd(instance, mesh, applied);
                qdMeshEnd(mesh, instance, 0, 0);
            }
            mesh = b.mesh;
            qdMeshBegin(mesh, instance, 0);
            applied = UINT32_MAX;
            lastTextures = nullptr;
        }
        // The set is checked again after qdMeshBegin, which may switch to the shadow-caster set.
        const uint32_t set = instance ? instance->set : mesh->currentSet;
        if (set >= mesh->sets.size() || b.material >= mesh->sets[set].materials.size())
            continue;
        const bool single = mesh->sets[set].materials.size() == 1;
        if (b.material != applied || (single && b.textures != lastTextures))
        {
            if (applied != UINT32_MAX)
                qdMeshMaterialEnd(instance, mesh, applied);
            qdApplyMeshMaterial(instance, mesh, b.material, set, b.textures, b.textureCount);
            applied = b.material;
            lastTextures = b.textures;
        }
        const Material& m = mesh->sets[set].materials[b.material];
        ShaderConstantHandle vs10, ps10;
        qdShaderFindConstantById(&vs10, qdGetVertexShader(), 10);
        qdShaderFindConstantById(&ps10, qdGetPixelShader(), 10);
        // Several passes run only when the material asks for more than one and a current shader
        // has constant 10. That constant gets material, pass, pass count and 1/(count-1): 3 passes
        // give passes 0 to 2 and 0.5. The count is at least 2 here, so the division is never by
        // zero.
        const bool passes = m.passCount > 1 && (vs10.blockKind || ps10.blockKind);
        for (uint32_t pass = 0; pass < (passes ? m.passCount : 1u); ++pass)
        {
            if (passes)
            {
                const float v[4] = {static_cast<float>(b.material), static_cast<float>(pass),
                                    static_cast<float>(m.passCount),
                                    1.0f / static_cast<float>(m.passCount - 1)};
                qdSetShaderConstantVector(qdGetVertexShader(), vs10, v);
                qdSetShaderConstantVector(qdGetPixelShader(), ps10, v);
            }
            // Instanced drawing: each object's matrices, then its draw.
            const uint32_t objects = g_instanced ? g_instancedCount : 1u;
            // Without instanced objects, each pass draws once with no object and keeps the current
            // world matrix.
            for (uint32_t o = 0; o < objects; ++o)
            {
                qdApplyObjectConstants(g_instanced ? &g_instanced[o] : nullptr);
                qdApplyCurrentShaders(); // constants go up before every draw
                draw(b, pass);
            }
        }
    }
    if (mesh)
    {
        if (applied != UINT32_MAX)
            qdMeshMaterialEnd(instance, mesh, applied);
        qdMeshEnd(mesh, instance, 0, 0);
    }
}

// The table must be sorted by batch pointer. The last entry found is answered at once when it lies
// in this table and matches. Otherwise a binary search narrows the range to fewer than 5 entries,
// which are scanned in turn.
const BatchRemap* qdFindBatchRemap(const BatchRemap* table, uint32_t count, const void* batch)
{
    if (!table || !count)
        return nullptr;
    if (g_lastRemap && g_lastRemap >= table && g_lastRemap < table + count && g_lastRemap->batch == batch)
        return g_lastRemap;
    const auto key = reinterpret_cast<uintptr_t>(batch);
    uint32_t lo = 0, hi = count;
    while (hi - lo >= 5)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(table[mid].batch) <= key)
            lo = mid;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < hi; ++i)
        if (table[i].batch == batch)
            return g_lastRemap = &table[i];
    return nullptr;
}

// The entry after the cursor is tried first, wrapping to 0 at the end, then the whole list from
// the start. The cursor moves to the entry found. Without a cursor the first try is entry 0.
MeshInstance* qdMeshFindInstance(const Mesh* mesh, MeshInstance* const* list, uint32_t count,
                                 uint32_t* cursor)
{
    if (!mesh || !list || !count)
        return nullptr;
    uint32_t next = cursor && *cursor + 1 < count ? *cursor + 1 : 0;
    if (list[next] && list[next]->mesh == mesh)
    {
        if (cursor)
            *cursor = next;
        return list[next];
    }
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] && list[i]->mesh == mesh)
        {
            if (cursor)
                *cursor = i;
            return list[i];
        }
    return nullptr;
}

// Caller-list stages take source textures in order, or null past the source's end. The answer is
// the stage index where filling stopped: the stage count when everything fit, else the first
// caller-list stage that did not fit.
uint32_t qdCopyInstanceTextures(const Mesh* mesh, uint32_t material, TextureHandle* const* source,
                                uint32_t sourceCount, TextureHandle** destination, uint32_t destinationCount)
{
    if (!mesh || mesh->currentSet >= mesh->sets.size() ||
        material >= mesh->sets[mesh->currentSet].materials.size())
        return 0;
    const Material& m = mesh->sets[mesh->currentSet].materials[material];
    uint32_t taken = 0, stage = 0;
    for (; stage < m.stages.size(); ++stage)
        if (m.stages[stage].flags & QD_STAGE_CALLER_LIST)
        {
            if (taken >= destinationCount)
                break;
            destination[taken] = source && taken < sourceCount ? source[taken] : nullptr;
            ++taken;
        }
    return stage;
}

void qdSetVideoFrameSource(qdVideoFrameSource source)
{
    g_videoSource = source;
}

// A null list or a zero count clears both.
void qdSetInstancedObjects(const InstancedObject* objects, uint32_t count)
{
    g_instanced = count ? objects : nullptr;
    g_instancedCount = objects ? count : 0;
}

const InstancedObject* qdGetInstancedObjects(uint32_t* count)
{
    if (count)
        *count = g_instancedCount;
    return g_instanced;
}

// Sets the object's world matrix, if any. Vertex constant 25 gets world times screen matrix, and
// constant 18 gets (a, f, 1 - a*f, a*f), with f the object's fade or the second fade value. For a
// 1 and f 0.25 that is (1, 0.25, 0.75, 0.25).
void qdApplyObjectConstants(const InstancedObject* object)
{
    if (object)
        qdSetWorldMatrix(object->world);
    ShaderConstantHandle screen, fade;
    qdShaderFindConstantById(&screen, qdGetVertexShader(), 25);
    if (screen.blockKind == 1)
        qdSetShaderConstantMatrix(qdGetVertexShader(), screen,
                                  qdm::Mul(qdDisplay.transforms.world, qdDisplay.transforms.screenMatrix));
    qdShaderFindConstantById(&fade, qdGetVertexShader(), 18);
    if (fade.blockKind == 1)
    {
        const float a = g_fadeA, f = object ? object->fade : g_fadeB;
        const float v[4] = {a, f, 1.0f - a * f, a * f};
        qdSetShaderConstantVector(qdGetVertexShader(), fade, v);
    }
}

// Both values last until the next call. Per-object fades replace b only while instanced objects
// are set.
void qdSetFadeValues(float a, float b)
{
    g_fadeA = a;
    g_fadeB = b;
}
