/*
 * Holds one registered game audio: registering another deletes the old one, and destroying it
 * stops its sounds before deleting.
 */
#include "game/audio/GameAudioHolder.h"

#include "game/audio/GameAudio.h"

namespace
{
GameAudio* g_gameAudio = nullptr;
}

GameAudio* GetGameAudio()
{
    return g_gameAudio;
}

void RegisterGameAudio(GameAudio* audio)
{
    // Registering the held audio again returns early, so it is not deleted while still held.
    if (audio == g_gameAudio)
        return;
    delete g_gameAudio;
    g_gameAudio = audio;
}

void DestroyGameAudio()
{
    GameAudio* audio = g_gameAudio;
    g_gameAudio = nullptr;
    if (audio)
        audio->StopAll();
    delete audio;
}
