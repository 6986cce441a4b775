// Light material binding.
#include "render/lighting/LightMaterialBinding.h"

#include "display/qdMaterial.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "render/MaterialBinding.h"
#include "render/ModelDrawTable.h"
#include "render/RenderCommand.h"
#include "render/ShapeProducers.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightList.h"
#include "render/lighting/LightVolumeDraw.h"

namespace tarsktech::lighting
{
namespace
{
// The resource type passed when a lighting or marking material is looked up by name hash.
constexpr uint32_t kLightMaterialType = 16;

// One process-wide record: the number of bound lights, the full-screen shape producer they share,
// and the draw block that every bound light's `shared` points at.
struct LightBindingState
{
    uint32_t bound = 0;
    FullScreenShapeProducer* fullScreen = nullptr;
    LightDrawShared shared;
};

// A function-local static, built on first use, so every bind and release works on the same state.
LightBindingState& LightBindings()
{
    static LightBindingState s;
    return s;
}

// The stock shapes are taken with the first bound light and given back with the last.
void LightAcquireShapes(DeferredLightResources* resources)
{
    LightBindingState& s = LightBindings();
    // The post-increment makes only the first bind of a run take the shapes; later binds only
    // count.
    if (s.bound++ == 0)
    {
        BoxShapeProducer::Acquire();
        CConeShapeProducer::Acquire();
        CSphereShapeProducer::Acquire();
        s.fullScreen = FullScreenShapeProducer::Acquire(nullptr);
    }
    // Runs on every bind, so the shared block is rebuilt from the current resources; all bound
    // lights see the change through the same pointer.
    LightDrawShared::FromStock(s.shared, resources, s.fullScreen);
}

void LightReleaseShapes()
{
    LightBindingState& s = LightBindings();
    // A release with nothing bound does nothing; only the call that brings the count to zero gives
    // the shapes back.
    if (s.bound == 0 || --s.bound != 0)
        return;
    BoxShapeProducer::Release();
    CConeShapeProducer::Release();
    CSphereShapeProducer::Release();
    FullScreenShapeProducer::Release(s.fullScreen);
    // The shared block is reset to its default once no light points at it any more.
    s.shared = LightDrawShared();
}
} // namespace

bool LightMaterialBinding::Bind(LightRenderObject& light, uint32_t materialHash, Mesh* material,
                                const AllocDesc* desc, uint32_t markingHash, Mesh* marking,
                                const ActorModel* stencilModel)
{
    // A light that is already bound is released first, so the bound count and the resource
    // references stay balanced.
    if (light.materialBinding)
        Release(light);
    const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_RENDER);
    // The deferred resources are taken first; every later failure path gives them back.
    DeferredLightResources* resources = DeferredLightResources::Acquire(d);
    if (!resources)
        return false;
    if (!material && materialHash)
        material = static_cast<Mesh*>(qkFindServedResource(materialHash, kLightMaterialType));
    const uint8_t* binding = material ? MaterialBinding::Acquire(material, 0, d) : nullptr;
    // The stencil model's table is taken only when the lighting material bound.
    ModelDrawTable* stencil =
        binding && stencilModel ? ModelDrawTables::Acquire(stencilModel, 0, MDT_NO_PASS_2, d) : nullptr;
    // Binding still succeeds; the light keeps no stencil object and goes on to look for a marking
    // material.
    if (binding && stencilModel && !stencil)
        qkLog("LightMaterialBinding: the stencil model draws nothing; the light marks with its volume\n");
    // A stencil object takes the marking material's place, so no marking material is looked up or
    // bound when one exists.
    if (!stencil && !marking && markingHash)
        marking = static_cast<Mesh*>(qkFindServedResource(markingHash, kLightMaterialType));
    const uint8_t* markingBinding =
        binding && !stencil && marking ? MaterialBinding::Acquire(marking, 0, d) : nullptr;
    // One buffer: the lighting call, then the marking call (16-aligned).
    const uint32_t size = rcWriteCallRun(nullptr, 0, nullptr, 0), stride = (size + 15u) & ~15u;
    // Nothing is allocated without a lighting binding, so the !call branch also covers a missing
    // material; it gives back what was taken, in reverse order.
    uint8_t* call = binding ? static_cast<uint8_t*>(qkAllocate(stride * 2, d, QK_KIND_RAW, 16)) : nullptr;
    if (!call)
    {
        if (stencil)
            ModelDrawTables::Release(stencil);
        if (markingBinding)
            MaterialBinding::Release(markingBinding);
        if (binding)
            MaterialBinding::Release(binding);
        DeferredLightResources::Release();
        return false;
    }
    // The material's state is called as a run of one, as every user of a shared binding does.
    rcWriteCallRun(call, size, binding, 1);
    if (markingBinding)
        rcWriteCallRun(call + stride, size, markingBinding, 1);
    // The shapes are taken only after every failure point, so the failure path never has to give
    // them back.
    LightAcquireShapes(resources);
    light.materialBinding = binding;
    light.markingBinding = markingBinding;
    light.stencilObject = stencil;
    if (stencil)
        light.SetOptionBits(LIGHT_OPTION_STENCIL_OBJECT);
    light.stateBuffer = call;
    light.lightingState = call;
    // The marking draw gets the second half of the buffer only when a marking material is bound.
    light.marking.ownStateBlock = markingBinding ? call + stride : nullptr;
    light.shared = &LightBindings().shared;
    return true;
}

// Gives back the bindings, the stencil table and the buffer, then the shapes and the resources
// that Bind took at its start.
void LightMaterialBinding::Release(LightRenderObject& light)
{
    if (!light.materialBinding)
        return;
    MaterialBinding::Release(light.materialBinding);
    if (light.markingBinding)
        MaterialBinding::Release(light.markingBinding);
    if (light.stencilObject)
        ModelDrawTables::Release(light.stencilObject);
    light.stencilObject = nullptr;
    light.ClearOptionBits(LIGHT_OPTION_STENCIL_OBJECT);
    qkFree(light.stateBuffer);
    light.materialBinding = nullptr;
    light.markingBinding = nullptr;
    light.marking.ownStateBlock = nullptr;
    light.stateBuffer = nullptr;
    light.lightingState = nullptr;
    light.shared = nullptr;
    LightReleaseShapes();
    DeferredLightResources::Release();
}

// Stays above zero while any light is bound; the shared shapes live exactly as long.
uint32_t LightMaterialBinding::BoundCount()
{
    return LightBindings().bound;
}
} // namespace tarsktech::lighting
