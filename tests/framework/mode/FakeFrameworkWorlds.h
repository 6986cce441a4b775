// Fake framework worlds for tests: each mode class registered under its framework name, with a world
// whose file arrives, whose stages run and which may stop, by a per-mode script instead of packages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "framework/data/RuntimeClassFactories.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkKernel.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/Sector.h"

struct FakeWorldScript
{
    int32_t framesToFile = 0;      // update frames before the world file is ready
    int32_t framesToStages = 0;    // update frames the loaded world spends initialising its stages
    bool stop = false;             // the world file never arrives (load state 2)
    int32_t finishTransition = -1; // BootLoad settings' finish transition; -1: no settings block
    int32_t sectors = 1;
};

inline std::map<std::string, FakeWorldScript>& FakeWorldScripts()
{
    static std::map<std::string, FakeWorldScript> scripts;
    return scripts;
}

// A settings block with one integer parameter, the BootLoad mode's finish transition.
class FakeBootLoadSettings : public CFEntityClass
{
  public:
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        if (hash != 0x154E84E6)
            return 0;
        *out = ReflectedParam{};
        out->nameHash = hash;
        out->value = &value;
        out->count = 1;
        out->sizeAlign = 4;
        return 1;
    }
    int32_t value = 3;
};

template <class M> class FakeWorld : public M
{
  public:
    void WaitForWorldFile() override
    {
        const FakeWorldScript& s = FakeWorldScripts()[this->name];
        if (s.stop)
            this->loadState = 2;
        else if (waited++ >= s.framesToFile)
            this->loadState = 1;
        this->AfterWorldFileCheck();
    }
    void LoadWorldChunks() override
    {
        const FakeWorldScript& s = FakeWorldScripts()[this->name];
        for (int32_t i = 0; i < s.sectors; ++i)
        {
            CFEntityClass* settings = nullptr;
            if (i == 0 && s.finishTransition >= 0)
            {
                auto* block = static_cast<FakeBootLoadSettings*>(
                    CreateEntityClassOf<FakeBootLoadSettings>(nullptr, 16, 0));
                block->value = s.finishTransition;
                settings = block;
            }
            Sector* sector = new Sector(i ? "more" : "main", settings, this);
            WorldAppendSector(this, sector);
            if (i == 0)
                this->mainSector = sector;
        }
        for (int32_t stage = 0; stage <= 9; ++stage)
            for (WorldSectorCell* c = this->sectorHead; c; c = c->next)
                this->InitialiseSectorStage(stage, c->sector);
        this->loadState = 5;
    }
    void InitialiseStages() override
    {
        if (stageFrames++ < FakeWorldScripts()[this->name].framesToStages)
            return;
        this->loadState = 3;
        this->AfterStagesFinished();
        ++stageRuns;
    }
    int32_t waited = 0;
    int32_t stageFrames = 0;
    int32_t stageRuns = 0;
};

// The application-side pieces a framework run needs: factory tables, the fake mode classes, a display
// manager, the mode stack; torn down in reverse.
class FakeFrameworkRun
{
  public:
    FakeFrameworkRun() : stack(16, 64, 0)
    {
        FakeWorldScripts().clear();
        CreateModeFactoryTable(32);
        using namespace tarsktech::framework::mode;
        RegisterFrameworkModes();
        RegisterModeFactory("tarsktech::framework::mode::BootLoad", 16, true, 0, sizeof(FakeWorld<BootLoad>),
                            CreateFrameworkMode<FakeWorld<BootLoad>>, nullptr);
        RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(FakeWorld<Global>),
                            CreateFrameworkMode<FakeWorld<Global>>, nullptr);
        RegisterModeFactory("tarsktech::framework::mode::Menu", 16, true, 0, sizeof(FakeWorld<Menu>),
                            CreateFrameworkMode<FakeWorld<Menu>>, nullptr);
        RegisterModeFactory("tarsktech::framework::mode::Transition", 16, true, 0,
                            sizeof(FakeWorld<Transition>), CreateFrameworkMode<FakeWorld<Transition>>,
                            nullptr);
        RegisterModeFactory("tarsktech::framework::mode::FrontEnd", 16, true, 0, sizeof(FakeWorld<FrontEnd>),
                            CreateFrameworkMode<FakeWorld<FrontEnd>>, nullptr);
        RegisterModeFactory("tarsktech::framework::mode::Game", 16, true, 0, sizeof(FakeWorld<Game>),
                            CreateFrameworkMode<FakeWorld<Game>>, nullptr);
        display = CreateDisplayManager();
        previousStack = SetApplicationModeStack(&stack);
        *GetDebugSettings() = DebugSettings{};
        ResetFrameworkSettings();
    }
    ~FakeFrameworkRun()
    {
        stack.PopAll(true, 0);
        stack.ProcessActions();
        SetApplicationModeStack(previousStack);
        DestroyDisplayManager();
        DestroyFactoryTables();
        SetBootStateCollector(nullptr);
        SetStartupGameChangeRequest(nullptr);
        *GetDebugSettings() = DebugSettings{};
        qkSetExitCode(0);
    }

    // What the game's start hook does.
    void Start()
    {
        stack.CreateModeByName(nullptr, "tarsktech::framework::mode::BootLoad", 1, 0);
        ++display->pendingStarts;
        stack.ProcessActions();
    }

    void Frame() { stack.UpdateWithoutDisplay(1.0f / 60.0f); }
    // Frames until the condition holds, at most limit; false when it never did.
    template <class F> bool FramesUntil(F done, int32_t limit = 200)
    {
        for (int32_t i = 0; i < limit; ++i)
        {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    // The stack's mode names, bottom first.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < stack.Count(); ++i)
            if (CFMode* m = stack.ModeAt(i))
                names.push_back(m->name);
        return names;
    }

    ModeStack stack;
    ModeStack* previousStack = nullptr;
    DisplayManager* display = nullptr;
};
