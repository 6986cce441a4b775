// Stereoscopy state of the display manager: presets, eye offsets, alignment and header bits.
#include "app/managers/Stereoscopy.h"

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "kernel/qkNameHash.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Blends from the middle value b toward a when d is zero or above, or toward c when d is below
// zero, weighted by the size of d. Example: a=30, b=300, c=800, d=-0.5 gives 0.5*300 + 0.5*800 =
// 550. d of exactly 0 returns b unchanged, and with no clamping a d above 1 in size goes past the
// outer value.
float BlendBySign(float a, float b, float c, float d)
{
    if (d == 0.0f)
        return b;
    float m = std::fabs(d);
    return (1.0f - m) * b + m * (d >= 0.0f ? a : c);
}

void Stereoscopy::Reset()
{
    *this = Stereoscopy{};
    // Every field returns to its default first; each of the five eye slots then gets zero offsets
    // and colour 32640, which the zeroed default eyes would not have.
    for (StereoEye& e : eyes)
        e = {0.0f, 0.0f, 0.0f, 32640};
}

uint32_t Stereoscopy::PresetLayout(int32_t preset)
{
    // Answers flags built from the layout enum: 1 and 5 give top-bottom with the shader bit, 2 to
    // 4 give left-right with the shader bit, and 6 gives top-bottom-target, full-with-depth and
    // both misc flags. 8 gives left-right, shader and misc2, and 0, 7 and any other value give no
    // flags.
    switch (preset)
    {
    case 1:
    case 5:
        return 0x12;
    case 2:
    case 3:
    case 4:
        return 0x11;
    case 6:
        return 0x68;
    case 8:
        return 0x31;
    default:
        return 0; // 7: two-dimensions-plus-depth output
    }
}

int Stereoscopy::PresetRendersPerEye(int32_t preset)
{
    return preset >= 4 && preset <= 9 ? 1 : 0;
}

void Stereoscopy::SetPreset(int32_t p)
{
    if (p == 9)
        return; // set only by the display profile selection
    // True when the change enters preset 6, or leaves 6 or 9, and never when p equals the current
    // preset. Examples: 3 to 6 is true, 6 to 6 is false and 2 to 4 is false.
    bool family = (p == 6 || preset == 6 || preset == 9) && p != preset;
    previousPreset = preset;
    preset = p;
    layout = PresetLayout(p);
    if (family)
        ++targetReleases; // the target is made again for the other family
}

void Stereoscopy::TargetSize(uint32_t displayWidth, uint32_t displayHeight, uint32_t* width, uint32_t* height)
{
    // A value of zero or below falls back to the display size for that dimension alone, so width
    // and height can come from different sources.
    int32_t w = ConfigStore::GetInt("stereoscopyRTWidth", "s3drtw", 0);
    int32_t h = ConfigStore::GetInt("stereoscopyRTHeight", "s3drth", 0);
    *width = w > 0 ? uint32_t(w) : displayWidth;
    *height = h > 0 ? uint32_t(h) : displayHeight;
}

void Stereoscopy::Alignment(int32_t p, int32_t r, int32_t right, int32_t* x, int32_t* y)
{
    static const int8_t kA[4][2] = {{0, 0}, {-2, 0}, {-2, 2}, {0, 2}};
    static const int8_t kB[4][2] = {{0, 0}, {-2, 2}, {-2, 0}, {0, 2}};
    static const int8_t kC[4][2] = {{0, 0}, {-2, 2}, {0, 2}, {-2, 0}};
    // Row 1 adds 2 to the index and the right eye adds 1. Preset 1 reads kB, 2 and 3 read kC, 6
    // and 9 get no shift, and every other preset reads kA. Example: preset 2, row 0, right eye
    // reads kC[1], which is (-2, 2).
    int32_t i = (r ? 2 : 0) + (right ? 1 : 0);
    const int8_t(*table)[2] = kA;
    if (p == 1)
        table = kB;
    else if (p == 2 || p == 3)
        table = kC;
    else if (p == 6 || p == 9)
    {
        *x = *y = 0;
        return;
    }
    *x = table[i][0];
    *y = table[i][1];
}

void Stereoscopy::SetEye(int32_t e, const CFCamera* camera, uint32_t displayWidth, uint32_t displayHeight)
{
    currentEye = e;
    // Only indices 0 to 4 point at an eye slot, so STEREO_EYE_NONE leaves eye null; the block
    // below dereferences it only for the left or right eye.
    eye = e >= 0 && e < 5 ? &eyes[e] : nullptr; // 5 is none
    rightEye = e == STEREO_EYE_RIGHT ? 1 : 0;
    if (e == STEREO_EYE_LEFT || e == STEREO_EYE_RIGHT)
    {
        eye->projectionY = 0.0f;
        // With eyeSwap 1 the left eye gets result 1 and the right eye 0; without it, the reverse.
        // Any other eye gets 2.
        eyeSwapResult = ((settings.eyeSwap == 1) ? 1 : 0) ^ rightEye;
        separation = settings.separationFactor * settings.factors[0];
        // A positive depthFactor pulls the convergence toward nearLimit and a negative one toward
        // farLimit; with the default factor of 0 it stays at 300.
        convergence =
            BlendBySign(settings.nearLimit, settings.convergence, settings.farLimit, settings.depthFactor);
        if (camera)
        {
            float fovH = camera->lensFovH * (3.1415927f / 180.0f);
            // screenScale is the distance at which half the screen width fills half the view,
            // divided by the convergence. Example: a 90 degree view and 37.5 cm give 18.75 / tan
            // 45 = 18.75, and dividing by 300 gives 0.0625.
            screenScale = (settings.screenWidthCm / 2.0f / std::tan(fovH / 2.0f)) / convergence;
            // The eye whose eyeSwapResult is 1 gets +1 and the other gets -1, so the two eyes
            // receive opposite camera and projection offsets.
            float h = eyeSwapResult ? 1.0f : -1.0f;
            eye->cameraOffsetX = separation * (settings.eyeSeparationCm / 2.0f * h) / screenScale;
            eye->projectionX = h * (settings.eyeSeparationCm / settings.screenWidthCm) * separation;
        }
        else
        {
            eye->cameraOffsetX = 0.0f;
            eye->projectionX = 0.0f;
        }
        // A zero display size counts as 1, so the pixel divisions below never divide by zero.
        float w = displayWidth ? float(displayWidth) : 1.0f,
              hgt = displayHeight ? float(displayHeight) : 1.0f;
        // Only one nudge applies. The four-way split with a shader layout uses the alignment table
        // for both eyes. Otherwise the right eye moves 2 pixels down in top-bottom layouts (1080
        // high adds 2/1080) or 2 pixels left in left-right layouts.
        if (settings.fourWaySplit && (layout & STEREO_SHADER))
        {
            int32_t ax, ay;
            Alignment(preset, row, rightEye, &ax, &ay);
            eye->projectionX += float(ax) / w;
            eye->projectionY += float(ay) / hgt;
        }
        else if (rightEye && (layout & (STEREO_TOP_BOTTOM | STEREO_TOP_BOTTOM_TARGET)))
        {
            eye->projectionY += 2.0f / hgt;
        }
        else if (rightEye && (layout & STEREO_LEFT_RIGHT))
        {
            eye->projectionX -= 2.0f / w;
        }
    }
    else
    {
        eyeSwapResult = 2;
    }
    // The offset is cleared on every call, the none eye included. Only a left eye with
    // projectionShift on and a nonzero preset sets it: -2/height on y for top-bottom layouts,
    // +2/width on x otherwise.
    pixelOffset[0] = pixelOffset[1] = 0.0f;
    if (settings.projectionShift && preset != 0 && e == STEREO_EYE_LEFT)
    {
        if (layout & (STEREO_TOP_BOTTOM | STEREO_TOP_BOTTOM_TARGET))
            pixelOffset[1] = -2.0f / float(displayHeight ? displayHeight : 1);
        else
            pixelOffset[0] = 2.0f / float(displayWidth ? displayWidth : 1);
    }
}

int Stereoscopy::SplitViewport(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t displayWidth,
                               int32_t displayHeight) const
{
    // The depth layout halves every value with no eye offset, and the four-way split wins over the
    // top-bottom and left-right flags. Example of the split: x=100, w=1920 on a 1920-wide display
    // for the right eye gives w=960 and x=50+960=1010.
    const bool right = currentEye == STEREO_EYE_RIGHT;
    if (layout & STEREO_FULL_WITH_DEPTH)
    {
        *x /= 2, *y /= 2, *w /= 2, *h /= 2;
        return 0;
    }
    if (settings.fourWaySplit)
    {
        *w /= 2, *h /= 2;
        *x = *x / 2 + (right ? displayWidth / 2 : 0);
        *y = *y / 2 + (row == 1 ? displayHeight / 2 : 0);
        return 0;
    }
    if (layout & (STEREO_TOP_BOTTOM_TARGET | STEREO_TOP_BOTTOM))
    {
        *h /= 2;
        *y = *y / 2 + (right ? displayHeight / 2 : 0);
        // Only the top-bottom-target layout answers 1; plain top-bottom gets the same mapping but
        // answers 0.
        return (layout & STEREO_TOP_BOTTOM_TARGET) ? 1 : 0;
    }
    if (layout & STEREO_LEFT_RIGHT)
    {
        *w /= 2;
        *x = *x / 2 + (right ? displayWidth / 2 : 0);
    }
    return 0;
}

int32_t Stereoscopy::CompositeViewportX(int32_t p, int32_t right, uint32_t displayWidth)
{
    return p == 7 && right ? int32_t(displayWidth / 2) : 0;
}

void Stereoscopy::BuildHeaderBits()
{
    // Six bytes go into both the CRC and the text, the two trailing zero bytes included.
    uint8_t packed[6] = {0xF1, headerBytes[0], headerBytes[1], headerFlags, 0x00, 0x00};
    uint32_t crc = qkCrc32(packed, sizeof packed);
    size_t n = 0;
    // The lambda writes the highest of count bits first and stops one short of the buffer's end to
    // keep room for the terminator. 6 bytes of 8 bits plus 32 CRC bits make 80 characters.
    auto bits = [&](uint32_t value, int count)
    {
        for (int b = count - 1; b >= 0 && n + 1 < sizeof headerBits; --b)
            headerBits[n++] = ((value >> b) & 1) ? '1' : '0';
    };
    for (uint8_t byte : packed)
        bits(byte, 8);
    bits(crc, 32);
    headerBits[n] = 0;
}

int Stereoscopy::UpdateDepthHeader(float displayNear, float displayFar, float (*depth)(float distance))
{
    // Without a depth function nothing is recomputed or rebuilt, and the header counts as
    // unchanged.
    if (!depth)
        return 0;
    float c = settings.convergence;
    // The caches start at the lowest float, so the first call always recomputes.
    if (c != cachedConvergence || displayNear != cachedNear || displayFar != cachedFar)
    {
        cachedConvergence = c;
        cachedNear = displayNear;
        cachedFar = displayFar;
        // n is the smaller of nearLimit and half the convergence, and the far distance mirrors it
        // about the convergence at 2c - n. Example: c=300 and nearLimit 30 give 30 and 570. A
        // bound closer than displayNear becomes 0 instead of its depth.
        float n = settings.nearLimit < c / 2.0f ? settings.nearLimit : c / 2.0f;
        nearBound = displayNear > n ? 0.0f : depth(n);
        farBound = displayNear > 2.0f * c - n ? 0.0f : depth(2.0f * c - n);
        float range = farBound - nearBound;
        // d is where the convergence's depth falls between the bounds, clamped to 0..1; an empty
        // range gives 0.
        float d = range != 0.0f ? (depth(c) - nearBound) / range : 0.0f;
        d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
        float offset = 127.5f - (1.0f - 7.655192f / (d - 0.467481f + 7.655192f)) * 1960.37f;
        // Only a new offset updates the derived values. In high precision it sets shaderScale and
        // leaves headerBytes[0] as it was; otherwise the offset is clamped to 0..255 and truncated
        // into that byte.
        if (offset != headerOffset)
        {
            headerOffset = offset;
            if (highPrecision)
                shaderScale = offset != 0.0f ? 127.5f / offset : 0.0f;
            else
            {
                float v = offset < 0.0f ? 0.0f : (offset > 255.0f ? 255.0f : offset);
                headerBytes[0] = uint8_t(v);
            }
        }
    }
    // Never above 255: a factor above 1 saturates, one below it lowers the byte.
    float second = settings.shaderFactor * 255.0f;
    second = second > 255.0f ? 255.0f : (second < 0.0f ? 0.0f : second);
    // A limit of 255 keeps the value and lower limits scale it down. Example: shaderFactor 0.5
    // gives 127.5, and a limit of 255 then gives byte 127.
    uint8_t byte1 = uint8_t(second * float(settings.headerLimits[1]) / 255.0f);
    // byte0 comes from the stored byte, which the block above refreshes only when the offset
    // changes.
    uint8_t byte0 = uint8_t(float(headerBytes[0]) * float(settings.headerLimits[0]) / 255.0f);
    // Empty header text, as after Reset, counts as a change, so the bits are built at least once.
    bool changed = byte1 != headerBytes[1] || byte0 != headerBytes[0] || headerBits[0] == 0;
    headerBytes[0] = byte0;
    headerBytes[1] = byte1;
    if (!changed)
        return 0;
    BuildHeaderBits();
    // A change switches to the other output texture and sets both the header-changed and the
    // texture-rewrite bits.
    outputTexture ^= 1;
    outputFlags |= 0x3;
    return 1;
}
