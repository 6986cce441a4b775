// The game event controller: flow events are posted through it, and each frame it turns last frame's
// events into the stage's camera triggers, the end-of-game bookkeeping and resets of the round. One for
// the run of the game's global mode.
#pragma once

#include <cstdint>

class CFMode_World;
class GameEventQueue;
struct GameFlowOps;
class MusicChooser;
class PlayModeControl;
class SequenceId;

// The music a reset asks for.
constexpr int32_t kTheatreMusicCue = 21;

class GameEventController
{
  public:
    // Neither is owned: the queue lives beside the controller, the chooser with its registration.
    GameEventController(GameEventQueue* queue, MusicChooser* music);
    virtual ~GameEventController() = default;
    GameEventController(const GameEventController&) = delete;
    GameEventController& operator=(const GameEventController&) = delete;

    // The play-mode controller the resets and starts go to; null leaves those steps out. Not owned.
    void SetPlayModeControl(PlayModeControl* control) { m_control = control; }
    PlayModeControl* GetPlayModeControl() const { return m_control; }

    // Into this frame's set of the queue; the invalid id is ignored there.
    void Post(const SequenceId& id);

    bool IsHeld() const { return m_held != 0; }
    // Held: the stage mode's sounds pause; released: they resume.
    void SetHold(bool held);

    MusicChooser* GetMusicChooser() const { return m_music; }
    GameEventQueue* GetEventQueue() const { return m_queue; }

    // The next reset first raises the solo level or the coach tier.
    void RequestRaise() { m_raisePending = 1; }
    bool IsRaisePending() const { return m_raisePending != 0; }

    // Stops the round and play and the music, raises when asked, starts play and a round again, and
    // asks for the theatre music.
    void Reset();
    // Solo: the active player's level + 1 below level 19. Coach: tier 1 -> 2 -> 3, 3 stays. Other modes
    // nothing.
    void RaiseLevelOrTier();
    void StartPlay();
    void StopPlay();
    void DisablePlayInput();

    // Acts on last frame's events: the stage camera, game ended, restart, return to stage, replay.
    void Update();
    // Swaps the queue, takes one random draw, Update, then the game input service for the frame.
    void FrameUpdate();

    // The active player's points are at least 1000.
    static bool IsCoachRunWon();

  protected:
    // Triggers the named node of the stage mode's world.
    virtual void TriggerStageNode(const char* name);

  private:
    GameEventQueue* m_queue;
    MusicChooser* m_music;
    PlayModeControl* m_control = nullptr;
    uint8_t m_held = 0;
    uint8_t m_raisePending = 0;
};

// Restarts the named node's action list and sets its run flag, so the list runs from its start on the
// next world update. No world or no such node: nothing, without a message.
void TriggerWorldNode(const char* name, CFMode_World* world);

// The game's controller while the game flow lives; not owned here.
GameEventController* GetGameEventController();
void SetGameEventController(GameEventController* controller);
bool GameFlowExists();
// The game modes' flow operations (GameFlowOps.h) on the held controller: start and stop play, the
// frame, the level-ready post, play input and the hold. Each does nothing without a controller.
const GameFlowOps* GetGameEventControllerFlowOps();

// The trigger nodes of the stage's worlds.
extern const char* const kStageToManCameraNode;
extern const char* const kOrganToManCameraNode;
extern const char* const kGameEndedSequenceNode;
