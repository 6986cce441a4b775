// The game's play-mode controller: the handlers of the IQ test (4) and of the start-up mode (6) beside
// the solo and coach ones, and the session built when the controller is initialised.
#pragma once

#include "game/flow/PlayModeController.h"

struct MiniGameFactories;

class GamePlayModeController : public PlayModeController
{
  public:
    // The session is built from the game's component factories.
    GamePlayModeController();
    // ... or from these (kept, not copied).
    explicit GamePlayModeController(const MiniGameFactories& factories);

  protected:
    PlayModeHandlerInterface* CreateHandler(int32_t playMode) override;
    // The slot board gets the sub-mode context and the game screen's view; the session is built over
    // the two contexts and that view.
    void OnInit() override;

  private:
    const MiniGameFactories* m_factories;
};

// The game's controller, made on first use and installed as the play-mode controller of the run.
GamePlayModeController* GetGamePlayModeController();
// Shuts the controller down, uninstalls and deletes it, and deletes every profile's session and play
// objects; the next use makes them anew.
void DestroyGamePlayModeController();
