// Stand-ins for the animgraph target: the display calls the actor layer makes (no model here has geometry
// and nothing is drawn), and the world and behaviour calls the state machine behaviour makes (its instances
// here sit on no node and run no actions).
#include "app/ConfigStore.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourWorldSeam.h"
#include "behaviours/ConditionExpression.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdLight.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdResourceHandlers.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"
#include "registry/stock/StockWorld.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"
#include "world/types/EngineTypeRows.h"

#include <cstdlib>
#include <vector>

// A default-constructed display state that the linked display code refers to by name.
DisplayState qdDisplay;

// Drops the descriptor, flags and source location and forwards to std::realloc, so a null pointer
// allocates and memory must be freed through the C allocator.
void* qkReallocate(void* pointer, size_t size, const AllocDesc*, uint32_t, const char*, int, uint32_t)
{
    return std::realloc(pointer, size);
}

// Every configuration read returns the caller's default, so the code under test runs on its
// built-in values.
int32_t ConfigStore::GetInt(const char*, const char*, int32_t defaultValue)
{
    return defaultValue;
}
float ConfigStore::GetFloat(const char*, const char*, float defaultValue)
{
    return defaultValue;
}

// Callers get no world, so any world-dependent path must handle a null return.
CFMode_World* ActionContext::GetWorld()
{
    return nullptr;
}

// Construction and destruction do nothing, so a behaviour's base-class state is left as its own
// initialisers set it.
CFBehaviour::CFBehaviour(CFWorldNode*, uint8_t) {}
CFBehaviour::~CFBehaviour() {}
// Allocates with malloc and is noexcept, so a failed allocation yields null instead of throwing;
// the matching operator delete uses free.
void* CFBehaviour::operator new(size_t size) noexcept
{
    return std::malloc(size);
}
void CFBehaviour::operator delete(void* memory)
{
    std::free(memory);
}
void CFBehaviour::InitialiseStage(CFMode_World*, int32_t) {}
void CFBehaviour::Activate(CFMode_World*, void*, void*) {}
void CFBehaviour::Deactivate() {}
// No clone is ever produced, and the copy, entity-class and lifecycle calls around it have no
// effect.
CFBehaviour* CFBehaviour::Clone(void*, CFWorldNode*, int32_t, const AllocDesc*)
{
    return nullptr;
}
void CFBehaviour::CopyTo(CFBehaviour*, void*, CFWorldNode*, const AllocDesc*) {}
void CFBehaviour::SetEntityClass(CFEntityClass*) {}
// Every phase-flag change reports false.
bool CFBehaviour::SetPhaseFlags(uint32_t, uint32_t, bool, bool, bool)
{
    return false;
}

// Always reports a count of zero, and Instantiate below always returns null.
uint16_t CFEntityClass::Release()
{
    return 0;
}
CFEntityClass* CFEntityClass::Instantiate(CFEntityClass*, void*, void*, void*)
{
    return nullptr;
}

// Returns 0 without touching the buffer.
int TokenStream::ReadToken(char*, int)
{
    return 0;
}
// Writes an empty string when there is room for one, so a caller that prints or compares out still
// sees a terminated string.
void TokenStream::ReadString(char* out, uint32_t count)
{
    if (out && count)
        out[0] = 0;
}
// Each numeric read yields zero, whatever the stream holds.
int32_t TokenStream::ReadIntAny()
{
    return 0;
}
uint32_t TokenStream::ReadHexAny()
{
    return 0;
}
float TokenStream::ReadFloatAny()
{
    return 0.0f;
}

// Empty braces value-initialise the return type, so the functions below return 0, 0.0f, false or
// null.
float ActionListFrameStep()
{
    return {};
}
void BehavioursInstallWorldSeam() {}
void BindActionList(CFAction* head, CFMode_World* world, CFWorldNode* node) {}
void BindConditionExpression(ConditionExpression* expression, CFMode_World* world, CFWorldNode* node) {}
// No list is copied; the caller gets a null head.
CFAction* CloneActionList(CFAction* head, void* context, CFWorldNode* node, const AllocDesc* desc)
{
    return {};
}
void CloneConditionExpression(const ConditionExpression* source, ConditionExpression* target, void* context,
                              CFWorldNode* node, const AllocDesc* desc)
{
}
// No behaviour is created for any class hash.
CFBehaviour* CreateBehaviour(uint32_t classHash, CFWorldNode* node, const char* name, void* extra,
                             const AllocDesc* desc)
{
    return {};
}
void DestroyActionList(CFAction* head) {}
// Every condition evaluates to false.
bool EvaluateConditionExpression(ConditionExpression* expression, ActionContext* context)
{
    return {};
}
void FreeConditionExpression(ConditionExpression* expression) {}
void InstallStockWorld(const StockWorld& world) {}
// Reading yields no list and consumes nothing from the stream, as does ReadEntityClass below.
CFAction* ReadActionList(TokenStream* stream, int32_t count, const AllocDesc* desc)
{
    return {};
}
bool ReadConditionExpression(TokenStream* stream, ConditionExpression* expression)
{
    return {};
}
CFEntityClass* ReadEntityClass(TokenStream* stream, CFMode_World* world, bool readParams, bool useShared,
                               CFEntityClass* existing)
{
    return {};
}
void ResetActionList(CFAction* head) {}
void ResetConditionExpression(ConditionExpression* expression) {}
// Both run and update report 0 for every list.
int RunActionListNow(CFAction* head, ActionContext* context, int mark)
{
    return {};
}
int UpdateActionList(CFAction* head, ActionContext* context)
{
    return {};
}
// Shader, vertex-format and colour-table setup and teardown have no effect.
void qCreateStockShaders() {}
void qReleaseStockShaders() {}
void qdApplyCurrentShaders() {}
int qdApplyMeshMaterial(MeshInstance* instance, Mesh* mesh, uint32_t material, uint32_t set,
                        TextureHandle* const* textures, uint32_t textureCount)
{
    return {};
}
void qdApplyRenderState(uint32_t id, uint32_t value, uint32_t parameter) {}
int qdClear(int32_t red, int32_t green, int32_t blue, int32_t alpha, float depth, uint32_t stencil,
            uint32_t flags)
{
    return {};
}
void qdCommitShaderConstants(ShaderRecord* shader) {}
// Returns 0 without writing *out, so the caller's pointer keeps whatever value it held before the
// call.
int qdCreateIndexBuffer(const char* name, IndexBuffer** out, uint32_t count, uint32_t flags,
                        const AllocDesc* allocDesc)
{
    return {};
}
void qdCreateStockVertexFormats() {}
// Both vertex-buffer creators, like the index-buffer one, leave *out unwritten.
int qdCreateVertexBuffer(const char* name, VertexBuffer** out, uint32_t count, int32_t stockFormatId,
                         uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory, uint32_t size)
{
    return {};
}
int qdCreateVertexBufferForFormat(const char* name, VertexBuffer** out, uint32_t count, VertexFormat* format,
                                  uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory,
                                  uint32_t size)
{
    return {};
}
// No format is built; the caller receives null.
VertexFormat* qdCreateVertexFormat(const VertexFormatDesc* desc, int32_t formatId, int instanced,
                                   const AllocDesc* allocDesc)
{
    return {};
}
void qdDestroyIndexBuffer(IndexBuffer* buffer) {}
void qdDestroyVertexBuffer(VertexBuffer* buffer) {}
int qdDestroyVertexFormat(VertexFormat* format)
{
    return {};
}
// Draw calls report 0 and draw nothing.
int qdDrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                           uint32_t primitiveCount)
{
    return {};
}
int qdEnableDeviceLight(uint32_t index, int on)
{
    return {};
}
void qdFillColourTables() {}
void qdFillScreen(float red, float green, float blue, float alpha, float z, int32_t ignored, float offsetX,
                  float offsetY)
{
}
const BatchRemap* qdFindBatchRemap(const BatchRemap* table, uint32_t count, const void* batch)
{
    return {};
}
// Unlike most outputs here, the count is written (as 0 when given), so a caller looping over the
// result runs zero times.
const InstancedObject* qdGetInstancedObjects(uint32_t* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
void qdApplyObjectConstants(const InstancedObject* object) {}
ShaderRecord* qdGetBuiltinPixelShader(uint32_t index)
{
    return {};
}
ShaderRecord* qdGetBuiltinVertexShader(uint32_t index)
{
    return {};
}
ShaderRecord* qdGetPixelShader()
{
    return {};
}
VertexFormat* qdGetStockVertexFormat(uint32_t stockId, int instanced)
{
    return {};
}
const VertexFormatDesc* qdGetStockVertexFormatDesc(uint32_t stockId)
{
    return {};
}
// None of the seven outputs is written, so callers keep their own values.
void qdGetVertexFormatOffsets(uint32_t stockId, int32_t* position, int32_t* normal, int32_t* texcoord0,
                              int32_t* colour, int32_t* texcoord1, int32_t* texcoord2, int32_t* texcoord3)
{
}
// Stride, like the other vertex-format queries below, comes back as 0.
uint32_t qdGetVertexFormatStride(uint32_t stockId)
{
    return {};
}
ShaderRecord* qdGetVertexShader()
{
    return {};
}
TextureHandle* qdGetWhiteTexture()
{
    return {};
}
// Locks return null, so writes through a locked pointer must be guarded by the caller.
void* qdIndexBufferLock(IndexBuffer* buffer, uint32_t lockFlags)
{
    return {};
}
void qdIndexBufferUnlock(IndexBuffer* buffer, uint32_t unused, int copyShadow) {}
uint32_t qdIndexBufferWrite(IndexBuffer* buffer, const void* data, uint32_t bytes)
{
    return {};
}
void qdLockRenderState(uint32_t id) {}
// Returns null in the same way as the index-buffer lock.
void* qdLockVertexBuffer(VertexBuffer* buffer, uint32_t lockFlags)
{
    return {};
}
// Render-state bookkeeping calls, including the lock and unlock pair, all return 0 or do nothing.
uint32_t qdMarkRenderStateDirty(uint32_t id)
{
    return {};
}
uint32_t qdMaxActiveLights()
{
    return {};
}
int qdMeshBegin(Mesh* mesh, MeshInstance* instance, uint32_t flags)
{
    return {};
}
int qdMeshEnd(Mesh* mesh, MeshInstance* instance, int callEnd, uint32_t flags)
{
    return {};
}
MeshInstance* qdMeshFindInstance(const Mesh* mesh, MeshInstance* const* list, uint32_t count,
                                 uint32_t* cursor)
{
    return {};
}
void qdMeshMaterialEnd(MeshInstance* instance, Mesh* mesh, uint32_t material) {}
// Shader overrides report 0 and change no current shader.
int qdOverridePixelShader(ShaderRecord* shader, int pin, int nest)
{
    return {};
}
int qdOverrideVertexShader(ShaderRecord* shader, int pin, int nest)
{
    return {};
}
void qdPopProjectionMode() {}
int qdPopRenderState(uint32_t id)
{
    return {};
}
void qdPushProjectionMode(uint32_t mode, int force) {}
// Push and pop report 0; no render-state stack is kept.
int qdPushRenderState(uint32_t id, uint32_t value, uint32_t parameter)
{
    return {};
}
void qdReleaseStockVertexFormats() {}
void qdSetAmbientLight(uint32_t colour) {}
int qdSetDeviceLight(uint32_t index, const qdDeviceLight& light)
{
    return {};
}
void qdSetFadeValues(float a, float b) {}
int qdSetIndexBuffer(IndexBuffer* buffer)
{
    return {};
}
void qdSetPixelShader(ShaderRecord* shader, int pin) {}
void qdSetProjectionMode(uint32_t mode, int force) {}
int qdSetRenderState(uint32_t id, uint32_t value, uint32_t parameter)
{
    return {};
}
void qdSetRenderStateList(const RenderStateEntry* entries, uint32_t count) {}
int qdSetSamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra)
{
    return {};
}
void qdSetShaderConstantMatrix(ShaderRecord* shader, const ShaderConstantHandle& handle, const Matrix44& m) {}
void qdSetShaderConstantVector(ShaderRecord* shader, const ShaderConstantHandle& handle, const float* values)
{
}
// Binding calls report 0 and keep no binding, so later getters still return null.
int qdSetTexture(uint32_t stage, TextureHandle* texture)
{
    return {};
}
int qdSetVertexBuffer(VertexBuffer* buffer)
{
    return {};
}
int qdSetVertexFormat(VertexFormat* format, int force)
{
    return {};
}
void qdSetVertexShader(ShaderRecord* shader, int pin) {}
void qdSetWorldMatrix(const Matrix44& m) {}
uint32_t qdShaderCategoryRange(const ShaderRecord* shader, uint32_t category, uint32_t* first,
                               uint32_t* count)
{
    return {};
}
// No constant storage exists, so callers get null.
float* qdShaderConstantAddress(ShaderRecord* shader, const ShaderConstantHandle& handle)
{
    return {};
}
void qdShaderConstantChanged(ShaderRecord* shader, const ShaderConstantHandle& handle) {}
// The constant-handle lookups leave *out unchanged.
void qdShaderFindConstant(ShaderConstantHandle* out, const ShaderRecord* shader, const char* name,
                          uint32_t hash)
{
}
void qdShaderFindConstantById(ShaderConstantHandle* out, const ShaderRecord* shader, uint32_t id) {}
void qdShaderGetConstantHandle(ShaderConstantHandle* out, const ShaderRecord* shader, uint32_t index) {}
uint32_t qdUnlockRenderState(uint32_t id)
{
    return {};
}
void qdVertexBufferUnlock(VertexBuffer* buffer, uint32_t unused, int copyShadow) {}
uint32_t qdVertexBufferWrite(VertexBuffer* buffer, const void* data, uint32_t bytes)
{
    return {};
}
int qdVertexFormatFindSemantic(const VertexFormat* format, int32_t semantic, uint32_t* usage)
{
    return {};
}
int32_t qdVertexFormatGetKind(const VertexFormat* format, uint32_t usage)
{
    return {};
}
int32_t qdVertexFormatGetOffset(const VertexFormat* format, uint32_t usage)
{
    return {};
}
uint32_t qdVertexFormatGetStride(const VertexFormat* format)
{
    return {};
}
// No record maps to a vertex format.
VertexFormat* qdVertexFormatOfRecord(const QkResourceRecord* record)
{
    return {};
}

// The type records the graph item bind looks up: the engine's rows with their stored sizes and layouts.
TypeTableRecord* FindTypeRecord(uint32_t classHash, const CompiledParam** params)
{
    // Built once on the first call, from kEngineTypeRows in row order; each record's second field
    // holds the stored size combined with 4 shifted left by 16.
    static std::vector<TypeTableRecord> records = []
    {
        std::vector<TypeTableRecord> out;
        for (const EngineTypeRow& r : kEngineTypeRows)
            out.push_back(
                TypeTableRecord{nullptr, r.storedSize | 4u << 16, r.name, 0, 0, 0, 0, nullptr, r.layoutHash});
        return out;
    }();
    // The parameter list is always reported as null when asked for.
    if (params)
        *params = nullptr;
    // Linear scan that hashes each name on every call; the first match wins, and no match gives
    // null. Returned pointers stay valid because the vector never grows after it is built.
    for (TypeTableRecord& r : records)
        if (qkNameHash(r.name) == classHash)
            return &r;
    return nullptr;
}
