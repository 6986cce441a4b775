// Stereoscopy: presets and layouts, per-eye offsets and pixel alignment, and the depth header bits.
#pragma once

#include <cstdint>

class CFCamera;
struct Mesh;
struct RenderTarget;
struct TextureHandle;

// Eye numbers.
enum : int32_t
{
    STEREO_EYE_LEFT = 2,
    STEREO_EYE_RIGHT = 3,
    STEREO_EYE_NONE = 5,
};

// Layout flags.
enum : uint32_t
{
    STEREO_LEFT_RIGHT = 0x1,
    STEREO_TOP_BOTTOM = 0x2,
    STEREO_TOP_BOTTOM_TARGET = 0x4,
    STEREO_FULL_WITH_DEPTH = 0x8,
    STEREO_SHADER = 0x10,
    STEREO_MISC2 = 0x20,
    STEREO_MISC3 = 0x40,
};

struct StereoEye
{
    float cameraOffsetX; // camera-space x offset (the offset matrix's translation)
    float projectionX, projectionY;
    uint32_t colour;
};

struct StereoSettings
{
    int32_t owner = 0;
    float screenWidthCm = 37.5f;
    int32_t eyeSwap = 0;
    float shaderFactor = 1.0f;
    float factors[3] = {1.0f, 1.0f, 1.0f};
    float eyeSeparationCm = 6.4f;
    int32_t interleavePattern = 0;
    float patternWeight = 0.333f;
    float convergence = 300.0f, nearLimit = 30.0f, farLimit = 800.0f;
    float depthFactor = 0.0f; // signed: moves the convergence toward a limit
    float separationFactor = 1.0f;
    int32_t projectionShift = 1;
    int32_t fourWaySplit = 0;
    int32_t depthHeader = 0;
    uint8_t headerLimits[2] = {255, 255};
};

struct Stereoscopy
{
    float screenScale = 1.0f;
    float convergence = 300.0f;
    float separation = 1.0f;
    StereoEye eyes[5] = {};
    uint32_t layout = 0;
    int32_t firstEyeDone = 0, active = 0;
    StereoSettings settings;
    int32_t preset = 0, previousPreset = 0;
    int32_t currentEye = STEREO_EYE_NONE;
    StereoEye* eye = nullptr;
    int32_t row = 0;
    int32_t rightEye = 0;
    int32_t eyeSwapResult = 2;
    int32_t eyeOrder = STEREO_EYE_NONE, nextEyeOrder = STEREO_EYE_NONE;
    uint8_t headerBytes[2] = {0, 255};
    uint8_t headerFlags = 0;
    char headerBits[128] = {};
    float pixelOffset[2] = {0.0f, 0.0f}; // what SetEye asks of the display's pixel offset
    int32_t targetReleases = 0;

    void Reset();
    // Preset 9 is ignored; 1..8 store their layout flags.
    void SetPreset(int32_t preset);
    static int PresetRendersPerEye(int32_t preset);
    static uint32_t PresetLayout(int32_t preset);
    // The stereo target's size from "stereoscopyRTWidth"/"stereoscopyRTHeight" (0: the display's).
    static void TargetSize(uint32_t displayWidth, uint32_t displayHeight, uint32_t* width, uint32_t* height);
    // Eye offsets; camera null leaves them 0. The display size serves the pixel alignment.
    void SetEye(int32_t eye, const CFCamera* camera, uint32_t displayWidth, uint32_t displayHeight);
    // Builds the header text: "11110001", the header bytes and flags, then the CRC-32 of the packed
    // bytes, most significant bit first.
    void BuildHeaderBits();
    // Preset 6: recomputes the depth range when the convergence or the display's near or far distance
    // changed, and the header bytes from it; a changed header rebuilds the bits and asks for the other
    // output texture. depth: the display's distance-to-depth function. Answers 1 when the header changed.
    int UpdateDepthHeader(float displayNear, float displayFar, float (*depth)(float distance));
    float cachedNear = -3.4028235e38f, cachedFar = -3.4028235e38f, cachedConvergence = -3.4028235e38f;
    float nearBound = 0.0f, farBound = 0.0f;
    float headerOffset = 0.0f;
    float shaderScale = 0.0f;
    int32_t highPrecision = 0;
    int32_t outputTexture = 0; // the two output textures alternate
    uint32_t outputFlags = 0;  // 0x1 header changed, 0x2 texture to rewrite
    // Maps a display-context viewport into the current eye's part of the screen by the layout. Answers
    // 1 when the rectangle is to be scaled to the current render target as well (layout 0x4).
    int SplitViewport(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t displayWidth,
                      int32_t displayHeight) const;
    // The viewport x of the composite under preset 7: the right eye's half.
    static int32_t CompositeViewportX(int32_t preset, int32_t rightEye, uint32_t displayWidth);
    // Alignment pixel offsets of preset x 4 + row x 2 + right eye.
    static void Alignment(int32_t preset, int32_t row, int32_t rightEye, int32_t* x, int32_t* y);

    // The two "_stereoscopy" header textures (512 x 4); made by CreateOutputTextures.
    TextureHandle* outputTextures[2] = {nullptr, nullptr};
    uint32_t outputMode = 3; // 3: 8-bit header pixels; 11: 16-bit (high precision)
    void CreateOutputTextures();
    void ReleaseOutputTextures();
    // Writes the header text into the current output texture: '1' lights a pixel, the rest of the
    // first 256 pixels stay dark. Answers 1 when written.
    int WriteHeaderTexture();

    // The device side. The stereo target is rendered per eye and composited into the back buffer with
    // the output material, which comes from data; without one the composite draws nothing.
    RenderTarget* target = nullptr;
    RenderTarget* backBuffer = nullptr;
    Mesh* outputMaterials[2] = {nullptr, nullptr};
    Mesh* outputMaterial = nullptr;
    void (*afterEyeCallback)(Stereoscopy* state) = nullptr;
    void (*beginCallback)(Stereoscopy* state) = nullptr;
    void (*endCallback)(Stereoscopy* state) = nullptr;
    uint32_t composites = 0; // composites that drew

    // Makes the stereo target at the option size (0: the display's); 1 when there is one afterwards.
    int CreateTarget();
    // Releases it, the back buffer becoming the current target again.
    void ReleaseTarget();
    // SetPreset with the target: released on a change of family, made when missing.
    void SwitchPreset(int32_t preset);
    void BeginFrame(int32_t order, int clear);
    // SetEye, then the target's right-eye mark, the right eye's depth clear (unless the display
    // context clears depth itself), the display's pixel offset and the after-eye callback.
    void ApplyEye(int32_t eye, int contextClearsDepth, const CFCamera* camera);
    // Answers 1 when it drew.
    int Composite();
    void DrawTwoQuads(int32_t gap);
    void EndFrame();
    // Preset 7, after a mode's world render: composite, flush, and the target again for the next eye.
    void FinishFrame();
};

float BlendBySign(float positive, float middle, float negative, float factor);
