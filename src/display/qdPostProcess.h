// Post-processing pipelines (resource type 19): passes that draw a full-screen quad with a material into a
// render target, reading earlier targets as textures; the runner, the callback-only form with processor
// passes, and the parameter callbacks of the stock filters. Main thread only.
#pragma once

#include "display/qdRenderTarget.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdint>
#include <vector>

struct TextureHandle;
struct RenderTarget;
struct Mesh;
struct PostProcPipe;
struct PostProcPass;

constexpr int QD_RES_POSTPROC = 19;

constexpr uint32_t QD_PASS_NO_INPUTS = 0x001;
constexpr uint32_t QD_PASS_KEEP_TARGET = 0x002;
constexpr uint32_t QD_PASS_NO_MATERIAL_BEGIN = 0x004;
constexpr uint32_t QD_PASS_NO_MATERIAL_END = 0x008;
constexpr uint32_t QD_PASS_NO_QUAD = 0x010;
constexpr uint32_t QD_PASS_HOOK = 0x080;
constexpr uint32_t QD_PASS_KEEP_STATES = 0x200;
constexpr uint32_t QD_PASS_SPECIAL = 0x400; // in the callback-only form: a processor pass
constexpr uint32_t QD_PASS_QUAD_128 = 0x800;
constexpr uint32_t QD_PIPE_CALLBACKS_ONLY = 0x02;

// A pass callback answers 0 to end the run. A processor pass's callback is called per texel with (u, v)
// and answers the 32-bit texel.
using qdPassCallback = int (*)(PostProcPass* pass);
using qdTexelCallback = uint32_t (*)(PostProcPass* pass, float u, float v);
using qdPassHook = int (*)(PostProcPipe* pipe, PostProcPass* pass);

struct PostProcRing
{
    uint32_t count;
    uint32_t index;
};

struct PostProcInput
{
    uint32_t flags; // 0x400: the ring entry
    TextureHandle* texture;
    RenderTarget* target;
    uint32_t ringStart;
    std::vector<RenderTarget*> ring;
    int32_t selector; // negative: texture or target with default sampling; v >= 0: colour surface v
};

struct PostProcLoop
{
    uint32_t count;
    uint32_t remaining;
    bool started;
    uint32_t end; // the pass index after the group
};

struct PostProcPass
{
    uint32_t flags = 0;
    std::vector<PostProcInput> inputs;
    RenderTarget* target = nullptr; // the pass's chain target; null keeps the current one
    Mesh* material = nullptr;
    uint8_t clear[4] = {};
    int32_t loop = -1;         // loop group index
    int32_t repeatTarget = -1; // pass index a repeat goes back to
    uint32_t repeatCount = 0, repeatLeft = 0;
    qdPassCallback callback = nullptr;
    qdTexelCallback texelCallback = nullptr;
    TextureHandle* processorSource = nullptr;
    TextureHandle* processorDestination = nullptr;
    PostProcPipe* pipe = nullptr;
    uint32_t stepAction = 0; // name hash of the step action the lighting layer's chain runs (0 none)
};

struct PostProcWorker;

struct PostProcPipe : QkResourceRecord
{
    uint32_t pipeFlags = 0; // 0x04: a run is requested of the worker
    std::vector<PostProcPass> passes;
    std::vector<PostProcRing> rings;
    std::vector<PostProcLoop> loops;
    float exposure[2] = {}; // the chain's two HDR values, read by the bright pass
    PostProcWorker* worker = nullptr;
    // The render-target entries of a packaged pipeline (with their textures), and the chain over them.
    std::vector<RenderTargetChainEntry> entries;
    std::vector<TextureHandle*> entryTextures;
    RenderTargetChain ownChain = {};
    RenderTargetChain* chain = nullptr; // the render-target entries while the pipeline is a chain
    ~PostProcPipe();
};

// A worker for a callback-only pipeline (the device stays on the main thread): runs are handed to it and
// qdWaitPostProcWorker blocks until the requested run is done. 0 for other pipelines and for pipelines with
// processor passes.
int qdStartPostProcWorker(PostProcPipe* pipe);
void qdWaitPostProcWorker(PostProcPipe* pipe);
void qdStopPostProcWorker(PostProcPipe* pipe);
// A chain's wait at its end (user: the pipeline): blocks until the worker has no run outstanding.
void qdPostProcChainWait(void* pipe);

// The fix-up of a packaged pipeline; null with a log line when an offset or count is out of range. The image
// (little-endian, offsets from the image start, 0 = none): the 48-byte header; at 48 u32 flags, u32 pass count,
// u32 passes offset, u32 ring count, u32 rings offset (u32 count each), u32 loop count, u32 loops offset (u32
// count, u32 end pass each), u32 entry count, u32 entries offset. A render-target entry is 24 bytes: u32 flags
// (0x400: not resolved here), u32 texture hash (type 0), u32 target hash (type 20), u32 ring count (0-4),
// u32 further-name count (0-3), u32 further-names offset (u32 target hashes, type 20). A pass is 44 bytes:
// u32 flags, u32 material hash (type 16), u32 target hash (type 20), 4 clear bytes, i32 loop, i32 repeat
// target, u32 repeat count, u32 input count, u32 inputs offset, u32 callback id, u32 step action name hash
// (0 none); an input is 20 bytes: u32 flags, u32 texture hash, u32 target hash, i32 selector, u32 entry index
// (with flag 0x400: the entry whose first ring-count targets are the input's ring).
PostProcPipe* qdFixupPostProcPipe(const uint8_t* image, uint32_t size);
int qdReleasePostProcPipe(PostProcPipe* pipe);
// At device release: the active pipeline lets its worker, chain and passes go.
void qdReleaseActivePostProcPipe();
void qdRegisterPostProcHandlers();
void qdUnregisterPostProcHandlers();

void qdSetPostProcessCallbacks(qdPassHook setup, qdPassHook release, qdPassHook hook);
// The pipeline of the active chain runs for null.
void qdSetActivePostProcPipe(PostProcPipe* pipe);
PostProcPipe* qdGetActivePostProcPipe();
void qdRunPostProcPipe(PostProcPipe* pipe);
void qdRunPostProcPasses(PostProcPipe* pipe);
void qdRunPostProcCallbacks(PostProcPipe* pipe);
PostProcPass* qdCurrentPostProcPass();
// The callback id table of packaged passes: the stock filter callbacks from 1.
qdPassCallback qdPostProcCallbackById(uint32_t id);

// Values of the stock filters.
struct PostProcTaps
{
    float offsets[16][4];
    float weights[16][4];
};
void qdPostProcBloomTaps(float angle, float width, float height, PostProcTaps* out);
uint32_t qdPostProcGaussTaps(float width, float height, PostProcTaps* out); // answers the tap count
void qdPostProcOffsets(int size, float width, float height, PostProcTaps* out); // 3: 3 x 3, 4: 4 x 4
void qdInitSsaoDefaults();
const float* qdSsaoDefaults(); // twelve values

// The display layer's post-processing state: what the stock filters write beside the camera and input sizes.
// The lighting layer sets the values; the SSAO part is filled from the defaults at start-up.
struct PostProcessingState
{
    float dofBlur = 0.0f, dofFocus = 0.0f, dofFocusRange = 1.0f; // the result writes 1 / range
    float adaptRate = 1.0f, adaptTarget = 0.0f;
    float middleGrey = 0.18f, luminanceIncrease = 0.0f;
    float resultMiddleGrey = 0.18f;
    float toneMap[4] = {};
    float luminanceScale[2] = {1.0f, 1.0f};
    float softenScale[2] = {1.0f, 1.0f}; // the soften's s1 and s2
    // SSAO, from the twelve defaults in their order: rotation switch, override radius and depth range,
    // enable flag, companion switch, combine rotation switch, angle rate (radians a run), two cMiscData
    // values, a spare flag, the combine radius and the combine's cMiscData2 value.
    float ssao[12] = {};
    bool ssaoOverride = false, ssaoRestore = false; // the edit and restore bits
    bool ssaoKept = false;
    float ssaoKeptValue[4] = {};
    float ssaoAngle = 0.0f, combineAngle = 0.0f;
};
PostProcessingState& qdPostProcessingState();
// The HDR adaptation factor k (1 - 0.98^(30 t)) for t seconds between frames.
float qdPostProcAdaptFactor(float rate, float seconds);

// The stock filter callbacks; each answers 1.
int qdPostProcDofDownSample(PostProcPass* pass);
int qdPostProcDofBlur(PostProcPass* pass);
int qdPostProcDofResult(PostProcPass* pass);
int qdPostProcHdrAdaptLuminance(PostProcPass* pass);
int qdPostProcHdrBrightPass(PostProcPass* pass);
int qdPostProcHdrResult(PostProcPass* pass);
int qdPostProcHdrFog(PostProcPass* pass);
int qdPostProcHdrDownsample4x4(PostProcPass* pass);
int qdPostProcHdrLuminanceInitial(PostProcPass* pass);
int qdPostProcHdrLuminanceFinal(PostProcPass* pass);
int qdPostProcHdrGauss5x5(PostProcPass* pass);
int qdPostProcHdrBloomHorizontal(PostProcPass* pass);
int qdPostProcHdrBloomVertical(PostProcPass* pass);
int qdPostProcSsaoPreCalc(PostProcPass* pass);
int qdPostProcSsao(PostProcPass* pass);
int qdPostProcSsaoSoften(PostProcPass* pass);
int qdPostProcSsaoCombine(PostProcPass* pass);
