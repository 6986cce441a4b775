// The sixteen post-processing actions and their table.
#include "render/lighting/PostFxActions.h"

#include <cstring>
#include <new>

#include "app/managers/DisplayManager.h"
#include "display/qdShader.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "render/GaussianKernel.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/SamplerBlock.h"

namespace tarsktech::lighting
{
namespace
{
// The largest register count a kernel is built for on the stack: a constant may span no more.
constexpr uint32_t kMaxKernelRegisters = 256;

// Every action's class: the base's operations, its own name.
class PostFxAction final : public CFAction
{
  public:
    // The name pointer is kept, not copied, so it must outlive the action; CreateNamed passes the
    // handler's name as a string literal, which lives for the whole program.
    explicit PostFxAction(const char* name) : CFAction(0), m_name(name) {}
    const char* GetName() const override { return m_name; }
    // CreateNamed allocates exactly this many bytes before constructing the action in place, so
    // the reported size matches that allocation.
    uint32_t GetSize() const override { return sizeof(PostFxAction); }

  private:
    const char* m_name;
};

// The step: given directly, or by the pass item a submitted chain runs its actions for.
PostFxStepContext* StepOf(CFActionListEntry* e)
{
    if (!e || !e->m_context)
        return nullptr;
    ActionContext* c = e->m_context;
    // A pass context is unwrapped to the step context its pass item carries; a missing item or an
    // item without a step context yields null.
    if (c->IsType(RenderPassContext::TypeId()))
    {
        const RenderPassItem* item = static_cast<RenderPassContext*>(c)->item;
        c = item ? item->stepContext : nullptr;
        if (!c)
            return nullptr;
    }
    // Any other context type, given directly or reached through a pass item, yields null, so every
    // action does nothing for it.
    if (!c->IsType(PostFxStepContext::TypeId()))
        return nullptr;
    return static_cast<PostFxStepContext*>(c);
}

PostFxMaterial* MaterialOf(CFActionListEntry* e)
{
    PostFxStepContext* step = StepOf(e);
    return step && step->material ? step->material->ReturnThis() : nullptr;
}

ShaderConstantHandle FindConstant(const PostFxMaterial* m, uint32_t hash)
{
    ShaderConstantHandle h;
    // The lookup goes through the material's shader, else its program; a null material searches a
    // null shader, and the handle's constant field tells callers whether anything was found.
    qdShaderFindConstant(&h, m ? m->ConstantShader() : nullptr, nullptr, hash);
    return h;
}

// Writes count float4 values from the constant's first register; a constant not found is skipped.
void SetConstant(PostFxMaterial* m, uint32_t hash, const float* values, uint32_t count)
{
    const ShaderConstantHandle h = FindConstant(m, hash);
    if (h.constant)
        qdSetShaderConstantArray(m->ConstantShader(), h, values, count);
}

void SetConstant4(PostFxMaterial* m, uint32_t hash, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    SetConstant(m, hash, v, 1);
}

void BindInput(PostFxMaterial* m, uint32_t sampler, TextureHandle* texture)
{
    if (m && m->samplers)
        UpdateSamplerStage(m->samplers, sampler, texture, TextureSamplerSettings(texture));
}

// The Gaussian kernel of n taps along x (axis 0) or y (axis 1), spacing 1 texel, into the blur constant.
void WriteKernel(PostFxMaterial* m, uint32_t n, uint32_t axis)
{
    // Zero taps, or more registers than the stack array holds, leaves the blur constant unchanged;
    // for example, a shader whose blur constant spans 300 registers gets no kernel at all.
    if (!m || n == 0 || n > kMaxKernelRegisters)
        return;
    float texel[2];
    m->TexelSize(texel);
    float taps[kMaxKernelRegisters][4];
    // Axis 0 builds with the target's horizontal texel width; axis 1 uses the sampled builder with
    // the vertical texel height.
    if (axis == 0)
        BuildGaussianKernel(taps, n, 1.0f, texel[0]);
    else
        BuildGaussianKernelSampled(taps, n, 1.0f, texel[1]);
    SetConstant(m, kPostFxBlurKernel, &taps[0][0], n);
}

uint32_t RegistersOf(const PostFxMaterial* m, uint32_t hash)
{
    const ShaderConstantHandle h = FindConstant(m, hash);
    // A missing constant counts as 0 registers, which WriteKernel treats as nothing to write.
    return h.constant ? h.count : 0;
}

int GaussianFromShader(CFActionListEntry* e, uint32_t axis)
{
    PostFxMaterial* m = MaterialOf(e);
    // The tap count follows the register count the shader declares for the blur constant, so a
    // shader declaring 9 registers gets a 9-tap kernel.
    WriteKernel(m, RegistersOf(m, kPostFxBlurKernel), axis);
    return 0;
}

int GaussianFixed(CFActionListEntry* e, uint32_t n, uint32_t axis)
{
    // The tap count is fixed by the handler (5 or 7), whatever size the shader declares.
    WriteKernel(MaterialOf(e), n, axis);
    return 0;
}

int Bilateral(CFActionListEntry* e, uint32_t axis)
{
    PostFxStepContext* step = StepOf(e);
    PostFxMaterial* m = MaterialOf(e);
    // Without a step, a material or an input list nothing is written, not even the kernel.
    if (!step || !m || !step->inputs)
        return 0;
    WriteKernel(m, RegistersOf(m, kPostFxBlurKernel), axis);
    // The far distance comes from the input list's viewport; without one, 0 is written in its
    // place.
    const float far = step->inputs->viewport ? step->inputs->viewport->farDistance : 0.0f;
    SetConstant4(m, kPostFxBilateralParams, 5.0f, far, 0.0f, 0.0f);
    // The two input textures go to sampler stages 0 and 1 in the material's sampler record.
    BindInput(m, 0, step->inputs->input0);
    BindInput(m, 1, step->inputs->input1);
    return 0;
}

void SourceTexel(const PostFxMaterial* m, float& dx, float& dy)
{
    // A zero source size gives a 0 offset instead of dividing by zero; a 640-wide source gives dx
    // = 0.0015625.
    dx = m->sourceWidth ? 1.0f / float(m->sourceWidth) : 0.0f;
    dy = m->sourceHeight ? 1.0f / float(m->sourceHeight) : 0.0f;
}

// ---- handlers ----

int faBilaterailFilterHorizontal(CFActionListEntry* e)
{
    return Bilateral(e, 0);
}
int faBilaterailFilterVertical(CFActionListEntry* e)
{
    return Bilateral(e, 1);
}
int faGaussianBlurHorizontal(CFActionListEntry* e)
{
    return GaussianFromShader(e, 0);
}
int faGaussianBlurVertical(CFActionListEntry* e)
{
    return GaussianFromShader(e, 1);
}
int faHDRLightingGaussianBlurHoriz(CFActionListEntry* e)
{
    return GaussianFixed(e, 5, 0);
}
int faHDRLightingGaussianBlurVert(CFActionListEntry* e)
{
    return GaussianFixed(e, 5, 1);
}
int faHDRLightingGaussianBlurHorizWide(CFActionListEntry* e)
{
    return GaussianFixed(e, 7, 0);
}
int faHDRLightingGaussianBlurVertWide(CFActionListEntry* e)
{
    return GaussianFixed(e, 7, 1);
}

int faDownsampleDepth(CFActionListEntry* e)
{
    PostFxStepContext* step = StepOf(e);
    if (step && step->inputs)
        BindInput(MaterialOf(e), 0, step->inputs->input0);
    return 0;
}

int faHDRLightingDownsample(CFActionListEntry* e)
{
    PostFxMaterial* m = MaterialOf(e);
    if (!m)
        return 0;
    float dx, dy;
    SourceTexel(m, dx, dy);
    // Each register holds two offsets: row 0 holds (dx, dy) and (dx, -dy), row 1 doubles them, and
    // rows 2 and 3 mirror rows 0 and 1 in x, so eight taps sit one and two texels out along the
    // diagonals.
    const float v[4][4] = {{dx, dy, dx, -dy},
                           {2 * dx, 2 * dy, 2 * dx, -2 * dy},
                           {-dx, dy, -dx, -dy},
                           {-2 * dx, 2 * dy, -2 * dx, -2 * dy}};
    SetConstant(m, kPostFxDownsampleOffsets, &v[0][0], 4);
    return 0;
}

int faHDRLightingDownsampleFast(CFActionListEntry* e)
{
    PostFxMaterial* m = MaterialOf(e);
    if (!m)
        return 0;
    float dx, dy;
    SourceTexel(m, dx, dy);
    // Two registers hold four offsets, one texel out along each diagonal: (-dx, dy), (dx, dy),
    // (dx, -dy) and (-dx, -dy).
    const float v[2][4] = {{-dx, dy, dx, dy}, {dx, -dy, -dx, -dy}};
    SetConstant(m, kPostFxDownsampleOffsets, &v[0][0], 2);
    return 0;
}

int faHDRLightingAdaptiveLuminance(CFActionListEntry* e)
{
    PostFxMaterial* m = MaterialOf(e);
    if (!m)
        return 0;
    const PostFxSettings& s = PostFxModuleSettings();
    // The settings are read on every run, so a change to the module-wide values takes effect at
    // the step's next run.
    SetConstant4(m, kPostFxAdaptStep, s.adaptationScale * FrameSteps, 0.0f, 0.0f, 0.0f);
    SetConstant4(m, kPostFxAdaptFactor, s.adaptationFactor, 0.0f, 0.0f, 0.0f);
    return 0;
}

// Shared by the bright pass and the tonemap, so both write the same two HDR constants from the
// same settings.
void WriteHdrShared(PostFxMaterial* m)
{
    const PostFxSettings& s = PostFxModuleSettings();
    SetConstant(m, kPostFxHdrVector, s.hdrVector, 1);
    SetConstant4(m, kPostFxHdrPair, s.hdrPair[0], s.hdrPair[1], 0.0f, 0.0f);
}

int faHDRLightingBrightPass(CFActionListEntry* e)
{
    PostFxMaterial* m = MaterialOf(e);
    if (!m)
        return 0;
    const PostFxSettings& s = PostFxModuleSettings();
    SetConstant(m, kPostFxBrightFirst, s.brightFirst, 1);
    SetConstant(m, kPostFxBrightSecond, s.brightSecond, 1);
    SetConstant4(m, kPostFxBrightScalar, s.brightScalar, 0.0f, 0.0f, 0.0f);
    WriteHdrShared(m);
    return 0;
}

int faHDRLightingTonemap(CFActionListEntry* e)
{
    if (PostFxMaterial* m = MaterialOf(e))
        WriteHdrShared(m);
    return 0;
}

int faSSAOAlchemyAO(CFActionListEntry* e)
{
    PostFxStepContext* step = StepOf(e);
    PostFxMaterial* m = MaterialOf(e);
    if (!step || !m || !step->inputs)
        return 0;
    float texel[2];
    m->TexelSize(texel);
    // The number of AO taps is the register count the shader declares for the AO kernel constant.
    const uint32_t k = RegistersOf(m, kPostFxAoKernel);
    // A count without a point set leaves the kernel constant as it was; the rest still runs.
    if (const float* points = PostFxAoSampleSet(k))
    {
        // A point set exists only for counts 4 to 20, so k never exceeds the 20 rows here.
        float kernel[20][4];
        for (uint32_t i = 0; i < k; ++i)
        {
            // Each point is scaled by the texel size times 20, so an offset of 1 reaches 20
            // texels; at a 1280-wide target, x = 0.5 becomes 0.5 / 1280 * 20 = 0.0078125.
            kernel[i][0] = points[2 * i] * texel[0] * 20.0f;
            kernel[i][1] = points[2 * i + 1] * texel[1] * 20.0f;
            kernel[i][2] = kernel[i][3] = 0.0f;
        }
        SetConstant(m, kPostFxAoKernel, &kernel[0][0], k);
    }
    // Register 0 holds the fixed parameters; registers 1 to 4 stay zero unless a viewport's matrix
    // is copied over them.
    float params[5][4] = {{5.0f, 20.0f, 0.15f, 0.0001f}};
    if (step->inputs->viewport)
        std::memcpy(&params[1][0], &step->inputs->viewport->viewData.inverseProjectionT.m[0][0], 64);
    SetConstant(m, kPostFxAoParams, &params[0][0], 5);
    BindInput(m, 0, step->inputs->input0);
    BindInput(m, 1, step->inputs->input1);
    return 0;
}

int faSSAOVolumetricObscurance(CFActionListEntry* e)
{
    PostFxStepContext* step = StepOf(e);
    PostFxMaterial* m = MaterialOf(e);
    if (!m)
        return 0;
    // This action takes the far distance from the layer's owner viewport, not from the input
    // list's viewport.
    const float far = step->layerViewport ? step->layerViewport->farDistance : 0.0f;
    // Only the first register varies, carrying the far distance and the source size; the other
    // four registers are fixed.
    const float v[5][4] = {{0.6f, far, float(m->sourceWidth), float(m->sourceHeight)},
                           {2.0f, 5.0f, 0.5f, 1.0f},
                           {10.0f, 10.0f, 0.2f, 0.2f},
                           {0.0f, 20.0f, 0.2f, 0.2f},
                           {20.0f, -20.0f, 0.2f, 0.2f}};
    SetConstant(m, kPostFxObscurance, &v[0][0], 5);
    return 0;
}

// ---- create functions ----

CFActionListEntry* CreateNamed(const AllocDesc* desc, const char* name)
{
    // The entry is allocated through the given descriptor and the action is built in place; a
    // failed allocation yields null.
    void* memory = AllocateActionEntry(sizeof(PostFxAction), desc);
    return memory ? new (memory) PostFxAction(name) : nullptr;
}

// Each record holds the handler, a 0 word, a captureless create lambda (usable as a plain function
// pointer) that names the action after its handler, and the same name as a string.
#define POSTFX_RECORD(Name)                                                                                  \
    {                                                                                                        \
        Name, 0, [](const AllocDesc* d) { return CreateNamed(d, #Name); }, #Name                             \
    }

// Listed as printed; registration computes the hashes and sorts by them.
ActionTableRecord sActions[kPostFxActionCount] = {
    {nullptr, 0, nullptr, nullptr},
    POSTFX_RECORD(faBilaterailFilterHorizontal),
    POSTFX_RECORD(faGaussianBlurVertical),
    POSTFX_RECORD(faHDRLightingGaussianBlurHoriz),
    POSTFX_RECORD(faHDRLightingGaussianBlurHorizWide),
    POSTFX_RECORD(faDownsampleDepth),
    POSTFX_RECORD(faHDRLightingDownsample),
    POSTFX_RECORD(faGaussianBlurHorizontal),
    POSTFX_RECORD(faHDRLightingAdaptiveLuminance),
    POSTFX_RECORD(faBilaterailFilterVertical),
    POSTFX_RECORD(faHDRLightingBrightPass),
    POSTFX_RECORD(faHDRLightingGaussianBlurVert),
    POSTFX_RECORD(faHDRLightingDownsampleFast),
    POSTFX_RECORD(faSSAOAlchemyAO),
    POSTFX_RECORD(faSSAOVolumetricObscurance),
    POSTFX_RECORD(faHDRLightingGaussianBlurVertWide),
    POSTFX_RECORD(faHDRLightingTonemap),
};
// The condition table holds only the null record; it is registered so that the group has both
// tables.
ActionTableRecord sConditions[1] = {{nullptr, 0, nullptr, nullptr}};
// Set once PrepareActionTable succeeds; a failed preparation is tried again on the next table
// request.
bool sPrepared = false;

// The sample sets PostFxAoSampleSet hands out; each holds k x, y pairs, so 2k floats.
const float kAo4[] = {0.005804608f, 0.6790507f, -0.4634705f, -0.6570228f,
                      -0.9402237f,  0.2642823f, 0.8467803f,  -0.4550231f};
const float kAo8[] = {0.7489833f,  -0.1891503f,  -0.03542582f, -0.8001456f, 0.3222846f,  0.3202673f,
                      -0.3043758f, 0.03036436f,  -0.706454f,   0.6533149f,  0.00861416f, 0.9498747f,
                      -0.9502011f, -0.00844677f, -0.6663651f,  -0.5718159f};
const float kAo12[] = {0.3596122f,  0.5110626f,  -0.2662578f, -0.02449382f, 0.7592089f,  0.2415632f,
                       -0.3835367f, 0.6059552f,  0.228325f,   0.9488223f,   0.1829278f,  -0.08275761f,
                       0.5909447f,  -0.2803017f, -0.1047172f, -0.8923017f,  -0.3668459f, -0.4654209f,
                       0.6302205f,  -0.7720622f, -0.8754157f, 0.01166848f,  -0.8580763f, 0.4814664f};
const float kAo16[] = {
    -0.1712817f,  0.009231742f, 0.3859277f,  0.4206781f,  -0.7835665f, 0.1145391f, -0.5344936f, -0.5797429f,
    0.11512f,     -0.5745976f,  0.1117315f,  0.7445791f,  -0.3547911f, 0.3679792f, 0.3138465f,  -0.03732223f,
    -0.07247528f, -0.990118f,   -0.9630967f, -0.2586215f, -0.6347522f, 0.6543168f, 0.7748457f,  -0.3357351f,
    0.7873176f,   0.2321564f,   0.5149431f,  -0.8033728f, 0.6909468f,  0.7170299f, -0.2305765f, 0.9577881f};
const float kAo20[] = {
    -0.4461816f, 0.5126098f,  0.09112246f, 0.8541249f,  -0.02694498f, 0.1140099f,  0.5696056f, 0.5073187f,
    -0.2661878f, 0.8908848f,  0.2078481f,  0.5107278f,  -0.3058771f,  -0.1019475f, 0.362989f,  0.1263198f,
    -0.9214161f, 0.3817988f,  0.242306f,   -0.243785f,  -0.6048246f,  0.1335378f,  0.8373635f, 0.08882562f,
    -0.4063684f, -0.5097243f, 0.6044878f,  -0.1772057f, -0.9529982f,  -0.2030578f, 0.6003496f, -0.71609f,
    -0.7942098f, -0.584751f,  0.2062731f,  -0.7220341f, -0.1089021f,  -0.9257841f, 0.8820876f, -0.3984169f};
} // namespace

void PostFxMaterial::TexelSize(float out[2]) const
{
    // Unlike SourceTexel, which uses the first source texture's size, this uses the render
    // target's size; a zero dimension gives 0.
    out[0] = targetWidth ? 1.0f / float(targetWidth) : 0.0f;
    out[1] = targetHeight ? 1.0f / float(targetHeight) : 0.0f;
}

PostFxSettings& PostFxModuleSettings()
{
    // A function-local static: one instance, built on the first call and shared by every action.
    static PostFxSettings settings;
    return settings;
}

const float* PostFxAoSampleSet(uint32_t k)
{
    // Only these exact counts have a set; a shader declaring 10 AO registers gets null and its
    // kernel constant is left as it was.
    switch (k)
    {
    case 4:
        return kAo4;
    case 8:
        return kAo8;
    case 12:
        return kAo12;
    case 16:
        return kAo16;
    case 20:
        return kAo20;
    default:
        return nullptr;
    }
}

ActionTableRecord* PostFxActionTable(uint32_t* count)
{
    // The first request sorts and prepares the table in place, so every later request returns the
    // same prepared array.
    if (!sPrepared)
        sPrepared = PrepareActionTable(sActions, kPostFxActionCount, "PostFxActionTable");
    if (count)
        *count = kPostFxActionCount;
    return sActions;
}

ActionTableRecord* PostFxConditionTable(uint32_t* count)
{
    if (count)
        *count = 1;
    return sConditions;
}

bool RegisterPostFxActions()
{
    uint32_t actions = 0, conditions = 0;
    ActionTableRecord* actionTable = PostFxActionTable(&actions);
    ActionTableRecord* conditionTable = PostFxConditionTable(&conditions);
    // Both tables are registered before the results are combined, so a refused condition table
    // still leaves the action table registered.
    const bool c = RegisterConditionTable(kPostFxGroupKey, conditions, conditionTable) != nullptr;
    const bool a = RegisterActionTable(kPostFxGroupKey, actions, actionTable) != nullptr;
    return c && a;
}
} // namespace tarsktech::lighting
