// Mode base behaviour: stage masks, reference counting and the default update.
#include "app/CFMode.h"
#include "app/SoundEventPlayer.h"

#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFController.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/CFLightingContext.h"
#include "app/contexts/CFSoundContext.h"
#include "app/StartupOptions.h"
#include "kernel/qkNameHash.h"

#include <vector>

CFMode* CurrentWorldMode = nullptr;

namespace
{
void (*g_releaseOwner)(CFMode* mode) = nullptr;
} // namespace

// The name's hash is computed once here, so later changes to the text behind name do not change
// nameHash.
CFMode::CFMode(const char* modeName) : name(modeName), nameHash(qkNameHash(modeName)) {}

// Contexts and controllers are released before CurrentWorldMode is cleared, so the global never
// keeps pointing at a destroyed mode.
CFMode::~CFMode()
{
    DestroyContexts();
    if (CurrentWorldMode == this)
        CurrentWorldMode = nullptr;
}

// With owner cleared, Update does nothing, MarkDirty and QueueRemove become no-ops and IsPaused
// answers false.
void CFMode::OnRemoved(int32_t)
{
    owner = nullptr;
}

void CFMode::Update()
{
    if (!owner)
        return;
    if (cameraContext)
        cameraContext->Apply();
    // modeSeconds advances only while the owner has no paused group, but modeTime advances every
    // update. For example, while the owner's paused groups are non-zero, modeSeconds stays put as
    // modeTime keeps growing.
    if (owner->PausedGroups() == 0)
        modeSeconds += owner->FrameDeltaTime();
    modeTime += owner->FrameSteps();
    if (cameraContext)
        cameraContext->Update(owner->FrameSteps());
    if (displayContext)
        displayContext->Update(owner->FrameSteps());
    if (lightingContext)
        lightingContext->Update(owner->FrameSteps());
    if (soundContext)
        soundContext->Update();
}

void CFMode::UpdateControllers(float)
{
    if (cameraContext)
        cameraContext->UpdateControllers(owner ? owner->FrameSteps() : 0.0f);
}

void CFMode::Render()
{
    if (cameraContext)
        cameraContext->Apply();
    if (displayContext)
        displayContext->Apply(0);
    if (lightingContext)
        lightingContext->Apply();
}

namespace
{
// Looks the class up by the hash of its name. It answers null when there is no factory entry or
// the entry has no create function. The cast is not checked.
template <class T> T* CreateContextByName(const char* className)
{
    ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash(className));
    if (!entry || !entry->create)
        return nullptr;
    return static_cast<T*>(entry->create(0, 0, nullptr, entry));
}
} // namespace

CFController* CFMode::AddController(CFController* controller)
{
    if (!controller)
        controller = CreateContextByName<CFController>("CFController");
    if (!controller)
        return nullptr;
    // Joins the end of the mode's ring; the mode holds the reference it was given.
    controller->prev->next = controller->next;
    // Together with the line above, this unlinks the controller from any ring it is in, so its
    // prev and next must not be null. A controller linked to itself stays as it is.
    controller->next->prev = controller->prev;
    if (!controllers)
        controllers = controller->prev = controller->next = controller;
    else
    {
        // The controller goes between the current tail and the head. For example, with ring A, B
        // and head A, adding C gives A, B, C.
        controller->prev = controllers->prev;
        controller->next = controllers;
        controllers->prev->next = controller;
        controllers->prev = controller;
    }
    controller->ownerMode = this;
    return controller;
}

void CFMode::RemoveController(CFController* controller)
{
    // Only a controller owned by this mode is unlinked and released, so a repeated call does
    // nothing.
    if (!controller || controller->ownerMode != this)
        return;
    if (controllers == controller)
        controllers = controller->next != controller ? controller->next : nullptr;
    controller->prev->next = controller->next;
    controller->next->prev = controller->prev;
    // Linking the controller to itself lets a later AddController unlink it harmlessly.
    controller->prev = controller->next = controller;
    controller->ownerMode = nullptr;
    controller->Release();
}

CFCameraContext* CFMode::CreateCameraContext()
{
    return CreateContextByName<CFCameraContext>("CFCameraContext");
}

CFLightingContext* CFMode::CreateLightingContext()
{
    return CreateContextByName<CFLightingContext>("CFLightingContext");
}

CFDisplayContext* CFMode::CreateDisplayContext()
{
    return CreateContextByName<CFDisplayContext>("CFDisplayContext");
}

CFSoundContext* CFMode::CreateSoundContext()
{
    return CreateContextByName<CFSoundContext>("CFSoundContext");
}

void CFMode::CreateContexts()
{
    // Only empty slots are filled, and each create may leave its slot null when no factory is
    // registered.
    if (!cameraContext)
        cameraContext = CreateCameraContext();
    if (!lightingContext)
        lightingContext = CreateLightingContext();
    if (!displayContext)
        displayContext = CreateDisplayContext();
    if (!soundContext)
        soundContext = CreateSoundContext();
}

void CFMode::DestroyContexts()
{
    if (displayContext)
        displayContext->Release();
    displayContext = nullptr;
    if (lightingContext)
        lightingContext->Release();
    lightingContext = nullptr;
    if (soundContext)
        soundContext->Release();
    soundContext = nullptr;
    if (cameraContext)
        cameraContext->Release();
    cameraContext = nullptr;
    if (CFController* first = controllers)
    {
        controllers = nullptr;
        std::vector<CFController*> ring;
        CFController* c = first;
        do
        {
            ring.push_back(c);
            c = c->next;
        } while (c && c != first);
        for (CFController* r : ring)
        {
            r->prev = r->next = r;
            r->ownerMode = nullptr;
            r->Release();
        }
    }
    // The hook runs last, after every context and controller is released.
    if (g_releaseOwner)
        g_releaseOwner(this);
}

void CFMode::SetReleaseOwnerHook(void (*hook)(CFMode* mode))
{
    g_releaseOwner = hook;
}

void CFMode::OnStageLeadGained(uint32_t)
{
    if ((flags & MODE_FLAG_TAKES_RENDER_CHAIN) && owner)
        savedRenderChain = owner->SwapRenderChain(nullptr);
}

void CFMode::OnStageLeadLost(uint32_t)
{
    if ((flags & MODE_FLAG_TAKES_RENDER_CHAIN) && owner)
        owner->SwapRenderChain(savedRenderChain);
}

void CFMode::Release()
{
    // The object is deleted when its count reaches zero.
    if (--refCount == 0)
        delete this;
}

void CFMode::MarkDirty()
{
    if (owner)
        owner->MarkDirty();
}

void CFMode::SetStageMask(uint32_t bits, uint32_t mask)
{
    // Only bits inside mask change. For example, requested 1010, bits 0101 and mask 0011 give 1000
    // | 0001 = 1001.
    requestedStages = (requestedStages & ~mask) | (bits & mask);
    MarkDirty();
}

void CFMode::SetExclusiveStages(uint32_t bits, uint32_t mask)
{
    exclusiveStages = (exclusiveStages & ~mask) | (bits & mask);
    MarkDirty();
}

void CFMode::ClearStages(uint32_t mask)
{
    requestedStages &= ~mask;
    MarkDirty();
}

void CFMode::QueueRemove(int32_t value)
{
    if (owner)
        owner->QueueRemove(this, value);
}

bool CFMode::IsPaused() const
{
    // The mode counts as paused when any of its pauseGroups bits is paused in the owner.
    return owner && (owner->PausedGroups() & pauseGroups) != 0;
}

bool IsLegacyAudio()
{
    // This reads the current startup setting each call rather than a value captured earlier.
    return GetKernelStartupSettings()->legacyAudio != 0;
}

namespace
{
SoundEventPlayer* g_soundEventPlayer = nullptr; // the game's, installed at start-up
}

SoundEventPlayer* GetSoundEventPlayer()
{
    return g_soundEventPlayer;
}

void SetSoundEventPlayer(SoundEventPlayer* player)
{
    g_soundEventPlayer = player;
}
