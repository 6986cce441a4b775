// Stereoscopy on the device: the stereo target, the header textures, the per-frame eye passes and the
// composite of both eyes into the back buffer.
#include "app/managers/Stereoscopy.h"

#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdFrameSync.h"
#include "display/qdImmediate.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdScreenImage.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkNameHash.h"

#include <cstring>

namespace
{
// Set in the target's flags while the right eye renders; ApplyEye sets and clears it on each eye.
constexpr uint32_t kTargetRightEye = 0x2000000;
constexpr uint8_t kHeaderFormat8 = 1;  // 32-bit pixels, blue lit
constexpr uint8_t kHeaderFormat16 = 4; // 1-5-5-5 pixels, the alpha bit lit

bool DeviceReady()
{
    return qdIsDisplayOpen();
}

// Writes four floats to a parameter found by name hash in the current set, or in set 0 when
// currentSet is out of range. A null mesh, a mesh with no sets or a missing parameter leaves
// everything unchanged.
void SetMaterialVector(Mesh* mesh, uint32_t hash, const float value[4])
{
    if (!mesh || mesh->sets.empty())
        return;
    const uint32_t set = mesh->currentSet < mesh->sets.size() ? mesh->currentSet : 0;
    if (const ParameterBinding* b = qdMeshFindMaterialParameter(mesh, set, 0, hash))
        qdMaterialSetVector(mesh, 0, b, value, 1);
}

uint32_t Hash(const char* name)
{
    return qkNameHash(name);
}
} // namespace

void Stereoscopy::CreateOutputTextures()
{
    // outputMode 11 picks 16-bit pixels and any other value picks 32-bit ones; only empty slots
    // are filled, so a second call keeps existing textures.
    const uint8_t format = outputMode == 11 ? kHeaderFormat16 : kHeaderFormat8;
    for (TextureHandle*& t : outputTextures)
        if (!t)
            t = qdCreateTexture("_stereoscopy", 512, 4, 1, 1, QD_TEXCREATE_CLEAR, format, nullptr);
}

void Stereoscopy::ReleaseOutputTextures()
{
    // Each slot is nulled whether or not it held a texture, so CreateOutputTextures makes both
    // again.
    for (TextureHandle*& t : outputTextures)
    {
        if (t)
            qdReleaseTexture(t);
        t = nullptr;
    }
}

int Stereoscopy::WriteHeaderTexture()
{
    // The low bit picks the texture that UpdateDepthHeader last switched to.
    TextureHandle* texture = outputTextures[outputTexture & 1];
    if (!texture)
        return 0;
    uint16_t width = 0, height = 0;
    uint32_t rowBytes = 0;
    uint8_t format = 0;
    auto* row = static_cast<uint8_t*>(qdTextureLock(texture, 0, &width, &height, &rowBytes, &format, 0));
    if (!row)
        return 0;
    // The pixel size follows the format the lock reports, not outputMode.
    const uint32_t pixelBytes = format == kHeaderFormat16 ? 2u : 4u;
    // Only the first 256 pixels of the first row are cleared, and at most 80 characters are lit,
    // the length BuildHeaderBits writes; the loop also stops at the text's terminator.
    const uint32_t pixels = width < 256 ? width : 256u;
    std::memset(row, 0, size_t(pixels) * pixelBytes);
    for (uint32_t i = 0; i < 80 && i < pixels && headerBits[i]; ++i)
    {
        if (headerBits[i] != '1')
            continue;
        if (pixelBytes == 2)
        {
            row[2 * i] = 0x00;
            row[2 * i + 1] = 0x80; // the alpha bit
        }
        else
            row[4 * i] = 255; // blue, first in memory
    }
    qdTextureUnlock(texture, 0, 1, 0);
    // Clearing 0x2 stops Composite rewriting the texture until the header changes again; the 0x1
    // bit stays set.
    outputFlags &= ~0x2u;
    return 1;
}

int Stereoscopy::CreateTarget()
{
    // An existing target answers 1 without its size being checked against the options.
    if (target)
        return 1;
    if (!DeviceReady())
        return 0;
    uint32_t width = 0, height = 0;
    TargetSize(qdDisplay.width, qdDisplay.height, &width, &height);
    // Both sizes must be nonzero and fit the 16-bit arguments.
    if (width > 0xFFFF || height > 0xFFFF || !width || !height)
        return 0;
    // Depth only for the full-size eyes with depth, whose depth texture the composite reads.
    const uint8_t depthBits = preset == 6 ? 32 : 0;
    // Preset 6 gets a 32-bit depth buffer of its own; every other preset renders without depth.
    const uint32_t flags = preset == 6 ? QD_RT_OWN_DEPTH : QD_RT_NO_DEPTH;
    target = qdCreateRenderTarget(uint16_t(width), uint16_t(height), 32, depthBits, flags, 1, nullptr);
    return target != nullptr;
}

void Stereoscopy::ReleaseTarget()
{
    if (!target)
        return;
    // The display is moved off the target first, whether it holds the target itself or its data
    // record.
    if (qdDisplay.currentTarget == target || qdDisplay.currentTarget == target->dataRecord)
        qdSelectDefaultTarget();
    qdDestroyRenderTarget(target);
    target = nullptr;
}

void Stereoscopy::SwitchPreset(int32_t p)
{
    // The counter is compared rather than the presets because SetPreset raises it only on a family
    // change.
    const uint32_t releasesBefore = uint32_t(targetReleases);
    SetPreset(p);
    // Preset 9 leaves the target as it is, as SetPreset does.
    if (p == 9)
        return;
    if (uint32_t(targetReleases) != releasesBefore)
        ReleaseTarget();
    // Remakes the target after a release, and makes it on the first switch.
    if (!target)
        CreateTarget();
}

void Stereoscopy::BeginFrame(int32_t order, int clear)
{
    nextEyeOrder = order;
    eyeOrder = nextEyeOrder;
    active = 1;
    firstEyeDone = 1;
    backBuffer = qdDisplay.backBufferTarget;
    if (target && DeviceReady())
    {
        // Preset 7 with the depth header gives the output material the display resolution and
        // opaque black, and forces the clear.
        if (preset == 7 && settings.depthHeader)
        {
            const float resolution[4] = {float(qdDisplay.width), float(qdDisplay.height), 0.0f, 0.0f};
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            SetMaterialVector(outputMaterial, Hash("cOutputRes"), resolution);
            SetMaterialVector(outputMaterial, Hash("cRGBA"), black);
            clear = 1;
        }
        // Without a target or an open display nothing is bound, but the begin callback still runs.
        qdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, clear ? (QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH) : 0u);
    }
    if (beginCallback)
        beginCallback(this);
}

void Stereoscopy::ApplyEye(int32_t e, int contextClearsDepth, const CFCamera* camera)
{
    // The pixel alignment uses the target's size when there is one, since the eyes render into it.
    const uint32_t width = target ? target->width : qdDisplay.width;
    const uint32_t height = target ? target->height : qdDisplay.height;
    SetEye(e, camera, width, height);
    if (target)
    {
        if (e == STEREO_EYE_RIGHT)
            target->flags |= kTargetRightEye;
        else
            target->flags &= ~kTargetRightEye;
    }
    if (DeviceReady())
    {
        // The right eye's depth is cleared unless the display context clears it or the preset is
        // 7, where FinishFrame clears the target's depth instead.
        if (preset != 7 && e == STEREO_EYE_RIGHT && !contextClearsDepth)
            qdClear(0, 0, 0, 127, 1.0f, 0, 0x10);
        qdSetPixelOffset(pixelOffset[0], pixelOffset[1], 1);
    }
    if (afterEyeCallback)
        afterEyeCallback(this);
}

int Stereoscopy::Composite()
{
    static const uint32_t kMisc = Hash("cMiscData");
    static const uint32_t kMisc2 = Hash("cMiscData2");
    static const uint32_t kMisc3 = Hash("cMiscData3");
    // Without a target, an output material or an open display nothing is drawn and composites is
    // not counted.
    if (!target || !outputMaterial || !DeviceReady())
        return 0;
    const float width = float(qdDisplay.width), height = float(qdDisplay.height);
    if (preset == 6)
    {
        // Preset 6 refreshes the header from the display's near and far distances, writes the
        // texture when marked for rewrite and binds it to stage 2.
        UpdateDepthHeader(qdDisplay.transforms.nearDistance, qdDisplay.transforms.farDistance,
                          qdViewDepthToBufferDepth);
        if (outputFlags & 0x2)
            WriteHeaderTexture();
        qdSetTexture(2, outputTextures[outputTexture & 1]);
    }
    const float misc[4] = {width, height, settings.shaderFactor,
                           preset == 7 && currentEye == STEREO_EYE_LEFT ? 1.0f : 0.0f};
    SetMaterialVector(outputMaterial, kMisc, misc);
    if (layout & STEREO_MISC2)
    {
        static const float kPatterns[5][3] = {{1, 0, 0}, {1, -1, 0}, {1, 0, -1}, {1, 1, 0}, {0, 1, 0}};
        float misc2[4];
        if (preset == 6)
        {
            misc2[0] = nearBound, misc2[1] = farBound, misc2[2] = headerOffset, misc2[3] = shaderScale;
        }
        else
        {
            // An interleave pattern outside 0..4 falls back to pattern 0.
            const int32_t p = settings.interleavePattern >= 0 && settings.interleavePattern < 5
                                  ? settings.interleavePattern
                                  : 0;
            misc2[0] = kPatterns[p][0], misc2[1] = kPatterns[p][1], misc2[2] = kPatterns[p][2];
            misc2[3] = settings.patternWeight;
        }
        SetMaterialVector(outputMaterial, kMisc2, misc2);
    }
    if (layout & STEREO_MISC3)
    {
        const float misc3[4] = {shaderScale, headerOffset / 255.0f, float(headerBytes[0]) / 255.0f,
                                float(headerBytes[1]) / 255.0f};
        SetMaterialVector(outputMaterial, kMisc3, misc3);
    }

    // The composite always draws into the back buffer captured by BeginFrame.
    qdSetRenderTarget(backBuffer, 0, 0, 0, 0, 1.0f, 0, 0);
    uint32_t drawFlags = 50;
    if (preset == 7)
    {
        // Preset 7 composites one eye per call into its half of the back buffer.
        const int32_t half = int32_t(qdDisplay.width / 2);
        qdSetViewport(CompositeViewportX(preset, rightEye, qdDisplay.width), 0, half, qdDisplay.height);
        drawFlags = 114;
    }
    // One shader variant a preset: the material's sets in preset order.
    const uint32_t sets = uint32_t(outputMaterial->sets.size());
    // The set index equals the preset, clamped to the last set. Example: 4 sets and preset 6
    // select set 3.
    const uint32_t set = sets ? (uint32_t(preset) < sets ? uint32_t(preset) : sets - 1) : 0;
    qdMeshSelectMaterialSet(outputMaterial, set);
    qdSetRenderTargetTexture(target, 0, 0);
    if (layout & STEREO_FULL_WITH_DEPTH)
        qdSetRenderTargetTexture(target, 1, 0x100);
    qdPushRenderState(0, 0, 0);
    // Preset 9 draws the target as two half-height quads instead of through the output material.
    if (preset == 9)
        DrawTwoQuads(30);
    else
    {
        if (preset != 7)
            qdSetCreatedViewport();
        qdMeshBegin(outputMaterial, nullptr, drawFlags);
        qdApplyMeshMaterial(nullptr, outputMaterial, 0, set, nullptr, 0);
        qdDrawScreenQuad(QD_KEEP_TEXTURE, 1.0f, 1.0f, 0.0f, QD_SCREEN_QUAD, 0.0f, 0.0f, 0.0f, 0.0f, 127, 127,
                         127, 127);
        qdMeshMaterialEnd(nullptr, outputMaterial, 0);
        qdMeshEnd(outputMaterial, nullptr, 0, drawFlags);
    }
    qdPopRenderState(0);
    if (layout & STEREO_FULL_WITH_DEPTH)
        qdSetTexture(1, nullptr);
    if (preset == 6)
        qdSetTexture(2, nullptr);
    ++composites;
    return 1;
}

void Stereoscopy::DrawTwoQuads(int32_t gap)
{
    const int32_t width = qdDisplay.width, height = qdDisplay.height;
    qdSetWorldIdentity();
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    // This list is pushed and popped as a pair around both quads.
    static const RenderStateEntry kStates[] = {{30, 1, 0}, {25, 0, 0}, {2, 0, 0},
                                               {3, 4, 0},  {1, 1, 0},  {5, 0, 0}};
    qdPushRenderStateList(kStates, 6);
    // Upper half of the stereo image on top, lower half below the band.
    qdSetViewport(0, 0, width, height);
    qdDrawScreenQuad(QD_KEEP_TEXTURE, 1.0f, 0.5f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 127, 127, 127, 127);
    // The second quad takes the image's lower half (v offset 0.5) and starts gap + height rows
    // down; the band of gap rows is cleared after the texture is unbound.
    qdSetViewport(0, gap + height, width, height);
    qdDrawScreenQuad(QD_KEEP_TEXTURE, 1.0f, 0.5f, 0.0f, 0, 0.0f, 0.5f, 0.0f, 0.0f, 127, 127, 127, 127);
    qdSetTexture(0, nullptr);
    qdSetViewport(0, height, width, gap);
    qdClear(0, 0, 0, 127, 1.0f, 0, 63);
    qdSetViewport(0, 0, width, height);
    qdPopRenderStateList(kStates, 6);
    qdPopProjectionMode();
}

void Stereoscopy::EndFrame()
{
    eyeOrder = nextEyeOrder = STEREO_EYE_NONE;
    active = 0;
    if (endCallback)
        endCallback(this);
    // Preset 7 composites each eye in FinishFrame, so here only the other presets composite, after
    // the end callback.
    if (preset != 7)
        Composite();
    if (DeviceReady() && backBuffer)
    {
        qdSetRenderTarget(backBuffer, 0, 0, 0, 0, 1.0f, 0, 0);
        qdFlush();
        // After the flush the back buffer is cleared in colour and depth.
        qdSetRenderTarget(backBuffer, 0, 0, 0, 127, 1.0f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH);
    }
}

void Stereoscopy::FinishFrame()
{
    // Only preset 7 composites here, once per eye.
    if (preset != 7)
        return;
    Composite();
    if (!DeviceReady())
        return;
    qdFlush();
    // After the left eye's pass the target takes the right eye's render.
    if (target && currentEye == STEREO_EYE_LEFT)
        qdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, QD_RTCLEAR_DEPTH);
}
