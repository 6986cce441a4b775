// The shadow-map generation pass.
#include "render/lighting/ShadowMapPass.h"

#include "app/contexts/CFCamera.h"
#include "kernel/qkNameHash.h"
#include "display/qdDisplayState.h"
#include "kernel/qmMatrix.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"

namespace tarsktech::lighting
{
namespace
{
// Degrees-to-radians factor (π / 180), applied to the camera's horizontal field of view.
constexpr float kShadowPassDegrees = 0.017453292f;
} // namespace

ShadowMapGenerationPass::ShadowMapGenerationPass(LitWorldMode* modeIn, uint32_t streamCount,
                                                 RenderTarget* atlasIn, float texels, uint32_t buckets,
                                                 uint32_t layersMask)
    : streams(streamCount), passData(modeIn, 0, &streams), atlasTarget(atlasIn), atlasTexels(texels)
{
    mode = modeIn;
    nameHash = qkNameHash("Shadow Map Generation");
    passIndex = PASS_SHADOW_MAPS;
    // Bits 1 to 4 of the bucket mask are cleared and only its low 16 bits kept; the layer mask
    // keeps its low 24 bits. Either becoming zero makes Execute do nothing.
    bucketMask = uint16_t(buckets & 0xffe1u);
    layerMask = layersMask & 0xffffffu;
    shadowLights.Reserve(48);
}

ShadowMapGenerationPass::~ShadowMapGenerationPass()
{
    // The cells held by this frame's light parts are given back before the targets and filter
    // object are deleted.
    EndFrame();
    delete atlasTargets;
    delete atlasKind;
}

bool ShadowMapGenerationPass::CreateAtlas(uint16_t size, const ShadowFilterSettings& filter)
{
    if (size == 0)
        return false;
    atlasKind = new ModeShadowFilter(filter);
    atlasTargets = new ShadowMapTargetSet(size, size, atlasKind, 1, nullptr);
    // When the set could not make its target, both objects are deleted and nulled so the
    // destructor and ReceiverTexture see no filter, and atlasTarget keeps the value it had.
    if (!atlasTargets->itemCount || !atlasTargets->items[0].target)
    {
        delete atlasTargets;
        delete atlasKind;
        atlasTargets = nullptr;
        atlasKind = nullptr;
        return false;
    }
    atlasTarget = atlasTargets->items[0].target;
    atlasTexels = float(size);
    return true;
}

ShadowViewer ShadowMapGenerationPass::Viewer() const
{
    ShadowViewer v;
    v.view = passData.view;
    v.viewProjection = passData.viewProjection;
    if (CFCamera* c = passData.camera)
    {
        // fovH is read in degrees and converted; the vertical field comes from the camera already
        // in radians.
        v.fieldOfViewX = c->fovH * kShadowPassDegrees;
        v.fieldOfViewY = c->GetFovRadians();
        c->GetNearFar(&v.nearDistance, &v.farDistance);
    }
    return v;
}

void ShadowMapGenerationPass::Execute(const Matrix44*, const Matrix44*)
{
    if (!bucketMask || !layerMask || !mode)
        return;
    passData.FromCamera(mode->camera);
    // When the mode gives no camera, no shadow cell is placed or drawn this frame.
    if (!passData.camera)
        return;
    // Shadow-mapped lights first, then screen lights, so placement runs in that order.
    TFArray<LightRenderObject*> lights;
    const LightList& mapped = mode->shadowMappedLights;
    for (uint32_t i = 0; i < mapped.count; ++i)
        lights.PushBack(mapped.lights[i]);
    for (LightRenderObject* o : mode->screenLights)
        lights.PushBack(o);
    PlaceAndDraw(lights.begin(), lights.Count(), Viewer());
}

uint32_t ShadowMapGenerationPass::PlaceAndDraw(LightRenderObject* const* lights, uint32_t count,
                                               const ShadowViewer& viewer)
{
    if (!atlasTarget)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        LightShadowPart* part = LightShadowOf(lights[i]);
        // A part that already has an atlas is skipped, so a light listed twice, or passed again in
        // the same frame, is placed once.
        if (!part || part->atlas)
            continue; // not shadowed, or placed already this frame
        if (part->AllocateCells(&atlas, atlasTexels, viewer))
        {
            // Each placed part samples the filter's own target when the mode filters, else the
            // atlas.
            part->atlasTexture = ReceiverTexture();
            part->atlasTexels = atlasTexels;
            shadowLights.PushBack(part);
        }
    }
    uint32_t drawn = 0;
    // Every part placed since the last EndFrame is drawn here, including parts placed by an
    // earlier call; cameras not in use take no stream.
    for (LightShadowPart* part : shadowLights)
        for (uint32_t c = 0; c < part->cameraCount; ++c)
        {
            if (!part->CameraInUse(c))
                continue;
            RenderViewport* stream = streams.Next();
            if (!stream)
                return drawn; // every stream taken: the rest draw next frame
            DrawCamera(part->cameras[c], part->CellViewport(c), stream);
            ++drawn;
        }
    return drawn;
}

void ShadowMapGenerationPass::DrawCamera(const ShadowCamera& camera, const ShadowCellPosition& cell,
                                         RenderViewport* stream)
{
    const ShadowViewer viewer = Viewer();
    stream->SetMatrices(camera.view, camera.projection, qmIdentityMatrix, viewer.fieldOfViewX,
                        viewer.fieldOfViewY, camera.nearDepth, camera.farDepth, 0.0f, 0);
    RenderLayer* layer = stream->LayerCount() ? stream->Layer(0) : nullptr;
    if (!layer)
        return;
    // The cell in texels: x 0.5, y 0 and scale 0.5 on a 1024-texel atlas give 512, 0, 512, 512.
    const int32_t rect[4] = {int32_t(cell.x * atlasTexels), int32_t(cell.y * atlasTexels),
                             int32_t(cell.scale * atlasTexels), int32_t(cell.scale * atlasTexels)};
    layer->SetTargetAndViewport(atlasTarget, rect);
    // The layer draws into the atlas only once it selects it and aims at the cell; the commands run in
    // the stream's queue, before its casters.
    atlasSet = {1, 0, {0, 0}, &atlasTarget};
    const uint32_t selectSize = rcWriteSelectTarget(nullptr, 0, nullptr);
    const uint32_t viewportSize = rcWriteSetViewport(nullptr, 0, 0, 0, 0, 0);
    uint8_t* select = layer->ArenaAppend(selectSize);
    uint8_t* aim = layer->ArenaAppend(viewportSize);
    // Without arena room for both commands, nothing is drawn for this camera.
    if (!select || !aim)
        return;
    rcWriteSelectTarget(select, selectSize, &atlasSet);
    layer->AppendBarrierCommand(select);
    rcWriteSetViewport(aim, viewportSize, rect[0], rect[1], rect[2], rect[3]);
    layer->AppendBarrierCommand(aim);
    // The cell still holds an earlier frame's depths: cleared to the far value first.
    const uint32_t clearSize = rcWriteClear(nullptr, 0, 0, 0, 0, 0, 0, 0.0f, 0, 0);
    // Colour is cleared to all ones and depth to 1.0; when the arena has no room the clear is
    // skipped and the casters still draw.
    if (uint8_t* clear = layer->ArenaAppend(clearSize))
    {
        rcWriteClear(clear, clearSize, rect[0], rect[1], rect[2], rect[3], 0xFFFFFFFFu, 1.0f, 0,
                     rc::CLEAR_COLOUR | rc::CLEAR_DEPTH);
        layer->AppendBarrierCommand(clear);
    }
    // The casters this camera sees, from every room.
    LightFrustum frustum;
    frustum.Build(camera.viewProjection);
    casters.Clear();
    // The frustum's plane 4 becomes the buckets' depth plane.
    for (int i = 0; i < 4; ++i)
        casters.depthPlane[i] = frustum.planes[4][i];
    // The room mask has its high 16 bits all set and the pass's bucket mask in the low bits.
    mode->CollectRooms(casters, 0xFFFFu << 16 | bucketMask, &frustum);
    mode->DrawBucketsOf(casters, layer, bucketMask, layerMask);
    // Filtering is appended last on the same layer, so it runs after this cell's casters.
    if (atlasKind && atlasTargets)
        atlasKind->FilterCell(layer, *atlasTargets, atlasTarget->colourTextures[0], atlasTexels, cell);
}

const TextureHandle* ShadowMapGenerationPass::ReceiverTexture() const
{
    // Needs a non-null atlasTarget; PlaceAndDraw calls this only after checking it.
    const TextureHandle* atlasTexture = atlasTarget->colourTextures[0];
    return atlasKind && atlasTargets ? atlasKind->ReceiverTexture(*atlasTargets, atlasTexture) : atlasTexture;
}

void ShadowMapGenerationPass::PreDraw()
{
    // Counts only the streams that exist among those used this frame.
    streamsDrawn = 0;
    for (uint32_t i = 0; i < streams.Used(); ++i)
        if (RenderViewport* v = streams.Stream(i))
        {
            v->Draw();
            ++streamsDrawn;
        }
}

void ShadowMapGenerationPass::EndFrame()
{
    for (LightShadowPart* part : shadowLights)
        part->ReleaseCells();
    // Rewind lets Next hand out the streams again from the start.
    shadowLights.Resize(0);
    streams.Rewind();
}

void ShadowMapGenerationPass::SetBufferSizes(uint32_t arenaSize, uint32_t entryCapacity)
{
    for (uint32_t i = 0; i < streams.count; ++i)
        if (RenderViewport* v = streams.Stream(i))
            if (RenderLayer* layer = v->LayerCount() ? v->Layer(0) : nullptr)
            {
                // Rounded up: the arena to a multiple of 16 (100 becomes 112) and the entry
                // capacity to a multiple of 4 (10 becomes 12).
                layer->arenaSize = (arenaSize + 15u) & ~15u;
                layer->wantedEntryCapacity = (entryCapacity + 3u) & ~3u;
            }
}
} // namespace tarsktech::lighting
