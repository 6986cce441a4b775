// The smoke halo's class settings and its animation before drawing.
#include "effects/CFBehaviourSmokeHaloEffect.h"

#include <cmath>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "kernel/qmMatrix.h"

CFBehaviourSmokeHaloEffect::CFBehaviourSmokeHaloEffect(CFWorldNode* nodeIn) : CFBehaviourHaloEffect(nodeIn)
{
    // Zero-filled buffers: stream1's 36 bytes hold nine floats as three u, v, w triples, while
    // stream2 and stream3 each hold three floats. HaloApplyClass and PostUpdate memcpy into them.
    stream1 = new uint8_t[36]();
    stream2 = new uint8_t[12]();
    stream3 = new uint8_t[12]();
}

void CFBehaviourSmokeHaloEffect::InitialiseStage(CFMode_World* worldIn, int32_t stage)
{
    CFBehaviourHaloEffect::InitialiseStage(worldIn, stage);
    if (stage == 0)
        scrollAccumulator = scrollFraction = 0.0f;
}

void CFBehaviourSmokeHaloEffect::HaloApplyClass()
{
    CFBehaviourHaloEffect::HaloApplyClass();
    Vec4& d = params.smokeDirection;
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero direction is left unnormalised.
    if (l > 0.0f)
        d.x /= l, d.y /= l, d.z /= l;
    // Scrolling by divisor overrides scrolling by distance.
    if (params.scrollByDivisor)
        params.scrollByDistance = false;
    float uvw[9] = {};
    for (int i = 0; i < 3; ++i)
        uvw[3 * i + 2] = float(params.layerDepth[i]) / 100.0f;
    memcpy(stream1, uvw, sizeof(uvw));
}

void CFBehaviourSmokeHaloEffect::PostUpdate()
{
    const TransformState& t = qdDisplay.transforms;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    const Vec4 p = NodePosition();
    const float dx = p.x - t.cameraPosition.x, dy = p.y - t.cameraPosition.y, dz = p.z - t.cameraPosition.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float scale = t.cotHalfH;
    // r is 1 / (cotHalfH * distance), capped at 0.008, which is also used at zero distance.
    // Example: cot 1 and distance 250 give 0.004.
    float r = (scale * d) > 0.0f ? 1.0f / (scale * d) : 0.008f;
    if (r > 0.008f)
        r = 0.008f;
    const uint8_t parity = uint8_t(qdDisplay.frameCounter & 1);
    // The scroll advances only when the frame counter's parity changes, so a second call in the
    // same frame does not scroll again.
    if (parity != parityUsed)
    {
        float amount = float(params.scrollRate) * FrameDeltaTime;
        if (params.scrollByDivisor)
            amount /= float(params.scrollDivisor ? params.scrollDivisor : 1);
        else
            amount *= params.scrollByDistance ? r : 0.0025f;
        const float x = scrollFraction - amount;
        // Wraps the offset into [0, 1): 0.1 minus 0.3 becomes 0.8.
        scrollFraction = x - std::floor(x);
        parityUsed = parity;
    }
    // The smoke's direction on the screen, against the camera's up axis.
    const Vec4 up{t.cameraOrientation.m[1][0], t.cameraOrientation.m[1][1], t.cameraOrientation.m[1][2],
                  0.0f};
    const Vec4& s = params.smokeDirection;
    float v[2] = {s.x * up.y - s.y * up.x, -(s.x * up.x + s.y * up.y + s.z * up.z)};
    const float vl = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const float k = 1.0f / ((params.scrollByDivisor ? r : 0.0025f) *
                            float(params.scrollDivisor ? params.scrollDivisor : 1));
    const float dir[3] = {vl > 0.0f ? v[0] / vl * k : 0.0f, vl > 0.0f ? v[1] / vl * k : 0.0f, 0.0f};
    memcpy(stream3, dir, sizeof(dir));
    // Screen position of the node, pulled towards the centre when near.
    Vec4 clip;
    const Vec4 in{p.x, p.y, p.z, 1.0f};
    qmMatTransformVec4(clip, t.viewProjection, in);
    // c ramps from 0 at distance 300 to 1 at 1500, and tt eases it. Distance 900 gives c 0.5 and
    // tt 0.75. Up close tt is 0, so u and v sit at 0.5.
    const float c = std::fmin(std::fmax((d - 300.0f) / 1200.0f, 0.0f), 1.0f);
    const float tt = 1.0f - (1.0f - c) * (1.0f - c);
    const float fovX = t.fovH != 0.0f ? t.fovH : 1.0f, fovY = t.fovV != 0.0f ? t.fovV : 1.0f;
    const float u = std::atan2(clip.x, clip.w) * tt / fovX + 0.5f;
    const float vv = 0.5f - std::atan2(clip.y, clip.w) * tt / fovY;
    float uvw[9];
    memcpy(uvw, stream1, sizeof(uvw));
    for (int i = 0; i < 3; ++i)
        uvw[3 * i] = u, uvw[3 * i + 1] = vv;
    memcpy(stream1, uvw, sizeof(uvw));
    const float scroll[3] = {0.0f, scrollFraction, 0.0f};
    memcpy(stream2, scroll, sizeof(scroll));
}
