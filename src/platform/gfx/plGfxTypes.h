// Enums and records of the graphics device contract: formats, states, elements, present parameters.
#pragma once

#include <cstdint>

// Results of device calls. Ok is 0 so that a call answers "failed" by any other value.
enum class plGfxResult : int32_t
{
    Ok = 0,
    Fail,
    InvalidCall,
    DeviceLost,     // lost and not yet resettable
    DeviceNotReset, // lost, a Reset may now succeed
    NotAvailable,
    OutOfMemory,
};

const char* plGfxResultText(plGfxResult result);

// Surface and buffer formats.
enum class plGfxFormat : uint32_t
{
    Unknown = 0,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    R8G8B8,
    X8R8G8B8,
    A8R8G8B8,
    A2R10G10B10,
    D16,
    D16Lockable,
    D24S8,
    D24X8,
    D32,
    D32FLockable,
    Index16,
    Index32,
    // Texture formats.
    A4R4G4B4,
    L8,
    DXT1,
    DXT2,
    DXT3,
    DXT4,
    DXT5,
    R16F,
    G16R16F,
    A16B16G16R16F,
    R32F,
    G32R32F,
    A32B32G32R32F,
};

enum class plGfxDeviceType : uint32_t
{
    Hardware = 0,
    Reference = 1,
};

// Behaviour flags of Create.
constexpr uint32_t PL_GFX_CREATE_SOFTWARE_VP = 0x1;
constexpr uint32_t PL_GFX_CREATE_MIXED_VP = 0x2;
constexpr uint32_t PL_GFX_CREATE_HARDWARE_VP = 0x4;
constexpr uint32_t PL_GFX_CREATE_MULTITHREADED = 0x8;

enum class plGfxSwapEffect : uint32_t
{
    Discard = 0,
    Flip,
    Copy,
};

struct plGfxPresentParams
{
    uint32_t width = 0, height = 0;
    plGfxFormat backFormat = plGfxFormat::Unknown;
    uint32_t backBufferCount = 1;
    uint32_t multiSamples = 0; // 0, 2 or 4
    uint32_t multiSampleQuality = 0;
    plGfxSwapEffect swapEffect = plGfxSwapEffect::Copy;
    bool windowed = true;
    bool autoDepthStencil = true;
    plGfxFormat depthFormat = plGfxFormat::D24S8;
    bool lockableBackBuffer = false;
    bool presentImmediately = false; // no wait for the vertical blank
};

struct plGfxDisplayMode
{
    uint32_t width = 0, height = 0, refreshRate = 0;
    plGfxFormat format = plGfxFormat::Unknown;
};

struct plGfxAdapterId
{
    char description[512] = {};
    uint8_t deviceGuid[16] = {};
};

constexpr uint32_t PL_GFX_CAP_HW_TRANSFORM = 0x1;
constexpr uint32_t PL_GFX_CAP_TWO_SIDED_STENCIL = 0x2;

struct plGfxCaps
{
    uint32_t flags = 0;
    uint32_t vertexShaderMajor = 0, pixelShaderMajor = 0;
    uint32_t maxActiveLights = 0;
    uint32_t textureCaps = 0;
    uint32_t maxVertexAttributes = 16;
    uint32_t maxTextureWidth = 8192, maxTextureHeight = 8192;
    uint32_t simultaneousTargets = 4;
};

// The window the device draws into; the backend maps what its host has.
struct plGfxWindowGeometry
{
    int32_t x = 0, y = 0;
    int32_t clientWidth = 640, clientHeight = 480;
    bool fullScreen = false;
    bool borderless = false;
    bool fixedSize = false;
};

struct plGfxRect
{
    int32_t left, top, right, bottom;
};

struct plGfxViewport
{
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// Clear flags.
constexpr uint32_t PL_GFX_CLEAR_TARGET = 0x1;
constexpr uint32_t PL_GFX_CLEAR_DEPTH = 0x2;
constexpr uint32_t PL_GFX_CLEAR_STENCIL = 0x4;

// Device render states (own numbering; the meanings are the classic fixed-function ones).
enum class plGfxRs : uint32_t
{
    ZEnable = 0,
    FillMode,
    ShadeMode,
    ZWriteEnable,
    AlphaTestEnable,
    LastPixel,
    SrcBlend,
    DestBlend,
    CullMode,
    ZFunc,
    AlphaRef,
    AlphaFunc,
    DitherEnable,
    AlphaBlendEnable,
    FogEnable,
    SpecularEnable,
    FogColor,
    FogTableMode,
    FogStart, // float bits
    FogEnd,   // float bits
    FogDensity,
    DepthBias,
    SlopeScaleDepthBias,
    RangeFogEnable,
    StencilEnable,
    StencilFail,
    StencilZFail,
    StencilPass,
    StencilFunc,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    TextureFactor,
    Wrap0,
    Wrap1,
    Wrap2,
    Wrap3,
    Wrap4,
    Wrap5,
    Wrap6,
    Wrap7,
    Clipping,
    Lighting,
    Ambient,
    FogVertexMode,
    ColorVertex,
    LocalViewer,
    NormalizeNormals,
    DiffuseMaterialSource,
    SpecularMaterialSource,
    AmbientMaterialSource,
    EmissiveMaterialSource,
    VertexBlend,
    ClipPlaneEnable,
    TwoSidedStencilMode,
    CcwStencilFail,
    CcwStencilZFail,
    CcwStencilPass,
    CcwStencilFunc,
    ColorWriteEnable,
    ColorWriteEnable1,
    ColorWriteEnable2,
    ColorWriteEnable3,
    PointSizeMin,
    PointScaleA,
    PointScaleB,
    PointScaleC,
    MultiSampleAntialias,
    ScissorTestEnable, // the scissor rectangle limits draws and rectangle clears
    Count
};
constexpr uint32_t PL_GFX_RS_COUNT = static_cast<uint32_t>(plGfxRs::Count);

enum plGfxCmp : uint32_t
{
    PL_GFX_CMP_NEVER = 1,
    PL_GFX_CMP_LESS,
    PL_GFX_CMP_EQUAL,
    PL_GFX_CMP_LESSEQUAL,
    PL_GFX_CMP_GREATER,
    PL_GFX_CMP_NOTEQUAL,
    PL_GFX_CMP_GREATEREQUAL,
    PL_GFX_CMP_ALWAYS,
};

enum plGfxBlend : uint32_t
{
    PL_GFX_BLEND_ZERO = 1,
    PL_GFX_BLEND_ONE,
    PL_GFX_BLEND_SRCCOLOR,
    PL_GFX_BLEND_INVSRCCOLOR,
    PL_GFX_BLEND_SRCALPHA,
    PL_GFX_BLEND_INVSRCALPHA,
    PL_GFX_BLEND_DESTALPHA,
    PL_GFX_BLEND_INVDESTALPHA,
    PL_GFX_BLEND_DESTCOLOR,
    PL_GFX_BLEND_INVDESTCOLOR,
};

enum plGfxCull : uint32_t
{
    PL_GFX_CULL_NONE = 1,
    PL_GFX_CULL_CW,
    PL_GFX_CULL_CCW,
};

enum plGfxStencilOp : uint32_t
{
    PL_GFX_STENCILOP_KEEP = 1,
    PL_GFX_STENCILOP_ZERO,
    PL_GFX_STENCILOP_REPLACE,
    PL_GFX_STENCILOP_INCRSAT,
    PL_GFX_STENCILOP_DECRSAT,
    PL_GFX_STENCILOP_INVERT,
    PL_GFX_STENCILOP_INCR,
    PL_GFX_STENCILOP_DECR,
};

constexpr uint32_t PL_GFX_COLORWRITE_RED = 0x1;
constexpr uint32_t PL_GFX_COLORWRITE_GREEN = 0x2;
constexpr uint32_t PL_GFX_COLORWRITE_BLUE = 0x4;
constexpr uint32_t PL_GFX_COLORWRITE_ALPHA = 0x8;

enum plGfxFogMode : uint32_t
{
    PL_GFX_FOG_NONE = 0,
    PL_GFX_FOG_EXP,
    PL_GFX_FOG_EXP2,
    PL_GFX_FOG_LINEAR,
};

enum plGfxMaterialSource : uint32_t
{
    PL_GFX_MCS_MATERIAL = 0,
    PL_GFX_MCS_COLOR1,
    PL_GFX_MCS_COLOR2,
};

// Texture-stage states (stage 0 and 1 matter to the emulation).
enum class plGfxQueryKind : uint32_t
{
    Occlusion = 0,
    Timestamp,
    TimestampFrequency,
    TimeElapsed, // GPU nanoseconds between begin and end; one may run at a time
};
constexpr uint32_t PL_GFX_STREAM_INDEXED = 0x40000000u;
constexpr uint32_t PL_GFX_STREAM_INSTANCED = 0x80000000u;

enum class plGfxTss : uint32_t
{
    ColorOp = 0,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    BumpEnvMat00,
    BumpEnvMat01,
    BumpEnvMat10,
    BumpEnvMat11,
    TexCoordIndex,
    BumpEnvLScale,
    BumpEnvLOffset,
    TextureTransformFlags,
    Count
};
constexpr uint32_t PL_GFX_TSS_COUNT = static_cast<uint32_t>(plGfxTss::Count);
constexpr uint32_t PL_GFX_MAX_STAGES = 20;

enum plGfxTextureOp : uint32_t
{
    PL_GFX_TOP_DISABLE = 1,
    PL_GFX_TOP_SELECTARG1,
    PL_GFX_TOP_SELECTARG2,
    PL_GFX_TOP_MODULATE,
};

enum plGfxTextureArg : uint32_t
{
    PL_GFX_TA_DIFFUSE = 0,
    PL_GFX_TA_CURRENT = 1,
    PL_GFX_TA_TEXTURE = 2,
};

enum class plGfxPrimitive : uint32_t
{
    PointList = 1,
    LineList,
    LineStrip,
    TriangleList,
    TriangleStrip,
    TriangleFan,
};

// Vertex element types.
enum class plGfxDeclType : uint8_t
{
    Float1 = 0,
    Float2,
    Float3,
    Float4,
    Color, // 4 bytes B, G, R, A read as normalised R, G, B, A
    UByte4,
    Short2,
    Short4,
    UByte4N,
    Short2N,
    Short4N,
    UShort2N,
    UShort4N,
    UDec3,
    Dec3N,
    Float16x2,
    Float16x4,
    Unused,
};

enum class plGfxDeclUsage : uint8_t
{
    Position = 0,
    Normal,
    Color,
    TexCoord,
};

struct plGfxVertexElement
{
    uint8_t stream;
    uint8_t offset;
    plGfxDeclType type;
    plGfxDeclUsage usage;
    uint8_t usageIndex;
};

// Buffer usage and pools.
constexpr uint32_t PL_GFX_USAGE_DYNAMIC = 0x1;
constexpr uint32_t PL_GFX_USAGE_WRITEONLY = 0x2;
constexpr uint32_t PL_GFX_USAGE_SOFTWAREPROCESSING = 0x4;
constexpr uint32_t PL_GFX_USAGE_RENDERTARGET = 0x8;
constexpr uint32_t PL_GFX_USAGE_DEPTHSTENCIL = 0x10;

enum class plGfxPool : uint32_t
{
    Default = 0,
    Managed,
    SystemMem,
};

// Lock flags.
constexpr uint32_t PL_GFX_LOCK_READONLY = 0x1;
constexpr uint32_t PL_GFX_LOCK_DISCARD = 0x2;
constexpr uint32_t PL_GFX_LOCK_NOOVERWRITE = 0x4;

// Opaque device object: 0 is none.
using plGfxHandle = uint32_t;

constexpr uint32_t PL_GFX_MAX_STREAMS = 8;
constexpr uint32_t PL_GFX_VS_REGISTERS = 256;
constexpr uint32_t PL_GFX_PS_REGISTERS = 224;

// Textures. Stages 0-15 are the pixel samplers, 16-19 the vertex samplers.
enum class plGfxTextureKind : uint32_t
{
    Plain = 0, // 2D
    Cube,      // six faces: +X, -X, +Y, -Y, +Z, -Z
    Volume,
};

struct plGfxTextureDesc
{
    plGfxTextureKind kind = plGfxTextureKind::Plain;
    uint32_t width = 0, height = 0, depth = 1, levels = 1;
    plGfxFormat format = plGfxFormat::Unknown;
    uint32_t usage = 0;
    plGfxPool pool = plGfxPool::Managed;
};

inline uint32_t plGfxFaceCount(const plGfxTextureDesc& d)
{
    return d.kind == plGfxTextureKind::Cube ? 6u : 1u;
}

// A level as the device stores it: rows of pixels (of 4x4 blocks for DXT), tightly packed.
struct plGfxLevelLayout
{
    uint32_t width, height, depth;
    uint32_t rowPitch;   // bytes per row (per row of blocks)
    uint32_t rows;       // rows (block rows) per slice
    uint32_t slicePitch; // bytes per slice
    uint32_t bytes;      // whole level
};

// Bytes of one pixel (one 4x4 block when compressed); 0 for formats textures cannot take.
uint32_t plGfxFormatBytes(plGfxFormat format, bool* compressed);
// Level geometry; false for a format without texture storage.
bool plGfxLevelLayoutOf(plGfxFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level,
                        plGfxLevelLayout* out);

enum class plGfxSamp : uint32_t
{
    AddressU = 0,
    AddressV,
    AddressW,
    BorderColor, // 0xAARRGGBB
    MagFilter,
    MinFilter,
    MipFilter,
    MipMapLodBias, // float bits
    MaxAnisotropy,
    Count
};
constexpr uint32_t PL_GFX_SAMP_COUNT = static_cast<uint32_t>(plGfxSamp::Count);

enum plGfxAddress : uint32_t
{
    PL_GFX_ADDRESS_WRAP = 1,
    PL_GFX_ADDRESS_MIRROR,
    PL_GFX_ADDRESS_CLAMP,
    PL_GFX_ADDRESS_BORDER,
};

enum plGfxFilter : uint32_t
{
    PL_GFX_FILTER_NONE = 0,
    PL_GFX_FILTER_POINT,
    PL_GFX_FILTER_LINEAR,
    PL_GFX_FILTER_ANISOTROPIC,
};

// Programs: GLSL 330 source without a version line. A vertex program reads the attributes aPosition,
// aNormal, aColour0, aColour1 and aTexCoord0-7 (vec4, at the device's attribute places) and the
// registers vc[0-255]; it writes gl_Position, vColour0, vColour1, vTexCoord[0-7] and vPointSize. A pixel
// program reads those varyings, pc[0-223] and the samplers it declares as s0-s15 (stages 0-15) and
// vs0-vs3 (stages 16-19), and writes oColour. Both define main(). The device adds the depth range,
// the mirrored y of targets and the half-pixel shift after the vertex program, and the alpha test and
// fog after the pixel program.
enum class plGfxShaderStage : uint32_t
{
    Vertex = 0,
    Pixel = 1,
};
