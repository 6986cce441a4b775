// The sky box: its geometry, rotation, face culling, sun and lens flares.
#include "behaviours/CFBehaviourSkyBox.h"

#include <cmath>
#include <cstring>

#include "app/contexts/CFCamera.h"
#include "display/qdBuffers.h"
#include "display/qdQuery.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// The seven built-in flare elements. SkyFlareCentre scales the sun's offset by each position
// factor, so an element with a negative factor sits on the far side of the screen centre from the
// sun. Each cell selects one of four half-wide, quarter-high regions of the flare texture in
// SkyFlareQuads.
const SkyFlareElement kFlares[7] = {
    {30, 1.5f, 0, 127, 127, 127},  {60, 1.2f, 1, 127, 127, 127},  {50, 0.5f, 2, 127, 127, 127},
    {40, 0.4f, 3, 127, 127, 127},  {70, -0.7f, 0, 127, 127, 127}, {90, -1.0f, 1, 127, 127, 127},
    {40, -1.3f, 2, 127, 127, 127},
};

// Face k's corners in strip order, and the directions +Y, -Y, -X, +X, +Z, -Z.
const float kCorners[6][4][3] = {
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
    {{-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},
    {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
};
const float kDirections[6][3] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// Converts degrees to radians (pi / 180). It is used for the camera's horizontal field, the sun's
// heading and its elevation, and in reverse when SunPosition stores a followed heading.
constexpr float kSkyDegrees = 0.017453292f;
// These are the phase bits handed to SetPhaseFlags. The constructor sets the prepare bit so
// PrepareRender runs, and BuildGeometry chooses the two render bits.
constexpr uint32_t kPrepare = 0x800;
constexpr uint32_t kRender1 = 0x8;
constexpr uint32_t kRender2 = 0x10;
// Node flag bits that BuildGeometry sets and masks once the geometry exists.
constexpr uint32_t kSkyNodeInView = 0x80;
constexpr uint32_t kSkyNodeViewTested = 0x40;
constexpr uint32_t kDefaultStates = 0x4000000; // NodeStateFlags: the node's own default render states
// When either field of view reaches this many radians, VisibleFaces skips back-face culling and
// keeps every textured face.
constexpr float kNoCullFov = 1.23f;
} // namespace

const SkyFlareElement* SkyDefaultFlares()
{
    return kFlares;
}

// Scales the sun's offset from the screen centre. A factor of 1.5 with the sun at (100, 40) puts
// the element at (150, 60), and a negative factor mirrors it through the centre.
void SkyFlareCentre(const SkyFlareElement& e, float sunX, float sunY, float& x, float& y)
{
    x = e.positionFactor * sunX;
    y = e.positionFactor * sunY;
}

uint32_t SkyFlareQuads(SkyVertex* out, uint32_t room, const SkyFlareElement* e, int32_t count, float sunX,
                       float sunY, float h)
{
    // Nothing is written unless there is room for every element at six vertices each. A NaN
    // strength also fails the h > 0 test.
    if (!out || !e || count <= 0 || !(h > 0.0f) || room < uint32_t(count) * 6u)
        return 0;
    // Half the strength on a 0..127 scale becomes the alpha. h = 1 gives trunc(127.99) = 127,
    // which shifts to 63; h = 0.5 gives 63, which shifts to 31.
    const uint32_t alpha = (uint32_t(int32_t(h * 127.99f)) >> 1) & 0x7F;
    uint32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        float cx = 0.0f, cy = 0.0f;
        SkyFlareCentre(e[i], sunX, sunY, cx, cy);
        const float s = e[i].halfSize;
        // The cell picks the quad's texture region: bit 0 moves u by a half and bit 1 moves v by a
        // quarter. Each quad spans 0.5 by 0.25.
        const float u0 = (e[i].cell & 1) ? 0.5f : 0.0f, v0 = (e[i].cell & 2) ? 0.25f : 0.0f;
        const uint32_t colour =
            (alpha << 24) | (uint32_t(e[i].red) << 16) | (uint32_t(e[i].green) << 8) | e[i].blue;
        // Corners 0..3 are top-left, top-right, bottom-left and bottom-right, with y growing
        // upwards. Each quad is 2 x halfSize wide.
        const float xs[4] = {cx - s, cx + s, cx - s, cx + s}, ys[4] = {cy + s, cy + s, cy - s, cy - s};
        const float us[4] = {u0, u0 + 0.5f, u0, u0 + 0.5f}, vs[4] = {v0, v0, v0 + 0.25f, v0 + 0.25f};
        // Each quad is made of two triangles, 0-1-2 and 2-1-3, because the batch is committed as a
        // triangle list rather than a strip.
        static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
        for (int k : kOrder)
            out[n++] = SkyVertex{{xs[k], ys[k], 0.0f}, {0.0f, 0.0f, 0.0f}, colour, {us[k], vs[k]}};
    }
    return n;
}

uint32_t SkyCommitFlares(CFMode_World* world, const SkyFlareElement* e, int32_t count, float sunX, float sunY,
                         float h)
{
    if (!world || count <= 0 || !(h > 0.0f))
        return 0;
    uint32_t room = 0;
    // Asks for six vertices per element. The room value reports what the world actually handed
    // out, and SkyFlareQuads writes nothing when that is short.
    uint8_t* memory = world->ReserveDynamicVertices(&room, uint32_t(count) * 6u);
    if (!memory)
        return 0;
    const uint32_t n = SkyFlareQuads(reinterpret_cast<SkyVertex*>(memory), room, e, count, sunX, sunY, h);
    world->CommitDynamicVertices(n, QD_PRIM_TRIANGLES, "Lensflare");
    return n;
}

float SkySunSize(float farClip, float sizePixels, float fovV, float viewportHeight)
{
    if (viewportHeight <= 0.0f)
        return 0.0f;
    // This is the sky distance. The cube's corners lie sqrt(3) times the scale from its centre, so
    // far / sqrt(3) x 0.98 keeps every corner inside the far clip. Render0 and Render2 use the
    // same distance.
    const float distance = farClip * 0.57735026f * 0.98f;
    // Converts pixels to world units at 0.99 of that distance, where half the viewport height
    // spans distance x tan(fovV / 2). With far 1000, 25 pixels, fovV 1.0 and height 720, the
    // result is 560.2 x 25 x 0.546 / 360, about 21.2.
    return distance * 0.99f * sizePixels * std::tan(fovV * 0.5f) / (viewportHeight * 0.5f);
}

CFBehaviourSkyBox::CFBehaviourSkyBox(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_SKY_BOX), elements(kFlares), elementCount(7)
{
    // Both occlusion queries are made up front and freed by the destructor. SunVisibility passes
    // over any query that was not created.
    queryVisible = qdCreateOcclusionQuery(0);
    queryAll = qdCreateOcclusionQuery(0);
    // Only the prepare phase is on until BuildGeometry turns on the render phases.
    SetPhaseFlags(kPrepare, kPrepare);
}

CFBehaviourSkyBox::~CFBehaviourSkyBox()
{
    if (vertexBuffer)
        qdDestroyVertexBuffer(vertexBuffer);
    if (queryVisible)
        qdDestroyOcclusionQuery(queryVisible);
    if (queryAll)
        qdDestroyOcclusionQuery(queryAll);
}

// Fields are read in record order with no checks between them. Validity is judged once, after the
// last read.
void CFBehaviourSkyBox::Load(TokenStream* s)
{
    rotationPeriod = s->ReadFloat();
    sideTop = s->ReadFloat();
    sideBottom = s->ReadFloat();
    for (uint8_t& c : skyColour)
        c = s->ReadByte();
    lensFlags = 0;
    if (s->ReadInt())
        lensFlags |= SKY_SUN_SPRITE;
    sunSizePixels = s->ReadFloat();
    // Until PrepareRender converts it, the sun size holds the pixel value.
    sunSize = sunSizePixels;
    if (s->ReadInt())
        lensFlags |= SKY_SUN_FOLLOWS_CAMERA;
    sunHeading = s->ReadFloat();
    sunElevation = s->ReadFloat();
    if (s->ReadInt())
        lensFlags |= SKY_GLOW;
    for (int i = 0; i < 3; ++i)
        glowColour[i] = s->ReadByte();
    // Only the low byte is kept, so 300 becomes 44. SetGlowStrength then maps 0..255 onto 0..127.
    SetGlowStrength(uint32_t(s->ReadInt()) & 0xFF);
    if (s->ReadInt())
        lensFlags |= SKY_FLARES;
    packageMode = uint32_t(s->ReadInt());
    for (uint32_t& name : faceNames)
        name = s->ReadHex();
    sunName = s->ReadHex();
    flareName = s->ReadHex();
    // A stream already at load state 2, a read failure, or a non-finite period or sun size returns
    // before any geometry or vertex buffer is built.
    if (s->Failed() || s->loadState == 2 || !std::isfinite(rotationPeriod) || !std::isfinite(sunSizePixels))
    {
        qkLog("CFBehaviourSkyBox::Load: ERROR - sky box record damaged\n");
        s->loadState = 2;
        return;
    }
    BuildGeometry();
}

void CFBehaviourSkyBox::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    BindTextures();
}

void CFBehaviourSkyBox::Deactivate()
{
    // Clearing the handles means that, if the sky is drawn again, Render1 finds named faces
    // unbound and rebinds them.
    for (TextureHandle*& t : faces)
        t = nullptr;
    sunTexture = flareTexture = nullptr;
    CFBehaviour::Deactivate();
}

void CFBehaviourSkyBox::BindTextures()
{
    auto find = [](uint32_t name) -> TextureHandle*
    {
        // A zero name means no texture and is never looked up. The resource record pointer is used
        // directly as the texture handle.
        QkResourceRecord* r = name ? qkFindNewestResource(name, QK_RES_TEXTURE) : nullptr;
        return reinterpret_cast<TextureHandle*>(r);
    };
    for (int k = 0; k < 6; ++k)
        faces[k] = find(faceNames[k]);
    sunTexture = find(sunName);
    flareTexture = find(flareName);
}

bool CFBehaviourSkyBox::BuildGeometry()
{
    // Packs the sky colour as ARGB, with the colour's fourth byte as alpha. Every vertex of the
    // box shares this colour.
    const uint32_t colour = (uint32_t(skyColour[3]) << 24) | (uint32_t(skyColour[0]) << 16) |
                            (uint32_t(skyColour[1]) << 8) | uint32_t(skyColour[2]);
    const float capUv[2][4][2] = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}};
    // The four side faces run u from 0 to 1, and v from sideTop at the upper corners to sideBottom
    // at the lower ones. Faces 0 and 1 use the two cap layouts instead.
    const float sideUv[4][2] = {{0, sideTop}, {1, sideTop}, {0, sideBottom}, {1, sideBottom}};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
        {
            SkyVertex& v = vertices[f * 4 + k];
            std::memcpy(v.position, kCorners[f][k], sizeof v.position);
            v.zero[0] = v.zero[1] = v.zero[2] = 0.0f;
            v.colour = colour;
            const float* uv = f < 2 ? capUv[f][k] : sideUv[k];
            v.uv[0] = uv[0];
            v.uv[1] = uv[1];
        }
    // The buffer is made once and rewritten on every rebuild. If creation fails, Render0 draws
    // from the vertices array instead.
    if (!vertexBuffer)
        qdCreateVertexBuffer("_skyBox", &vertexBuffer, 24, 0, 0, nullptr, 0, 0);
    if (vertexBuffer)
        qdVertexBufferWrite(vertexBuffer, vertices, sizeof vertices);
    // Render1 is always on. Render2 is on only when some lens flag is set, so a sky without sun,
    // glow or flares never reaches the occlusion queries.
    uint32_t phases = kRender1 | (lensFlags ? kRender2 : 0u);
    SetPhaseFlags(phases, kRender1 | kRender2, node && node->data);
    if (node && node->data)
        node->SetFlags(kSkyNodeInView, kSkyNodeInView | kSkyNodeViewTested, false, false);
    // Reports only whether a vertex buffer exists. The phases and the in-memory vertices are set
    // either way.
    return vertexBuffer != nullptr;
}

void CFBehaviourSkyBox::SetGlowStrength(uint32_t value)
{
    // Clamps to 255, then scales to 0..127 with integer division: 255 gives 127, 128 gives 63 and
    // 1 gives 0.
    glowColour[3] = uint8_t((value > 255 ? 255 : value) * 127 / 255);
}

Matrix44 CFBehaviourSkyBox::SkyMatrix(float worldTime, float distance) const
{
    Matrix44 m = qmIdentityMatrix;
    if (rotationPeriod != 0.0f)
    {
        // The sky makes one full turn every rotationPeriod x 60 units of world time; with period
        // 2, the angle reaches 2 pi at time 120. A period of zero leaves the sky unturned.
        const float a = QM_TWO_PI * worldTime / (rotationPeriod * 60.0f);
        const float c = std::cos(a), s = std::sin(a);
        m.m[0][0] = c;
        m.m[0][2] = -s;
        m.m[2][0] = s;
        m.m[2][2] = c;
    }
    // Only the 3x3 part is scaled, so the translation row stays clear for Render0 to fill with the
    // camera position.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= distance;
    return m;
}

uint32_t CFBehaviourSkyBox::VisibleFaces(const Matrix44& skyToView, float fovH, float fovV) const
{
    uint32_t mask = 0;
    // Faces without a bound texture are never drawn, whatever the camera.
    for (int k = 0; k < 6; ++k)
        if (faces[k])
            mask |= 1u << k;
    // A wide field of view in either axis keeps every textured face. Culling runs only when both
    // fields are under kNoCullFov.
    if (!(fovH < kNoCullFov && fovV < kNoCullFov))
        return mask;
    for (int k = 0; k < 6; ++k)
    {
        const float* d = kDirections[k];
        // The depth is the face direction's component along the view's z column. A negative value
        // means the face points behind the camera, so the face is dropped.
        const float depth = d[0] * skyToView.m[0][2] + d[1] * skyToView.m[1][2] + d[2] * skyToView.m[2][2];
        if (depth < 0.0f)
            mask &= ~(1u << k);
    }
    return mask;
}

void CFBehaviourSkyBox::PrepareRender()
{
    CFCamera* cam = CurrentCamera;
    if (!cam)
        return;
    float nearD = 0.0f, farD = 0.0f;
    cam->GetNearFar(&nearD, &farD);
    uint16_t w = 0, h = 0;
    uint8_t cb = 0, db = 0;
    qdGetDisplayInfo(&w, &h, &cb, &db);
    // Recomputes the sun's world size every frame from the far clip and the display height, so a
    // resize or a changed camera is picked up.
    sunSize = SkySunSize(farD, sunSizePixels, cam->GetFovRadians(), float(h));
}

void CFBehaviourSkyBox::Render0(CFDisplayContext*)
{
    CFCamera* cam = CurrentCamera;
    if (!cam)
        return;
    float nearD = 0.0f, farD = 0.0f;
    cam->GetNearFar(&nearD, &farD);
    // Uses the same sky distance as SkySunSize, which keeps the cube's corners inside the far
    // clip.
    const float distance = farD * 0.57735026f * 0.98f;
    const CFMode_World* world = node && node->data ? node->World() : nullptr;
    Matrix44 sky = SkyMatrix(world ? world->modeTime : 0.0f, distance);
    Matrix44 rotation;
    cam->GetRotationMatrix(&rotation);
    // The sky's frame seen from the camera: sky rows times the transposed camera rotation.
    Matrix44 skyToView = qmIdentityMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            skyToView.m[r][c] = sky.m[r][0] * rotation.m[c][0] + sky.m[r][1] * rotation.m[c][1] +
                                sky.m[r][2] * rotation.m[c][2];
    // The vertical field may be given through the aspect; GetFovRadians answers it either way.
    const uint32_t mask = VisibleFaces(skyToView, cam->fovH * kSkyDegrees, cam->GetFovRadians());
    if (!mask)
        return;
    Matrix44 worldMatrix = sky;
    // The sky is recentred on the camera every frame, so moving the camera never brings the faces
    // nearer.
    const Vec4& eye = cam->Transform() ? cam->Transform()->position : Vec4{0, 0, 0, 1};
    worldMatrix.m[3][0] = eye.x;
    worldMatrix.m[3][1] = eye.y;
    worldMatrix.m[3][2] = eye.z;
    qdSetWorldMatrix(worldMatrix);
    // The node's own render-state block comes first. Failing that, a node flagged for default
    // states keeps them; otherwise the fixed states below are set.
    const bool ownBlock = node && node->data && node->ApplyRenderStates();
    if (!ownBlock && !(node && node->data && (node->StateFlags() & kDefaultStates)))
    {
        qdSetRenderState(0, 0, 0);
        qdSetRenderState(25, 0, 0);
        qdSetRenderState(2, 1, 0);
        qdSetRenderState(3, 4, 0);
        qdSetRenderState(26, 0, 0);
        qdSetSamplerState(0, 0, 4, 0);
    }
    // A locked colour-write state is unlocked only for the sky faces, then set back and locked
    // again, so the lock is still in place after the call.
    const bool locked = qdIsRenderStateLocked(QD_RS_COLOUR_WRITE) != 0;
    if (locked)
    {
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
        qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
    }
    for (uint32_t k = 0; k < 6; ++k)
    {
        if (!(mask & (1u << k)))
            continue;
        qdSetTexture(0, faces[k]);
        // Face k occupies vertices 4k..4k+3 in both the buffer and the array, drawn as a
        // four-vertex strip.
        if (vertexBuffer)
            qdDrawVertexBuffer(QD_PRIM_TRIANGLE_STRIP, vertexBuffer, k * 4, 4);
        else
            qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, &vertices[k * 4], 4, 0);
    }
    if (locked)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
    }
}

void CFBehaviourSkyBox::Render1(CFDisplayContext* context)
{
    // A face whose package loads after activation binds at its first draw.
    for (int k = 0; k < 6; ++k)
        if (faceNames[k] && !faces[k])
        {
            BindTextures();
            break;
        }
    // Nothing is drawn without at least one face texture and a current camera.
    bool any = false;
    for (TextureHandle* t : faces)
        any |= t != nullptr;
    if (!any || !CurrentCamera)
        return;
    qdSetSamplerState(0, 1, 3, 0);
    Render0(context);
}

void CFBehaviourSkyBox::SunPosition(const Vec4& eye, float distance, Vec4& point, Vec4& direction)
{
    // When following, the heading points from the node towards the camera in the x-y plane and is
    // converted back to degrees. The stored heading is overwritten on each call.
    if ((lensFlags & SKY_SUN_FOLLOWS_CAMERA) && node && node->data)
    {
        Matrix44 m = qmIdentityMatrix;
        if (Transform* t = node->CommittedTransform())
            t->GetMatrixNoScale(m);
        const Vec4 p = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        sunHeading = std::atan2(eye.x - p.x, eye.y - p.y) / kSkyDegrees;
    }
    const float e = sunElevation * kSkyDegrees, h = sunHeading * kSkyDegrees;
    // (0, 0, -1) turned by the elevation about X, then by the heading about Y.
    const float y = std::sin(e), zc = -std::cos(e);
    direction = {zc * std::sin(h), y, zc * std::cos(h), 0.0f};
    // Elevation 0 with heading 0 gives direction (0, 0, -1), and elevation 90 gives (0, 1, 0). The
    // sun point sits at 0.99 of the sky distance, just in front of the faces.
    point = {eye.x + direction.x * distance * 0.99f, eye.y + direction.y * distance * 0.99f,
             eye.z + direction.z * distance * 0.99f, 1.0f};
}

float CFBehaviourSkyBox::SunVisibility()
{
    // A query still waiting for its answer is not issued again; its quad is drawn without it.
    const bool allBusy = queryAll && (queryAll->flags & 1) && !qdOcclusionQueryReady(queryAll);
    const bool visibleBusy =
        queryVisible && (queryVisible->flags & 1) && !qdOcclusionQueryReady(queryVisible);
    if (queryAll && !allBusy)
    {
        qdBeginOcclusionQuery(queryAll);
        qdEndOcclusionQuery(queryAll);
    }
    if (queryVisible && !visibleBusy)
    {
        qdBeginOcclusionQuery(queryVisible);
        qdEndOcclusionQuery(queryVisible);
    }
    pendingAll = queryAll && (queryAll->flags & 1);
    pendingVisible = queryVisible && (queryVisible->flags & 1);
    // The fraction changes only when both answers are ready and some pixels were counted.
    // Otherwise the last value stands, starting at 1, and a zero total is never divided by.
    if (queryAll && queryVisible && qdOcclusionQueryReady(queryAll) && qdOcclusionQueryReady(queryVisible) &&
        queryAll->pixels > 0)
        sunVisibility = float(queryVisible->pixels) / float(queryAll->pixels);
    return sunVisibility;
}

void CFBehaviourSkyBox::Render2(CFDisplayContext*)
{
    CFCamera* cam = CurrentCamera;
    if (!cam)
        return;
    // Inside the planar-reflection render the glow and flares stay off.
    const OffscreenSceneRequest* off = CFMode_World::OpenOffscreenRequest();
    const bool reflecting = off && off->kind == 1;
    if (reflecting)
        qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
    const bool allowed = !reflecting;
    const bool extras = allowed && (lensFlags & (SKY_GLOW | SKY_FLARES));
    // With no sun sprite and no glow or flares allowed, neither the occlusion queries nor the
    // projection run.
    if (!(lensFlags & SKY_SUN_SPRITE) && !extras)
        return;
    // The queries are issued before the visibility tests below, so they also run on frames where
    // the sun turns out to be off screen.
    const float intensity = SunVisibility();
    float nearD = 0.0f, farD = 0.0f;
    cam->GetNearFar(&nearD, &farD);
    const Vec4 eye = cam->Transform() ? cam->Transform()->position : Vec4{0, 0, 0, 1};
    Vec4 point, direction;
    SunPosition(eye, farD * 0.57735026f * 0.98f, point, direction);
    Matrix44 vp;
    cam->GetViewProjectionMatrix(&vp);
    float clip[4];
    // Transforms the sun point by the view-projection matrix as a row vector.
    for (int c = 0; c < 4; ++c)
        clip[c] = point.x * vp.m[0][c] + point.y * vp.m[1][c] + point.z * vp.m[2][c] + vp.m[3][c];
    // A non-positive w puts the sun behind the camera, and a depth outside 0..1 puts it outside
    // the near and far planes.
    if (clip[3] <= 0.0f)
        return;
    const float depth = clip[2] / clip[3];
    if (depth < 0.0f || depth > 1.0f)
        return;
    uint16_t w = 0, h = 0;
    uint8_t cb = 0, db = 0;
    qdGetDisplayInfo(&w, &h, &cb, &db);
    const float width = w, height = h;
    // Screen offset in pixels from the centre, with y pointing up.
    const float sx = clip[0] / clip[3] * width * 0.5f, sy = clip[1] / clip[3] * height * 0.5f;
    // The sun is dropped only once its offset passes the screen edge by more than sunSize.
    if (std::fabs(sx) > width * 0.5f + sunSize || std::fabs(sy) > height * 0.5f + sunSize)
        return;
    if (!(node && node->data && node->ApplyRenderStates()))
    {
        qdSetRenderState(0, 0, 0);
        qdSetRenderState(25, 0, 0);
        qdSetRenderState(2, 1, 0);
        qdSetRenderState(3, 1, 0);
        qdSetSamplerState(0, 1, 3, 0);
    }
    if (allowed && (lensFlags & SKY_FLARES) && width + height > 0.0f)
    {
        // Flares fade with distance from the screen centre. At 1280x720 with the sun at (320,
        // 180), 5 x 134800 / 2156800 = 0.3125, so the strength is 0.6875 x intensity. Flares
        // vanish once the offset passes about 657 pixels.
        const float strength =
            intensity * (1.0f - 5.0f * (sx * sx + sy * sy) / (width * width + height * height));
        if (strength > 0.0f)
        {
            qdSetTexture(0, flareTexture);
            qdSetRenderState(1, 2, 0);
            // Flares are written into the world's dynamic vertices. With no world, SkyCommitFlares
            // draws nothing.
            SkyCommitFlares(node && node->data ? node->World() : nullptr, elements, elementCount, sx, sy,
                            strength);
        }
    }
}

ClassFactoryEntry* RegisterSkyBoxBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourSkyBox", uint32_t(sizeof(CFBehaviourSkyBox)),
                                  uint32_t(alignof(CFBehaviourSkyBox)), 1,
                                  CreateBehaviourOf<CFBehaviourSkyBox>);
}
