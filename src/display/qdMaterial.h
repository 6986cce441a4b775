// Meshes and materials: material resources (type 16) decoded into material sets, applying a material
// (texture stages, render states, shaders and their parameter values), parameters by binding, and
// per-instance parameter copies. Main thread only.
#pragma once

#include "display/qdRenderState.h"
#include "kernel/qmTypes.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdint>
#include <vector>

struct ShaderRecord;
struct ShaderConstant;
struct TextureHandle;
struct RenderTarget;

constexpr int QD_RES_MATERIAL = 16;
constexpr int QD_RES_MATERIAL_APPEARANCE = 36;
constexpr uint32_t QD_SHADOW_CASTER_SET = 0x3CE6CFAF;

// Stage flags.
constexpr uint16_t QD_STAGE_OWN_TEXTURE = 0x001;
constexpr uint16_t QD_STAGE_BACK_BUFFER = 0x002;
constexpr uint16_t QD_STAGE_CURRENT_TARGET = 0x004;
constexpr uint16_t QD_STAGE_NO_TEXTURE = 0x008;
constexpr uint16_t QD_STAGE_INSTANCE = 0x010;
constexpr uint16_t QD_STAGE_NAMED_TARGET = 0x040;
constexpr uint16_t QD_STAGE_VIDEO = 0x080;
constexpr uint16_t QD_STAGE_CALLER_LIST = 0x200;
constexpr uint16_t QD_STAGE_VERTEX = 0x400;

// Material flags.
constexpr uint16_t QD_MAT_BACK_BUFFER = 0x0001;
constexpr uint16_t QD_MAT_STAGE_KINDS = 0x0020;
constexpr uint16_t QD_MAT_PUSH_STATES = 0x0040;
constexpr uint16_t QD_MAT_APPLIED = 0x0080;
// The material's colour alpha is its textures' alpha: with only opaque textures it draws without blending.
constexpr uint16_t QD_MAT_ALPHA_FROM_TEXTURE = 0x0200;
constexpr uint16_t QD_MAT_INSTANCE_STAGE = 0x0100;
constexpr uint16_t QD_MAT_PIXEL_MODEL = 0x1000;
constexpr uint16_t QD_MAT_INSTANCE_CONSTANTS = 0x2000;

struct MaterialStage
{
    TextureHandle* texture;
    uint32_t textureHash;
    uint32_t targetHash;
    RenderTarget* target;
    uint8_t sampler; // 255 none
    uint8_t address;
    uint8_t filter;
    uint16_t parameter;
    uint16_t flags;
    uint32_t border;
};

struct ParameterBinding
{
    const ShaderConstant* constant; // null when the shader has none of that name
    uint32_t hash;
    uint16_t offset; // register within the material's value block
    bool pixel;
};

// A listed override of one shader constant: written over the constant's first register of a pass block
// after the material's values are copied in.
struct MaterialOverride
{
    uint32_t hash;    // constant name hash
    uint8_t passMask; // 0x4 pass type 2, 0x10 pass type 4, 0 both
    uint8_t block;    // 0 vertex, 1 pixel
    float value[4];
};

struct Material
{
    ShaderRecord* vertexShader;
    ShaderRecord* alternativeShader;
    ShaderRecord* pixelShader;
    std::vector<MaterialStage> stages;
    std::vector<RenderStateEntry> states;
    std::vector<ParameterBinding> bindings;
    std::vector<float> vertexValues, pixelValues; // four floats a register
    std::vector<MaterialOverride> overrides;
    uint16_t firstSlot, firstRegister;
    uint8_t pixelStages, vertexStages;
    uint16_t flags;
    uint16_t passCount;
};

struct MaterialSet
{
    uint32_t nameHash;
    std::vector<Material> materials;
};

struct MeshInstance;

struct Mesh : QkResourceRecord
{
    std::vector<MaterialSet> sets;
    RenderTarget* lastTarget = nullptr;
    uint8_t currentSet = 0;
    uint16_t instanceCount = 0;
    uint16_t flags = 0;
    uint16_t largestMaterialCount = 0, instanceRegisters = 0, instanceSlots = 0, instanceSize = 0;
    int (*materialCallback)(Mesh* mesh, uint32_t material, const void* drawParams, uint32_t user) = nullptr;
    uint32_t materialUser = 0;
    // Asked at a mesh end that requests it; 0 stops the end there.
    int (*endCallback)(Mesh* mesh, uint32_t user) = nullptr;
    uint32_t endUser = 0;
};

// A mesh instance given values of its own (qdMeshInstanceSetVector, qdMeshInstanceSetFloat); until then it
// holds the material's values as they were when it was made.
constexpr uint8_t QD_MESH_INSTANCE_OWN_VALUES = 0x02;

struct MeshInstance
{
    Mesh* mesh;
    uint8_t set;
    uint8_t flags;
    std::vector<RenderStateEntry> before, after;
    std::vector<uintptr_t> textureSlots;
    std::vector<float> parameters; // the instance's block: per material, vertex then pixel registers
};

// Resources. The image: the 48-byte header, then u32 offset of the sets and u8 set count; sets of 16
// bytes {u32 materials offset, u32 name hash, u16 count, padding}; materials of 120 bytes; stages of 28
// bytes; render states of 12 bytes {state, value, parameter}; bindings of 8 bytes {u32 name hash, u16,
// u16 register offset}; values of 16 bytes a register; overrides of 24 bytes {u32 constant name hash, u8 pass
// mask, u8 block, u16, four floats} (offset at material +104, u16 count at +108). Null, with a log line, when
// refused.
Mesh* qdFixupMaterialResource(const uint8_t* image, uint32_t size);
int qdReleaseMaterialResource(Mesh* mesh);
void qdRegisterMaterialHandlers();
void qdUnregisterMaterialHandlers();

// While the shadow-caster pass runs, meshes that have the shadow-caster set draw with it.
void qdSetShadowCasterPass(bool on);
int qdMeshBegin(Mesh* mesh, MeshInstance* instance, uint32_t flags);
int qdMeshEnd(Mesh* mesh, MeshInstance* instance, int callEnd, uint32_t flags);
void qdMeshSelectMaterialSet(Mesh* mesh, uint32_t set);
// Mesh materials applied so far, and those of them applied with blending on: the world's draw list reads
// them around a solid item to learn whether it blends.
struct QdMaterialDrawCounts
{
    uint32_t draws;
    uint32_t blended;
};
QdMaterialDrawCounts qdMaterialDrawCounts();

int qdApplyMeshMaterial(MeshInstance* instance, Mesh* mesh, uint32_t material, uint32_t set,
                        TextureHandle* const* textures, uint32_t textureCount);
void qdMeshMaterialEnd(MeshInstance* instance, Mesh* mesh, uint32_t material);

const ParameterBinding* qdMeshFindMaterialParameter(const Mesh* mesh, uint32_t set, uint32_t material,
                                                    uint32_t hash);
void qdMaterialSetVector(Mesh* mesh, uint32_t material, const ParameterBinding* binding, const float* value,
                         uint32_t registers);
void qdMaterialSetFloat(Mesh* mesh, uint32_t material, const ParameterBinding* binding, float value);
void qdMaterialGetValue(const Mesh* mesh, uint32_t material, const ParameterBinding* binding, float* out);

MeshInstance* qdCreateMeshInstance(Mesh* mesh);
void qdDestroyMeshInstance(MeshInstance* instance);
void qdMeshInstanceSetVector(MeshInstance* instance, uint32_t material, const ParameterBinding* binding,
                             const float* value);
// One component (column 0-3) of the instance's value of the binding.
void qdMeshInstanceSetFloat(MeshInstance* instance, uint32_t material, const ParameterBinding* binding,
                            float value, uint32_t column);

int qdMaterialSetTextureFrame(Mesh* mesh, int32_t frame);
int qdMaterialSetTextureTime(Mesh* mesh, int32_t time);

// A primitive group of a mesh drawn with one material of the mesh's current set.
struct MeshBatch
{
    Mesh* mesh;
    uint32_t material;
    uint32_t primitiveCount;
    uint32_t textureCount;
    TextureHandle* const* textures;
    const void* user; // what the draw callback needs (its buffers)
};
// Draws one batch once; the shaders and their constants are applied just before.
using qdBatchDraw = void (*)(const MeshBatch& batch, uint32_t pass);

// Stages with flag 0x80 show the current frame of the video that plays into the stage's texture; the video
// player installs the look-up (null: the stage's own texture).
using qdVideoFrameSource = TextureHandle* (*)(TextureHandle* stageTexture);
void qdSetVideoFrameSource(qdVideoFrameSource source);

// Instanced drawing: while a list is set, every batch is drawn once per object with the object's world
// matrix; a vertex shader with constant id 18 gets (a, b, 1 - a b, a b) with b the object's fade (outside
// instanced drawing b is the second fade value).
struct InstancedObject
{
    Matrix44 world;
    float fade;
};
void qdSetInstancedObjects(const InstancedObject* objects, uint32_t count);
// The list set (null, count 0 outside instanced drawing).
const InstancedObject* qdGetInstancedObjects(uint32_t* count);
// One object's draw constants: its world matrix, then ids 25 and 18 of the bound vertex shader as above;
// null writes ids 25 and 18 for the current world matrix and the second fade value.
void qdApplyObjectConstants(const InstancedObject* object);
void qdSetFadeValues(float a, float b);

// The batch loop: consecutive batches of one mesh share one begin; a material is applied once per run of
// batches (a single-material mesh only rebinds textures when the texture list changes); a shader with
// constant id 10 draws a material of several passes once per pass with (material, pass, passes,
// 1 / (passes - 1)) in that constant.
void qdDrawMeshBatches(const MeshBatch* batches, uint32_t count, MeshInstance* instance, qdBatchDraw draw);

// A material appearance (type 36): a material with its own render-state overrides and textures. The image:
// the 48-byte header, u32 material name hash, u32 offset and u16 count of the overrides applied before the
// material's states, u16 count and u32 offset of those applied after, u32 offset and u16 count of texture
// name hashes. Missing textures become the white texture; a missing material refuses the image.
struct MaterialAppearance : QkResourceRecord
{
    Mesh* material = nullptr;
    std::vector<RenderStateEntry> before, after;
    std::vector<TextureHandle*> textures;
};
MaterialAppearance* qdFixupMaterialAppearance(const uint8_t* image, uint32_t size);

// A table of {batch, remap} sorted by batch address: the entry of a batch (binary search, the last hit
// cached), or null.
struct BatchRemap
{
    const void* batch;
    const void* remap;
};
const BatchRemap* qdFindBatchRemap(const BatchRemap* table, uint32_t count, const void* batch);
// The instance of a mesh in a list: the entry after the cursor first, then a search; the cursor moves there.
MeshInstance* qdMeshFindInstance(const Mesh* mesh, MeshInstance* const* list, uint32_t count,
                                 uint32_t* cursor);

// Copies the caller's textures of the stages with flag 0x200 into a list; answers the stage index reached.
uint32_t qdCopyInstanceTextures(const Mesh* mesh, uint32_t material, TextureHandle* const* source,
                                uint32_t sourceCount, TextureHandle** destination, uint32_t destinationCount);
