// Cacophony (game 18): a tune of three to six notes is played on three neighbouring instruments of the
// museum's band catalogue; the player plays it back by picking the instruments in the order heard.
// Every question plays a new tune.
#pragma once

#include <cstdint>

#include "game/core/VectorArray.h"
#include "game/play/scenes/MuseumScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;
class SoundPlayer;
class TuneNote;

constexpr int32_t kCacophonyInstruments = 8;
constexpr int32_t kCacophonyInPlay = 3;

// Sound id of a catalogue instrument; -1 outside the catalogue.
int32_t CacophonyInstrumentSound(int32_t instrument);
// The texts that cheer the player on after p right picks, into ids; answers how many (0 for p = 0).
int32_t CacophonyCheerTexts(int32_t picks, int32_t instrumentCount, int32_t ids[2]);

class CacophonyGame : public MuseumScene
{
  public:
    static constexpr int32_t kGameId = 18;
    static constexpr float kNoteSpacing = 1.25f; // seconds between note starts

    CacophonyGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~CacophonyGame() override;

    void CreateGameProps() override;
    void GenerateQuestion() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    // A new tune for a fine grade and its notes waiting to play (the old notes deleted).
    void BuildTune();

    // Where the notes play their sounds; null (the default) is the game's music player. Not owned.
    void SetSoundPlayer(SoundPlayer* player) { m_soundPlayer = player; }

    int32_t GetTuneLength() const { return m_tuneLength; }
    int32_t GetFirstInstrument() const { return m_firstInstrument; }
    int32_t GetInstrumentCount() const { return m_instrumentCount; }
    // Answer number 0..2 of note i; -1 outside the tune.
    int32_t GetTuneNote(int32_t i)
    {
        return i >= 0 && uint32_t(i) < m_tune.Size() ? m_tune.At(uint32_t(i)) : -1;
    }
    TuneNote* GetNote(int32_t i);
    int32_t GetNoteCount() { return int32_t(Overlays().Size()); }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 10.0f; }
    void UpdateAnswering(float dt) override;
    void UpdateNextQuestion(float dt) override;
    void UpdateGameState(float dt) override;

  private:
    int32_t m_lastPickCount = 0;
    int32_t m_instrumentCount = kCacophonyInPlay;
    int32_t m_firstInstrument = 0;
    VectorArray<int32_t> m_tune;
    int32_t m_tuneLength = INT32_MIN;
    float m_introCountdown = 0.0f;
    SoundPlayer* m_soundPlayer = nullptr;
};

// The session's factory for game 18; null when memory runs out.
GameComponent* CreateCacophonyGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
