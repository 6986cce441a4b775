// The text language holder: which of the seven text languages (0..6) the game's texts and word lists use.
// Its one hook, ChooseLanguage, is the game's language choice; the holder starts at language 1.
#pragma once

#include <cstdint>

class GameTextLanguage
{
  public:
    virtual ~GameTextLanguage() = default;

    // The installed holder, else a plain one whose hook keeps its language.
    static GameTextLanguage* Instance();
    // Installs the game's holder (not owned; null goes back to the plain one).
    static void Install(GameTextLanguage* holder);

    // Runs the hook, then loads the GAME and the TRC file of the chosen language.
    void LoadTexts();
    virtual void ChooseLanguage() {}
    int32_t GetLanguage() const { return m_language; }
    void SetLanguage(int32_t language) { m_language = language; }

  private:
    int32_t m_language = 1;
};
