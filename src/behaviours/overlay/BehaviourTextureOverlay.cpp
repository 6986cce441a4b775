// Texture, video and pie-chart overlays: quad building, render states, the flip-book frame, the wedge.
#include "behaviours/overlay/BehaviourTextureOverlay.h"

#include <cmath>
#include <cstring>
#include <new>

#include "behaviours/overlay/OverlayClassParams.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdImmediate.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVideo.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace tarsktech::overlay
{

// Packs the four colour bytes into the display's colour word. The channel tables are filled on
// first use, so callers need no setup step before drawing.
uint32_t PackOverlayColour(const uint8_t c[4])
{
    // Overlay colours are engine colours (127 full): the display's channel tables double them.
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    return qdEngineColour(c[0], c[1], c[2], c[3]);
}

// Answers a two-bit sampler value: 1 when both u bounds are at most 1, plus 2 when both v bounds
// are. For example, u 0..1 with v 0..2 gives 1, and a rect inside 0..1 on both axes gives 3.
uint32_t OverlayAddressState(float u0, float u1, float v0, float v1)
{
    return (u0 <= 1.0f && u1 <= 1.0f ? 1u : 0u) + (v0 <= 1.0f && v1 <= 1.0f ? 2u : 0u);
}

// World-space overlays draw with the camera projection and their own matrix. Screen-space overlays
// get their matrix columns scaled by the screen scale and the 2D screen projection.
void SetOverlayWorldMatrix(BehaviourOverlay& overlay)
{
    if (overlay.space != OVERLAY_SPACE_SCREEN)
    {
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        qdSetWorldMatrix(overlay.matrix);
        return;
    }
    // The scale starts at 1, so the matrix stays unscaled unless GetScreenScale writes new values.
    float sx = 1.0f, sy = 1.0f;
    overlay.GetScreenScale(&sx, &sy);
    Matrix44 m;
    // Only the x and y columns are scaled; the z and translation columns pass through unchanged.
    qmMatScaleColumns(m, overlay.matrix, {sx, sy, 1.0f, 1.0f});
    qdSetWorldMatrix(m);
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
}

// Answers a resource the caller holds a reference to, or null for a zero hash. A loaded match is
// AddRef'd. Otherwise a placeholder is made and registered. Without a manager, the unregistered
// placeholder is returned as is. A failed placeholder allocation yields null.
CFResource* BindOverlayResource(uint32_t hash, int type, uint32_t package,
                                CFResource* (*makePlaceholder)(uint32_t, uint32_t))
{
    if (!hash)
        return nullptr;
    ResourceManager* manager = ResourceManager::Instance();
    if (manager)
        if (CFResource* found = manager->Find(hash, type, package, 0))
        {
            found->AddRef();
            return found;
        }
    // Not loaded yet: a placeholder that the resource's package fills when it arrives.
    CFResource* made = makePlaceholder(package, hash);
    if (made && manager)
    {
        // The caller gets whatever the manager keeps. If Register refuses (null), the placeholder
        // is deleted and the caller sees null.
        CFResource* kept = manager->Register(made, true, true);
        if (!kept)
            delete made;
        return kept;
    }
    return made;
}

// Texture resources use type 0. The nothrow allocation turns an out-of-memory placeholder into a
// null result rather than an exception.
CFTextureResource* BindOverlayTextureResource(uint32_t hash, uint32_t package)
{
    return static_cast<CFTextureResource*>(BindOverlayResource(
        hash, 0, package,
        [](uint32_t p, uint32_t h) -> CFResource* { return new (std::nothrow) CFTextureResource(p, h); }));
}

// ---- texture overlay --------------------------------------------------------------------------------

BehaviourTextureOverlay::BehaviourTextureOverlay(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn) {}

BehaviourTextureOverlay::~BehaviourTextureOverlay()
{
    if (texture)
        texture->Release();
    texture = nullptr;
    if (material)
        material->Release();
    material = nullptr;
}

// Fields are read in a fixed order: texture name and package, then material hash and package only
// when a texture is named, then frame hashes only when a material is named. After those come
// colour bytes, blend mode and the rect as left, right, top, bottom.
void BehaviourTextureOverlay::Load(TokenStream* stream)
{
    BehaviourOverlay::Load(stream);
    if (!stream)
        return;
    textureHash = ReadOverlayName(stream, 64);
    texturePackage = uint32_t(stream->ReadInt());
    if (textureHash)
    {
        materialHash = stream->ReadHex();
        materialPackage = uint32_t(stream->ReadInt());
        if (materialHash)
        {
            const int32_t count = stream->ReadInt();
            // A rejected frame count ends the load here. The colour, blend mode and rect then keep
            // their earlier values.
            if (!ReadOverlayCount(stream, count, 1, "frame"))
                return;
            frameHashes.resize(size_t(count));
            for (uint32_t& h : frameHashes)
                h = stream->ReadHex();
        }
    }
    uint8_t bytes[4];
    for (uint8_t& c : bytes)
        c = uint8_t(stream->ReadInt());
    blendMode = uint32_t(stream->ReadInt());
    const float left = stream->ReadFloat(), right = stream->ReadFloat();
    const float top = stream->ReadFloat(), bottom = stream->ReadFloat();
    // SetTextureRect takes u0, v0, u1, v1, so left and top become the first corner and right and
    // bottom the second.
    SetTextureRect(left, top, right, bottom);
    // Engine colours treat 127 as full, so byte 127 becomes 1.0 and 254 becomes 2.0.
    for (int32_t c = 0; c < 4; ++c)
        values[OVERLAY_RED + c].value = float(bytes[c]) / 127.0f;
}

void BehaviourTextureOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourOverlay::ApplyParameters(data, context);
    CFEntityClass* c = OverlayClassOf(data, "WorldNodeTextureOverlay");
    if (!c)
        return;
    OverlayClassUInt(c, "m_texture", &textureHash);
    OverlayClassUInt(c, "m_material", &materialHash);
    // A package mode from the class applies to the material as well. When the key is absent, both
    // packages keep their values.
    if (OverlayClassUInt(c, "m_packageMode", &texturePackage))
        materialPackage = texturePackage;
    OverlayClassUInt(c, "m_blendMode", &blendMode);
    // The rect starts from the current values, so any key the class lacks leaves that edge
    // unchanged.
    float left = u0, right = u1, top = v0, bottom = v1;
    OverlayClassFloat(c, "m_uLeft", &left);
    OverlayClassFloat(c, "m_uRight", &right);
    OverlayClassFloat(c, "m_vTop", &top);
    OverlayClassFloat(c, "m_vBottom", &bottom);
    SetTextureRect(left, top, right, bottom);
}

void BehaviourTextureOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourOverlay::Activate(world, a, b);
    // A texture already held, for instance one given through SetTexture, is kept rather than
    // rebound from the hash.
    const bool made = textureHash && !texture;
    if (made)
        texture = BindOverlayTextureResource(textureHash, texturePackage);
    // Frame hashes are handed over only when there are at least two and the texture has none yet.
    // They are cleared at the end of Activate, so only the first activation after a load can pass
    // them on.
    if (texture && frameHashes.size() >= 2 && texture->m_frameHashes.empty())
        texture->SetFrames(frameHashes.data(), uint32_t(frameHashes.size()));
    if (materialHash && !material)
        material = BindOverlayResource(materialHash, RES_TYPE_MATERIAL, materialPackage,
                                       [](uint32_t p, uint32_t h) -> CFResource* {
                                           return new (std::nothrow) CFMaterialResource(p, h);
                                       });
    // Sizes passTextures to the texture's pass count before any draw uses it.
    PrepareMaterialTextures();
    frameHashes.clear();
}

void BehaviourTextureOverlay::PrepareMaterialTextures()
{
    passTextures.clear();
    if (texture && !texture->m_textures.empty())
        passTextures.resize(texture->m_textures.size());
}

// Answers a mesh only when the material resource is loaded and its record has the material type.
// Otherwise DrawOverlay falls back to the plain textured quad.
Mesh* BehaviourTextureOverlay::LoadedMaterial() const
{
    auto* record = material && material->Loaded() ? static_cast<CFRecordResource*>(material)->Record() : nullptr;
    return record && record->type == QD_RES_MATERIAL ? static_cast<Mesh*>(record) : nullptr;
}

void BehaviourTextureOverlay::DrawThroughMaterial(Mesh* mesh)
{
    // A current set past the end of the mesh's sets draws nothing.
    if (mesh->currentSet >= mesh->sets.size())
        return;
    // The textures as they stand now (a frame change or a reload may have replaced them).
    uint32_t count = 0;
    // A raw handle takes precedence and becomes the only pass texture. Otherwise every texture of
    // the resource is copied in order.
    if (rawTexture)
    {
        passTextures.resize(1);
        passTextures[0] = rawTexture;
        count = 1;
    }
    else if (texture)
    {
        // The array only grows, so entries past count may be stale. Only count entries are passed
        // to the material.
        if (passTextures.size() < texture->m_textures.size())
            passTextures.resize(texture->m_textures.size());
        for (TextureHandle* t : texture->m_textures)
            passTextures[count++] = t;
    }
    const uint32_t set = mesh->currentSet;
    qdMeshBegin(mesh, nullptr, 0);
    const uint32_t materials = uint32_t(mesh->sets[set].materials.size());
    // Each material of the current set draws the same four-vertex strip once, so a set of three
    // materials draws the quad three times.
    for (uint32_t i = 0; i < materials; ++i)
    {
        qdApplyMeshMaterial(nullptr, mesh, i, set, count ? passTextures.data() : nullptr, count);
        qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, vertices, 4);
        qdMeshMaterialEnd(nullptr, mesh, i);
    }
    qdMeshEnd(mesh, nullptr, 1, 0);
    ForgetOverlayTexture();
}

// Drops both resource references and the unowned raw handle before the base class deactivates.
void BehaviourTextureOverlay::Deactivate()
{
    if (texture)
        texture->Release();
    texture = nullptr;
    if (material)
        material->Release();
    material = nullptr;
    rawTexture = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourTextureOverlay::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                     const AllocDesc* desc)
{
    BehaviourOverlay::CopyTo(target, context, targetNode, desc);
    // Only hashes and settings are copied, not resource pointers or frame hashes. The clone binds
    // its own texture and material when it is activated.
    auto* clone = static_cast<BehaviourTextureOverlay*>(target);
    clone->textureHash = textureHash;
    clone->texturePackage = texturePackage;
    clone->materialHash = materialHash;
    clone->materialPackage = materialPackage;
    clone->blendMode = blendMode;
    clone->u0 = u0, clone->u1 = u1, clone->v0 = v0, clone->v1 = v1;
    // Forces the clone to write the copied rect into its vertices on its first draw.
    clone->rectChanged = 1;
    clone->animationTime = animationTime;
    clone->fixedFrame = fixedFrame;
}

void BehaviourTextureOverlay::SetTexture(CFTextureResource* t)
{
    // Releases the previous resource and clears any raw handle, so the new resource is what gets
    // drawn. The new resource gains a reference here.
    if (texture)
        texture->Release();
    rawTexture = nullptr;
    texture = t;
    if (texture)
        texture->AddRef();
}

void BehaviourTextureOverlay::SetTextureHandle(TextureHandle* handle)
{
    // No reference is taken. While this handle is set, it overrides the texture resource in
    // drawing and in frame selection.
    rawTexture = handle;
}

void BehaviourTextureOverlay::SetTextureRect(float nu0, float nv0, float nu1, float nv1)
{
    u0 = nu0, v0 = nv0, u1 = nu1, v1 = nv1;
    // DrawOverlay rewrites the vertex UVs only while this flag is set.
    rectChanged = 1;
}

TextureHandle* BehaviourTextureOverlay::CurrentTexture() const
{
    // A raw handle wins; otherwise the resource's first texture is used, or null when there is no
    // resource.
    if (rawTexture)
        return rawTexture;
    return texture ? texture->Texture(0) : nullptr;
}

// With no fixed frame, textures are animated by time, but only when the current texture has more
// than one frame. The time is taken from the overlay clock, or from seconds when fromClock is
// false (1.25 s gives 1250 ms). A fixed frame is set on every pass texture without checking the
// frame count.
void BehaviourTextureOverlay::ApplyFrame(float seconds, bool fromClock)
{
    TextureHandle* first = CurrentTexture();
    if (fixedFrame < 0)
    {
        if (!first || first->frameCount <= 1)
            return;
        const int32_t ms = fromClock ? int32_t(AdvanceOverlayAnimationTime()) : int32_t(seconds * 1000.0f);
        if (rawTexture)
            qdTextureSetTime(rawTexture, ms);
        else if (texture)
            for (TextureHandle* t : texture->m_textures)
                if (t)
                    qdTextureSetTime(t, ms);
        return;
    }
    if (rawTexture)
        qdTextureSetFrame(rawTexture, fixedFrame, 0);
    else if (texture)
        for (TextureHandle* t : texture->m_textures)
            if (t)
                qdTextureSetFrame(t, fixedFrame, 0);
}

void BehaviourTextureOverlay::DrawOverlay()
{
    // The colour is packed once and written to all four vertices, then the dirty bit is cleared.
    if (dirty & OVERLAY_DIRTY_COLOUR_BYTES)
    {
        const uint32_t word = PackOverlayColour(colour);
        for (OverlayVertex& v : vertices)
            v.colour = word;
        dirty &= ~OVERLAY_DIRTY_COLOUR_BYTES;
    }
    if (rectChanged)
    {
        // Vertex order is top-left, bottom-left, top-right, bottom-right, which is the
        // triangle-strip order used at draw time.
        vertices[0].u = u0, vertices[0].v = v0;
        vertices[1].u = u0, vertices[1].v = v1;
        vertices[2].u = u1, vertices[2].v = v0;
        vertices[3].u = u1, vertices[3].v = v1;
        rectChanged = 0;
    }
    if (dirty & OVERLAY_DIRTY_SIZE)
    {
        // The pivot places the quad around the origin with y pointing up. For example, width 100,
        // height 40 and pivots 0.5 give x from -50 to 50 and y from 20 to -20.
        const float x0 = -pivotX * width, x1 = x0 + width;
        const float yTop = pivotY * height, yBottom = yTop - height;
        vertices[0].x = x0, vertices[0].y = yTop;
        vertices[1].x = x0, vertices[1].y = yBottom;
        vertices[2].x = x1, vertices[2].y = yTop;
        vertices[3].x = x1, vertices[3].y = yBottom;
        for (OverlayVertex& v : vertices)
            v.z = 0.0f;
        dirty &= ~OVERLAY_DIRTY_SIZE;
    }
    SetOverlayWorldMatrix(*this);
    // Default states are set only when no state block applied and the overlay uses default states.
    // Blending is on for every mode except 4.
    if (!ApplyRenderStateBlock() && UsesDefaultRenderStates())
    {
        qdSetRenderState(QD_RS_CULL, 0, 0);
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
        qdSetSamplerState(0, 1, OverlayAddressState(u0, u1, v0, v1), 0);
        qdSetSamplerState(0, 0, 2, 0);
    }
    // The frame is advanced from the clock on every draw, before either drawing path.
    ApplyFrame(0.0f, true);
    // The material path draws and returns before the plain texture is bound.
    if (Mesh* mesh = LoadedMaterial())
    {
        DrawThroughMaterial(mesh);
        return;
    }
    BindOverlayTexture(CurrentTexture());
    qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, vertices, 4);
}

// ---- video overlay ----------------------------------------------------------------------------------

bool BehaviourVideoTextureOverlay::SetVideoName(const char* name)
{
    // A null or empty name clears the hash and counts as success.
    if (!name || !name[0])
    {
        videoHash = 0;
        return true;
    }
    // Names from data stay inside the data roots.
    if (name[0] == '/' || name[0] == '\\' || std::strstr(name, "..") || (name[0] && name[1] == ':'))
    {
        qkLog("BehaviourVideoTextureOverlay: refused video name \"%s\"\n", name);
        videoHash = 0;
        return false;
    }
    videoHash = qkNameHash(name);
    return true;
}

void BehaviourVideoTextureOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourTextureOverlay::ApplyParameters(data, context);
    // Room for 64 characters plus a terminator. SetVideoName runs only when the class supplies the
    // string.
    char name[65] = {};
    if (OverlayClassString(OverlayClassOf(data, "VideoTextureOverlay"), "m_videoName", name, sizeof name))
        SetVideoName(name);
}

void BehaviourVideoTextureOverlay::DrawOverlay()
{
    // A stream registered under the name hash comes first. Failing that, a texture resource with
    // that hash is looked up and the stream found through its first texture.
    if (const VideoStream* stream = qdVideoFindStreamByName(videoHash))
    {
        if (TextureHandle* frame = qdVideoGetStreamTexture(stream))
            rawTexture = frame;
    }
    else if (videoHash)
        if (ResourceManager* manager = ResourceManager::Instance())
            if (auto* named = static_cast<CFTextureResource*>(manager->Find(videoHash, 0, texturePackage, 0)))
                if (const VideoStream* stream = qdVideoFindStream(named->Texture(0)))
                    if (TextureHandle* frame = qdVideoGetStreamTexture(stream))
                        rawTexture = frame;
    // When no stream supplies a frame, rawTexture keeps whatever it last held. If it has never
    // been set, the overlay draws nothing.
    if (!rawTexture)
        return;
    BehaviourTextureOverlay::DrawOverlay();
}

// ---- pie chart --------------------------------------------------------------------------------------

void BehaviourPieChartOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourTextureOverlay::ApplyParameters(data, context);
    CFEntityClass* c = OverlayClassOf(data, "PieChartOverlay");
    // Angles are in degrees, as BuildWedge converts them with kRadians.
    OverlayClassFloat(c, "m_startAngle", &startAngle);
    OverlayClassFloat(c, "m_endAngle", &endAngle);
}

// Splits the start-to-end angle range into pieces of up to four quadrants, giving one triangle
// each (centre plus two rim points), so at most 12 vertices. Angle 0 points up and angles grow
// clockwise. For example, start 0 and end 135 yield 0–90 and 90–135, which is six vertices. The
// loop stops once a quadrant starts past the end angle.
int32_t BehaviourPieChartOverlay::BuildWedge(OverlayVertex* out) const
{
    constexpr float kRim = 0.70710677f;
    constexpr float kRadians = 0.017453292f;
    // With pivot 0.5 the wedge is centred at the origin; a pivot of 0 moves the centre to half the
    // width right and half the height down.
    const float cx = -(pivotX - 0.5f) * width, cy = (pivotY - 0.5f) * height;
    const uint32_t word = PackOverlayColour(colour);
    int32_t n = 0;
    for (int32_t q = 0; q < 4; ++q)
    {
        float a = 90.0f * float(q), b = a + 90.0f;
        if (a > endAngle)
            break;
        if (b < startAngle)
            continue;
        a = std::fmax(a, startAngle);
        b = std::fmin(b, endAngle);
        if (b <= a)
            continue; // a quadrant the wedge only touches adds no triangle
        OverlayVertex centre = {};
        centre.x = cx, centre.y = cy, centre.colour = word, centre.u = 0.5f, centre.v = 0.5f;
        out[n++] = centre;
        for (float angle : {a, b})
        {
            const float s = std::sin(angle * kRadians), c = std::cos(angle * kRadians);
            OverlayVertex rim = {};
            // The rim radius is kRim times width and height. At 45 degrees this lands on the box
            // corner (width·kRim·kRim = width/2). Each piece is a single flat triangle between its
            // two rim points.
            rim.x = cx + width * kRim * s;
            rim.y = cy + height * kRim * c;
            rim.colour = word;
            // Texture coordinates follow the same direction as the positions around the centre
            // point (0.5, 0.5).
            rim.u = kRim * s + 0.5f;
            rim.v = kRim * c + 0.5f;
            out[n++] = rim;
        }
    }
    return n;
}

void BehaviourPieChartOverlay::DrawOverlay()
{
    OverlayVertex wedge[12];
    const int32_t count = BuildWedge(wedge);
    SetOverlayWorldMatrix(*this);
    if (!ApplyRenderStateBlock() && UsesDefaultRenderStates())
    {
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
        qdSetSamplerState(0, 1, 3, 0);
    }
    TextureHandle* first = CurrentTexture();
    if (first && first->frameCount > 1)
    {
        if (fixedFrame < 0)
        {
            // The overlay's own time value is used, plus the parent's when time is inherited. For
            // example, 1.5 plus a parent's 2.0 gives 3.5 s, which ApplyFrame turns into 3500 ms.
            float time = values[OVERLAY_TIME].value;
            if ((inheritFlags & OVERLAY_INHERIT_TIME) && parent)
                time += parent->values[OVERLAY_TIME].value;
            animationTime = time;
            ApplyFrame(time, false);
        }
        else
            ApplyFrame(0.0f, false);
    }
    // Frame state is updated even when the wedge is empty; only the draw is skipped.
    if (count == 0)
        return;
    BindOverlayTexture(first);
    qdDrawVertices(QD_PRIM_TRIANGLES, wedge, uint32_t(count));
}

// ---- texture box ------------------------------------------------------------------------------------

BehaviourTextureBoxOverlay::~BehaviourTextureBoxOverlay()
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

void BehaviourTextureBoxOverlay::Load(TokenStream* stream)
{
    BehaviourOverlay::Load(stream);
    if (!stream)
        return;
    textureHash = ReadOverlayName(stream, 64);
    texturePackage = uint32_t(stream->ReadInt());
    uint8_t bytes[4];
    for (uint8_t& c : bytes)
        c = uint8_t(stream->ReadInt());
    blendMode = uint32_t(stream->ReadInt());
    border = stream->ReadFloat();
    borderFraction = stream->ReadFloat();
    // Here 128 maps to 1.0, so a byte of 64 gives 0.5.
    for (int32_t c = 0; c < 4; ++c)
        values[OVERLAY_RED + c].value = float(bytes[c]) / 128.0f;
    // Makes the next draw rebuild the nine cells from the loaded border values.
    geometryChanged = 1;
}

void BehaviourTextureBoxOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourOverlay::ApplyParameters(data, context);
    CFEntityClass* c = OverlayClassOf(data, "WorldNodeTextureBoxOverlay");
    if (!c)
        return;
    OverlayClassUInt(c, "m_texture", &textureHash);
    OverlayClassUInt(c, "m_packageMode", &texturePackage);
    OverlayClassUInt(c, "m_blendMode", &blendMode);
    OverlayClassFloat(c, "m_border", &border);
    OverlayClassFloat(c, "m_textureBorder", &borderFraction);
    geometryChanged = 1;
}

void BehaviourTextureBoxOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourOverlay::Activate(world, a, b);
    if (textureHash && !texture)
        texture = BindOverlayTextureResource(textureHash, texturePackage);
}

void BehaviourTextureBoxOverlay::Deactivate()
{
    if (texture)
        texture->Release();
    texture = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourTextureBoxOverlay::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                        const AllocDesc* desc)
{
    BehaviourOverlay::CopyTo(target, context, targetNode, desc);
    // The texture itself is not copied; the clone binds it from the hash when it is activated.
    auto* clone = static_cast<BehaviourTextureBoxOverlay*>(target);
    clone->textureHash = textureHash;
    clone->texturePackage = texturePackage;
    clone->blendMode = blendMode;
    clone->border = border;
    clone->borderFraction = borderFraction;
    clone->geometryChanged = 1;
}

// Builds nine cells of four vertices each, 36 in all, row by row from the top. Positions split at
// the border in overlay units, and UVs split at borderFraction. For example, width 200, pivot 0,
// border 16 and fraction 0.25 give x at 0, 16, 184, 200 and u at 0, 0.25, 0.75, 1. The corners
// keep their size while the middle stretches.
void BehaviourTextureBoxOverlay::BuildCells()
{
    const float t[4] = {0.0f, borderFraction, 1.0f - borderFraction, 1.0f};
    const float x0 = -pivotX * width, yTop = pivotY * height;
    const float xs[4] = {x0, x0 + border, x0 + width - border, x0 + width};
    const float ys[4] = {yTop, yTop - border, yTop - height + border, yTop - height};
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i)
        {
            OverlayVertex* cell = &vertices[(j * 3 + i) * 4];
            // top-left, bottom-left, top-right, bottom-right
            const int32_t cols[4] = {i, i, i + 1, i + 1}, rows[4] = {j, j + 1, j, j + 1};
            for (int32_t k = 0; k < 4; ++k)
            {
                cell[k].u = t[cols[k]], cell[k].v = t[rows[k]];
                cell[k].x = xs[cols[k]], cell[k].y = ys[rows[k]], cell[k].z = 0.0f;
            }
        }
}

void BehaviourTextureBoxOverlay::DrawOverlay()
{
    if (dirty & OVERLAY_DIRTY_COLOUR_BYTES)
    {
        const uint32_t word = PackOverlayColour(colour);
        for (OverlayVertex& v : vertices)
            v.colour = word;
        dirty &= ~OVERLAY_DIRTY_COLOUR_BYTES;
    }
    // Size changes and loaded or copied settings both trigger a rebuild; colours are written
    // separately above.
    if ((dirty & OVERLAY_DIRTY_SIZE) || geometryChanged)
    {
        BuildCells();
        dirty &= ~OVERLAY_DIRTY_SIZE;
        geometryChanged = 0;
    }
    SetOverlayWorldMatrix(*this);
    if (!ApplyRenderStateBlock() && UsesDefaultRenderStates())
    {
        qdSetRenderState(QD_RS_CULL, 0, 0);
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
        qdSetSamplerState(0, 1, 3, 0);
    }
    // Only the first texture is animated or set to a fixed frame here, unlike ApplyFrame, which
    // reaches every pass texture.
    TextureHandle* first = texture ? texture->Texture(0) : nullptr;
    if (first && first->frameCount > 1)
    {
        if (fixedFrame < 0)
            qdTextureSetTime(first, int32_t(AdvanceOverlayAnimationTime()));
        else
            qdTextureSetFrame(first, fixedFrame, 0);
    }
    BindOverlayTexture(first);
    // Draws all 36 vertices in the cell order BuildCells wrote them.
    qdDrawVertices(QD_PRIM_QUAD_STRIPS, vertices, 36);
}

} // namespace tarsktech::overlay
