// Sounds, as one package of samples (SAMP) and streams (ASTR). The source is text, a sound a line:
//   tone <name> freq=<hz> ms=<length> [volume=<0..1>]          a short sample
//   loop <name> notes=<hz>,<hz>... step=<ms> ms=<length> [volume=...]   a looping stream
//   say <name> "<words>"                                   an English (en-gb) line, as a stream
// All mono, 16-bit, 22,050 Hz; streams are 4-bit ADPCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"
#include "WorldCompiler.h"

constexpr uint32_t kSoundRate = 22050;
// Nothing the game plays is longer; a longer source is a mistake.
constexpr uint32_t kSoundLengthLimitMs = 120000;

struct SoundLine
{
    enum Kind
    {
        Tone,
        Loop,
        Say
    } kind = Tone;
    std::string name;
    int line = 0;
    std::vector<int16_t> samples;
};

// Reads and synthesises every line of the source.
bool ReadSoundSource(const std::string& path, const std::string& text, std::vector<SoundLine>* sounds,
                     SourceError* error);
// "<name>.pc" holding each sound under the hash of its name.
CompiledFile CompileSounds(const std::vector<SoundLine>& sounds, const std::string& name);
bool BuildSounds(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error);
