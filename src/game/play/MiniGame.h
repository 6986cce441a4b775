// The mini-game scene base: runs one level of a mini-game as a sequence of questions through a round
// machine of thirteen states, keeps the props every game shares (question box, answer boxes, sticks,
// arrows, strings, result marks, the sector's named models), times and scores the answers, and drives
// the per-profile play objects frame by frame. A game supplies its scene props and its questions.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/GameComponent.h"
#include "game/core/OwnedPtr.h"
#include "game/core/OwningArray.h"
#include "game/play/PropMotion.h"
#include "game/play/SceneOverlay.h"
#include "game/core/VectorArray.h"

class AnswerBox;
class AnswerPropFactory;
class PropInterface;
class PropTriple;
class QuestionLights;
class RevealTimer;
class ScoreDisplay;
class SoundHandle;
class TimerDisplay;
class WStringList;

// Round states. 9..12 belong to the games; in them the base only holds the question clock at 0.
enum MiniGameState : int32_t
{
    kSceneIntro = 0,
    kSceneAppearing = 1,
    kSceneAnswering = 2,
    kSceneResult = 3,
    kSceneReveal = 4,
    kSceneClearing = 5,
    kSceneNextQuestion = 6,
    kSceneLevelEnd = 7,
    kScenePropsEntering = 8,
    kSceneLastState = 12,
};

constexpr int32_t kMaxItemPositions = 12;

// Seconds allowed for an answer at a difficulty (taken unsigned, at most 4): 0 gives the maximum,
// 4 and above the minimum, in quarter steps between.
float AnswerTimeLimit(int32_t difficulty, float minSeconds, float maxSeconds);
// The bonus of a right answer: 20 for an immediate one, 0 at the last moment, rounded half up.
int32_t AnswerTimeBonus(float elapsed, float limit);
// The theme music track of a game id (101..127); -1 for ids without a game.
int32_t GameThemeTrack(int32_t gameId);

class MiniGame : public GameComponent, public PropMotionScene
{
  public:
    // value5 and value7 are kept for the games; nobody reads them. The scene cue is read now. At most
    // 12 item positions (more are refused, logged, as 12).
    MiniGame(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
             int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t propSlotCount,
             int32_t itemPositionCount);
    ~MiniGame() override;

    // ---- GameComponent ----
    // Resets the play objects and sets the scene up; in single-player play requests the scene's music.
    void Activate() override;
    // Builds the slot board; makes and shows the answer clock and question lights (none in play modes
    // 7 and 8).
    void Reset() override;
    // Releases the slot model, the extra object and the two displays.
    void Stop() override;
    void HandleInput() override;
    void Draw() override;
    // Non-zero when the level is over.
    int32_t Update(float dt) override;
    int32_t& GetSceneCue() override { return m_sceneCue; }
    // Round state to level start, state 8, the prop table refilled empty and the game's props made and
    // hidden; the question box, single stick and single marker are made once and kept, the per-position
    // props are made anew.
    void SetUpScene() override;
    // Releases everything of the level; the answer-object table is emptied before the props it names
    // are deleted. The game-level mode then lets the game's sector go.
    void Shutdown() override;

    // ---- the games' operations ----
    virtual void Prepare() {}
    virtual void SpareHook() {}
    virtual void SetState(int32_t state);
    virtual void GenerateQuestion() {}
    virtual void PrepareQuestion() {}
    virtual void ClearQuestion();
    virtual void AwardCorrectAnswer(int32_t n);
    // Null at or beyond the list's end.
    virtual PropInterface* GetExtraProp(int32_t index);
    PropInterface* GetProp(int32_t index) override;
    virtual int32_t GetLowestItemRow();
    virtual int32_t GetLowestRow();
    // Fills the prop table, adds the scenery's motions to the slot board and lists those the game moves
    // itself question by question.
    virtual void CreateSceneProps() = 0;
    virtual void ReleaseGameData() {}
    virtual AnswerBox* CreateAnswerBox(int32_t position);

    int32_t GetSceneStep() const { return m_sceneStep; }
    uint32_t GetItemPositionCount() const { return m_itemPositionCount; }
    int32_t GetPropOwnerId() const { return m_propOwnerId; }
    int32_t GetPropSlotCount() const { return m_propSlotCount; }
    int32_t GetMusicTrack() const { return GameThemeTrack(m_gameId); }
    TimerDisplay* GetAnswerClock() const { return m_answerClock.Get(); }
    QuestionLights* GetQuestionCounter() const { return m_questionCounter.Get(); }
    ScoreDisplay* GetScoreDisplay() const { return m_scoreDisplay.Get(); }
    AnswerBox* GetQuestionBox() const { return m_questionBox.Get(); }
    AnswerBox* GetSingleStick() const { return m_singleStick.Get(); }
    PropTriple* GetSingleMarker() const { return m_singleMarker.Get(); }
    uint32_t GetExtraPropCount() const { return m_extraProps.Size(); }
    // Deletes every extra prop and every drawn overlay (racers, parades, notes, face parts) and empties
    // both lists.
    void ClearExtraProps()
    {
        m_extraProps.DeleteAll();
        m_overlays.DeleteAll();
    }
    uint32_t GetOverlayCount() const { return m_overlays.Size(); }
    uint32_t GetSoundCueCount() const { return m_soundCues.Size(); }

    // The answer props' factory; null (the default) is the world's. Not owned.
    void SetPropFactory(AnswerPropFactory* factory) { m_propFactory = factory; }
    AnswerPropFactory* GetPropFactory() const { return m_propFactory; }

  protected:
    // ---- input of the round states ----
    virtual void HandleInputIntro() {}
    virtual void HandleInputAppearing() {}
    virtual void HandleInputAnswering();
    virtual void HandleInputResult() {}
    virtual void HandleInputReveal();
    virtual void HandleInputClearing() {}
    virtual void HandleInputNextQuestion() {}
    virtual void HandleInputLevelEnd() {}
    virtual void HandleInputGameStates() {}

    // ---- update of the round states ----
    virtual void AnimateSceneForQuestion(float) {}
    virtual void UpdateAppearing(float dt);
    virtual void UpdateAnswering(float dt);
    virtual void UpdateResult(float dt);
    virtual void UpdateReveal(float dt);
    virtual void UpdateClearing(float dt);
    virtual void UpdateNextQuestion(float dt);
    virtual void UpdateLevelEnd(float dt);
    virtual void UpdateGameState(float dt);
    virtual void BeginQuestion();

    // ---- props and timing a game may change ----
    virtual AnswerBox* CreateStickProp();
    virtual AnswerBox* CreateStick(int32_t position);
    virtual AnswerBox* CreateQuestionBox();
    virtual float GetMinAnswerTime() const { return 5.0f; }
    virtual float GetMaxAnswerTime() const { return 15.0f; }
    virtual float GetAnswerTimeLimit() const;
    // The pause before a question begins, in frames of 1/60 s.
    virtual int32_t GetIntroFrames() const { return 1; }

    // ---- for the games ----
    // Tick, cross and time-out marks.
    PropTriple* CreateResultMarker();
    // A model prop of the sector; null when it could not be made.
    PropInterface* CreateModelProp(const char* nodeName);
    // Into the prop table; an older prop in the slot is deleted. Null (logged) outside the table.
    PropInterface* SetProp(int32_t slot, const char* nodeName);
    // The same, drawn with order 20.
    PropInterface* SetPropOrdered(int32_t slot, const char* nodeName);
    // Plays through a handle the scene keeps until StopSoundCues.
    void PlaySoundCue(int32_t soundId);
    void StopSoundCues();
    void ClearOverlays() { m_overlays.DeleteAll(); }
    // Placeholder code k (1, 2, 3 ...) in the text becomes substitution k.
    void SetQuestionText(const std::u16string& text, WStringList* substitutions, float scale, float swing);
    void SetQuestionText(const std::u16string& text, float scale, float swing);
    // The text of a text id of the game's tables.
    void SetQuestionTextById(uint32_t textId, float scale, float swing);
    void SetQuestionTextById(uint32_t textId, const std::u16string& substitution, float scale, float swing);
    void ClearQuestionText(float swing);
    // Appends an x-offset code: the offset as it is in multi-player play, / 0.8 in single-player play.
    void ScaleTextOffset(std::u16string& text, float offset);

    void ResetQuestionClock();
    // A scene whose steps repeat sets its counter back.
    void SetSceneStep(int32_t step) { m_sceneStep = step; }

    // The game's own lists.
    OwnedPtr<SceneObject>& ExtraObject() { return m_extraObject; }
    OwnedPtr<SceneObject>& ExtraVirtualObject() { return m_extraVirtualObject; }
    OwningArray<PropInterface>& ExtraProps() { return m_extraProps; }
    OwningArray<SceneOverlay>& Overlays() { return m_overlays; }
    VectorArray<PropMotion*>& SceneMotions() { return m_sceneMotions; }

    int32_t m_subclassCounter = 0;

  private:
    void UpdateIntro(float dt);
    void UpdatePropsEntering(int32_t nextState);
    void StepPointerRegion();
    void BuildPositionProps();
    void ClearPositionEntries();
    void ForgetTableEntries();
    void DeletePositionProps();

    OwningPtr<TimerDisplay> m_answerClock;
    OwningPtr<QuestionLights> m_questionCounter;
    OwningPtr<ScoreDisplay> m_scoreDisplay;
    OwningPtr<SceneObject> m_extraObject;
    VirtualBaseOwningPtr<SceneObject> m_extraVirtualObject;
    OwningPtr<AnswerBox> m_questionBox;
    OwningPtr<AnswerBox> m_singleStick;
    OwningPtr<PropTriple> m_singleMarker;
    OwningArray<AnswerBox> m_pointerSticks;
    OwningArray<AnswerBox> m_arrows;
    OwningArray<AnswerBox> m_answerBoxes;
    OwningArray<AnswerBox> m_positionSticks;
    OwningArray<PropTriple> m_positionMarkers;
    OwningArray<AnswerBox> m_strings;
    VectorArray<PropMotion*> m_sceneMotions; // the board's; not owned
    int32_t m_sceneStep = 0;
    uint32_t m_itemPositionCount;
    OwningArray<PropInterface> m_extraProps;
    OwningArray<SceneOverlay> m_overlays;
    int32_t m_propOwnerId;
    int32_t m_value7;
    OwningArray<PropInterface> m_propTable;
    int32_t m_value5;
    int32_t m_sceneCue;
    int32_t m_propSlotCount;
    OwningPtr<RevealTimer> m_introTimer;
    OwningArray<SoundHandle> m_soundCues;
    AnswerPropFactory* m_propFactory = nullptr;
};
