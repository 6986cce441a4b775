// What the sector scenes share on top of the mini-game base: motions for named prop slots, the kept
// list they move question by question, and the step bookkeeping. A step's moves may repeat on every
// frame of a question's intro, but its sound cues and random draws happen once, on the first frame.
#pragma once

#include <cstdint>

#include "game/play/MiniGame.h"

class AnswerBox;

// A motion as the scenes list it: prop slot, entry direction, idle style.
struct SceneMotionSpec
{
    int32_t slot, direction, style;
};

class SectorScene : public MiniGame
{
  public:
    // name is the scene's name in the log.
    SectorScene(const char* name, int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue, const int32_t& value7,
                int32_t propSlotCount, int32_t itemPositionCount);

    void SetUpScene() override;
    const char* GetSceneName() const { return m_name; }
    // The kept motion list entry; null outside the list.
    PropMotion* GetSceneMotion(int32_t entry);
    int32_t GetSceneMotionCount();

  protected:
    // A slot board motion for the slot's prop; a kept one joins the scene motion list.
    PropMotion* AddMotion(int32_t slot, int32_t direction, int32_t style, bool kept);
    void AddMotions(const SceneMotionSpec* specs, int32_t count, bool kept);
    // Slots first, first + 1 ... get the named props.
    void SetProps(int32_t first, const char* const* names, int32_t count);
    void In(int32_t entry);
    void Out(int32_t entry);
    // a takes b's timing.
    void Sync(int32_t a, int32_t b);

    // Runs a step's moves written as in the scene tables: "out 2 1, in 0 3" (kept entries).
    void Moves(const char* script);

    // Boxes and sticks of the sector's own node names.
    AnswerBox* MakeCornerBox(int32_t ownerId, const char* nodeName);
    AnswerBox* MakeStick(int32_t ownerId, const char* nodeName);
    AnswerBox* MakeQuestionBox(int32_t ownerId, const char* nodeName);

    // True on the first frame of the step's question; the step's cues and draws go there.
    bool OpenStep(int32_t step);
    // Starts the cue on the step's first frame only.
    void StepCue(int32_t soundId);
    void StopStepCues();
    // Logs the step once per question.
    void CloseStep();

  private:
    static constexpr int32_t kNoStep = INT32_MIN;

    const char* m_name;
    int32_t m_openStep = kNoStep;
    bool m_firstFrame = false;
    int32_t m_stepCue = -1;
};
