// The overlay base: values and alters, colour bytes, the overlay matrix, inheritance, culling, clipping.
#include "behaviours/overlay/BehaviourOverlay.h"

#include <cmath>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/OverlayClassParams.h"
#include "display/qdDisplayState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "registry/EntityClassRegistry.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/CFEntityClass.h"
#include "world/TokenStream.h"
#include "world/Transform.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

#include <new>

namespace tarsktech::overlay
{
namespace
{
// Rotation values are kept in degrees and converted to radians for the transform;
// kRadiansToDegrees turns Euler angles read back out of a matrix into degrees again.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr float kRadiansToDegrees = 57.295776f;

// Each new overlay takes the next number as its default render order, so order numbers follow
// creation order until SetRenderOrder replaces them; the uint16 wraps after 65536 overlays.
uint16_t sOrderCounter = 0;
// The texture last bound to stage 0 through BindOverlayTexture, shared by every overlay;
// ForgetOverlayTexture clears it so the next bind reaches the display even when the same texture
// is asked for.
TextureHandle* sLastOverlayTexture = nullptr;
// With hold open, PutBackOverlayFilter defers the stage-0 sampler restore: the value waits in
// sWaitingFilter with sFilterWaiting set until ReleaseOverlayFilter, or the next
// HoldOverlayFilter, applies it.
bool sFilterHoldOpen = false, sFilterWaiting = false;
uint32_t sWaitingFilter = 0;

// The values an alter property touches: first index and count.
void PropertyValues(OverlayProperty property, int32_t* first, int32_t* count)
{
    // Each property maps to a contiguous run of value slots; an unknown property gives count 0, so
    // the alter loops touch nothing and the change mask comes out 0.
    switch (property)
    {
    case OverlayProperty::Colour:
        *first = OVERLAY_RED, *count = 4;
        return;
    case OverlayProperty::RGB:
        *first = OVERLAY_RED, *count = 3;
        return;
    case OverlayProperty::Alpha:
        *first = OVERLAY_ALPHA, *count = 1;
        return;
    case OverlayProperty::PositionXYZ:
        *first = OVERLAY_POSITION_X, *count = 3;
        return;
    case OverlayProperty::PositionXY:
        *first = OVERLAY_POSITION_X, *count = 2;
        return;
    case OverlayProperty::PositionX:
        *first = OVERLAY_POSITION_X, *count = 1;
        return;
    case OverlayProperty::PositionY:
        *first = OVERLAY_POSITION_Y, *count = 1;
        return;
    case OverlayProperty::PositionZ:
        *first = OVERLAY_POSITION_Z, *count = 1;
        return;
    case OverlayProperty::Scale:
        *first = OVERLAY_SCALE_X, *count = 2;
        return;
    case OverlayProperty::OrientationX:
        *first = OVERLAY_ROTATION_X, *count = 1;
        return;
    case OverlayProperty::OrientationY:
        *first = OVERLAY_ROTATION_Y, *count = 1;
        return;
    case OverlayProperty::OrientationZ:
        *first = OVERLAY_ROTATION_Z, *count = 1;
        return;
    case OverlayProperty::OrientationXYZ:
        *first = OVERLAY_ROTATION_X, *count = 3;
        return;
    case OverlayProperty::Time:
        *first = OVERLAY_TIME, *count = 1;
        return;
    case OverlayProperty::Speed:
        *first = OVERLAY_SPEED, *count = 1;
        return;
    }
    *first = 0, *count = 0;
}

// The three properties whose input is scaled by 1/127 before it reaches the values.
bool IsColourProperty(OverlayProperty p)
{
    return p == OverlayProperty::Colour || p == OverlayProperty::RGB || p == OverlayProperty::Alpha;
}

// Zeroes all sixteen entries, then sets the diagonal; used for the overlay matrix at construction
// and as the frame when rotation is not inherited.
void Identity(Matrix44& m)
{
    std::memset(&m, 0, sizeof(m));
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
}

// Rotation (rows 0..2 normalised) of a matrix, no translation.
void RotationPart(Matrix44& out, const Matrix44& m)
{
    // Clearing row 3's xyz removes the translation and normalising rows 0..2 removes the scale, so
    // the result can be inverted by transposing, as SetInheritFlags does.
    out = m;
    out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
    qmMatNormaliseRows(out);
}

// The length of a row's xyz, which is the scale the matrix applies along that axis.
float RowLength(const Matrix44& m, int r)
{
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

// A zero divisor returns the numerator unchanged, so a zero screen scale leaves an anchor offset
// unscaled instead of dividing by zero.
float SafeDivide(float a, float b)
{
    return b != 0.0f ? a / b : a;
}

// Null when there is no set, the set has no node, or that node is invalid.
CFMode_World* WorldOfSet(BehaviourOverlaySet* set)
{
    return set && set->node && set->node->IsValid() ? set->node->World() : nullptr;
}
} // namespace

// One unit of value is about 127 in the byte: 1.0 gives 127, 0.5 gives 63, and 2.0 gives 254; NaN
// and negative values fail the > 0 test and give 0.
uint8_t OverlayColourByte(float value)
{
    const float scaled = value * 127.001f;
    // Saturates: a plain 8-bit store would wrap values above about 2.01 (3.0 would give 125).
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

// Each axis separately prefers the display manager's size when it is nonzero, else the display's
// own size.
void OverlayDisplaySize(float* width, float* height)
{
    const DisplayManager* manager = GetDisplayManager();
    *width = float(manager && manager->width ? manager->width : qdDisplay.width);
    *height = float(manager && manager->height ? manager->height : qdDisplay.height);
}

// Mode 0 does not scale, 1 scales both axes by the width ratio, 2 by the height ratio, and any
// other mode scales each axis by its own ratio. For a 1280x720 display against a 640x480
// reference, byWidth is 2 and byHeight 1.5, so mode 1 gives (2, 2) and mode 3 gives (2, 1.5). A
// non-positive reference gives a ratio of 1.
void GetOverlayScreenScale(float* sx, float* sy, float referenceWidth, float referenceHeight, uint32_t mode)
{
    float w = 0.0f, h = 0.0f;
    OverlayDisplaySize(&w, &h);
    const float byWidth = referenceWidth > 0.0f ? w / referenceWidth : 1.0f;
    const float byHeight = referenceHeight > 0.0f ? h / referenceHeight : 1.0f;
    switch (mode)
    {
    case 0:
        *sx = *sy = 1.0f;
        return;
    case 1:
        *sx = *sy = byWidth;
        return;
    case 2:
        *sx = *sy = byHeight;
        return;
    default:
        *sx = byWidth, *sy = byHeight;
        return;
    }
}

// Anchors 0..8 form a 3x3 grid over safe area 1, read left to right and top to bottom: the columns
// are the left edge, 0 and the right edge; the rows are the top, 0 and the bottom. Anchor 9 leaves
// x and y as the caller set them; any other value gives the origin.
void OverlayAnchorPoint(uint32_t anchor, float* x, float* y)
{
    int32_t left = 0, top = 0, w = 0, h = 0;
    qdGetSafeArea(1, &left, &top, &w, &h);
    // The bottom is the top minus the height, so y grows upward in these coordinates.
    const float l = float(left), t = float(top), r = float(left + w), b = float(top - h);
    switch (anchor)
    {
    case 0:
        *x = l, *y = t;
        return;
    case 1:
        *x = 0.0f, *y = t;
        return;
    case 2:
        *x = r, *y = t;
        return;
    case 3:
        *x = l, *y = 0.0f;
        return;
    case 4:
        *x = 0.0f, *y = 0.0f;
        return;
    case 5:
        *x = r, *y = 0.0f;
        return;
    case 6:
        *x = l, *y = b;
        return;
    case 7:
        *x = 0.0f, *y = b;
        return;
    case 8:
        *x = r, *y = b;
        return;
    case 9:
        return;
    default:
        *x = 0.0f, *y = 0.0f;
        return;
    }
}

// A count passes only when that many tokens of tokenBytes each fit in the bytes left; the 64-bit
// product of a 32-bit count and size cannot overflow. A failure logs and sets the stream's
// loadState to 2.
bool ReadOverlayCount(TokenStream* stream, int32_t count, uint32_t tokenBytes, const char* what)
{
    if (count >= 0 && uint64_t(count) * tokenBytes <= stream->BytesLeft())
        return true;
    qkLog("BehaviourOverlay::Load: %s count %d exceeds the data left\n", what, int(count));
    stream->loadState = 2;
    return false;
}

// The 257-byte buffer caps the read whatever the capacity, and its last byte is forced to zero so
// the name is always terminated; an empty name returns 0 without being hashed.
uint32_t ReadOverlayName(TokenStream* stream, uint32_t capacity)
{
    char name[257] = {};
    stream->ReadString(name, capacity < sizeof(name) ? capacity : uint32_t(sizeof(name)));
    name[sizeof(name) - 1] = 0;
    return name[0] ? qkNameHash(name) : 0;
}

// The box comes from the size and pivot: w 200, h 100 and pivot (0.5, 0.5) give x -100..100, y
// -50..50 and a thin z of ±0.001. The radius is the largest half-extent times √2 times the largest
// transform scale, here 100 × 1.4142 ≈ 141.4. NODE_VIEW_TESTED makes UpdateOverlayTransform cull
// the overlay with IsOnScreen.
void SetOverlayWorldBounds(CFWorldNode* n, float w, float h, float px, float py)
{
    if (!n || !n->IsValid())
        return;
    n->FeatureFlags() |= NODE_VIEW_TESTED;
    NodeBox& box = n->data->box[n->slot];
    box.min = {-px * w, -py * h, -0.001f, 1.0f};
    box.max = {(1.0f - px) * w, (1.0f - py) * h, 0.001f, 1.0f};
    const float m = std::fmax(std::fmax(-box.min.x, box.max.x), std::fmax(-box.min.y, box.max.y));
    float scale = 1.0f;
    if (const Transform* t = n->CommittedTransform(); t && t->IsScaled())
        scale = std::fmax(std::fmax(t->scale.x, t->scale.y), t->scale.z);
    n->data->radius[n->slot] = m * 1.4142135f * scale;
}

// Needed whenever stage 0 may have been rebound outside BindOverlayTexture, or the next bind of
// the remembered texture would be skipped.
void ForgetOverlayTexture()
{
    sLastOverlayTexture = nullptr;
}

// Rebinding the same texture as the previous overlay costs no display call.
void BindOverlayTexture(TextureHandle* texture)
{
    if (texture == sLastOverlayTexture)
        return;
    qdSetTexture(0, texture);
    sLastOverlayTexture = texture;
}

// Applies any waiting filter first, so turning the hold on or off never loses a pending restore.
void HoldOverlayFilter(bool hold)
{
    ReleaseOverlayFilter();
    sFilterHoldOpen = hold;
}

// While a restore is pending, the waiting value is the one to come back to, so it is returned
// instead of the state the display reports now.
uint32_t SaveOverlayFilter()
{
    return sFilterWaiting ? sWaitingFilter : qdGetSamplerState(0, 0, nullptr);
}

// Without the hold the saved state is set at once; with it the value is only recorded and applied
// later by ReleaseOverlayFilter.
void PutBackOverlayFilter(uint32_t saved)
{
    if (!sFilterHoldOpen)
    {
        qdSetSamplerState(0, 0, saved, 0);
        return;
    }
    sWaitingFilter = saved;
    sFilterWaiting = true;
}

// The flag is cleared before the state is set, so a second call does nothing.
void ReleaseOverlayFilter()
{
    if (!sFilterWaiting)
        return;
    sFilterWaiting = false;
    qdSetSamplerState(0, 0, sWaitingFilter, 0);
}

// prev and next pointing at the overlay itself make it a ring of one until a set inserts it.
BehaviourOverlay::BehaviourOverlay(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_OVERLAY), prev(this), next(this)
{
    Identity(matrix);
    AlterValuesInit(values, OVERLAY_VALUE_COUNT);
    orderNumber = sOrderCounter++;
}

// The overlay leaves its set first so the set's list no longer holds it, then releases the
// render-state class and every material reference it holds, then stops its value animations.
BehaviourOverlay::~BehaviourOverlay()
{
    if (set)
        set->Remove(this);
    if (renderStates)
        renderStates->Release();
    renderStates = nullptr;
    for (auto& list : materials)
        for (OverlayMaterialEntry& e : list)
            if (e.material)
                e.material->Release();
    AlterValuesStop(values, OVERLAY_VALUE_COUNT);
}

// Creates the transform on demand through the reference, so the node keeps it; null only when the
// node is missing or invalid.
Transform* BehaviourOverlay::NodeTransform()
{
    if (!node || !node->IsValid())
        return nullptr;
    Transform*& held = node->CommittedTransform();
    if (!held)
        held = new Transform();
    return held;
}

bool BehaviourOverlay::NodeShown()
{
    return node && node->IsValid() && (node->FeatureFlags() & kOverlayShownBit) &&
           (node->StateFlags() & NODE_STATE_VISIBLE);
}

// The bits gather until UpdateOverlayTransform reads and clears them in one frame.
void BehaviourOverlay::MarkValues(uint32_t mask)
{
    changedMask |= mask;
}

void BehaviourOverlay::AlterFromTo(OverlayProperty property, const float* from, const float* to,
                                   float duration, float startTime, uint32_t curve, uint32_t loop,
                                   bool relative)
{
    int32_t first = 0, count = 0;
    PropertyValues(property, &first, &count);
    // Colour values use a scale on which 127 is 1.0: a byte-style 127 becomes 1.0 and 255 about
    // 2.01; other properties pass through unchanged.
    const float k = IsColourProperty(property) ? 1.0f / 127.0f : 1.0f;
    for (int32_t i = 0; i < count; ++i)
        AlterValueFromTo(&values[first + i], from[i] * k, to[i] * k, duration, startTime, curve, loop,
                         relative);
    // One bit per touched value: for instance, first 4 and count 3 give 0x7 << 4 = 0x70.
    MarkValues(((1u << count) - 1u) << first);
}

void BehaviourOverlay::AlterFrom(OverlayProperty property, const float* from, float duration, uint32_t curve,
                                 bool relative)
{
    // A non-positive duration does nothing and marks nothing.
    if (duration <= 0.0f)
        return;
    int32_t first = 0, count = 0;
    PropertyValues(property, &first, &count);
    const float k = IsColourProperty(property) ? 1.0f / 127.0f : 1.0f;
    for (int32_t i = 0; i < count; ++i)
        AlterValueFrom(&values[first + i], from[i] * k, duration, curve, relative);
    MarkValues(((1u << count) - 1u) << first);
}

void BehaviourOverlay::AlterTo(OverlayProperty property, const float* to, float duration, uint32_t curve,
                               bool relative)
{
    int32_t first = 0, count = 0;
    PropertyValues(property, &first, &count);
    const float k = IsColourProperty(property) ? 1.0f / 127.0f : 1.0f;
    for (int32_t i = 0; i < count; ++i)
        AlterValueTo(&values[first + i], to[i] * k, duration, curve, relative);
    MarkValues(((1u << count) - 1u) << first);
}

// durationOffset is used only by the FromTo form, as its start time.
void BehaviourOverlay::Alter(const OverlayAlter& a)
{
    switch (a.form)
    {
    case AlterForm::FromTo:
        AlterFromTo(a.property, a.source, a.destination, a.duration, a.durationOffset, a.style, a.loop,
                    a.relative);
        return;
    case AlterForm::From:
        AlterFrom(a.property, a.source, a.duration, a.style, a.relative);
        return;
    case AlterForm::To:
        AlterTo(a.property, a.destination, a.duration, a.style, a.relative);
        return;
    }
}

void BehaviourOverlay::AlterScaleFrom(float x, float y, float duration, uint32_t curve, bool relative)
{
    const float v[2] = {x, y};
    AlterFrom(OverlayProperty::Scale, v, duration, curve, relative);
}

void BehaviourOverlay::AlterScaleTo(float x, float y, float duration, uint32_t curve, bool relative)
{
    const float v[2] = {x, y};
    AlterTo(OverlayProperty::Scale, v, duration, curve, relative);
}

// The components go through the 1/127 colour scale, so 255 asks for about 2.0.
void BehaviourOverlay::AlterColourTo(float r, float g, float b, float a, float duration, uint32_t curve,
                                     bool relative)
{
    const float v[4] = {r, g, b, a};
    AlterTo(OverlayProperty::Colour, v, duration, curve, relative);
}

void BehaviourOverlay::AlterAlphaTo(float a, float duration, uint32_t curve, bool relative)
{
    AlterTo(OverlayProperty::Alpha, &a, duration, curve, relative);
}

void BehaviourOverlay::AlterPositionXYTo(float x, float y, float duration, uint32_t curve, bool relative)
{
    const float v[2] = {x, y};
    AlterTo(OverlayProperty::PositionXY, v, duration, curve, relative);
}

// Reads the composed matrix, so the result includes the parent's frame and any anchor offset, not
// just the position values.
void BehaviourOverlay::GetPosition(float* x, float* y) const
{
    *x = matrix.m[3][0];
    *y = matrix.m[3][1];
}

// Only flags the size as dirty; nothing is rebuilt here.
void BehaviourOverlay::SetWidth(float w)
{
    width = w;
    dirty |= OVERLAY_DIRTY_SIZE;
}

void BehaviourOverlay::SetRenderLayer(int32_t layer)
{
    // The layer is compared after truncation to int8, so 256 counts as the same as 0.
    if (int8_t(layer) == renderLayer)
        return;
    renderLayer = int8_t(layer);
    // The set never re-sorted after such a change: it drew in stale order.
    if (set)
        set->resort = 1;
}

void BehaviourOverlay::SetRenderOrder(int32_t order)
{
    // The order is truncated to uint16 before comparing.
    if (uint16_t(order) == orderNumber)
        return;
    orderNumber = uint16_t(order);
    if (set)
        set->resort = 1;
}

// Without a world the reference screen is 640x480; without a set the scale is per axis (mode 3).
void BehaviourOverlay::GetScreenScale(float* sx, float* sy)
{
    float rw = 640.0f, rh = 480.0f;
    if (CFMode_World* world = WorldOfSet(set))
        rw = world->referenceScreen[0], rh = world->referenceScreen[1];
    GetOverlayScreenScale(sx, sy, rw, rh, set ? set->scaleMode : 3);
}

// An inherited channel (bit c of inheritFlags, with a parent) multiplies its value by the parent's
// byte: 0.5 against a parent byte of 200 gives 100. Any other channel converts its own value with
// OverlayColourByte.
void BehaviourOverlay::UpdateColour()
{
    for (int32_t c = 0; c < 4; ++c)
    {
        const float v = values[OVERLAY_RED + c].value;
        if ((inheritFlags & (1u << c)) && parent)
        {
            const float product = v * float(parent->colour[c]);
            colour[c] = product <= 0.0f ? 0 : product >= 255.0f ? 255 : uint8_t(int32_t(product));
        }
        else
            colour[c] = OverlayColourByte(v);
    }
    dirty |= OVERLAY_DIRTY_COLOUR_BYTES;
}

void BehaviourOverlay::UpdateTransform()
{
    Transform* t = NodeTransform();
    // The scratch transform lets the matrix be computed even when the node has none.
    Transform scratch;
    if (!t)
        t = &scratch;
    const float* v = nullptr;
    float vals[OVERLAY_VALUE_COUNT];
    for (int32_t i = 0; i < OVERLAY_VALUE_COUNT; ++i)
        vals[i] = values[i].value;
    v = vals;
    // Screen space uses only x and y and the rotation about z; other spaces use all three of each.
    if (space == OVERLAY_SPACE_SCREEN)
    {
        t->SetPosition({v[OVERLAY_POSITION_X], v[OVERLAY_POSITION_Y], 0.0f, 1.0f});
        t->SetRotationEulerYXZ(0.0f, 0.0f, v[OVERLAY_ROTATION_Z] * kDegreesToRadians);
    }
    else
    {
        t->SetPosition({v[OVERLAY_POSITION_X], v[OVERLAY_POSITION_Y], v[OVERLAY_POSITION_Z], 1.0f});
        t->SetRotationEulerYXZ(v[OVERLAY_ROTATION_X] * kDegreesToRadians,
                               v[OVERLAY_ROTATION_Y] * kDegreesToRadians,
                               v[OVERLAY_ROTATION_Z] * kDegreesToRadians);
    }
    t->SetScale(v[OVERLAY_SCALE_X], v[OVERLAY_SCALE_Y], 1.0f);
    t->flags |= TRANSFORM_CHANGED;
    Matrix44 local;
    t->GetMatrix(local);

    // A parent in another space works in different coordinates, so it is not combined.
    if (parent && parent->space != space)
    {
        matrix = local;
        return;
    }
    // An anchored screen overlay ignores its parent and is placed by its anchor instead.
    if (parent && !(anchored && space == OVERLAY_SPACE_SCREEN))
    {
        Vec4 pt, ps, lt, ls;
        Quaternion pq, lq;
        qmMatDecompose(parent->matrix, &pt, &ps, &pq);
        qmMatDecompose(local, &lt, &ls, &lq);
        if (inheritFlags & OVERLAY_INHERIT_SCALE)
            ls.x *= ps.x, ls.y *= ps.y;
        // The local offset is always multiplied by the parent's x and y scale, so offsets are in
        // the parent's units: parent scale 2 and local x 10 give 20.
        lt.x *= ps.x, lt.y *= ps.y;
        Matrix44 frame;
        if (inheritFlags & OVERLAY_INHERIT_ROTATION)
            Transform::RotationMatrix(frame, pq);
        else
            Identity(frame);
        if (inheritFlags & OVERLAY_INHERIT_POSITION)
            frame.m[3][0] = pt.x, frame.m[3][1] = pt.y, frame.m[3][2] = pt.z;
        else
        {
            // Without position inheritance the frame carries the overlay's own position and the
            // local translation is zeroed, so it is not added twice.
            lt = {0.0f, 0.0f, 0.0f, 1.0f};
            frame.m[3][0] = t->position.x, frame.m[3][1] = t->position.y, frame.m[3][2] = t->position.z;
        }
        Matrix44 rebuilt;
        Transform::RotationMatrix(rebuilt, lq);
        const float s[3] = {ls.x, ls.y, ls.z};
        // Each rotation row is multiplied by its axis scale, which rebuilds the local matrix from
        // its parts.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rebuilt.m[r][c] *= s[r];
        rebuilt.m[3][0] = lt.x, rebuilt.m[3][1] = lt.y, rebuilt.m[3][2] = lt.z;
        qmMatMultiply(matrix, frame, rebuilt); // the local matrix acts first
    }
    else if (space == OVERLAY_SPACE_SCREEN)
    {
        matrix = local;
        if (anchored)
        {
            float ax = 0.0f, ay = 0.0f, sx = 1.0f, sy = 1.0f;
            OverlayAnchorPoint(anchor, &ax, &ay);
            GetScreenScale(&sx, &sy);
            // The anchor point is divided by the screen scale so that scaling the matrix columns
            // by it later, as ClipToOverlay does, lands on the anchor itself: anchor x 320 with
            // scale 2 adds 160.
            matrix.m[3][0] = t->position.x + SafeDivide(ax, sx);
            matrix.m[3][1] = t->position.y + SafeDivide(ay, sy);
        }
    }
    else if (set)
        matrix = local; // camera-facing turns with the camera when the renderer draws it
    dirty |= OVERLAY_DIRTY_MATRIX;
}

// Called with a parent when the flags change: the values are rewritten so the overlay keeps its
// composed place. Turning inheritance on expresses the current state relative to the parent;
// turning it off takes the absolute state from the matrix. Called with mask 0, it only refreshes
// the value modifier flags.
void BehaviourOverlay::SetInheritFlags(uint32_t mask, uint32_t newValues)
{
    // With inheritFlags 0b0101, mask 0b0011 and newValues 0b0010, updated is 0b0110 and changed is
    // 0b0011.
    const uint32_t updated = (inheritFlags & ~mask) | (newValues & mask);
    const uint32_t changed = (inheritFlags ^ updated) & mask;
    Transform* t = NodeTransform();
    if (parent && t)
    {
        // A parent scale of 0 is taken as 1 so the divisions below stay finite.
        float psx = RowLength(parent->matrix, 0), psy = RowLength(parent->matrix, 1);
        if (psx == 0.0f)
            psx = 1.0f;
        if (psy == 0.0f)
            psy = 1.0f;
        Matrix44 parentRotation, ownRotation;
        RotationPart(parentRotation, parent->matrix);
        RotationPart(ownRotation, matrix);
        const bool inheritRotation = updated & OVERLAY_INHERIT_ROTATION;
        if (changed & OVERLAY_INHERIT_SCALE)
        {
            float sx = 1.0f, sy = 1.0f;
            // Turning scale inheritance on divides by the parent's scale, so value 4 under a
            // parent scale of 2 becomes 2 and the product stays 4; turning it off takes the scale
            // from the composed matrix.
            if (updated & OVERLAY_INHERIT_SCALE)
                sx = values[OVERLAY_SCALE_X].value / psx, sy = values[OVERLAY_SCALE_Y].value / psy;
            else
                sx = RowLength(matrix, 0), sy = RowLength(matrix, 1);
            values[OVERLAY_SCALE_X].value = sx, values[OVERLAY_SCALE_Y].value = sy;
            t->SetScale(sx, sy, 1.0f);
        }
        if (changed & OVERLAY_INHERIT_ROTATION)
        {
            Matrix44 rotation;
            if (inheritRotation)
            {
                Matrix44 inverse;
                qmMatTranspose3x3(inverse, parentRotation);
                qmMatMultiply(rotation, inverse, ownRotation); // own rotation, then the parent's undone
            }
            else
                rotation = ownRotation;
            float ex = 0.0f, ey = 0.0f, ez = 0.0f;
            qmMatToEulerZXY(rotation, &ex, &ey, &ez);
            values[OVERLAY_ROTATION_X].value = ex * kRadiansToDegrees;
            values[OVERLAY_ROTATION_Y].value = ey * kRadiansToDegrees;
            values[OVERLAY_ROTATION_Z].value = ez * kRadiansToDegrees;
        }
        // The position is redone when rotation inheritance changes as well, because the offset
        // from the parent is expressed in the parent's rotated frame.
        if (changed & (OVERLAY_INHERIT_POSITION | OVERLAY_INHERIT_ROTATION))
        {
            Vec4 p = {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2], 1.0f};
            if (updated & OVERLAY_INHERIT_POSITION)
            {
                Vec4 d = {p.x - parent->matrix.m[3][0], p.y - parent->matrix.m[3][1],
                          p.z - parent->matrix.m[3][2], 0.0f};
                if (inheritRotation)
                {
                    Vec4 r;
                    qmMatInverseRotateVector(r, parentRotation, d);
                    d = r;
                }
                // Dividing by the parent's x and y scale undoes the multiplication in
                // UpdateTransform; z is left unscaled there too.
                p = {d.x / psx, d.y / psy, d.z, 1.0f};
            }
            values[OVERLAY_POSITION_X].value = p.x;
            values[OVERLAY_POSITION_Y].value = p.y;
            values[OVERLAY_POSITION_Z].value = p.z;
            t->SetPosition(p);
        }
    }
    inheritFlags = updated;
    // Inherited colour, time and speed values get ALTER_MODIFIES_BASE, and time also gets
    // ALTER_ADDITIVE; values that are not inherited get no modifier flags.
    const uint32_t bits[6] = {OVERLAY_INHERIT_RED,   OVERLAY_INHERIT_GREEN, OVERLAY_INHERIT_BLUE,
                              OVERLAY_INHERIT_ALPHA, OVERLAY_INHERIT_TIME,  OVERLAY_INHERIT_SPEED};
    const int32_t index[6] = {OVERLAY_RED,   OVERLAY_GREEN, OVERLAY_BLUE,
                              OVERLAY_ALPHA, OVERLAY_TIME,  OVERLAY_SPEED};
    for (int32_t i = 0; i < 6; ++i)
    {
        const uint8_t kindFlag =
            index[i] == OVERLAY_TIME ? (ALTER_MODIFIES_BASE | ALTER_ADDITIVE) : ALTER_MODIFIES_BASE;
        values[index[i]].flags = (inheritFlags & bits[i]) ? kindFlag : 0;
    }
    // 0x3FFF marks values 0..13 changed, so the next update rebuilds both transform and colour.
    MarkValues(0x3FFF);
}

// A hidden set node hides every overlay in it; otherwise the overlay needs its shown bit and a
// nonzero alpha byte.
bool BehaviourOverlay::IsShown()
{
    if (set && set->node && set->node->IsValid() && !(set->node->StateFlags() & NODE_STATE_VISIBLE))
        return false;
    return node && node->IsValid() && (node->FeatureFlags() & kOverlayShownBit) && colour[3] != 0;
}

// Outside screen space the box is tested by qdClipBox. In screen space each corner gets outcode
// bits for the four display edges, and the overlay is off screen only when all four corners share
// a bit. On a 640-wide display, W is 320; corners all at x > 320 share 0x2, so the result is
// false.
bool BehaviourOverlay::IsOnScreen()
{
    // Bounds are refreshed first when this state bit is set, so the test uses current data.
    if (node && node->IsValid() && (node->StateFlags() & 0x01000000))
        node->UpdateBounds();
    const float x0 = -pivotX * width, x1 = (1.0f - pivotX) * width;
    const float y0 = -pivotY * height, y1 = (1.0f - pivotY) * height;
    if (space != OVERLAY_SPACE_SCREEN)
        return qdClipBox(matrix, x0, x1, y0, y1, 0.0f, 0.0f) != 0;
    float dw = 0.0f, dh = 0.0f;
    OverlayDisplaySize(&dw, &dh);
    const float W = dw * 0.5f, H = dh * 0.5f;
    uint32_t common = 0xF;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& c : corners)
    {
        Vec4 p;
        qmMatTransformPoint(p, matrix, {c[0], c[1], 0.0f, 1.0f});
        uint32_t code = 0;
        code |= p.x < -W ? 0x1 : 0;
        code |= p.x > W ? 0x2 : 0;
        code |= p.y < -H ? 0x4 : 0;
        code |= p.y > H ? 0x8 : 0;
        common &= code;
    }
    return common == 0;
}

void BehaviourOverlay::ClipToOverlay()
{
    // Overlays under one unit wide or high leave the viewport unchanged.
    if (width < 1.0f || height < 1.0f)
        return;
    float sx = 1.0f, sy = 1.0f;
    GetScreenScale(&sx, &sy);
    Matrix44 scaled;
    const Vec4 columns = {sx, sy, 1.0f, 1.0f};
    qmMatScaleColumns(scaled, matrix, columns);
    const float x0 = -pivotX * width, x1 = (1.0f - pivotX) * width;
    const float yTop = pivotY * height, yBottom = (pivotY - 1.0f) * height;
    const float corners[4][2] = {{x0, yTop}, {x1, yTop}, {x0, yBottom}, {x1, yBottom}};
    float left = 1e30f, right = -1e30f, top = -1e30f, bottom = 1e30f;
    for (const auto& c : corners)
    {
        Vec4 p;
        qmMatTransformPoint(p, scaled, {c[0], c[1], 0.0f, 1.0f});
        left = std::fmin(left, p.x), right = std::fmax(right, p.x);
        top = std::fmax(top, p.y), bottom = std::fmin(bottom, p.y);
    }
    float dw = 0.0f, dh = 0.0f;
    OverlayDisplaySize(&dw, &dh);
    const float W = dw * 0.5f, H = dh * 0.5f;
    if (right < -W || left > W || top < -H || bottom > H || dw <= 0.0f || dh <= 0.0f)
        return;
    const ScreenParams& screen = qdDisplay.screen;
    // Converts centre-origin, y-up display units into screen pixels with y down. On a 640x480
    // display and screen with centre (320, 240), left -100 gives x 220 and top 50 gives y 190.
    const float kx = screen.screenWidth / dw, ky = screen.screenHeight / dh;
    const float x = left * kx + screen.centreX;
    const float y = screen.centreY - top * ky;
    // The int conversions truncate, so the viewport can lose a fraction of a pixel on each value.
    qdApplyViewport(int32_t(x), int32_t(y), int32_t((right - left) * kx), int32_t((top - bottom) * ky));
}

// A negative speed makes the time value the clock: it is converted to milliseconds, adding the
// parent's time when inherited, and clockMs is not touched (time 1.5 gives 1500). Otherwise
// clockMs advances by speed × frame step × 1000: speed 1 and step 0.016 add 16 ms. The clock wraps
// as a uint32.
uint32_t BehaviourOverlay::AdvanceOverlayAnimationTime()
{
    float speed = values[OVERLAY_SPEED].value;
    if ((inheritFlags & OVERLAY_INHERIT_SPEED) && parent)
        speed *= parent->values[OVERLAY_SPEED].value;
    if (speed < 0.0f)
    {
        float time = values[OVERLAY_TIME].value;
        if ((inheritFlags & OVERLAY_INHERIT_TIME) && parent)
            time += parent->values[OVERLAY_TIME].value;
        const float ms = time * 1000.0f;
        // Only values inside the uint32 range are converted; anything else, NaN included, gives 0.
        return ms > 0.0f && ms < 4294967040.0f ? uint32_t(ms) : 0;
    }
    const float step = speed * ActionListFrameStep() * 1000.0f;
    clockMs += step > 0.0f && step < 4294967040.0f ? uint32_t(step) : 0;
    return clockMs;
}

void BehaviourOverlay::UpdateOverlayTransform()
{
    // The overlay's own dirty bits are cleared first and set again only when something changes;
    // children test parent->dirty, so a parent must update before its children in the frame for
    // them to follow it.
    dirty &= ~(OVERLAY_DIRTY_TRANSFORM | OVERLAY_DIRTY_COLOUR);
    if (!node || !node->IsValid())
        return;
    const uint32_t visible = node->StateFlags() & NODE_STATE_VISIBLE;
    bool shown = visible != 0;
    // With visibility inherited, the parent's shown bit must also be set.
    if ((inheritFlags & OVERLAY_INHERIT_VISIBILITY) && parent)
        shown = shown && parent->node && parent->node->IsValid() &&
                (parent->node->FeatureFlags() & kOverlayShownBit);
    // Culling applies only to nodes marked NODE_VIEW_TESTED, which SetOverlayWorldBounds sets.
    if (shown && (node->FeatureFlags() & NODE_VIEW_TESTED) && !IsOnScreen())
        shown = false;
    uint32_t& features = node->FeatureFlags();
    features = shown ? (features | kOverlayShownBit) : (features & ~kOverlayShownBit);
    // When this state bit is set, a hidden overlay skips its update; otherwise its values keep
    // animating while it is hidden.
    if (!shown && (node->StateFlags() & 0x800))
        return;
    uint32_t animating = (1u << OVERLAY_VALUE_COUNT) - 1u;
    // The animating mask starts with every value's bit set before AlterValuesUpdate gets it.
    const uint32_t moved = AlterValuesUpdate(values, OVERLAY_VALUE_COUNT, ActionListFrameStep(), &animating);
    const uint32_t changedNow = moved | animating | changedMask;
    changedMask = 0;
    const bool parentMoved = parent && (parent->dirty & OVERLAY_DIRTY_TRANSFORM);
    // Bits 0..7 of the change mask rebuild the transform and bits 8..11 the colour; an overlay
    // outside screen space rebuilds its transform every frame.
    if ((changedNow & 0xFF) || parentMoved || space != OVERLAY_SPACE_SCREEN)
    {
        UpdateTransform();
        dirty |= OVERLAY_DIRTY_TRANSFORM;
    }
    const bool parentColour = parent && (parent->dirty & OVERLAY_DIRTY_COLOUR);
    if ((changedNow & 0xF00) || parentColour)
    {
        UpdateColour();
        dirty |= OVERLAY_DIRTY_COLOUR;
    }
}

void BehaviourOverlay::Load(TokenStream* stream)
{
    if (!stream)
        return;
    // The layer is read even when unused so the following tokens stay in step; the read order here
    // must match the data.
    const int32_t hasLayer = stream->ReadInt();
    const int32_t layer = stream->ReadInt();
    if (hasLayer)
        renderLayer = int8_t(layer);
    inheritFlags = stream->ReadHex() & OVERLAY_INHERIT_ALL;
    const float speed = stream->ReadFloat();
    // The render-state block: an entity-class record, kept when it makes an instance.
    if (CFEntityClass* states =
            ReadEntityClass(stream, static_cast<CFMode_World*>(stream->Owner()), true, false, nullptr))
    {
        if (renderStates)
            renderStates->Release();
        renderStates = states;
    }
    // The reset would overwrite the speed, so the speed is stored after it.
    ResetValuesFromNode();
    values[OVERLAY_SPEED].value = speed;
    // The node transform's rotation is read back as Euler angles in degrees, so the values start
    // where the node already is.
    if (Transform* t = NodeTransform(); t && t->IsRotated())
    {
        Matrix44 m;
        t->GetMatrixNoScale(m);
        float ex = 0.0f, ey = 0.0f, ez = 0.0f;
        qmMatToEulerZXY(m, &ex, &ey, &ez);
        values[OVERLAY_ROTATION_X].value = ex * kRadiansToDegrees;
        values[OVERLAY_ROTATION_Y].value = ey * kRadiansToDegrees;
        values[OVERLAY_ROTATION_Z].value = ez * kRadiansToDegrees;
    }
    SetInheritFlags(0, 0); // the modifiers follow the loaded inherit bits
    width = stream->ReadFloat();
    height = stream->ReadFloat();
    pivotX = stream->ReadFloat();
    pivotY = stream->ReadFloat();
    clipMode = uint8_t(stream->ReadInt());
    anchored = uint32_t(stream->ReadInt());
    if (anchored)
    {
        const int32_t a = stream->ReadInt();
        // An anchor out of 0..9 falls back to 4, the grid cell at (0, 0).
        anchor = a >= 0 && a <= 9 ? uint32_t(a) : 4;
    }
    const int32_t s = stream->ReadInt();
    // A space out of 0..2 falls back to screen space.
    space = s >= 0 && s <= 2 ? uint32_t(s) : OVERLAY_SPACE_SCREEN;
    // Overlays outside screen space get a world box and radius so they can be culled.
    if (space != OVERLAY_SPACE_SCREEN)
        SetOverlayWorldBounds(node, width, height, pivotX, pivotY);
    if (stream->loaderFlags & LOADER_RESOURCE_LISTS)
        LoadResourceLists(stream);
}

// Two lists, each entry a hex name hash and an int package key. Every entry is read to keep the
// stream in step, but only the first three of each list are stored.
void BehaviourOverlay::LoadResourceLists(TokenStream* stream)
{
    int32_t counts[2] = {stream->ReadInt(), stream->ReadInt()};
    for (int32_t list = 0; list < 2; ++list)
        if (!ReadOverlayCount(stream, counts[list], 2, "resource list"))
            return;
    if (counts[0] > 3 || counts[1] > 3)
        qkLog("BehaviourOverlay::Load: resource lists of %d and %d entries: the first three of each kept\n",
              int(counts[0]), int(counts[1]));
    for (int32_t list = 0; list < 2; ++list)
    {
        // The count restarts at 0 and grows as entries are stored: five entries leave it at 3.
        materialCounts[list] = 0;
        for (int32_t i = 0; i < counts[list]; ++i)
        {
            const uint32_t hash = stream->ReadHex();
            const uint32_t package = uint32_t(stream->ReadInt());
            if (i >= 3)
                continue;
            OverlayMaterialEntry& e = materials[list][i];
            // A material still held in a slot is released before the slot is overwritten.
            if (e.material)
                e.material->Release();
            e = {hash, nullptr, package};
            materialCounts[list] = uint8_t(i + 1);
        }
    }
}

// Resolves each stored name to a material: one already loaded gains a reference, otherwise a
// placeholder is registered. Slots that already hold a material, or whose hash is 0, are skipped.
void BehaviourOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    ResourceManager* manager = ResourceManager::Instance();
    for (int32_t list = 0; list < 2; ++list)
        for (uint32_t i = 0; i < materialCounts[list] && i < 3; ++i)
        {
            OverlayMaterialEntry& e = materials[list][i];
            if (e.material || !e.nameHash)
                continue;
            if (CFResource* found = manager ? manager->Find(e.nameHash, RES_TYPE_MATERIAL, e.packageKey, 0) : nullptr)
            {
                found->AddRef();
                e.material = found;
                continue;
            }
            // Not loaded yet: an empty material filled when its package loads.
            auto* made = new (std::nothrow) CFMaterialResource(e.packageKey, e.nameHash);
            if (!made)
                continue;
            // Without a manager the placeholder is kept unregistered; when Register returns null
            // the placeholder is deleted and the slot stays empty.
            CFResource* kept = manager ? manager->Register(made, true, true) : made;
            if (!kept)
                delete made;
            e.material = kept;
        }
}

// Every slot is released and cleared, including slots past the counts, so a later Activate
// resolves the names again.
void BehaviourOverlay::Deactivate()
{
    for (auto& list : materials)
        for (OverlayMaterialEntry& e : list)
        {
            if (e.material)
                e.material->Release();
            e.material = nullptr;
        }
    CFBehaviour::Deactivate();
}

// Defaults: everything 0, then scale 1, colour 1 (byte 127) and values 14 upward 1; then the
// node's position and, when it is scaled, its x and y scale. Everything is marked dirty and
// changed.
void BehaviourOverlay::ResetValuesFromNode()
{
    for (int32_t i = 0; i < OVERLAY_VALUE_COUNT; ++i)
        values[i].value = 0.0f;
    values[OVERLAY_SCALE_X].value = values[OVERLAY_SCALE_Y].value = 1.0f;
    for (int32_t c = OVERLAY_RED; c <= OVERLAY_ALPHA; ++c)
        values[c].value = 1.0f;
    for (int32_t i = 14; i < OVERLAY_VALUE_COUNT; ++i)
        values[i].value = 1.0f;
    if (node && node->IsValid())
        if (const Transform* t = node->CommittedTransform())
        {
            values[OVERLAY_POSITION_X].value = t->position.x;
            values[OVERLAY_POSITION_Y].value = t->position.y;
            values[OVERLAY_POSITION_Z].value = t->position.z;
            if (t->IsScaled())
                values[OVERLAY_SCALE_X].value = t->scale.x, values[OVERLAY_SCALE_Y].value = t->scale.y;
        }
    dirty |= OVERLAY_DIRTY_TRANSFORM | OVERLAY_DIRTY_COLOUR | OVERLAY_DIRTY_SIZE;
    MarkValues(0x3FFF);
}

// The overlay attaches to the nearest set and resets its values, then reads the optional
// "WorldNodeOverlay" fields; a missing field leaves the current value. Colour bytes divide by 127,
// so byte 127 becomes 1.0.
void BehaviourOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    CFBehaviour::ApplyParameters(data, context);
    if (node && node->IsValid())
        AttachToOverlaySet(CFWorldNode::FromLink(node->Parent()), 0);
    ResetValuesFromNode();
    CFEntityClass* c = OverlayClassOf(data, "WorldNodeOverlay");
    if (!c)
        return;
    uint32_t u = 0;
    if (OverlayClassUInt(c, "m_renderStateClass", &u) && u)
        TakeRenderStateClass(u);
    if (OverlayClassUInt(c, "m_drawOrder", &u))
        renderLayer = int8_t(u);
    if (OverlayClassUInt(c, "m_clipMode", &u))
        clipMode = uint8_t(u);
    if (OverlayClassUInt(c, "m_anchored", &u))
        anchored = u;
    if (OverlayClassUInt(c, "m_anchor", &u))
        anchor = u <= 9 ? u : 4;
    if (OverlayClassUInt(c, "m_space", &u))
        space = u <= 2 ? u : OVERLAY_SPACE_SCREEN;
    OverlayClassFloat(c, "m_width", &width);
    OverlayClassFloat(c, "m_height", &height);
    OverlayClassFloat(c, "m_pivotX", &pivotX);
    OverlayClassFloat(c, "m_pivotY", &pivotY);
    uint8_t bytes[4];
    if (OverlayClassColour(c, "m_colour", bytes))
        for (int32_t i = 0; i < 4; ++i)
            values[OVERLAY_RED + i].value = float(bytes[i]) / 127.0f;
    if (OverlayClassUInt(c, "m_options", &u))
    {
        // Storing the flags first means SetInheritFlags sees no change and rewrites no values;
        // only the modifier flags follow.
        inheritFlags = u & OVERLAY_INHERIT_ALL;
        SetInheritFlags(0, 0); // the modifiers follow the class's inherit bits
    }
    if (space != OVERLAY_SPACE_SCREEN)
        SetOverlayWorldBounds(node, width, height, pivotX, pivotY);
}

// Only an instance of the render-state block class, or one derived from it, replaces renderStates;
// anything else is logged and released, and the current block stays.
void BehaviourOverlay::TakeRenderStateClass(uint32_t classHash)
{
    CFMode_World* world = node && node->IsValid() ? node->World() : nullptr;
    // A world's registry is used when the node has a world, else the global one.
    EntityClassRegistry* registry = world ? &world->entityClasses : GetGlobalEntityClassRegistry();
    CFEntityClass* states = registry ? registry->CreateInstance(classHash, 1) : nullptr;
    // The block hash is computed once, on the first call.
    static const uint32_t kBlock = qkNameHash("OverlayRenderStateBlock");
    if (states && states->classHash != kBlock && !states->IsA(kBlock))
    {
        qkLog("BehaviourOverlay: class %08x is no render-state block\n", classHash);
        states->Release();
        states = nullptr;
    }
    if (!states)
        return;
    if (renderStates)
        renderStates->Release();
    renderStates = states;
}

void BehaviourOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Stage 0 joins the nearest overlay set; stage 9 marks every value changed so the next update
    // rebuilds everything.
    if (stage == 0 && node && node->IsValid())
        AttachToOverlaySet(CFWorldNode::FromLink(node->Parent()), 0);
    if (stage == 9)
        MarkValues(0x3FFF);
}

void BehaviourOverlay::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                              const AllocDesc* desc)
{
    // The clone takes each value's current number and flags, the layout, the colour bytes, the
    // inherit flags and the matrix, and is marked dirty so it rebuilds on its next update.
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    auto* clone = static_cast<BehaviourOverlay*>(target);
    for (int32_t i = 0; i < OVERLAY_VALUE_COUNT; ++i)
    {
        clone->values[i].value = values[i].value;
        clone->values[i].flags = values[i].flags;
    }
    clone->dirty |= OVERLAY_DIRTY_TRANSFORM | OVERLAY_DIRTY_COLOUR | OVERLAY_DIRTY_SIZE;
    clone->renderLayer = renderLayer;
    clone->clipMode = clipMode;
    clone->space = space;
    clone->width = width, clone->height = height, clone->pivotX = pivotX, clone->pivotY = pivotY;
    std::memcpy(clone->colour, colour, 4);
    clone->inheritFlags = inheritFlags;
    clone->matrix = matrix;
}

void BehaviourOverlay::OnParentChanged(void* newParent, void*, void*, void*)
{
    // Passing 1 for force re-inserts the overlay even when the same set is found.
    if (newParent)
        AttachToOverlaySet(static_cast<CFWorldNode*>(newParent), 1);
    // The inherited place and colour were the old parent's: rebuild them against the new one, which may
    // not change again to say so.
    MarkValues(0xFFF);
}

void BehaviourOverlay::AttachToOverlaySet(CFWorldNode* from, int32_t force)
{
    // Searches from `from` itself up through its ancestors for the first node with an overlay set;
    // when none is found the overlay leaves its current set and stays without one.
    BehaviourOverlaySet* found = nullptr;
    for (CFWorldNode* n = from; n && n->IsValid(); n = CFWorldNode::FromLink(n->Parent()))
        if (CFBehaviour* b = n->FirstBehaviourOfKind(BK_OVERLAY_SET))
        {
            found = static_cast<BehaviourOverlaySet*>(b);
            break;
        }
    if (found == set && !force)
        return;
    if (set)
        set->Remove(this);
    if (found)
        found->Insert(this);
}

// The node box is scaled by the x and y scale values; the matrix rows are then normalised so that
// scale is not applied twice, and the eight corners are transformed into an axis-aligned box.
// Returns 0 without an output or a valid node.
int32_t BehaviourOverlay::GetBounds(void* boxOut, void*)
{
    if (!boxOut || !node || !node->IsValid())
        return 0;
    NodeBox box = node->data->box[node->slot];
    const float sx = values[OVERLAY_SCALE_X].value, sy = values[OVERLAY_SCALE_Y].value;
    box.min.x *= sx, box.max.x *= sx, box.min.y *= sy, box.max.y *= sy;
    Matrix44 m = matrix;
    qmMatNormaliseRows(m);
    Vec4 lo = {1e30f, 1e30f, 1e30f, 1.0f}, hi = {-1e30f, -1e30f, -1e30f, 1.0f};
    for (int32_t i = 0; i < 8; ++i)
    {
        Vec4 p;
        qmMatTransformPoint(p, m,
                            {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z, 1.0f});
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z), 1.0f};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z), 1.0f};
    }
    static_cast<NodeBox*>(boxOut)->min = lo;
    static_cast<NodeBox*>(boxOut)->max = hi;
    return 1;
}

bool BehaviourOverlay::UsesDefaultRenderStates()
{
    // True without a valid node, or when the node lacks kOverlayDefaultRenderStates.
    return !(node && node->IsValid() && (node->StateFlags() & kOverlayDefaultRenderStates));
}

// Checks in the same order as ApplyRenderStateBlock: the overlay's own block when the hook exists,
// then the node's draw record class; a true answer means Apply takes one of these paths.
bool BehaviourOverlay::HasRenderStateBlock()
{
    if (renderStates && GetWorldNodeHooks().applyRenderStates)
        return true;
    if (!node || !node->IsValid())
        return false;
    const DrawRecord* draw = node->GetDrawRecord(false);
    return draw && draw->renderStateClass;
}

bool BehaviourOverlay::ApplyRenderStateBlock()
{
    if (renderStates && GetWorldNodeHooks().applyRenderStates)
    {
        GetWorldNodeHooks().applyRenderStates(renderStates);
        return true;
    }
    if (!node || !node->IsValid())
        return false;
    DrawRecord* draw = node->GetDrawRecord(false);
    if (!draw || !draw->renderStateClass)
        return false;
    return node->ApplyRenderStates();
}

// Only the node's first overlay behaviour is checked: if it is not of the key type the result is
// null, even when another overlay of that type is attached.
BehaviourOverlay* GetNodeOverlayBehaviour(CFWorldNode* node, int32_t key)
{
    CFBehaviour* b = node && node->IsValid() ? node->FirstBehaviourOfKind(BK_OVERLAY) : nullptr;
    auto* overlay = static_cast<BehaviourOverlay*>(b);
    return overlay && overlay->IsOverlayType(key) ? overlay : nullptr;
}

} // namespace tarsktech::overlay
