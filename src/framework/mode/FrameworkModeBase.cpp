// The framework mode base.
#include "framework/mode/FrameworkModeBase.h"

#include "app/contexts/CFDisplayContext.h"

#include "app/ConfigStore.h"
#include "app/managers/DisplayManager.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkShutdown.h"
#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/Sector.h"

const char* GetFrameworkWorldFolder()
{
    return ConfigStore::GetString("frameworkworldpath", nullptr, "packages");
}

bool IsFrameworkModeSettings(const Sector* sector)
{
    // Hashed on the first call and reused afterwards.
    static const uint32_t kBaseMode = qkNameHash("Framework_Base_Mode");
    CFEntityClass* cls = sector ? sector->entityClass : nullptr;
    // Matches the class itself or any class that IsA reports as one. A null sector or class gives
    // false.
    return cls && (cls->classHash == kBaseMode || cls->IsA(kBaseMode));
}

FrameworkModeBase::FrameworkModeBase(const char* modeName, const char* defaultWorld,
                                     const char* packageOption)
    : LitWorldMode(modeName)
{
    // Runs only when the base has not already named a world. The option's value wins over the
    // default, and an empty value counts as absent.
    if (!worldName[0])
    {
        const char* world = packageOption ? ConfigStore::GetString(packageOption, nullptr, nullptr) : nullptr;
        if (!world || !world[0])
            world = defaultWorld;
        SetWorldName(world, GetFrameworkWorldFolder(), 0);
    }
}

FrameworkModeBase::~FrameworkModeBase()
{
    // Only the nodes are freed; the handlers stay with whoever registered them.
    for (HandlerNode* n = handlerHead; n;)
    {
        HandlerNode* next = n->next;
        qkFree(n);
        n = next;
    }
    handlerHead = handlerTail = nullptr;
    frameworkFlags = 0;
}

void FrameworkModeBase::Activate(int32_t value)
{
    // The base activation runs first, so FrameworkChannel listeners see the mode already
    // activated.
    LitWorldMode::Activate(value);
    ModeActivatedEvent e;
    e.mode = this;
    e.value = value;
    PostIfChannel(FrameworkChannel, e);
}

void FrameworkModeBase::OnRemoved(int32_t value)
{
    // Set before the base call, so Update no longer calls ReportStoppedWorld for this mode.
    removed = true; // its world is let go now: the stop that follows is no failure
    qkLog("Framework: mode %s removed (world %s)\n", name, worldName);
    LitWorldMode::OnRemoved(value);
    ModeRemovedEvent e;
    e.mode = this;
    e.value = value;
    PostIfChannel(FrameworkChannel, e);
}

void FrameworkModeBase::OnPauseChanged(bool paused)
{
    ModePauseChangedEvent e;
    e.mode = this;
    e.paused = paused ? 1 : 0;
    PostIfChannel(FrameworkChannel, e);
}

void FrameworkModeBase::Update()
{
    // All three passes walk the handlers in registration order. Every PreUpdate runs before the
    // world updates, and every PostUpdate runs before any LateUpdate.
    for (HandlerNode* n = handlerHead; n; n = n->next)
        n->handler->PreUpdate();
    LitWorldMode::Update();
    for (HandlerNode* n = handlerHead; n; n = n->next)
        n->handler->PostUpdate();
    for (HandlerNode* n = handlerHead; n; n = n->next)
        n->handler->LateUpdate();
    // Load state 2 on a mode that was not removed is what Update treats as a stopped world. It is
    // checked every frame.
    if (loadState == 2 && !removed)
        ReportStoppedWorld();
}

void FrameworkModeBase::ReportStoppedWorld()
{
    // The guard keeps the report to one, although Update calls this every frame while the state
    // holds.
    if (stopReported)
        return;
    stopReported = true;
    // Waiting for a world that can no longer arrive would hold the start-up for ever.
    qkLog("Framework: ERROR - mode %s: world %s did not load (%s%s_fetm, %s%s_refm)\n", name, worldName,
          worldFolder, worldName, worldFolder, worldName);
    // The exit code is set before the shut-down is requested.
    qkSetExitCode(1);
    FrameworkQuit();
}

void FrameworkModeBase::WaitForWorldFile()
{
    LitWorldMode::WaitForWorldFile();
    // Runs after the base check, so loadState already holds its outcome.
    AfterWorldFileCheck();
}

void FrameworkModeBase::InitialiseStages()
{
    LitWorldMode::InitialiseStages();
    // The keep-aspect flag goes on only when the mode asks for it and a display context exists.
    if (keepsAspect && displayContext)
        displayContext->flags |= DISPLAY_CONTEXT_KEEP_ASPECT;
    AfterStagesFinished();
}

void FrameworkModeBase::AfterWorldFileCheck()
{
    // Normal modes pass 1 here and are only prepared; early-start modes pass 0. For example, a
    // normal mode in state 1 gets STARTED and 0, then in state 3 the full start logs, sets
    // MODULES_STARTED and returns 1.
    if (loadState == 1)
        StartModules((frameworkFlags & FRAMEWORK_MODE_EARLY_START) ? 0 : 1);
}

void FrameworkModeBase::AfterStagesFinished()
{
    // Finishing the stages always asks for a full start.
    if (loadState == 3 || loadState == 4)
        StartModules(0);
}

int32_t FrameworkModeBase::StartModules(int32_t prepareOnly)
{
    // Early start sets both flags and returns 1 even for a prepare, so overrides build on the
    // first call.
    if (frameworkFlags & FRAMEWORK_MODE_EARLY_START)
    {
        frameworkFlags |= FRAMEWORK_MODE_STARTED | FRAMEWORK_MODE_MODULES_STARTED;
        return 1;
    }
    frameworkFlags |= FRAMEWORK_MODE_STARTED;
    // A prepare marks the mode started but returns 0, so overrides return before building
    // anything.
    if (prepareOnly)
        return 0;
    // The log appears only on the first full start. Later full starts still return 1, so overrides
    // run their set-up again.
    if (!(frameworkFlags & FRAMEWORK_MODE_MODULES_STARTED))
        qkLog("Framework: mode %s started (world %s)\n", name, worldName);
    frameworkFlags |= FRAMEWORK_MODE_MODULES_STARTED;
    return 1;
}

Sector* FrameworkModeBase::GetSettingsSector()
{
    if (!mainSector)
        return nullptr;
    if (IsFrameworkModeSettings(mainSector))
        return mainSector;
    // Reached only when the main sector's settings are not a Framework_Base_Mode; the listed
    // sectors are searched in order.
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
        if (IsFrameworkModeSettings(c->sector))
            return c->sector;
    // With no matching sector, the main sector is returned rather than null.
    return mainSector;
}

bool FrameworkModeBase::AddHandler(FrameworkModeHandler* handler)
{
    if (!handler)
        return false;
    // An already registered handler counts as success, so each handler appears at most once.
    for (HandlerNode* n = handlerHead; n; n = n->next)
        if (n->handler == handler)
            return true;
    // The node comes from the mode-handler pool and is freed with qkFree in RemoveHandler or the
    // destructor.
    auto* node = static_cast<HandlerNode*>(FrameworkPoolAllocate(kPoolModeHandlers, sizeof(HandlerNode)));
    if (!node)
        return false;
    node->handler = handler;
    node->next = nullptr;
    // Appended at the tail to keep registration order.
    if (handlerTail)
        handlerTail->next = node;
    else
        handlerHead = node;
    handlerTail = node;
    return true;
}

void FrameworkModeBase::RemoveHandler(FrameworkModeHandler* handler)
{
    // Only the first match is removed, and a handler that is not listed is a no-op.
    HandlerNode* previous = nullptr;
    for (HandlerNode* n = handlerHead; n; previous = n, n = n->next)
        if (n->handler == handler)
        {
            (previous ? previous->next : handlerHead) = n->next;
            // The tail moves back to the predecessor, which is null when the list empties, so
            // AddHandler still appends correctly.
            if (handlerTail == n)
                handlerTail = previous;
            qkFree(n);
            return;
        }
}
