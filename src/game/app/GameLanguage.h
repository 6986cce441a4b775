// The game plays in British or American English only: the store edition the build is made for picks
// the engine language, and the engine language picks the text language.
#pragma once

#include <cstdint>

// The store application id of the edition this build is made for (the American edition is 700001).
constexpr uint32_t kGameEditionId = 700000;
constexpr int32_t kEngineLanguageUk = 1;
constexpr int32_t kEngineLanguageUs = 11;

// Sets the engine language from the edition id (700001 "us", any other "uk"), whatever the options or
// the system chose, logs it and installs the game's text language choice. Answers the engine language.
int32_t ChooseEditionLanguage(uint32_t editionId);
// Text language for an engine language: 11 gives 6 (USA files), every other id 1 (English files).
int32_t TextLanguageForEngineLanguage(int32_t engineLanguage);
