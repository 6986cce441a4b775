// Halos: class settings, orientation, brightness, the vertex builders and the per-halo drawing.
#include "effects/CFBehaviourHaloEffect.h"

#include <cmath>
#include <cstring>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// Node state flag: the node never moves, its facing plane is kept.
static const uint32_t kHaloNodeStatic = 0x400;

namespace
{
Vec4 Sub(const Vec4& a, const Vec4& b)
{
    // Sub gives a direction with w 0, Add a point with w 1, and Scale w 0, whatever the inputs' w;
    // Dot, Cross and Length ignore w.
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 Add(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}
Vec4 Scale(const Vec4& a, float k)
{
    return {a.x * k, a.y * k, a.z * k, 0.0f};
}
float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 Cross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float Length(const Vec4& a)
{
    return std::sqrt(Dot(a, a));
}
Vec4 Unit(const Vec4& a)
{
    const float l = Length(a);
    // A zero vector stays zero rather than being divided by zero.
    return l > 0.0f ? Scale(a, 1.0f / l) : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}
const TransformState& Camera()
{
    return qdDisplay.transforms;
}
Vec4 CameraPosition()
{
    const Vec4& p = Camera().cameraPosition;
    return {p.x, p.y, p.z, 1.0f};
}
// Rows 0, 1 and 2 of the camera orientation are taken as right, up and forward by DisplayCamera.
Vec4 CameraRow(int row)
{
    const Matrix44& m = Camera().cameraOrientation;
    return {m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}
// The display's camera as a renderer's camera record.
HaloCamera DisplayCamera()
{
    // Filled from the display's transforms, so the record follows the current frame's camera.
    HaloCamera c;
    c.position = CameraPosition();
    c.right = CameraRow(0);
    c.up = CameraRow(1);
    c.forward = CameraRow(2);
    c.nearDistance = Camera().nearDistance;
    c.projectionScale = Camera().cotHalfH;
    return c;
}
uint32_t WithAlpha(uint32_t colour, uint32_t index)
{
    // Keeps the RGB bytes and puts the index's alpha in the top byte, e.g. index 64 gives alpha
    // 128.
    return (colour & 0x00FFFFFFu) | (HaloAlphaOfIndex(index) << 24);
}
} // namespace

// The reference eye point of this frame: the camera moved forward by its near distance.
static Vec4 g_haloEye = {0.0f, 0.0f, 0.0f, 1.0f};

uint32_t HaloIntensity(float s, float m, float l)
{
    // Maps projected size s to 0 to 2048 across the band from m to m + l, e.g. m 0.1, l 0.05 and s
    // 0.125 give 0.025 / 0.05 × 2048 = 1024.
    if (s <= m)
        return 0;
    if (s >= m + l) // at the band's top exactly, whatever the rounding of s - m
        return 2048;
    return uint32_t((s - m) / l * 2048.0f);
}

uint32_t HaloAttenuate(uint32_t intensity, float r, float distance, float c, float attenuationDistance)
{
    // With no off-axis distance, r at or past attenuationDistance, or no distance, the intensity
    // is only scaled by c.
    if (r == 0.0f || r >= attenuationDistance || distance <= 0.0f)
        return uint32_t(float(intensity) * c);
    // In fixed point k is r / distance times (1 - c), scaled to 16 bits: r / distance 0.5 and c
    // 0.5 give 32768 × 16384 >> 15 = 16384, so 2048 becomes 2048 × 49152 >> 16 = 1536.
    const int64_t k =
        (int64_t(int32_t(r / distance * 65536.0f)) * (int64_t(int32_t(c * -32768.0f)) + 0x8000)) >> 15;
    return uint32_t((int64_t(intensity) * (0x10000 - k)) >> 16);
}

uint32_t HaloFacingLevel(float f, bool facingFade)
{
    // Without facing fade the level is full, 4096.
    if (!facingFade)
        return 4096;
    // n falls from 4096 at f 0.01 to 0 at f 1, and the level is 4096 - n² / 4096: f 0.505 gives n
    // 2048 and level 3072, and f 0.01 gives 0.
    const int32_t n = int32_t((f - 0.01f) / 0.99f * -4096.0f) + 4096;
    return uint32_t(4096 - ((n * n) >> 12));
}

uint32_t HaloAlphaIndex(uint32_t level, uint32_t intensity, float fade)
{
    // Full level 4096 and intensity 2048 give 4096 × 2048 × 127 >> 23 = 127, then scaled by fade;
    // the 64-bit product keeps this from wrapping.
    return uint32_t(float((uint64_t(level) * intensity * 127) >> 23) * fade);
}

uint32_t HaloAlphaOfIndex(uint32_t index)
{
    // Indexes of 127 and over give 255; below that the alpha is twice the index, e.g. 126 gives
    // 252.
    if (index >= 127)
        return 255;
    return index * 2;
}

// ---- shared resources ----

static HaloShared g_shared[2];

static VertexFormat* CreateHaloFormat()
{
    // Describes the halo vertex: position, colour and uv, then five three-float texcoords at
    // offsets 24 to 72, the layout PutVertex writes.
    VertexFormatDesc d = {};
    d.vertexSize = kHaloVertexStride;
    d.streamStride[0] = kHaloVertexStride;
    const VertexElementDesc elements[] = {
        {0, 0, 3, 0, QD_KIND_FLOAT, QD_USAGE_POSITION, 0},
        {0, 12, 4, 0, QD_KIND_COLOUR, QD_USAGE_COLOUR0, 6},
        {0, 16, 2, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0, 10},
        {0, 24, 3, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 1, 11},
        {0, 36, 3, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 2, 12},
        {0, 48, 3, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 3, 13},
        {0, 60, 3, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 4, 9},
        {0, 72, 3, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 5, 8},
    };
    d.elementCount = uint8_t(sizeof(elements) / sizeof(elements[0]));
    memcpy(d.elements, elements, sizeof(elements));
    return qdCreateVertexFormat(&d, QD_CUSTOM_FORMAT_ID, 0, nullptr);
}

HaloShared* HaloCreateShared(bool smoke)
{
    // Two slots, one for smoke halos and one for the rest; each is built for its first user and
    // counted after that.
    HaloShared& s = g_shared[smoke ? 1 : 0];
    if (!s.created)
    {
        s = HaloShared{};
        s.callback = HaloBatchRender;
        // Zeroed scratch space for kHaloVertexCapacity vertices, which HaloRender fills and draws
        // for one halo at a time.
        s.memory = new uint8_t[size_t(kHaloVertexCapacity) * kHaloVertexStride]();
        s.format = CreateHaloFormat();
        s.created = true;
    }
    ++s.users;
    return &s;
}

HaloShared* HaloGetShared(bool smoke)
{
    HaloShared& s = g_shared[smoke ? 1 : 0];
    // Null until a user has created the slot; this call adds no user.
    return s.created ? &s : nullptr;
}

void HaloReleaseShared(bool smoke, CFMode_World* world)
{
    HaloShared& s = g_shared[smoke ? 1 : 0];
    // Returns while users remain or if the slot was never made; the last user tears it down and
    // resets the slot, so the next create builds it again.
    if (!s.created || --s.users > 0)
        return;
    // The render callback is removed only when a world is given and a callback was added.
    if (world && s.callbackId)
        world->RemoveRenderCallback(s.callbackId);
    if (s.format)
        qdDestroyVertexFormat(s.format);
    delete[] s.memory;
    s = HaloShared{};
}

// ---- the behaviour ----

CFBehaviourHaloEffect::CFBehaviourHaloEffect(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_HALO_EFFECT)
{
    // Render variant 2 (each halo draws itself), on the node too.
    SetPhaseFlags(0x4010, 0x4010, nodeIn && nodeIn->data);
}

CFBehaviourHaloEffect::~CFBehaviourHaloEffect()
{
    // Frees the line ends and the three vertex streams; PutVertex zeroes a stream's bytes when it
    // is null.
    delete[] lineEnds;
    delete[] stream1;
    delete[] stream2;
    delete[] stream3;
    // Releases the shared slot only if ShutdownStage has not already done so.
    if (sharedUser)
        HaloReleaseShared(sharedSmoke); // IsSmoke no longer answers for a derived class here
}

Vec4 CFBehaviourHaloEffect::NodePosition()
{
    // The committed transform's position with w 1, or the origin when the node has no data or
    // transform.
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            return Vec4{t->position.x, t->position.y, t->position.z, 1.0f};
    return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

float CFBehaviourHaloEffect::NodeRadius()
{
    // Reads the node data's radius, which HaloApplyClass writes; with no node data it falls back
    // to the class radius.
    return node && node->data ? node->data->radius[node->slot] : params.radius;
}

void CFBehaviourHaloEffect::SetNodeRadius(float radius)
{
    if (node && node->data)
        node->data->radius[node->slot] = radius;
}

bool CFBehaviourHaloEffect::NodeStatic()
{
    // True only when the node has data and its state carries the static flag.
    return node && node->data && (node->StateFlags() & kHaloNodeStatic);
}

void CFBehaviourHaloEffect::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    // Re-reads the class after the base has applied it, with the smoke or plain reading chosen by
    // IsSmoke.
    ReadHaloParams(GetEntityClass(1), IsSmoke(), &params);
}

void CFBehaviourHaloEffect::InitialiseStage(CFMode_World* worldIn, int32_t stage)
{
    CFBehaviour::InitialiseStage(worldIn, stage);
    if (stage == 0)
    {
        // One user per halo, however often its stages run.
        HaloShared* shared = sharedUser ? HaloGetShared(sharedSmoke) : HaloCreateShared(IsSmoke());
        // sharedSmoke records which slot was taken, so release uses that slot even if IsSmoke
        // later answers otherwise.
        sharedUser = true;
        sharedSmoke = IsSmoke();
        // Only a batched class registers the callback; ours draws each halo itself.
        if (shared->perHalo == 0 && worldIn && shared->callbackId == 0)
            shared->callbackId = worldIn->AddRenderCallback(shared->order, shared->callback, shared, 0, 0);
        // world is kept for HaloRender, which draws nothing without it, and for the release in
        // ShutdownStage.
        world = worldIn;
        ReadHaloParams(GetEntityClass(1), IsSmoke(), &params);
        // Colours, radius and flags come from the parameters just read; orientation then sets the
        // facing plane and, for lines, the ends.
        HaloApplyClass();
        HaloUpdateOrientation();
    }
}

void CFBehaviourHaloEffect::ShutdownStage(int32_t stage)
{
    if (stage == 0 && sharedUser)
    {
        // Cleared before release so the destructor does not release again.
        sharedUser = false;
        HaloReleaseShared(sharedSmoke, world);
    }
    CFBehaviour::ShutdownStage(stage);
}

// Device colour: RGB scaled by the colour's own alpha, alpha added when drawn.
static uint32_t DeviceColour(const uint8_t c[4])
{
    // Each channel is multiplied by alpha / 255, e.g. (255, 128, 0, 128) gives (128, 64, 0);
    // WithAlpha replaces the top byte when drawing.
    const uint32_t r = c[0] * c[3] / 255, g = c[1] * c[3] / 255, b = c[2] * c[3] / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void CFBehaviourHaloEffect::HaloApplyClass()
{
    primaryColour = DeviceColour(params.primaryColour);
    secondaryColour = DeviceColour(params.secondaryColour);
    float radius = params.radius;
    if (params.flags & HALO_CLASS_LINE)
    {
        HaloComputeLine();
        // A line's radius is its half diagonal plus the class radius, e.g. width 300 and height 40
        // give sqrt(22500 + 400) ≈ 151.3 plus the radius.
        radius = std::sqrt(params.lineWidth * params.lineWidth * 0.25f +
                           params.lineHeight * params.lineHeight * 0.25f) +
                 params.radius;
    }
    else
    {
        // Non-line classes drop any line ends left from a line class.
        delete[] lineEnds;
        lineEnds = nullptr;
    }
    // A glow widens the radius to at least half the glow distance.
    if ((params.flags & HALO_CLASS_GLOW) && radius < params.glowDistance * 0.5f)
        radius = params.glowDistance * 0.5f;
    // The radius goes to the node data, where NodeRadius and the size tests read it.
    SetNodeRadius(radius);
    // The facing test is on for mode 2, and for mode 1 only with facing fade.
    if (params.facingMode == 2)
        haloFlags |= HALO_FACING_TEST;
    else if (params.facingMode == 1 && (params.flags & HALO_CLASS_FACING_FADE))
        haloFlags |= HALO_FACING_TEST;
    else
        haloFlags &= ~HALO_FACING_TEST;
    textureStage = params.textureStage;
}

void CFBehaviourHaloEffect::HaloComputeLine()
{
    Matrix44 m = qmIdentityMatrix;
    if (node && node->data && node->CommittedTransform())
        node->CommittedTransform()->GetMatrix(m);
    Vec4 axis;
    // The line runs along the node's x row scaled by width when it is wider than tall, else along
    // its y row scaled by height.
    if (params.lineHeight < params.lineWidth)
        axis = Scale(Vec4{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f}, params.lineWidth);
    else
        axis = Scale(Vec4{m.m[1][0], m.m[1][1], m.m[1][2], 0.0f}, params.lineHeight);
    // Lines longer than 200 units set the long-line flag, which makes BuildLine aim the far cap
    // along the ray from the camera.
    if (Length(axis) > 200.0f)
        haloFlags |= HALO_LONG_LINE;
    else
        haloFlags &= ~HALO_LONG_LINE;
    // Allocated once and kept until a non-line class or the destructor frees it.
    if (!lineEnds)
        lineEnds = new Vec4[3];
    const Vec4 p = NodePosition();
    // The two ends lie half the axis either side of the node, and the third entry is the unit
    // direction.
    lineEnds[0] = Add(p, Scale(axis, 0.5f));
    lineEnds[1] = Add(p, Scale(axis, -0.5f));
    lineEnds[2] = Unit(axis);
}

void CFBehaviourHaloEffect::HaloUpdateOrientation()
{
    Matrix44 m = qmIdentityMatrix;
    if (node && node->data && node->CommittedTransform())
        node->CommittedTransform()->GetMatrix(m);
    OrientFrom(m);
}

void CFBehaviourHaloEffect::HaloOrientFromMatrix(const Matrix44& m)
{
    // Static nodes keep the facing plane found at initialisation.
    if (!NodeStatic())
        OrientFrom(m);
}

void CFBehaviourHaloEffect::OrientFrom(const Matrix44& m)
{
    // The facing plane has the matrix's z row as unit normal and passes through its translation:
    // normal (0, 1, 0) at y 5 gives w -5, so n·x + w is 0 on the plane.
    Vec4 n = Unit(Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f});
    const Vec4 p{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    n.w = -Dot(n, p);
    facing = n;
    haloFlags &= ~(HALO_FACING_DOWN | HALO_FACING_UP);
    // Normals within 0.001 of straight down or up in y set the matching flag; both flags are
    // cleared first.
    if (std::fabs(n.y + 1.0f) < 0.001f)
        haloFlags |= HALO_FACING_DOWN;
    else if (std::fabs(n.y - 1.0f) < 0.001f)
        haloFlags |= HALO_FACING_UP;
    // Line ends are recomputed from the node's committed transform, not from m.
    if (params.flags & HALO_CLASS_LINE)
        HaloComputeLine();
}

int32_t CFBehaviourHaloEffect::GetBounds(void* boxOut, void* radiusOut)
{
    Vec4* box = static_cast<Vec4*>(boxOut);
    // Default bounds are a cube of side radius around the node.
    const float h = params.radius * 0.5f;
    box[0] = {-h, -h, -h, 1.0f};
    box[1] = {h, h, h, 1.0f};
    // A line's box is half width by half height, as deep as the smaller half, stretched by half
    // the radius along its long side.
    if (params.flags & HALO_CLASS_LINE)
    {
        const float w = params.lineWidth * 0.5f, ht = params.lineHeight * 0.5f, d = (w < ht ? w : ht);
        box[0] = {-w, -ht, -d, 1.0f};
        box[1] = {w, ht, d, 1.0f};
        if (params.lineWidth > params.lineHeight)
            box[0].x -= h, box[1].x += h;
        else
            box[0].y -= h, box[1].y += h;
    }
    // A glow's box replaces the others: glowSize either side and from -glowDistance to 0 along z.
    if (params.flags & HALO_CLASS_GLOW)
    {
        box[0] = {-params.glowSize, -params.glowSize, -params.glowDistance, 1.0f};
        box[1] = {params.glowSize, params.glowSize, 0.0f, 1.0f};
    }
    *static_cast<float*>(radiusOut) = NodeRadius();
    return 1;
}

void CFBehaviourHaloEffect::PutVertex(uint8_t* at, const Vec4& p, uint32_t colour, float u, float v)
{
    // Writes one vertex in the CreateHaloFormat layout: position, colour, uv, then 36 bytes of
    // stream1 and 12 each of stream2 and stream3, zeroed when absent.
    const float xyz[3] = {p.x, p.y, p.z};
    memcpy(at, xyz, 12);
    memcpy(at + 12, &colour, 4);
    const float uv[2] = {u, v};
    memcpy(at + 16, uv, 8);
    if (stream1)
        memcpy(at + 24, stream1, 36);
    else
        memset(at + 24, 0, 36);
    if (stream2)
        memcpy(at + 60, stream2, 12);
    else
        memset(at + 60, 0, 12);
    if (stream3)
        memcpy(at + 72, stream3, 12);
    else
        memset(at + 72, 0, 12);
}

uint32_t CFBehaviourHaloEffect::HaloBuildQuad(uint8_t* at, uint32_t colour, float f)
{
    // Moving nodes get their facing refreshed before each quad; the renderer entry point below
    // builds without that refresh.
    if (!NodeStatic())
        HaloUpdateOrientation();
    return BuildQuad(DisplayCamera(), at, colour, f);
}

uint32_t CFBehaviourHaloEffect::HaloBuildQuadForRenderer(const HaloCamera& camera, uint8_t* at,
                                                         uint32_t colour, float f)
{
    return BuildQuad(camera, at, colour, f);
}

uint32_t CFBehaviourHaloEffect::BuildQuad(const HaloCamera& camera, uint8_t* at, uint32_t colour, float f)
{
    // k is the radius times √2, the distance from the centre to each corner.
    float k = params.radius * 1.4142135f;
    // With the facing test the first axis lies in the facing plane and across the view; without
    // it, across the camera's up and the view.
    Vec4 first =
        (haloFlags & HALO_FACING_TEST) ? Cross(viewDirection, facing) : Cross(camera.up, viewDirection);
    first = Unit(first);
    const Vec4 second = Cross(viewDirection, first);
    // Facing fade shrinks the quad toward sizePercent as it turns away: sizePercent 50, k 10 and f
    // 0.2 give 0.5 × 10 × 0.8 + 10 × 0.2 = 6.
    if ((params.flags & HALO_CLASS_FACING_FADE) && params.sizePercent != 100)
        k = (float(params.sizePercent) * 0.01f * k) * (1.0f - f) + k * f;
    Vec4 centre = NodePosition();
    // A view offset moves the centre toward the camera by viewOffset.
    if (params.viewOffset != 0.0f)
        centre = Add(centre, Scale(viewDirection, -params.viewOffset));
    // Corners are ordered for a triangle strip: +second, -first, +first, -second.
    Vec4 corners[4] = {Add(centre, Scale(second, k)), Add(centre, Scale(first, -k)),
                       Add(centre, Scale(first, k)), Add(centre, Scale(second, -k))};
    if (haloFlags & HALO_FACING_TEST)
    {
        // The far corner lies on the facing plane as seen from the camera.
        const Vec4 c = camera.position;
        const Vec4 ray = Sub(corners[3], c);
        const float denominator = Dot(facing, ray);
        if (denominator != 0.0f)
        {
            // t solves facing·(c + t ray) + w = 0; a ray parallel to the plane leaves the corner
            // where it was.
            const float t = -(Dot(facing, c) + facing.w) / denominator;
            corners[3] = Add(c, Scale(ray, t));
        }
    }
    float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Texture turned to follow the node (mode 2) or, with the facing test, the camera (mode 1).
    Vec4 reference{0.0f, 0.0f, 0.0f, 0.0f};
    bool mirror = false;
    if (params.rendererMode == 2)
    {
        Matrix44 m = qmIdentityMatrix;
        if (node && node->data && node->CommittedTransform())
            node->CommittedTransform()->GetMatrix(m);
        reference = Vec4{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
        mirror = (haloFlags & HALO_FACING_TEST) != 0;
    }
    else if (params.rendererMode == 1 && (haloFlags & HALO_FACING_TEST))
        reference = Scale(camera.right, -1.0f);
    // cx and cy are the reference's components along the quad's axes; the uv square is turned
    // about its centre by that angle. A zero reference, as in mode 0, gives cl 0 and leaves uv
    // unturned.
    const float cx = Dot(reference, first), cy = Dot(reference, second);
    const float cl = std::sqrt(cx * cx + cy * cy);
    if (cl > 0.0f)
        for (auto& c : uv)
        {
            const float du = c[0] - 0.5f, dv = c[1] - 0.5f;
            c[0] = 0.5f + du * (cx / cl) - dv * (cy / cl);
            c[1] = 0.5f + du * (cy / cl) + dv * (cx / cl);
            // Mode 2 with the facing test mirrors u after the turn.
            if (mirror)
                c[0] = 1.0f - c[0];
        }
    const uint32_t s = kHaloVertexStride;
    // Six vertices: the first and last corners are each written twice around corners 0 to 3.
    PutVertex(at, corners[0], colour, uv[0][0], uv[0][1]);
    for (int i = 0; i < 4; ++i)
        PutVertex(at + s * (i + 1), corners[i], colour, uv[i][0], uv[i][1]);
    PutVertex(at + s * 5, corners[3], colour, uv[3][0], uv[3][1]);
    return kHaloQuadVertices;
}

uint32_t CFBehaviourHaloEffect::HaloBuildLine(uint8_t* at, uint32_t colour)
{
    // Builds from the display camera without refreshing orientation.
    return BuildLine(DisplayCamera(), at, colour);
}

uint32_t CFBehaviourHaloEffect::HaloBuildLineForRenderer(const HaloCamera& camera, uint8_t* at,
                                                         uint32_t colour)
{
    return BuildLine(camera, at, colour);
}

uint32_t CFBehaviourHaloEffect::BuildLine(const HaloCamera& camera, uint8_t* at, uint32_t colour)
{
    // Line ends are computed on demand if none exist.
    if (!lineEnds)
        HaloComputeLine();
    const Vec4 a = lineEnds[0], b = lineEnds[1], dir = lineEnds[2];
    // r is the half thickness: the radius plus half the smaller of width and height.
    const float r =
        params.radius + (params.lineWidth < params.lineHeight ? params.lineWidth : params.lineHeight) * 0.5f;
    // cap is the line direction with its part along the view removed, scaled to radius / sqrt(1 -
    // d²); a direction along the view gives a zero cap, and one across it, d 0, gives dir ×
    // radius.
    auto cap = [&](const Vec4& view)
    {
        const float d = Dot(dir, view);
        const float q = 1.0f - d * d;
        if (q <= 0.0f)
            return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        return Scale(Sub(dir, Scale(view, d)), params.radius / std::sqrt(q));
    };
    // End a's side lies across the line and the view direction; end b's lies across the line and
    // the ray from the camera to b.
    const Vec4 sideA = Scale(Unit(Cross(dir, viewDirection)), r);
    const Vec4 capA = cap(viewDirection);
    const Vec4 toB = Sub(b, camera.position);
    const Vec4 sideB = Scale(Unit(Cross(toB, dir)), r);
    // The long-line flag aims b's cap along the ray to b instead of the view direction.
    const Vec4 capB = cap((haloFlags & HALO_LONG_LINE) ? Unit(toB) : viewDirection);
    // Eight points in pairs across the line: a's cap, end a, end b, b's cap. Adding a zero vector
    // after Sub turns w back to 1.
    Vec4 points[8] = {Add(Add(a, capA), sideA),
                      Add(Sub(Add(a, capA), sideA), Vec4{}),
                      Add(a, sideA),
                      Add(Sub(a, sideA), Vec4{}),
                      Add(b, sideB),
                      Add(Sub(b, sideB), Vec4{}),
                      Add(Sub(b, capB), sideB),
                      Add(Sub(Sub(b, capB), sideB), Vec4{})};
    Vec4 origin = NodePosition();
    if (params.viewOffset != 0.0f)
    {
        // The view offset moves every point and the plane's origin toward the camera.
        for (Vec4& p : points)
            p = Add(p, Scale(viewDirection, -params.viewOffset));
        origin = Add(origin, Scale(viewDirection, -params.viewOffset));
    }
    if (haloFlags & HALO_FACING_TEST)
        for (Vec4& p : points)
        {
            // A point behind the facing plane is moved onto it along the ray from the camera.
            if (Dot(facing, Sub(p, origin)) >= 0.0f)
                continue;
            const Vec4 ray = Sub(p, camera.position);
            const float denominator = Dot(facing, ray);
            if (denominator != 0.0f)
                p = Add(camera.position, Scale(ray, Dot(facing, Sub(origin, camera.position)) / denominator));
        }
    // u is 0 at a's cap, 0.5 across both ends and 1 at b's cap; v spans the width.
    const float uv[8][2] = {{0, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}};
    const uint32_t s = kHaloVertexStride;
    // Ten vertices: the first and last points are written twice.
    PutVertex(at, points[0], colour, uv[0][0], uv[0][1]);
    for (int i = 0; i < 8; ++i)
        PutVertex(at + s * (i + 1), points[i], colour, uv[i][0], uv[i][1]);
    PutVertex(at + s * 9, points[7], colour, uv[7][0], uv[7][1]);
    return kHaloLineVertices;
}

uint32_t CFBehaviourHaloEffect::HaloBuildGlow(uint8_t* at)
{
    // Uses the eye point HaloRender set this frame with near distance 0, so BuildGlow's eye is
    // that point itself.
    HaloCamera camera = DisplayCamera();
    camera.position = g_haloEye; // the eye point of this frame's drawing
    camera.nearDistance = 0.0f;
    return BuildGlow(camera, at);
}

uint32_t CFBehaviourHaloEffect::HaloBuildGlowForRenderer(const HaloCamera& camera, uint8_t* at)
{
    return BuildGlow(camera, at);
}

uint32_t CFBehaviourHaloEffect::BuildGlow(const HaloCamera& camera, uint8_t* at)
{
    // The eye is the camera moved forward by its near distance.
    const Vec4 eye = Add(camera.position, Scale(camera.forward, camera.nearDistance));
    const float size = params.glowSize;
    // side lies across the facing normal and the view direction, glowSize long.
    const Vec4 side = Scale(Unit(Cross(facing, viewDirection)), size);
    if (params.glowSize == 0.0f)
        params.glowSize = 1.0f;
    const Vec4 p = NodePosition();
    // The shaft's near edge spans the node ±side, and its far edge lies glowDistance back along
    // the facing normal.
    Vec4 nearLeft = Add(p, Scale(side, -1.0f)), nearRight = Add(p, side);
    const Vec4 back = Scale(facing, -params.glowDistance);
    const Vec4 farLeft = Add(nearLeft, back), farRight = Add(nearRight, back);
    // Intensity 2048 gives index 127 before fade.
    uint32_t index = uint32_t(float((intensity * 127) >> 11) * fadeFactor);
    // With a glow range the index fades in as the eye moves off the shaft's axis, full at
    // glowRange beyond the half width, then is scaled by glowPercent: 50%, intensity 2048 and
    // index 127 give 50 × 2048 / 100 × 127 >> 11 = 63.
    if (params.glowRange != 0.0f)
    {
        // The eye's distance from the shaft's axis beyond the glow's half width.
        const Vec4 fromNode = Sub(eye, p);
        const float along = Dot(fromNode, facing);
        const float axisDistance = std::sqrt(std::fmax(Dot(fromNode, fromNode) - along * along, 0.0f));
        const float d = axisDistance - size;
        index = d <= 0.0f ? 0u : uint32_t(std::fmin(d / params.glowRange, 1.0f) * float(index));
        index = uint32_t((uint64_t(params.glowPercent) * intensity / 100 * index) >> 11);
    }
    if (index > 127)
        index = 127;
    const uint32_t colour = WithAlpha(primaryColour, index);
    // glowScale widens the near edge by glowScale units each way.
    if (params.glowScale != 0.0f && size != 0.0f)
    {
        const Vec4 widen = Scale(side, params.glowScale / size);
        nearLeft = Add(nearLeft, Scale(widen, -1.0f));
        nearRight = Add(nearRight, widen);
    }
    // viewDirection holds the side vector after this, until HaloRender or HaloGetDrawState sets it
    // again.
    viewDirection = side;
    const uint32_t s = kHaloVertexStride;
    // Six vertices: near left twice, near right, far left, and far right twice.
    PutVertex(at, nearLeft, colour, 0, 0);
    PutVertex(at + s, nearLeft, colour, 0, 0);
    PutVertex(at + s * 2, nearRight, colour, 1, 0);
    PutVertex(at + s * 3, farLeft, colour, 0, 1);
    PutVertex(at + s * 4, farRight, colour, 1, 1);
    PutVertex(at + s * 5, farRight, colour, 1, 1);
    return kHaloGlowVertices;
}

// Empty here; HaloRender calls it once a halo is found drawable, before drawing.
void CFBehaviourHaloEffect::PostUpdate() {}

void CFBehaviourHaloEffect::Render2(CFDisplayContext*)
{
    HaloRender();
}

static void CameraSetUp(float bias)
{
    // Vertices are built in world space, so the world matrix is the identity; the depth bias is
    // set here and cleared at the end of HaloRender.
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    qdSetDepthBias(bias);
}

static TextureHandle* TextureOfRecord(void* bound)
{
    auto* r = static_cast<QkResourceRecord*>(bound);
    // Only a record typed as a texture is used; anything else gives null.
    return r && r->type == QK_RES_TEXTURE ? static_cast<TextureHandle*>(bound) : nullptr;
}

static Mesh* MeshOfRecord(void* bound)
{
    auto* r = static_cast<QkResourceRecord*>(bound);
    return r && r->type == QD_RES_MATERIAL ? static_cast<Mesh*>(bound) : nullptr;
}

// A material's begin, or blending on with the halos' plain shaders.
static void BeginMaterial(Mesh* mesh)
{
    // A mesh material draws with its own states; without one, blending is set and plain shaders
    // are chosen.
    if (mesh)
    {
        qdMeshBegin(mesh, nullptr, 0);
        qdApplyMeshMaterial(nullptr, mesh, 0, mesh->currentSet, nullptr, 0);
        return;
    }
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, 1, 0);
    qdSelectShadersForFormat(1, false); // position, colour and uv lead the halo vertex
}

static void EndMaterial(Mesh* mesh)
{
    // Only a mesh needs ending.
    if (!mesh)
        return;
    qdMeshMaterialEnd(nullptr, mesh, 0);
    qdMeshEnd(mesh, nullptr, 1, 0);
}

void CFBehaviourHaloEffect::HaloRender()
{
    HaloShared* shared = HaloGetShared(IsSmoke());
    // Nothing is drawn without the shared slot, its memory or a world.
    if (!shared || !shared->memory || !world)
        return;
    const Vec4 camera = CameraPosition(), forward = CameraRow(2);
    // Sets the eye point that HaloBuildGlow reads later in this call.
    g_haloEye = Add(camera, Scale(forward, Camera().nearDistance));
    // HALO_DRAWN is cleared first and set only once the halo passes the tests below.
    haloFlags &= ~HALO_DRAWN;
    const Vec4 p = NodePosition();
    const Vec4 toNode = Sub(p, camera);
    const float e = Dot(forward, toNode);
    const float radius = NodeRadius();
    // s is the node's projected size, or 1 when the node is at or behind the camera plane.
    const float s = e <= 0.0f ? 1.0f : qdProjectedSize(radius, e * e);
    // m is smallestSize as a fraction and l is (100 - fadeInBand)% of it, e.g. 10 and 50 give m
    // 0.1 and l 0.05.
    const float m = params.smallestSize * 0.01f;
    const float l = float(100 - params.fadeInBand) * 0.01f * params.smallestSize * 0.01f;
    if (s < m)
        return;
    const float distance = Length(toNode);
    // A node at the camera has no view direction, so nothing is drawn.
    if (distance == 0.0f)
        return;
    viewDirection = Scale(toNode, 1.0f / distance);
    bool visible = false;
    bool setUp = false;
    float f = 1.0f;
    if (params.flags & HALO_CLASS_PRIMARY)
    {
        CameraSetUp(depthBias);
        setUp = true;
        // The primary shape is drawn only if its sphere is in the frustum and, with facing fade or
        // the facing test, f is at least 0.01.
        visible = qdSphereInFrustum(Vec3{p.x, p.y, p.z}, radius) != 0;
        if (visible && ((params.flags & HALO_CLASS_FACING_FADE) || (haloFlags & HALO_FACING_TEST)))
        {
            f = -Dot(viewDirection, facing);
            if (f < 0.01f)
                visible = false;
        }
    }
    const bool glow = (params.flags & HALO_CLASS_GLOW) != 0;
    // A glow is still drawn when the primary is hidden.
    if (!visible && !glow)
        return;
    haloFlags |= HALO_DRAWN;
    PostUpdate();
    if (!setUp)
        CameraSetUp(depthBias);
    static const RenderStateEntry kStates[4] = {
        {QD_RS_DEPTH_WRITE, 0, 0}, {QD_RS_BLEND, 1, 0}, {QD_RS_BLEND_MODE, 1, 0}, {QD_RS_CULL, 0, 0}};
    // Depth writes off, blending on and culling off, then the node's own states are applied on
    // top.
    qdSetRenderStateList(kStates, 4);
    qdSetSamplerState(textureStage, 1, 3, 0);
    if (node && node->data)
        node->ApplyRenderStates();
    qdSetVertexFormat(shared->format, 0);
    // Intensity is stored because BuildGlow reads it.
    intensity = HaloIntensity(s, m, l);
    if (params.flags & HALO_CLASS_AXIS_ATTENUATION)
    {
        // Axis attenuation: a is the distance along the facing normal, r the distance off its axis
        // and c the cosine between the view and the normal.
        const float a = std::fabs(Dot(toNode, facing));
        const float r = std::sqrt(std::fmax(distance * distance - a * a, 0.0f));
        const float c = std::fabs(Dot(viewDirection, facing));
        intensity = HaloAttenuate(intensity, r, distance, c, params.attenuationDistance);
    }
    const uint32_t level = HaloFacingLevel(f, (params.flags & HALO_CLASS_FACING_FADE) != 0);
    // alpha combines facing level, intensity and fade into an index, clamped to 127 when used.
    const uint32_t alpha = HaloAlphaIndex(level, intensity, fadeFactor);
    if (visible)
    {
        if (TextureHandle* t = TextureOfRecord(params.boundPrimaryTexture))
            qdSetTexture(textureStage, t);
        Mesh* mesh = MeshOfRecord(params.boundPrimaryMesh);
        BeginMaterial(mesh);
        qdSetVertexFormat(shared->format, 0);
        const uint32_t colour = WithAlpha(primaryColour, alpha > 127 ? 127 : alpha);
        // Line and quad use the same scratch memory; each build is drawn before the next one
        // overwrites it.
        const uint32_t n = (params.flags & HALO_CLASS_LINE) ? HaloBuildLine(shared->memory, colour)
                                                            : HaloBuildQuad(shared->memory, colour, f);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, shared->memory, n, QD_CUSTOM_FORMAT_ID);
        EndMaterial(mesh);
    }
    if (glow)
    {
        if (TextureHandle* t = TextureOfRecord(params.boundGlowTexture))
            qdSetTexture(textureStage, t);
        Mesh* mesh = MeshOfRecord(params.boundGlowMesh);
        BeginMaterial(mesh);
        qdSetVertexFormat(shared->format, 0);
        const uint32_t n = HaloBuildGlow(shared->memory);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, shared->memory, n, QD_CUSTOM_FORMAT_ID);
        EndMaterial(mesh);
    }
    // The format is unset and a nonzero depth bias reset after drawing.
    qdSetVertexFormat(nullptr, 0);
    if (depthBias != 0.0f)
        qdSetDepthBias(0.0f);
}

void CFBehaviourHaloEffect::HaloComputeIntensities(const HaloCamera& camera, float f, float* primary,
                                                   float* glow)
{
    // Mirrors HaloRender's intensity for a renderer: projected size is radius × projectionScale /
    // d, or 1 at or behind the camera, and the result is stored in intensity.
    const Vec4 p = NodePosition();
    const Vec4 toNode = Sub(p, camera.position);
    const float d = Dot(camera.forward, toNode);
    const float s = d > 0.0f ? NodeRadius() * camera.projectionScale / d : 1.0f;
    const float m = params.smallestSize * 0.01f;
    const float l = float(100 - params.fadeInBand) * 0.01f * m;
    uint32_t level = HaloIntensity(s, m, l);
    const float distance = Length(toNode);
    if ((params.flags & HALO_CLASS_AXIS_ATTENUATION) && distance > 0.0f)
    {
        const float a = std::fabs(Dot(toNode, facing));
        const float r = std::sqrt(std::fmax(distance * distance - a * a, 0.0f));
        // c here is the cosine between the unit ray and the facing normal.
        const float c = std::fabs(Dot(Scale(toNode, 1.0f / distance), facing));
        level = HaloAttenuate(level, r, distance, c, params.attenuationDistance);
    }
    intensity = level;
    const uint32_t alpha =
        HaloAlphaIndex(HaloFacingLevel(f, (params.flags & HALO_CLASS_FACING_FADE) != 0), level, fadeFactor);
    *primary = float(alpha > 127 ? 127 : alpha) / 127.0f;
    // The glow's index as its builder finds it, without the range fade that needs its side vector.
    uint32_t g = uint32_t(float((level * 127) >> 11) * fadeFactor);
    // With a range set, glowPercent scales the index: 50%, level 2048 and g 127 give 63.
    if (params.glowRange != 0.0f)
        g = uint32_t((uint64_t(params.glowPercent) * level / 100 * g) >> 11);
    *glow = float(g > 127 ? 127 : g) / 127.0f;
}

void CFBehaviourHaloEffect::HaloGetDrawState(const HaloCamera& camera, HaloDrawState* out)
{
    *out = HaloDrawState{};
    haloFlags &= ~HALO_DRAWN;
    // No colour or no fade means nothing to draw; out stays default.
    if ((primaryColour & 0x00FFFFFFu) == 0 || fadeFactor == 0.0f)
        return;
    const Vec4 p = NodePosition();
    const Vec4 toNode = Sub(p, camera.position);
    const float d = Dot(camera.forward, toNode);
    // Halos in front of the camera but projected smaller than smallestSize are skipped.
    if (d > 0.0f && NodeRadius() * camera.projectionScale / d < params.smallestSize * 0.01f)
        return;
    const float distance = Length(toNode);
    if (distance > 0.0f)
        viewDirection = Scale(toNode, 1.0f / distance);
    // f is positive when the halo faces away; -f is passed on as HaloRender's facing value.
    const float f = Dot(viewDirection, facing);
    out->facing = f;
    const bool facingTest = (params.flags & HALO_CLASS_FACING_FADE) || (haloFlags & HALO_FACING_TEST);
    // With facing fade or the facing test, the primary is drawn only while f is below -0.01, the
    // halo facing the camera.
    out->primary = (params.flags & HALO_CLASS_PRIMARY) && !(facingTest && f >= -0.01f);
    // A glow needs a nonzero glowPercent.
    out->glow = (params.flags & HALO_CLASS_GLOW) && params.glowPercent != 0;
    if (!out->primary && !out->glow)
        return;
    float primary = 0.0f, glow = 0.0f;
    HaloComputeIntensities(camera, -f, &primary, &glow);
    // Both shapes take the primary colour's RGB; only their alphas differ.
    const float rgb[3] = {float((primaryColour >> 16) & 0xFF) / 255.0f,
                          float((primaryColour >> 8) & 0xFF) / 255.0f, float(primaryColour & 0xFF) / 255.0f};
    for (int i = 0; i < 3; ++i)
        out->primaryColour[i] = out->glowColour[i] = rgb[i];
    out->primaryColour[3] = primary;
    out->glowColour[3] = glow;
    // An alpha under 1/255 turns that shape off; HALO_DRAWN is set only if one shape remains.
    out->primary = out->primary && primary >= 1.0f / 255.0f;
    out->glow = out->glow && glow >= 1.0f / 255.0f;
    if (out->primary || out->glow)
        haloFlags |= HALO_DRAWN;
}
