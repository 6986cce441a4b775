// Render-pass, camera and viewport actions: the post-processing filter steps, the anti-aliasing constants
// of the current pass, HDR settings, the active camera and the tracking camera.
#include <cstring>
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Same KEY shorthand as the other stock files: plain description, explicit key.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// --- Classes without parameters (layout 0) -----------------------------------------------------------

const char* const kBareNames[] = {
    "FaFeRenderSetDLAAHighPrePassShaderConstants",
    "FaFeRenderSetDLAAMainPassShaderConstants",
    "FaFeRenderSetEDAAShaderConstants",
    "FaFeRenderSetFXAAShaderConstants",
    "FaFeRenderSetFXAAv3ShaderConstants",
    // The display layer's passes, in the order of StockFilter.
    "faPostProcessingFilterDOFDownSample",
    "faPostProcessingFilterDOFBlur",
    "faPostProcessingFilterDOFResult",
    "faPostProcessingFilterHdrFog",
    "faPostProcessingFilterHdrSampleLuminanceInitial",
    "faPostProcessingFilterHdrSampleLuminanceFinal",
    "faPostProcessingFilterHdrAdaptLuminance",
    "faPostProcessingFilterHdrGauss5x5",
    "faPostProcessingFilterHdrBrightPassFilter",
    "faPostProcessingFilterHdrBloomRTHorizontal",
    "faPostProcessingFilterHdrBloomRTVertical",
    "faPostProcessingFilterHdrDownsample4x4",
    "faPostProcessingFilterHdrResult",
    "faPostProcessingFilterSSAOPreCalc",
    "faPostProcessingFilterSSAO",
    "faPostProcessingFilterSSAOSoften",
    "faPostProcessingFilterSSAOCombine",
    // Filters whose work another renderer did: they fire and do nothing.
    "faPostProcessingFilterFeRenderBloomBlurHorizontal",
    "faPostProcessingFilterFeRenderBloomBlurVertical",
    "faPostProcessingFilterFeRenderBloomRescaleLuminance",
    "faPostProcessingFilterFeRenderBloomResult",
    "faPostProcessingFilterFeRenderDownsample",
};
// Names 0 to 4 are the shader-constant actions, filter passes start at 5 in StockFilter order, and
// the five empty filters follow them.
constexpr int kFirstFilter = 5;
constexpr int kFirstEmptyFilter = kFirstFilter + static_cast<int>(StockFilter::Count);
// Adding or removing a name without changing StockFilter::Count fails here, which keeps FILTER(Id)
// mapping each name to the StockFilter value Id - 5.
static_assert(std::size(kBareNames) == kFirstEmptyFilter + 5);

// One parameterless class per name index: Id selects the name and the class has layout 0.
template <int Id> class BareAction final : public CFAction
{
  public:
    BareAction() : CFAction(0) {}
    const char* GetName() const override { return kBareNames[Id]; }
    uint32_t GetSize() const override { return sizeof(*this); }
    int HasParamsToBind() const override { return 1; }
};

// --- Classes with parameters -------------------------------------------------------------------------

struct ProcessHdrP
{
    using Base = CFAction;
    static constexpr const char* kName = "faProcessHDR";
    static constexpr uint32_t kLayout = 0x87CC467D;
    float m_threshold = 0.9f;
    float m_offset = 2.0f;
};
STOCK_CLASS(ProcessHdrP, KEY(ProcessHdrP, m_threshold, PK_FLOAT, 0x930E934A),
            KEY(ProcessHdrP, m_offset, PK_FLOAT, 0xD6E39B25))

struct SetActiveCameraP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetActiveCamera";
    static constexpr uint32_t kLayout = 0x999E236E;
    NodeReference m_cameraNode{};
    // UpdateTrackingCamera's sibling SetActiveCamera accepts only viewports 0 to 3.
    uint8_t m_viewportNumber = 0;
};
STOCK_CLASS(SetActiveCameraP, KEY(SetActiveCameraP, m_cameraNode, PK_NODE, 0x72658C35),
            KEY(SetActiveCameraP, m_viewportNumber, PK_UINT8, 0x1293B0F5))

struct TrackingCameraP;
void BindTrackingCamera(CFActionListEntry& e, CFMode_World* world, CFWorldNode* node);
void DetachTrackingCamera(CFActionListEntry& e);

struct TrackingCameraP
{
    using Base = CFAction;
    static constexpr const char* kName = "faUpdateTrackingCamera";
    static constexpr uint32_t kLayout = 0xA61FDD4D;
    // Declares that this class provides the Bind and Detach hooks defined below.
    static constexpr int kSlots = kStockBind | kStockDetach;
    NodeReference m_camera{};
    StockTrackingSettings m_settings{};
    // Camera created by Bind and destroyed by Detach; it is also reflected as a pointer parameter.
    CFBehaviour* m_trackingCamera = nullptr;

    // Resets every member to defaults while keeping the created camera pointer, so a
    // re-initialised entry keeps its live camera, then overrides blend rate, track mode and look
    // mode.
    void InitParams()
    {
        CFBehaviour* keep = m_trackingCamera;
        *this = TrackingCameraP{};
        m_settings.blendRate = 1.0f;
        m_settings.trackMode = 1;
        m_settings.lookMode = 2;
        m_trackingCamera = keep;
    }
    template <class E> static void Bind(E& e, CFMode_World* world, CFWorldNode* node)
    {
        BindTrackingCamera(e, world, node);
    }
    template <class E> static void Detach(E& e) { DetachTrackingCamera(e); }
    // The created camera is this entry's own: a copy never takes it.
    static void KeepOwnState(const TrackingCameraP& before, TrackingCameraP& after)
    {
        after.m_trackingCamera = before.m_trackingCamera;
    }
};

// Reflects a field nested in m_settings: its offset is the settings member's offset plus the
// field's offset inside StockTrackingSettings, narrowed to 16 bits with its size.
#define SETTING(m, kind, desc, key)                                                                          \
    ReflectedParamEntry                                                                                      \
    {                                                                                                        \
        key, static_cast<uint16_t>(offsetof(TrackingCameraP, m_settings) + offsetof(StockTrackingSettings, m)), \
            static_cast<uint16_t>(sizeof(StockTrackingSettings::m)), kind, 0, desc, nullptr                  \
    }

STOCK_CLASS(TrackingCameraP, KEY(TrackingCameraP, m_camera, PK_NODE, 0x646EB265),
            SETTING(trackNode, PK_NODE, kDescPlain, 0xD3F81112),
            SETTING(trackBone, PK_STRING, kDescText32, 0x0EC4B87C),
            SETTING(lookNode, PK_NODE, kDescPlain, 0xCB932904),
            SETTING(lookBone, PK_STRING, kDescText32, 0xAD8555E1),
            SETTING(blendRate, PK_FLOAT, kDescPlain, 0x83A9B58B),
            SETTING(trackMode, PK_ENUM, kDescPlain, 0x1E0FB618),
            SETTING(cameraFlags, PK_FLAG_WORD, kDescPlain, 0x680BADEB),
            SETTING(cameraFlags, PK_FLAG_BIT, kDescBit1, 0x575FDBF3),
            SETTING(cameraFlags, PK_FLAG_BIT, kDescBit2, 0xBFF0DE92),
            SETTING(lookMode, PK_ENUM, kDescPlain, 0x80224B0E),
            KEY(TrackingCameraP, m_trackingCamera, PK_POINTER, 0xC990E383))

void BindTrackingCamera(CFActionListEntry& e, CFMode_World* world, CFWorldNode*)
{
    auto& p = STOCK_PARAMS_OF(TrackingCameraP, &e);
    // A camera is created at most once per entry: an existing pointer or a missing service skips
    // creation.
    if (!W().cameras || !W().world || p.m_trackingCamera)
        return;
    // The camera node is found by its name hash alone, relative to the context node; the node
    // argument Bind receives is not used.
    CFWorldNode* camera = W().world->FindNode(world, p.m_camera.nameHash, StockContextNode(&e));
    if (camera)
        p.m_trackingCamera = W().cameras->CreateTrackingCamera(world, camera, p.m_settings);
}

void DetachTrackingCamera(CFActionListEntry& e)
{
    auto& p = STOCK_PARAMS_OF(TrackingCameraP, &e);
    if (p.m_trackingCamera && W().cameras)
        W().cameras->DestroyTrackingCamera(p.m_trackingCamera);
    // The pointer is cleared even without the cameras service, so a later Bind can create a new
    // camera.
    p.m_trackingCamera = nullptr;
}

// --- Handlers ----------------------------------------------------------------------------------------

int EmptyFilter(CFActionListEntry*)
{
    return 0;
}

template <StockFilter F> int RunFilter(CFActionListEntry*)
{
    if (W().render)
        W().render->RunFilter(F);
    return 0;
}

// The shader constants of the pass being drawn; their values and kinds are the display layer's.
template <StockFilterConstants C> int PassFilterConstants(CFActionListEntry* e)
{
    // The entry's context is passed so the render service can apply the constants to the pass
    // being drawn.
    if (W().render)
        W().render->SetFilterConstants(e->m_context, C);
    return 0;
}

int ProcessHdr(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ProcessHdrP, e);
    StockRenderServices* r = W().render;
    if (!r)
        return 0;
    uint32_t flags = 0;
    // Threshold and offset are stored only when HdrSettings succeeds and its flag 0x1 is clear.
    if (r->HdrSettings(&flags) && !(flags & 0x1))
        r->StoreHdr(p.m_threshold, p.m_offset);
    // Locked settings still process.
    r->ProcessHdr();
    return 0;
}

int SetActiveCamera(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetActiveCameraP, e);
    // A viewport above 3 is rejected before any world or camera lookup.
    if (!W().world || p.m_viewportNumber > 3)
        return 0;
    CFMode_World* world = W().world->GetWorld(e->m_context);
    CFBehaviour* camera = StockFindBehaviour(p.m_cameraNode, kKindCamera, StockContextNode(e));
    if (world && camera)
        W().world->SetViewportCamera(world, camera, p.m_viewportNumber);
    return 0;
}

int UpdateTrackingCamera(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TrackingCameraP, e);
    // With no camera or no cameras service the entry counts as reached at once; otherwise the
    // update's result decides.
    const bool reached = !p.m_trackingCamera || !W().cameras || W().cameras->UpdateTrackingCamera(p.m_trackingCamera);
    auto* action = static_cast<CFAction*>(e);
    // Only entries that repeat forever are marked done; other entries are left as they are.
    if (reached && (action->m_flags & ACTION_REPEAT_FOREVER))
        action->m_flags |= ACTION_DONE;
    return 0;
}

// BARE builds a layout-0 record whose factory creates BareAction<Id> and whose name is
// kBareNames[Id], so the table position and the name index must agree.
#define BARE(Id, handler)                                                                                    \
    ActionTableRecord                                                                                        \
    {                                                                                                        \
        handler, 0, &CreateStockEntry<BareAction<Id>>, kBareNames[Id]                                        \
    }
// FILTER(5) runs StockFilter value 0 and FILTER(21) runs value 16, the last filter before the
// empty ones.
#define FILTER(Id) BARE(Id, RunFilter<static_cast<StockFilter>(Id - kFirstFilter)>)

// Bare records come first in name-index order, followed by the three parameterised actions.
const ActionTableRecord kRenderRecords[] = {
    BARE(0, PassFilterConstants<StockFilterConstants::DlaaHighPrePass>),
    BARE(1, PassFilterConstants<StockFilterConstants::DlaaMainPass>),
    BARE(2, PassFilterConstants<StockFilterConstants::Edaa>),
    BARE(3, PassFilterConstants<StockFilterConstants::Fxaa>),
    BARE(4, PassFilterConstants<StockFilterConstants::Fxaa3>),
    FILTER(5),
    FILTER(6),
    FILTER(7),
    FILTER(8),
    FILTER(9),
    FILTER(10),
    FILTER(11),
    FILTER(12),
    FILTER(13),
    FILTER(14),
    FILTER(15),
    FILTER(16),
    FILTER(17),
    FILTER(18),
    FILTER(19),
    FILTER(20),
    FILTER(21),
    BARE(22, EmptyFilter),
    BARE(23, EmptyFilter),
    BARE(24, EmptyFilter),
    BARE(25, EmptyFilter),
    BARE(26, EmptyFilter),
    STOCK_RECORD(ProcessHdrP, ProcessHdr),
    STOCK_RECORD(SetActiveCameraP, SetActiveCamera),
    STOCK_RECORD(TrackingCameraP, UpdateTrackingCamera),
};

} // namespace

// The caller must supply room for all thirty records; the return value is how many were written.
uint32_t AppendStockRenderActions(ActionTableRecord* out)
{
    std::copy(std::begin(kRenderRecords), std::end(kRenderRecords), out);
    return static_cast<uint32_t>(std::size(kRenderRecords));
}
