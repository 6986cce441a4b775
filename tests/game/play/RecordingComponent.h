// Game components and level phases that write what is done to them into one shared log, and a factory
// table that makes recording components for chosen game ids.
#pragma once

#include <string>
#include <utility>

#include "game/flow/MiniGameFactories.h"
#include "game/play/GameComponent.h"
#include "game/flow/LevelPhase.h"

// Entries look like "make 3", "start 3", "activate 9", "1:Enter".
inline std::string& ComponentLog()
{
    // A function-local static gives one log for every component and phase, and it lasts across
    // tests until something clears it.
    static std::string log;
    return log;
}

inline void LogEntry(const std::string& entry)
{
    std::string& log = ComponentLog();
    // A space goes only between entries, so "make 3" followed by "start 3" reads "make 3 start 3".
    if (!log.empty())
        log += ' ';
    log += entry;
}

// Holds the arguments the IQ test factory last received, so callers can check what it was given.
struct FactoryArguments
{
    MusicChooser* gameContext = nullptr;
    ScreenViewInterface* screenView = nullptr;
    GameEventQueue* subModeContext = nullptr;
};

inline FactoryArguments& LastIqArguments()
{
    static FactoryArguments arguments;
    return arguments;
}

// Each override logs its verb followed by the game id.
class RecordingComponent : public GameComponent
{
  public:
    RecordingComponent(int32_t id, MusicChooser* cueTarget, ScreenViewInterface* view)
        : GameComponent(id, cueTarget, view)
    {
        // Logging in the constructor and destructor shows when a factory made or deleted a
        // component.
        LogEntry("make " + Id());
    }
    ~RecordingComponent() override { LogEntry("delete " + Id()); }

    void Activate() override { LogEntry("activate " + Id()); }
    void OnSessionStart() override { LogEntry("start " + Id()); }
    void OnSessionEnd() override { LogEntry("end " + Id()); }
    void Reset() override { LogEntry("reset " + Id()); }
    void Stop() override { LogEntry("stop " + Id()); }
    void HandleInput() override { LogEntry("input " + Id()); }
    void Draw() override { LogEntry("draw " + Id()); }
    int32_t Update(float) override
    {
        LogEntry("update " + Id());
        // Returns whatever the caller stored in finished, which lets a test decide when the
        // component reports done.
        return finished;
    }
    // Returns a reference, so the caller can write the cue through it.
    int32_t& GetSceneCue() override { return cue; }
    void SetUpScene() override {}
    void Shutdown() override { LogEntry("shutdown " + Id()); }

    int32_t finished = 0;
    int32_t cue = -1;

  private:
    std::string Id() const { return std::to_string(m_gameId); }
};

// The template gives each id its own plain function, which fits a factory slot without any
// captured state.
template <int32_t Id> GameComponent* MakeRecordingComponent(MusicChooser* music, ScreenViewInterface* view)
{
    return new RecordingComponent(Id, music, view);
}

inline GameComponent* MakeRecordingIqTest(MusicChooser* music, ScreenViewInterface* view, GameEventQueue* queue,
                                          MiniGameLookup*)
{
    LastIqArguments() = {music, view, queue};
    // The IQ test is recorded under id 2, after its arguments are stored.
    return new RecordingComponent(2, music, view);
}

template <int32_t... Ids> MiniGameFactories RecordingFactoriesFor(std::integer_sequence<int32_t, Ids...>)
{
    MiniGameFactories factories = {};
    ((factories.games[Ids] = Ids >= 3 ? &MakeRecordingComponent<Ids> : nullptr), ...);
    factories.iqTest = &MakeRecordingIqTest;
    return factories;
}

// Every game id 3..29 and the IQ test.
inline MiniGameFactories AllRecordingFactories()
{
    // The sequence runs from 0 to kGameIdCount - 1, one entry per game slot.
    return RecordingFactoriesFor(std::make_integer_sequence<int32_t, kGameIdCount>());
}

class RecordingPhase : public LevelPhase
{
  public:
    // The index is kept as text, so entries read like "1:Enter".
    explicit RecordingPhase(int32_t index) : m_index(std::to_string(index)) {}
    void Enter() override { LogEntry(m_index + ":Enter"); }
    void Exit() override { LogEntry(m_index + ":Exit"); }
    void Reset() override { LogEntry(m_index + ":Reset"); }
    void Stop() override { LogEntry(m_index + ":Stop"); }
    void HandleInput() override { LogEntry(m_index + ":Input"); }
    int32_t Update(float) override
    {
        LogEntry(m_index + ":Update");
        return finished;
    }
    void Draw() override { LogEntry(m_index + ":Draw"); }

    int32_t finished = 0;

  private:
    std::string m_index;
};
