// The base of the session's game components, one per game id: the mini-games and the IQ test. The
// session's mini-game phase activates the current game's component and runs it frame by frame.
#pragma once

#include <cstdint>

#include "game/core/OwnedPtr.h"

class MusicChooser;
class ScreenViewInterface;

class GameComponent
{
  public:
    // Neither the cue target (the game's music chooser) nor the view is owned.
    GameComponent(int32_t gameId, MusicChooser* cueTarget, ScreenViewInterface* sceneView);
    virtual ~GameComponent() = default;
    GameComponent(const GameComponent&) = delete;
    GameComponent& operator=(const GameComponent&) = delete;

    // Resets the per-profile play objects, then sets the scene up.
    virtual void Activate();
    // After the session has made every component; before it deletes them.
    virtual void OnSessionStart() {}
    virtual void OnSessionEnd() {}
    virtual void Reset() {}
    virtual void Stop() {}
    virtual void HandleInput() {}
    virtual void Draw() {}
    // Non-zero when the level is over.
    virtual int32_t Update(float) { return 0; }
    virtual bool IsBlocking() const { return false; }
    // The music cue of the scene (0..22), -1 for none.
    virtual int32_t& GetSceneCue() = 0;
    virtual void SetUpScene() = 0;
    virtual void Shutdown() = 0;

    ScreenViewInterface* GetSceneView() const { return m_sceneView.Get(); }
    MusicChooser* GetCueTarget() const { return m_cueTarget; }
    int32_t GetGameId() const { return m_gameId; }

  protected:
    MusicChooser* m_cueTarget;
    UnownedPtr<ScreenViewInterface> m_sceneView;
    int32_t m_gameId;
};
