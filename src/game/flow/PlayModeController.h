// The play-mode controller: one handler per play mode, and the start, stop, round, input, update and
// draw of play forwarded to the handler of the game state's play mode. Starts and stops are pending
// commands, processed where the caller says.
#pragma once

#include <cstdint>

#include "game/play/PlayModeControl.h"
#include "game/core/OwningArray.h"
#include "game/play/PlayModeControllerInterface.h"

class GameEventQueue;
class GameInput;
class MusicChooser;
class PlayModeHandlerInterface;

class PlayModeController : public PlayModeControllerInterface, public PlayModeControl
{
  public:
    static constexpr int32_t kHandlerCount = 10;

    PlayModeController();
    ~PlayModeController() override;
    PlayModeController(const PlayModeController&) = delete;
    PlayModeController& operator=(const PlayModeController&) = delete;

    // Keeps both contexts (not owned), makes the handlers of play modes 0, 2, 4 and 6 and initialises
    // them, makes profile 0's answer objects, question text, answer choices and result marker (told of
    // the controller), then OnInit.
    void Init(GameEventQueue* subModeContext, MusicChooser* gameContext) override;
    // Profile 0's session cleared and its result marker and slot board told; the handlers' Shutdown,
    // then they are deleted; OnShutdown.
    void Shutdown() override;
    // Once: OnStart, then the handler's Start.
    virtual void Start();
    // Once started: the handler's Stop, then OnStop.
    void Stop() override;
    void ResetRound() override;
    // Only after a round reset.
    void StopRound() override;
    // Only while running with play input on.
    void HandleInput(GameInput* input) override;
    // While running: the handler's Update; then OnUpdate.
    void Update(float dt) override;
    void Draw() override;
    void ProcessPending() override;
    void SetPending(int32_t command) override { m_pending = command; }
    int32_t GetPending() const { return m_pending; }
    void SetPlayInput(bool on) override { m_inputEnabled = on ? 1 : 0; }

    GameEventQueue* GetSubModeContext() const { return m_subModeContext; }
    MusicChooser* GetGameContext() const { return m_gameContext; }
    bool IsStarted() const { return m_started != 0; }
    bool IsRunning() const { return m_running != 0; }
    bool IsInputEnabled() const { return m_inputEnabled != 0; }
    // The handler of a play mode; null for none or outside 0..9.
    PlayModeHandlerInterface* GetHandler(int32_t playMode);

  protected:
    // The handler Init makes for a play mode: here 0 solo and 2 coach; the game's controller adds 4 (IQ
    // test) and 6 (default). Null for none.
    virtual PlayModeHandlerInterface* CreateHandler(int32_t playMode);
    virtual void OnInit() {}
    virtual void OnShutdown() {}
    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual void OnUpdate() {}

  private:
    bool HasHandlers();
    // The handler of the game state's play mode. Before Init (no handlers) null, logged once.
    PlayModeHandlerInterface* CurrentHandler();

    OwningArray<PlayModeHandlerInterface> m_handlers;
    GameEventQueue* m_subModeContext = nullptr;
    MusicChooser* m_gameContext = nullptr;
    uint8_t m_roundReset = 0;
    uint8_t m_started = 0;
    uint8_t m_running = 0;
    uint8_t m_inputEnabled = 1;
    int32_t m_pending = kPlayPendingNone;
    bool m_notedNoHandlers = false;
};
