// The screen fade manager: fade requests, their end, and the state reporter's lines.
#include "framework/mode/ScreenFadeManager.h"

#include <cstdio>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/overlays/CStateReporter.h"
#include "framework/utils/CScreenFade.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"

namespace
{
using tarsktech::framework::overlays::CStateReporter;

// These are the keys in the properties node's class data that name the render fade and the overlay
// fade nodes.
constexpr uint32_t kRenderFadeParam = 0xEABF103Eu;
constexpr uint32_t kOverlayFadeParam = 0x9054C742u;

CScreenFade* SfFadeOf(CFWorldNode* properties, uint32_t param, CFMode_World* world)
{
    // A null at any step (no parameter, an unresolved reference, no overlay-set behaviour, or one
    // that is not a CScreenFade) gives a null fade.
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(properties->EntityClass(), param));
    CFWorldNode* n = reference ? NodeReferenceResolve(reference, properties, world) : nullptr;
    CFBehaviour* b = n ? n->FirstBehaviourOfKind(BK_OVERLAY_SET) : nullptr;
    return b && b->IsA(CScreenFade::ClassNameHash()) ? static_cast<CScreenFade*>(b) : nullptr;
}

void SfRequest(const FrameworkEvent* e, void* owner)
{
    const auto* r = static_cast<const ScreenFadeRequest*>(e);
    static_cast<ScreenFadeManager*>(owner)->StartFade(r->direction, r->fadeTime);
}

// The platform overlay covers the screen with the second fade while it is shown.
void SfSystemMessages(const FrameworkEvent* e, void* owner)
{
    // While system messages are disallowed, the fade starts in direction 1; when they are allowed,
    // it starts in direction 0. Nothing happens without an overlay fade.
    if (CScreenFade* fade = static_cast<ScreenFadeManager*>(owner)->overlayFade)
        fade->StartFromData(static_cast<const SystemMessagesAllowed*>(e)->allowed == 0 ? 1 : 0, false);
}
} // namespace

void FormatRunningTime(char* out, size_t size, float seconds)
{
    int32_t h = 0, m = 0, s = 0;
    // The result is zero-padded to two digits for minutes and seconds; for example, 3725 seconds
    // gives "Running Time 1:02.05".
    SplitSeconds(seconds, &h, &m, &s);
    snprintf(out, size, "Running Time %d:%.2d.%.2d", int(h), int(m), int(s));
}

ScreenFadeManager::ScreenFadeManager(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    listener = CreateEventListener(kPoolFadesDialogsOverlays, 3);
    if (!listener)
        return;
    listener->Subscribe<ScreenFadeRequest>(SfRequest, this);
    listener->Subscribe<SystemMessagesAllowed>(SfSystemMessages, this);
    if (StateReportChannel)
        StateReportChannel->AddListener(listener, 0);
    if (EnrolmentChannel)
        EnrolmentChannel->AddListener(listener, 0);
}

ScreenFadeManager::~ScreenFadeManager()
{
    if (StateReportChannel)
        StateReportChannel->RemoveListener(listener);
    if (EnrolmentChannel)
        EnrolmentChannel->RemoveListener(listener);
    DestroyEventListener(listener);
}

void ScreenFadeManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    // The base initialise runs first. Without a main sector the fades and the reporter stay null,
    // and fade requests are answered on the next update.
    FrameworkManager::Initialise(mainSector, sectors);
    if (!mainSector)
        return;
    if (CFWorldNode* properties = mainSector->FindNextNode(qkNameHash("Framework_ScreenRender_Properties"), 0, nullptr))
    {
        // Both fades come from the same properties node, and either may be null on its own.
        fade = SfFadeOf(properties, kRenderFadeParam, mainSector->world);
        overlayFade = SfFadeOf(properties, kOverlayFadeParam, mainSector->world);
    }
    if (CFWorldNode* n = mainSector->FindNextNode(qkNameHash("Framework_StateReporter"), 0, nullptr))
    {
        // Only the node's first behaviour is considered for the reporter.
        CFBehaviour* b = n->Behaviours().GetAt(0);
        if (b && b->IsA(CStateReporter::ClassNameHash()))
        {
            reporter = static_cast<CStateReporter*>(b);
            // This writes the build lines into the reporter and records their line indices in
            // buildLines. Update later uses the running-time index from there.
            WriteBuildInformation(reporter->Lines(), GetBuildIdentity(), &buildLines);
        }
    }
}

void ScreenFadeManager::StartFade(int32_t direction, float seconds)
{
    if (fade)
        fade->Start(direction, seconds, 1.0f, true);
    // The flag is set even without a fade, so Update still posts ScreenFadeDone.
    fadeRunning = true;
}

void ScreenFadeManager::Update()
{
    // Without a fade the request is answered on the next update.
    if (fadeRunning && (!fade || !fade->IsRunning()))
    {
        fadeRunning = false;
        ScreenFadeDone done;
        PostIfChannel(StateReportChannel, done);
    }
    const CoreManager* core = GetCoreManager();
    // With no core manager, the time shows as 0:00.00.
    FormatRunningTime(runningTimeText, sizeof runningTimeText, core ? core->RunningSeconds() : 0.0f);
    // A running-time line index of 0 or below means the reporter has no such line, so its text is
    // left alone.
    if (reporter && buildLines.runningTimeLine > 0)
        reporter->Lines()->SetLineText(buildLines.runningTimeLine, runningTimeText);
}
