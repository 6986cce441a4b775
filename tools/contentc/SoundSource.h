// Sounds, as one package of samples (SAMP) and streams (ASTR). The source is text, a sound a line:
//   tone <name> freq=<hz> ms=<length>                          a short sample of one note
//   sweep <name> from=<hz> to=<hz> ms=<length>                 a note gliding from one pitch to another
//   noise <name> ms=<length> [lowpass=<hz>] [highpass=<hz>]    a burst of filtered noise
//   chord <name> notes=<note>,<note>... ms=<length> [step=<ms>]  notes together, or each `step` later
//   with <form> <settings> [at=<ms>]                           mixes one more of the four above into the
//                                                              sample above it, from `at`
//   loop <name> notes=<note>,... step=<ms> ms=<length>         a looping stream of notes in turn
//   music <name> melody=<note>,... step=<ms> ms=<length> [bass=<note>,...] [beat=<ms>]
//                                                              a tune as a stream played once; it loops
//                                                              by its markers
//   say <name> [voice=female|male] "<words>"                   an English (en-gb) line, as a stream
// A note is a frequency in Hz or a name such as A4, C#5 or Bb3; "-" is a rest in a tune. The four sample
// forms and the tunes take wave=sine|square|saw|triangle and volume=<0..1>; the sample forms take an
// envelope: attack=<ms> (a rise from silence) and decay=<ms> (the time the level takes to fall to a
// third). Streams take markers=<name>:<ms>,... (rising times within the sound).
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

struct SoundMarker
{
    std::string name;
    float ms = 0.0f;
};

struct SoundLine
{
    enum Kind
    {
        Tone,
        Loop,
        Say,
        Sweep,
        Noise,
        Chord,
        Music
    } kind = Tone;
    std::string name;
    int line = 0;
    std::vector<int16_t> samples;
    std::vector<SoundMarker> markers; // streams only
};

// Loop, music and speech are streams; the others samples.
bool IsStreamSound(SoundLine::Kind kind);
// Reads and synthesises every line of the source.
bool ReadSoundSource(const std::string& path, const std::string& text, std::vector<SoundLine>* sounds,
                     SourceError* error);
// "<name>.pc" holding each sound under the hash of its name.
CompiledFile CompileSounds(const std::vector<SoundLine>& sounds, const std::string& name);
bool BuildSounds(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error);
