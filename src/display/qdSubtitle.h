// Subtitles shown over full-screen video: packaged cue tables (resource type 15), the shown cue's timing and
// drawing. Main thread only.
#pragma once

#include "kernel/services/qkResourceTable.h"

#include <cstdint>
#include <string>
#include <vector>

struct Font;

constexpr int QD_RES_SUBTITLE = 15;

struct SubtitleCue
{
    float start, duration;
    float scaleX, scaleY; // replace the box scale when non-zero
    uint8_t colour[4];    // red, green, blue, alpha; alpha 0 takes the default colour when one is set
    const char16_t* text; // from the package, or null
    const void* companion;
};

// The image: the 48-byte header, u32 cue count, u32 cue table offset, then 28-byte cues {f32 start, f32
// duration, f32 x2, 4 colour bytes, u32 text offset, u32 companion offset} (offsets from the image start,
// 0 = none; a text runs to a 16-bit zero inside the image).
struct SubtitleTable : QkResourceRecord
{
    std::vector<SubtitleCue> cues;
    std::vector<uint8_t> image;
};
SubtitleTable* qdFixupSubtitles(const uint8_t* image, uint32_t size);
void qdRegisterSubtitleHandlers();
void qdUnregisterSubtitleHandlers();

// Fetches a cue's text (event 0); null for none.
using qdSubtitleTextCallback = const char16_t* (*)(uint32_t event, const SubtitleCue* cue, void* user);

struct SubtitleState
{
    uint32_t active = 0;
    uint32_t cueIndex = 0;
    const SubtitleCue* cues = nullptr;
    uint32_t cueCount = 0;
    const SubtitleCue* shown = nullptr;
    qdSubtitleTextCallback callback = nullptr;
    void* user = nullptr;
    float elapsed = 0, remaining = 0;
    uint8_t colour[4] = {};
    std::u16string text;
    float box[4] = {}; // left, top, width, height in screen pixels
    float scaleX = 1, scaleY = 1;
    uint32_t shadow = 0;
    float shadowX = 0, shadowY = 0;
    uint8_t shadowColour[4] = {}, background[4] = {}, defaultColour[4] = {};
    uint32_t hasDefaultColour = 0;
    float lineFactor = 0; // extra duration per line break, as a share of the cue's duration
    const Font* font = nullptr;
};

void qdUpdateSubtitle(SubtitleState* state, float seconds);
void qdDrawSubtitle(SubtitleState* state);
