// The post-processing behaviour and the pipeline switch of its stock action.
#include "behaviours/CFBehaviourPostProcessing.h"

#include "app/CFMode.h"
#include "display/qdPostProcess.h"
#include "display/qdRenderTarget.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
constexpr uint32_t kPostProcPhases = 0x111; // Update, Render2, EnterScene / LeaveScene
constexpr uint32_t kModeRenders = 0x8;

// Switching on makes the pipe the display's active one and selects its chain with the arguments
// (1, 0). Switching off clears the active pipe only when no pipe was given or this pipe is the
// active one, so another pipe stays active, then ends the chain with (0, 1). A null pipe passes a
// null chain either way.
int32_t SelectChain(PostProcPipe* pipe, bool on)
{
    if (on)
    {
        qdSetActivePostProcPipe(pipe);
        return qdSelectRenderTargetChain(pipe ? pipe->chain : nullptr, 1, 0);
    }
    if (!pipe || qdGetActivePostProcPipe() == pipe)
        qdSetActivePostProcPipe(nullptr);
    return qdSelectRenderTargetChain(pipe ? pipe->chain : nullptr, 0, 1);
}
} // namespace

void RestoreExposure(PostProcPipe* pipe)
{
    // A missing pipe or a locked chain keeps whatever pair it holds.
    if (!pipe || (pipe->pipeFlags & POSTPROC_CHAIN_LOCKED))
        return;
    pipe->exposure[0] = 0.9f;
    pipe->exposure[1] = 2.0f;
}

CFBehaviourPostProcessing::CFBehaviourPostProcessing(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_POST_PROCESSING)
{
    SetPhaseFlags(kPostProcPhases, kPostProcPhases);
}

CFBehaviourPostProcessing::~CFBehaviourPostProcessing()
{
    // Clears the display's active pipe only while it is still this behaviour's pipeline, so a pipe
    // switched on elsewhere is not dropped.
    if (active && pipeline && qdGetActivePostProcPipe() == pipeline)
        qdSetActivePostProcPipe(nullptr);
}

int32_t CFBehaviourPostProcessing::Enable(PostProcPipe* pipe, bool on)
{
    PostProcPipe* p = pipe;
    // For example, Enable(nullptr, true) with no pipeline yet and a class default set picks the
    // default, stores it in pipeline and selects its chain.
    if (!p)
        p = pipeline ? pipeline : defaultPipeline;
    if (on && !p)
        return 0;
    // active follows the request even when the display's answer reports a failure.
    active = on ? 1 : 0;
    if (on)
        pipeline = p;
    return SelectChain(p, on);
}

void CFBehaviourPostProcessing::ProcessFrame()
{
    // Processes whichever pipe the display holds as active, which need not be this behaviour's
    // pipeline.
    PostProcPipe* p = qdGetActivePostProcPipe();
    if (!p)
        return;
    RestoreExposure(p);
    qdRunPostProcPipe(p);
}

bool CFBehaviourPostProcessing::Wanted() const
{
    if (!levelSwitch || !phaseSwitch || !node || !node->data)
        return false;
    const CFMode_World* w = node->World();
    return w && (w->flags & kModeRenders);
}

void CFBehaviourPostProcessing::Update()
{
    // Enable is called only when the wish and the active state differ, so a chain is selected or
    // ended once per change, not every frame.
    const bool want = Wanted();
    if (want && !active)
        Enable(nullptr, true);
    else if (!want && active)
        Enable(nullptr, false);
}

void CFBehaviourPostProcessing::Render2(CFDisplayContext*)
{
    ProcessFrame();
}

void CFBehaviourPostProcessing::SetVisibilityLevel(int32_t)
{
    // With levelSwitch cleared, Wanted stays false and Update does not switch back on until
    // RefreshVisibilityLevel sets it again.
    levelSwitch = 0;
    Enable(nullptr, false);
}

void CFBehaviourPostProcessing::RefreshVisibilityLevel(int32_t)
{
    levelSwitch = 1;
}

void CFBehaviourPostProcessing::EnterScene()
{
    phaseSwitch = 1;
}

void CFBehaviourPostProcessing::LeaveScene()
{
    phaseSwitch = 0;
    const bool inView = node && node->data && (node->FeatureFlags() & NODE_IN_VIEW);
    // Switched off (through the pipeline still remembered) before the pipeline is forgotten.
    if (inView)
        Enable(nullptr, false);
    pipeline = nullptr;
}

int32_t EnablePostProcessingPipeline(CFMode_World* world, PostProcPipe* pipe, bool on)
{
    // The main sector's first post-processing behaviour does the switching, so its pipeline and
    // active state stay in step with the display. Without one, the same rule applies: no pipeline
    // to switch on answers 0.
    Sector* main = world ? world->mainSector : nullptr;
    if (main)
    {
        const std::vector<CFBehaviour*>& list = main->KindList(BK_POST_PROCESSING);
        if (!list.empty() && list.front())
            return static_cast<CFBehaviourPostProcessing*>(list.front())->Enable(pipe, on);
    }
    if (on && !pipe)
        return 0;
    return SelectChain(pipe, on);
}

ClassFactoryEntry* RegisterPostProcessingBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourPostProcessing", uint32_t(sizeof(CFBehaviourPostProcessing)),
                                  uint32_t(alignof(CFBehaviourPostProcessing)), 1,
                                  CreateBehaviourOf<CFBehaviourPostProcessing>);
}
