// Shaders and constant tables: shader records with their named constants, register blocks and dirty
// ranges, the shared implicit registers, binding and upload before draws, the light fill, overrides, the
// 42 built-in pairs and packaged shaders (types 17 and 18). Main thread only.
#pragma once

#include "kernel/qmTypes.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxTypes.h"

#include <cstdint>
#include <vector>

constexpr int QD_RES_VERTEX_SHADER = 17;
constexpr int QD_RES_PIXEL_SHADER = 18;
constexpr uint32_t QD_BUILTIN_SHADERS = 42;
constexpr uint32_t QD_IMPLICIT_REGISTERS = 188;
constexpr uint32_t QD_SHADER_MAX_CONSTANTS = 64;

// Shader flags.
constexpr uint16_t QD_SHF_BUILTIN = 0x0001;
constexpr uint16_t QD_SHF_NO_LIGHTS = 0x0002;
constexpr uint16_t QD_SHF_BLOCK = 0x0004;
constexpr uint16_t QD_SHF_SKINNED_ALT = 0x0010;
constexpr uint16_t QD_SHF_VERTEX = 0x0020;
constexpr uint16_t QD_SHF_PIXEL = 0x0040;
constexpr uint16_t QD_SHF_PINNED = 0x0200;
constexpr uint16_t QD_SHF_ID25 = 0x0400;
constexpr uint16_t QD_SHF_ID18 = 0x0800;
constexpr uint16_t QD_SHF_ID10 = 0x1000;
constexpr uint16_t QD_SHF_ENGINE_VALUES = 0x2000;
constexpr uint16_t QD_SHF_LIGHTS = 0x4000;
constexpr uint16_t QD_SHF_PALETTE = 0x8000;

// Constant flags.
constexpr uint16_t QD_SCF_VERTEX = 0x01;
constexpr uint16_t QD_SCF_PIXEL = 0x02;
constexpr uint16_t QD_SCF_WRITE_THROUGH = 0x04;
constexpr uint16_t QD_SCF_IMPLICIT = 0x80;

// A named constant, as stored in shader resources (48 bytes).
struct ShaderConstant
{
    char name[32];
    uint32_t nameHash;
    uint16_t flags;
    uint16_t id;
    uint16_t firstRegister;
    uint16_t unused;
    uint16_t elementCount;
    uint16_t registersPerElement;
};
static_assert(sizeof(ShaderConstant) == 48);

struct ShaderConstantHandle
{
    uint32_t blockKind = 0; // 1 own block, 2 implicit block, 0 none
    const ShaderConstant* constant = nullptr;
    uint16_t index = 0;
    uint16_t reg = 0;
    uint16_t count = 0;
};

// The renderer-filled registers of a shader's category-1 constants, filled once per view.
struct ShaderRangeBlock
{
    std::vector<float> registers; // four floats a register, from firstRegister
    uint16_t firstRegister = 0, registerCount = 0;
    const ShaderConstant* constants = nullptr; // the first category-1 constant of its shader
    uint16_t constantCount = 0;
    uint16_t filledFirst = 0, filledCount = 0; // index range of the per-view constants
    uint32_t flags = 0;                        // QD_SRB_*
    uint32_t frameSerial = 0;
};
constexpr uint32_t QD_SRB_VIEW_VALUES = 0x20000000;  // ids 9, 12, 22-24, 28, 57, 58
constexpr uint32_t QD_SRB_OTHER_VALUES = 0x40000000; // other engine ids

// What a renderer view offers the per-view constants.
struct qdShaderView
{
    Matrix44 view, viewProjection, inverseView, inverseViewProjection;
    Vec4 cameraPosition;
    float time[4];
    float value57[2], value58[2];
    uint32_t serial;
};

struct ShaderRecord : QkResourceRecord
{
    const char* name = nullptr;
    std::vector<ShaderConstant> constants;
    uint16_t firstMaterialRegister = 0;
    std::vector<float> registers; // the own block, four floats a register
    uint16_t blockSize = 0;
    uint16_t dirtyStart = 0, dirtyEnd = 0;
    uint16_t matrixStamp = 0xFFFF;
    uint16_t flags = 0;
    uint8_t major = 2, minor = 0;
    uint16_t categoryStart[5] = {}, categoryCount[5] = {};
    // What the original keeps in its shader object.
    uint16_t boneCount = 0;
    uint32_t dirtyMask = 0;
    uint32_t kind = 0; // 1 pixel, 2 vertex
    std::vector<ShaderConstantHandle> handles;
    uint16_t maxDirectional = 0, maxPoint = 0, maxSpot = 0;
    plGfxHandle device = 0;
    std::vector<char> source;
    ShaderRangeBlock* rangeBlock = nullptr; // with category-1 constants only
};

// A light of the display's light list.
struct qdShaderLight
{
    uint32_t kind; // 1 directional, 2 point, 3 spot
    Vec4 direction;
    Vec4 position; // w: attenuation
    int32_t colour[3];
    float innerCone, outerCone;
    uint32_t castsShadow;
};

// Records. Sources are GLSL in the device's program contract.
ShaderRecord* qdCreateVertexShaderRecord(const char* source, uint32_t size, const char* name,
                                         const ShaderConstant* constants, uint32_t count);
ShaderRecord* qdCreatePixelShaderRecord(const char* source, uint32_t size, const char* name,
                                        const ShaderConstant* constants, uint32_t count);
int qdReleaseVertexShader(ShaderRecord* shader);
int qdReleasePixelShader(ShaderRecord* shader);

// Built-ins: constant lists by index (up to 64 each), and the records made at device creation.
void qdBuildBuiltinShaderConstants(uint32_t index, ShaderConstant* vertex, uint32_t* vertexCount,
                                   ShaderConstant* pixel, uint32_t* pixelCount, uint16_t vertexCategories[5],
                                   uint16_t pixelCategories[5]);
const char* qdBuiltinVertexSource(uint32_t index);
const char* qdBuiltinPixelSource(uint32_t index);
int32_t qdBuiltinStockFormat(uint32_t index);
// Frees the generated built-in sources and constant tables; the next use makes them again.
void qdReleaseBuiltinShaderSources();
void qdCreateBuiltinShader(uint32_t index);
void qCreateStockShaders();
void qReleaseStockShaders();
ShaderRecord* qdGetBuiltinVertexShader(uint32_t index);
ShaderRecord* qdGetBuiltinPixelShader(uint32_t index);

// The per-view block of a shader with category-1 constants (made with its handles).
void qdCreateShaderRangeBlock(ShaderRecord* shader);
void qdFillShaderRangeBlock(ShaderRangeBlock* block, const qdShaderView& view);
// The frame serial blocks start one behind.
void qdSetShaderFrameSerial(uint32_t serial);
// The start-up "allowlowspec" option: a pixel shader the device refuses keeps its record without a program.
void qdSetAllowLowSpec(uint32_t allow);
// Greyscale output (display options bit 1) has no shader here; asking for it logs that.
void qdCreateGreyscaleShader(uint32_t displayOptions);
void qdReleaseGreyscaleShader();

// Current shaders and overrides.
void qdSetVertexShader(ShaderRecord* shader, int pin);
void qdSetPixelShader(ShaderRecord* shader, int pin);
ShaderRecord* qdGetVertexShader();
ShaderRecord* qdGetPixelShader();
int qdOverrideVertexShader(ShaderRecord* shader, int pin, int nest);
int qdOverridePixelShader(ShaderRecord* shader, int pin, int nest);
uint32_t qdVertexShaderOverrides();
uint32_t qdPixelShaderOverrides();
// The draw calls' choice by stock vertex format: the built-in pair of formats 0, 1, 2, 3, 5, 7, 40 and 44.
void qdSelectShadersForFormat(uint32_t stockFormatId, bool indexed);

// Constants.
void qdShaderFindConstant(ShaderConstantHandle* out, const ShaderRecord* shader, const char* name,
                          uint32_t hash);
void qdShaderFindConstantById(ShaderConstantHandle* out, const ShaderRecord* shader, uint32_t id);
void qdShaderGetConstantHandle(ShaderConstantHandle* out, const ShaderRecord* shader, uint32_t index);
void qdSetShaderConstantFloat(ShaderRecord* shader, const ShaderConstantHandle& handle, float value);
void qdSetShaderConstantVector(ShaderRecord* shader, const ShaderConstantHandle& handle, const float* values);
void qdSetShaderConstantArray(ShaderRecord* shader, const ShaderConstantHandle& handle, const float* data,
                              uint32_t count);
void qdSetShaderConstantMatrix(ShaderRecord* shader, const ShaderConstantHandle& handle, const Matrix44& m);
float* qdShaderConstantAddress(ShaderRecord* shader, const ShaderConstantHandle& handle);
void qdShaderConstantChanged(ShaderRecord* shader, const ShaderConstantHandle& handle);
uint32_t qdShaderCategoryRange(const ShaderRecord* shader, uint32_t category, uint32_t* first,
                               uint32_t* count);
// The register range of a shader's constants for a pass type (its constant category): answers the first
// register, 0 (and an empty span) when the shader has none for the pass.
uint32_t qdGetPassConstantRange(const ShaderRecord* shader, uint32_t passType, uint32_t* first,
                                uint32_t* span);

void qdShaderMarkAllDirty(ShaderRecord* shader);
void qdShaderClearDirty(ShaderRecord* shader);
void qdUploadShaderConstants(ShaderRecord* shader);
void qdCommitShaderConstants(ShaderRecord* shader);
void qdBindVertexShader(ShaderRecord* shader, const Matrix44* objectWvp, const Matrix44* objectWorld);
void qdBindPixelShader(ShaderRecord* shader);
void qdFillMatrixConstants(ShaderRecord* shader);
void qdFillLightConstants(ShaderRecord* shader);
// Binds the current pair before a draw.
void qdApplyCurrentShaders();

// Engine-supplied constants of a material's shader (view, camera, fog, time, shader matrices and vectors...),
// by constant id, then the light fill when the shader uses lights.
void qdFillMaterialShaderConstants(ShaderRecord* shader, uint32_t materialIndex,
                                   const Matrix44& objectMatrix);
void qdSetShaderTime(float seconds, float scale);
// Shader matrices 0-11 (ids 29-40) and vectors 0-3 (ids 41-44).
void qdSetShaderMatrix(uint32_t index, const Matrix44& m);
void qdSetShaderVector(uint32_t index, const Vec4& v);

// The light state the fill reads.
void qdSetShaderLights(const qdShaderLight* lights, uint32_t count);
void qdSetAmbientColour(int32_t red, int32_t green, int32_t blue);
void qdSetShadowCastingLight(const qdShaderLight* light);

// After a reset: the next bind sets the pair and every register again.
void qdInvalidateShaderBindings();
// Closing the device drops the programs; the next device makes them again from their sources.
void qdReleaseShaderDevices();
void qdRecreateShaderDevices();
// The implicit registers (vertex registers 0-187) shared by all vertex shaders.
const float* qdImplicitRegisters();
void qdInitShaderConstants();
// Types 17 and 18 (installed by the display start-up).
void qdRegisterShaderHandlers();
void qdUnregisterShaderHandlers();
ShaderRecord* qdFixupShaderResource(int type, const uint8_t* image, uint32_t size);
