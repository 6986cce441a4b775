// The start-up sequencer: boot states, the seven steps and the finishing transition.
#include "framework/mode/StartupSequencer.h"

#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/utils/BuildInformation.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"

namespace
{
// Set through SetBootStateCollector; while null, Initialise collects no boot states and the steps
// start at once.
BootStateCollector g_collector = nullptr;
// Used by Finish only when the skip-front-end debug flag is set; while null, that path requests
// nothing.
GameChangeRequest g_gameChange = nullptr;

constexpr uint32_t kFinishTransitionParam = 0x154E84E6;
constexpr uint32_t kSecondSettingParam = 0xCF4204D5;
constexpr uint32_t kSsUpdateOnlyStages = 0x82;

const char* const kStepModeGlobal = "tarsktech::framework::mode::Global";
const char* const kStepModeMenu = "tarsktech::framework::mode::Menu";
const char* const kStepModeTransition = "tarsktech::framework::mode::Transition";
const char* const kStepModeFrontEnd = "tarsktech::framework::mode::FrontEnd";

// Returns the fallback when the block or parameter is missing, has no value, or reports a non-zero
// size below four bytes; a reported size of zero is still read as an int32_t.
int32_t SsReadInt(CFEntityClass* block, uint32_t hash, int32_t fallback)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value || (p.Size() && p.Size() < sizeof(int32_t)))
        return fallback;
    return *static_cast<const int32_t*>(p.Element());
}

CFEntityClass* SsSettingsNode(Sector* sector, const char* typeName)
{
    if (!sector)
        return nullptr;
    CFWorldNode* n = sector->FindNextNode(qkNameHash(typeName), 0, nullptr);
    return n ? n->EntityClass() : nullptr;
}

void SsCovered(const FrameworkEvent*, void* owner)
{
    static_cast<StartupSequencer*>(owner)->RemoveBootLoad();
}

void SsRequested(const FrameworkEvent*, void* owner)
{
    static_cast<StartupSequencer*>(owner)->transitionRequested = true;
}
} // namespace

namespace
{
// The first behaviour of the kind on the node that the main sector's reference parameter names.
CFBehaviour* SettingsNodeBehaviour(Sector* mainSector, uint32_t param, uint8_t kind)
{
    if (!mainSector)
        return nullptr;
    // The main sector's parameter holds a node reference, which is resolved in the main sector's
    // world.
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(mainSector->entityClass, param));
    CFWorldNode* n = reference ? NodeReferenceResolve(reference, nullptr, mainSector->world) : nullptr;
    return n ? n->FirstBehaviourOfKind(kind) : nullptr;
}
} // namespace

CFBehaviour* FindBootScreenFade(Sector* mainSector)
{
    return SettingsNodeBehaviour(mainSector, FrameworkSettings::kBootLoadScreenFade, BK_OVERLAY_SET);
}

CFBehaviour* FindBootController(Sector* mainSector)
{
    return SettingsNodeBehaviour(mainSector, FrameworkSettings::kBootLoadController, BK_CONTROLLER);
}

void SetBootStateCollector(BootStateCollector collector)
{
    g_collector = collector;
}

void SetStartupGameChangeRequest(GameChangeRequest request)
{
    g_gameChange = request;
}

StartupSequencer::StartupSequencer(CFMode* bootLoad)
    : FrameworkManager(bootLoad), bootStates(GetFrameworkPoolDescriptor(kPoolBoot))
{
}

StartupSequencer::~StartupSequencer()
{
    // The listener leaves TransitionChannel before it is destroyed, so the channel never holds a
    // freed listener.
    if (completionListener)
    {
        if (TransitionChannel)
            TransitionChannel->RemoveListener(completionListener);
        DestroyEventListener(completionListener);
        completionListener = nullptr;
    }
    DeleteFrameworkObject(steps);
    steps = nullptr;
    bootStates.Free();
}

void StartupSequencer::ApplySettingsNodes(Sector* mainSector)
{
    if (CFEntityClass* project = SsSettingsNode(mainSector, "Framework_ProjectSettings"))
    {
        const ProjectSettingsData data = ReadProjectSettings(project);
        ApplyProjectSettings(data);
        // Element 13 of the project settings' row is also copied into the build identity's
        // projectByte.
        if (GameIdentityRecord* identity = GetBuildIdentityForUpdate())
            identity->projectByte = data.row[13];
    }
    if (CFEntityClass* defaults = SsSettingsNode(mainSector, "Framework_DefaultSettings"))
        ApplyDefaultSettings(ReadDefaultSettings(defaults));
    // The debug node only has to exist: the values applied come from GetDebugSettings(), not from
    // the node.
    if (SsSettingsNode(mainSector, "Framework_DebugSettings"))
        ApplyDebugSettings(GetDebugSettings());
}

void StartupSequencer::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    ApplySettingsNodes(mainSector);
    steps = NewFrameworkObject<StartupSteps>(kPoolBoot);
    if (steps)
    {
        steps->createdModes.SetDescriptor(GetFrameworkPoolDescriptor(kPoolModeChanges));
        steps->createdModes.Reserve(10);
    }
    CFEntityClass* settings = mainSector ? mainSector->entityClass : nullptr;
    // The fallbacks 3 and 2 equal the members' initial values, so a main sector without these
    // parameters leaves them unchanged.
    finishTransition = SsReadInt(settings, kFinishTransitionParam, 3);
    secondSetting = SsReadInt(settings, kSecondSettingParam, 2);
    // The collector is called twice: first with no buffer to learn the count, then to fill a
    // temporary buffer of that size. Only the first min(found, count) entries are taken and null
    // ones are dropped, so bootStates keeps the order the collector gives.
    if (!IsDebugFlagSet(kDebugSkipBoot) && g_collector)
    {
        const int32_t count = g_collector(mainSector, nullptr, 0);
        if (count > 0 && bootStates.Reserve(uint32_t(count)))
        {
            StartupBootState** out =
                static_cast<StartupBootState**>(qkAllocate(sizeof(StartupBootState*) * size_t(count)));
            const int32_t found = out ? g_collector(mainSector, out, count) : 0;
            for (int32_t i = 0; i < found && i < count; ++i)
                if (out[i])
                    bootStates.PushBack(out[i]);
            qkFree(out);
        }
        // Every boot state gets the same fade and controller, either possibly null, before its own
        // Initialise runs.
        CFBehaviour* fade = FindBootScreenFade(mainSector);
        CFBehaviour* controller = FindBootController(mainSector);
        for (StartupBootState* state : bootStates)
        {
            state->screenFade = fade;
            state->controller = controller;
            state->Initialise(sectors);
        }
    }
    // With no boot states (skip-boot flag, no collector, or a count of zero), the steps start here
    // instead of waiting for a boot state that asks for them.
    current = 0;
    if (current < bootStates.Count())
        EnterBootState(bootStates[current]);
    else
        StartSteps();
    // Bit 1 makes Update tell the current boot state once, when the steps are done.
    sequencerFlags |= 0x2;
}

void StartupSequencer::StartSteps()
{
    // Only an idle run may start: runState goes 0, 1, 2 and never back, so the steps run at most
    // once.
    if (!steps || steps->runState != 0)
        return;
    steps->runState = 1;
    steps->step = 1;
    steps->skipFrontEnd = IsDebugFlagSet(kDebugSkipFrontEnd) ? 1 : 0;
    RunStep();
}

void StartupSequencer::EnterBootState(StartupBootState* state)
{
    // A state whose StartsSteps() is true starts the steps before it is entered, so its bit 2
    // below is already set.
    if (steps && steps->runState == 0 && state->StartsSteps())
    {
        StartSteps();
        sequencerFlags |= 0x2;
    }
    state->bootFlags |= 0x1;
    if (steps && steps->runState == 1)
        state->bootFlags |= 0x4;
    else
        state->bootFlags &= ~0x4;
    state->Enter();
}

// Steps 1 and 3 create modes. Steps 2, 4, 5 and 6 only announce themselves, letting listeners add
// their own modes to createdModes for StepsReady to wait on. Step 7, or any other value, marks the
// run done.
void StartupSequencer::RunStep()
{
    ModeStack* stack = owner ? owner->owner : nullptr;
    auto create = [&](CFMode* relative, const char* className, int32_t above)
    {
        // A mode that cannot be created is logged and left out of createdModes, so the step does
        // not wait for it.
        CFMode* mode = stack ? stack->CreateModeByName(relative, className, above, 0) : nullptr;
        if (mode)
            steps->createdModes.PushBack(mode);
        else
            qkLog("StartupSequencer: ERROR - step %d could not create %s\n", int(steps->step), className);
        return mode;
    };
    switch (steps->step)
    {
    case 1:
        create(owner, kStepModeGlobal, 1);
        break;
    case 3:
    {
        // Transition goes relative to Menu, or to Global when Menu could not be made; FrontEnd
        // goes relative to the BootLoad mode.
        CFMode* global = tarsktech::framework::mode::Global::Instance();
        CFMode* menu = create(global, kStepModeMenu, 0);
        create(menu ? menu : global, kStepModeTransition, 0);
        if (!steps->skipFrontEnd)
            create(owner, kStepModeFrontEnd, 0);
        break;
    }
    case 2:
    case 4:
    case 5:
    case 6:
    {
        SequenceStepEvent e;
        e.kind = kStartupSequenceKind;
        e.step = steps->step;
        e.createdModes = &steps->createdModes;
        PostIfChannel(StartupChannel, e);
        break;
    }
    default:
        steps->runState = 2;
        break;
    }
}

bool StartupSequencer::StepsReady()
{
    // Prepared comes with the world file, before the mode's first initialisation stage: the step events
    // wait for the modules too, so the modules made at those stages hear them.
    for (CFMode* m : steps->createdModes)
    {
        auto* mode = static_cast<FrameworkModeBase*>(m);
        if (!mode->IsStarted() || !mode->AreModulesStarted())
            return false;
    }
    steps->createdModes.Clear();
    return true;
}

void StartupSequencer::Advance()
{
    // Example: once step 6 is ready, done(6) is posted, step becomes 7, the complete event is
    // posted, and RunStep sets runState to 2. The check against 7 keeps step from passing 7.
    const int32_t old = steps->step;
    if (old != 7)
    {
        SequenceStepDoneEvent done;
        done.kind = kStartupSequenceKind;
        done.step = old;
        PostIfChannel(StartupChannel, done);
    }
    steps->step = old < 7 ? old + 1 : 7;
    if (steps->step == 7)
    {
        qkLog("StartupSequencer: the start-up sequence is complete\n");
        SequenceCompleteEvent complete;
        complete.kind = kStartupSequenceKind;
        PostIfChannel(StartupChannel, complete);
    }
    RunStep();
}

void StartupSequencer::Update()
{
    // Every boot state is updated, entered or not. Only the current one is tested for having
    // finished, so at most one state is entered per update.
    for (StartupBootState* state : bootStates)
        state->Update();
    if (current < bootStates.Count() && !bootStates[current]->IsRunning())
    {
        ++current;
        if (current < bootStates.Count())
            EnterBootState(bootStates[current]);
        else if (steps && steps->runState == 0)
        {
            // No boot state asked for the steps: the sequence would never finish.
            qkLog("StartupSequencer: ERROR - no boot state starts the start-up steps; they start now\n");
            StartSteps();
        }
    }
    // At most one step advances per update, and only after every mode listed for that step has
    // started.
    if (steps && steps->runState == 1 && StepsReady())
        Advance();
    // Bit 1 is cleared even when every boot state has already finished, and then no state is told.
    if ((sequencerFlags & 0x2) && steps && steps->runState == 2)
    {
        sequencerFlags &= ~0x2;
        if (current < bootStates.Count())
        {
            bootStates[current]->bootFlags |= 0x2;
            bootStates[current]->StepsDone();
        }
    }
    if (steps && steps->runState == 2 && current >= bootStates.Count())
        Finish();
}

void StartupSequencer::Finish()
{
    if (sequencerFlags & 0x4)
        return;
    sequencerFlags |= 0x4;
    // The listener joins TransitionChannel before the request is posted, so a TransitionRequested
    // heard during the post sets transitionRequested in time for the check below.
    completionListener = CreateEventListener(kPoolBoot, 2);
    if (completionListener)
    {
        completionListener->Subscribe<TransitionCovered>(SsCovered, this);
        completionListener->Subscribe<TransitionRequested>(SsRequested, this);
        if (TransitionChannel)
            TransitionChannel->AddListener(completionListener, 0);
    }
    transitionRequested = false;
    if (IsDebugFlagSet(kDebugSkipFrontEnd))
    {
        // Target 2 is kStateChangeGame. This path posts no StartTransition itself, so BootLoad
        // stays only if a TransitionRequested is heard during this call.
        if (g_gameChange)
            g_gameChange(2, GetDebugSettings()->transitionNumber);
    }
    else
    {
        StartTransition start;
        start.transition = finishTransition;
        start.user = nullptr;
        start.value = 0;
        PostIfChannel(TransitionChannel, start);
    }
    if (!transitionRequested)
    {
        // No transition took the request: BootLoad would stay for ever.
        qkLog("StartupSequencer: WARNING - no transition took the finishing request; BootLoad goes now\n");
        RemoveBootLoad();
    }
}

void StartupSequencer::RemoveBootLoad()
{
    if (!owner)
        return;
    if (owner->owner)
        owner->owner->QueueRemove(owner, 0);
    owner->SetStageMask(kSsUpdateOnlyStages, 0x1FF);
}

void StartupSequencer::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    // Forwarded to every boot state in order, including states not yet entered.
    for (StartupBootState* state : bootStates)
        state->OnPackageEvent(code, details);
}
