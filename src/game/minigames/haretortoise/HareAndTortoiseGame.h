// Hare and Tortoise (game 27): a tortoise and a hare race along winding paths and the player predicts the
// winner. Every question builds a race whose designated winner arrives first by a margin the grade sets;
// the racers are the scene's drawn actors, made at the race set-up and deleted at the score step.
#pragma once

#include <cstdint>

#include "game/play/MiniGame.h"

class GameComponent;
class MusicChooser;
class PropMotion;
class Racer;
class ScreenViewInterface;

// The game's own round states.
constexpr int32_t kRaceRising = 9;
constexpr int32_t kRaceSetUp = 12;

class HareAndTortoiseGame : public MiniGame
{
  public:
    static constexpr int32_t kGameId = 27;
    static constexpr int32_t kTextId = 502;
    static constexpr float kMinAnswerLimit = 2.75f;

    HareAndTortoiseGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~HareAndTortoiseGame() override;

    void CreateSceneProps() override;
    void GenerateQuestion() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // Top speeds so that the winner arrives (11 - g) / 5 s before the loser; sets the round's limit to
    // max(0.8 x the loser's time, 2.75) s.
    void SetUpRace(Racer& winner, Racer& loser);
    // Makes the two racers, tortoise first, at the start of their lanes.
    void CreateRacers();
    // The race of a new question: racers, paths, head start, winner and speeds; the round goes straight to
    // state 8 with its limit lowered by 1 s.
    void SetUpNewRace();

    int32_t GetWinnerIndex() const { return m_winnerIndex; }
    bool IsPathwayChosen(int32_t i) const { return i >= 0 && i < 4 && m_pathwayChosen[i] != 0; }
    PropMotion* GetPathwayMotion(int32_t i) const { return i >= 0 && i < 4 ? m_pathwayMotions[i] : nullptr; }
    // Null when absent.
    Racer* GetRacer(int32_t index);

  protected:
    AnswerBox* CreateQuestionBox() override;
    void AnimateSceneForQuestion(float dt) override;
    void UpdateAppearing(float dt) override;
    void UpdateAnswering(float dt) override;
    void UpdateResult(float dt) override;
    void UpdateReveal(float dt) override;
    void UpdateClearing(float dt) override;
    void UpdateNextQuestion(float dt) override;
    void UpdateGameState(float dt) override;

  private:
    void UpdateRacers(float dt);
    void UpdatePathwaysEntering();
    // After the base's result or continue step: runners sprint, and the loser stops at a finish.
    void FastForwardRace();
    bool AnyRacerIn(int32_t state);

    int32_t m_winnerIndex = 0;
    PropMotion* m_pathwayMotions[4] = {}; // the board's
    int32_t m_pathwayChosen[4] = {};
};

// The session's factory for game 27; null when memory runs out.
GameComponent* CreateHareAndTortoiseGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
