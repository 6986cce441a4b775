#include "SoundSource.h"

#include <espeak-ng/speak_lib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "OutputFile.h"
#include "kernel/qkNameHash.h"
#include "writers/AdpcmEncoder.h"
#include "writers/PackageBuilder.h"
#include "writers/SampleImage.h"
#include "writers/StreamHeader.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
// A stream block per channel (the reader's size for up to four channels).
constexpr uint32_t kStreamBlockBytes = 0x8000;
// Fade in and out over 5 ms so that no note starts or stops with a click.
constexpr uint32_t kFadeSamples = kSoundRate / 200;

bool Number(const std::string& text, double low, double high, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !(v >= low && v <= high))
        return false;
    *out = v;
    return true;
}

int16_t ToSample(double v)
{
    const double scaled = std::nearbyint(v * 32767.0);
    return int16_t(scaled > 32767.0 ? 32767.0 : (scaled < -32767.0 ? -32767.0 : scaled));
}

// A sine note of the given length with faded ends, added to out from `at`.
void AddNote(std::vector<double>& out, size_t at, size_t length, double freq, double volume)
{
    for (size_t i = 0; i < length && at + i < out.size(); ++i)
    {
        double fade = 1.0;
        if (i < kFadeSamples)
            fade = double(i) / kFadeSamples;
        else if (length - i <= kFadeSamples)
            fade = double(length - i) / kFadeSamples;
        out[at + i] += volume * fade * std::sin(2.0 * kPi * freq * double(i) / kSoundRate);
    }
}

std::vector<int16_t> Quantise(const std::vector<double>& v)
{
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = ToSample(v[i]);
    return out;
}

int OnSpeech(short* samples, int count, espeak_EVENT* events)
{
    auto* out = static_cast<std::vector<int16_t>*>(events ? events->user_data : nullptr);
    if (out && samples && count > 0)
        out->insert(out->end(), samples, samples + count);
    return 0;
}

// The line spoken by espeak-ng's British English voice at the sound rate.
bool Speak(const std::string& words, std::vector<int16_t>* out, std::string* why)
{
    static int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate != int(kSoundRate))
    {
        *why = "the speech synthesiser is not available (rate " + std::to_string(rate) + ")";
        return false;
    }
    espeak_VOICE voice = {};
    voice.languages = "en-gb";
    if (espeak_SetVoiceByProperties(&voice) != EE_OK)
    {
        *why = "the speech synthesiser has no 'en-gb' voice";
        return false;
    }
    espeak_SetSynthCallback(OnSpeech);
    // Plain text only: no markup that could reach outside the line.
    if (espeak_Synth(words.c_str(), words.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, out) !=
            EE_OK ||
        espeak_Synchronize() != EE_OK)
    {
        *why = "the speech synthesiser failed";
        return false;
    }
    if (out->empty())
    {
        *why = "the line gave no speech";
        return false;
    }
    return true;
}

// key=value words after the name; every key must be known.
bool Options(const std::vector<std::string>& words, const std::vector<std::string>& known,
             std::vector<std::string>* values, std::string* why)
{
    values->assign(known.size(), std::string());
    for (size_t i = 2; i < words.size(); ++i)
    {
        const size_t eq = words[i].find('=');
        size_t k = 0;
        while (k < known.size() && (eq == std::string::npos || words[i].compare(0, eq, known[k]) != 0 ||
                                    eq != known[k].size()))
            ++k;
        if (k == known.size())
        {
            *why = "unknown setting '" + words[i] + "'";
            return false;
        }
        (*values)[k] = words[i].substr(eq + 1);
    }
    return true;
}

bool Synthesise(const std::vector<std::string>& words, const std::string& raw, SoundLine* sound,
                std::string* why)
{
    double ms = 0, volume = 0.5;
    std::vector<std::string> v;
    if (sound->kind == SoundLine::Say)
    {
        const size_t open = raw.find('"'), close = raw.rfind('"');
        if (open == std::string::npos || close == open)
        {
            *why = "expected 'say <name> \"<words>\"'";
            return false;
        }
        const std::string line = raw.substr(open + 1, close - open - 1);
        if (line.empty() || line.size() > 500 || raw.find_first_not_of(" \t\r", close + 1) != std::string::npos)
        {
            *why = "the words must be 1 to 500 characters between quotes";
            return false;
        }
        if (!Speak(line, &sound->samples, why))
            return false;
        if (sound->samples.size() > size_t(kSoundRate) * kSoundLengthLimitMs / 1000)
        {
            *why = "the line is longer than the limit";
            return false;
        }
        return true;
    }
    const bool tone = sound->kind == SoundLine::Tone;
    if (!Options(words, tone ? std::vector<std::string>{"freq", "ms", "volume"}
                             : std::vector<std::string>{"notes", "step", "ms", "volume"},
                 &v, why))
        return false;
    if (!Number(v[tone ? 1 : 2], 1, kSoundLengthLimitMs, &ms) ||
        (!v[tone ? 2 : 3].empty() && !Number(v[tone ? 2 : 3], 0, 1, &volume)))
    {
        *why = "ms must be 1 to " + std::to_string(kSoundLengthLimitMs) + " and volume 0 to 1";
        return false;
    }
    std::vector<double> out(size_t(std::llround(ms * kSoundRate / 1000.0)), 0.0);
    if (tone)
    {
        double freq = 0;
        if (!Number(v[0], 20, 11000, &freq))
        {
            *why = "freq must be 20 to 11000 Hz";
            return false;
        }
        AddNote(out, 0, out.size(), freq, volume);
    }
    else
    {
        double step = 0;
        std::vector<double> notes;
        std::stringstream list(v[0]);
        for (std::string note; std::getline(list, note, ',');)
        {
            double f = 0;
            if (!Number(note, 20, 11000, &f))
            {
                *why = "notes must be a list of 20 to 11000 Hz";
                return false;
            }
            notes.push_back(f);
        }
        if (notes.empty() || !Number(v[1], 20, ms, &step))
        {
            *why = "a loop needs notes and a step of 20 ms to its length";
            return false;
        }
        const size_t stepSamples = size_t(std::llround(step * kSoundRate / 1000.0));
        for (size_t at = 0, n = 0; at < out.size(); at += stepSamples, ++n)
            AddNote(out, at, stepSamples, notes[n % notes.size()], volume);
    }
    sound->samples = Quantise(out);
    return true;
}
} // namespace

bool ReadSoundSource(const std::string& path, const std::string& text, std::vector<SoundLine>* sounds,
                     SourceError* error)
{
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw))
    {
        ++number;
        std::stringstream split(raw);
        std::vector<std::string> words;
        for (std::string w; split >> w;)
            words.push_back(w);
        if (words.empty() || words[0][0] == '#')
            continue;
        SoundLine sound;
        sound.line = number;
        std::string why;
        if (words[0] == "tone")
            sound.kind = SoundLine::Tone;
        else if (words[0] == "loop")
            sound.kind = SoundLine::Loop;
        else if (words[0] == "say")
            sound.kind = SoundLine::Say;
        else
            why = "unknown kind '" + words[0] + "'";
        if (why.empty() && words.size() < 2)
            why = "expected '" + words[0] + " <name> ...'";
        if (why.empty())
        {
            sound.name = words[1];
            for (const SoundLine& other : *sounds)
                if (other.name == sound.name)
                    why = "the sound '" + sound.name + "' is named twice";
        }
        if (why.empty())
            Synthesise(words, raw, &sound, &why);
        if (!why.empty())
        {
            *error = {path, number, why};
            return false;
        }
        sounds->push_back(std::move(sound));
    }
    return true;
}

CompiledFile CompileSounds(const std::vector<SoundLine>& sounds, const std::string& name)
{
    PackageBuilder package(16);
    for (const SoundLine& sound : sounds)
    {
        const uint32_t hash = qkNameHash(sound.name.c_str());
        const uint32_t count = uint32_t(sound.samples.size());
        if (sound.kind == SoundLine::Tone)
        {
            std::vector<uint8_t> image = SampleImage(kSoundRate, count);
            for (uint32_t i = 0; i < count; ++i)
                SamplePut16(image, 80 + size_t(i) * 2, uint16_t(sound.samples[i]));
            package.Add(hash, "SAMP", std::move(image), true);
            continue;
        }
        float history[2] = {0.0f, 0.0f};
        std::vector<uint8_t> data = EncodeAdpcm(sound.samples.data(), count, history);
        // Whole blocks: the reader streams the data a block at a time.
        const uint32_t blocks = uint32_t((data.size() + kStreamBlockBytes - 1) / kStreamBlockBytes);
        data.resize(size_t(blocks) * kStreamBlockBytes, 0); // zero frames decode to silence
        StreamSetup setup;
        setup.channels = 1;
        setup.blocks = uint16_t(blocks);
        setup.subs = {{1, 0}};
        setup.rate = kSoundRate;
        setup.sampleCount = count;
        setup.endSample = count;
        setup.duration = float(double(count) * 1000.0 / kSoundRate);
        setup.flags = sound.kind == SoundLine::Loop ? QS_STREAM_LOOP : 0;
        const uint64_t offset = package.AddStreamed(data);
        package.Add(hash, "ASTR", StreamHeader(setup, uint32_t(offset)));
    }
    return {name + ".pc", package.Build()};
}

bool BuildSounds(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error)
{
    std::string text;
    if (!ReadSourceFile(source, &text))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    std::vector<SoundLine> sounds;
    if (!ReadSoundSource(source, text, &sounds, error))
        return false;
    const CompiledFile file = CompileSounds(sounds, name);
    if (!WriteOutputFile(outFolder + "/" + file.name, file.bytes))
    {
        *error = {source, 0, "could not write " + outFolder + "/" + file.name};
        return false;
    }
    return true;
}
