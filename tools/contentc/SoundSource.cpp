/*
 * Turns the sound source text into synthesised 16-bit samples, then into one package.
 * ReadSoundSource walks the lines. The four sample forms are mixed by SampleForm into a shared
 * double signal that later "with" lines keep adding to, and that pending signal is quantised into
 * the last sound only when the next sound starts or the text ends. Loop and music lines are built
 * whole by Tune, and say lines by espeak-ng through Speak. CompileSounds then stores samples as
 * SAMP images and streams as ADPCM data in whole blocks behind an ASTR header, and BuildSounds
 * chains reading, parsing, compiling and writing.
 */
#include "SoundSource.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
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

// Accepts only when strtod consumes the whole text and the value lies in [low, high]; the negated
// range test also refuses NaN. The empty check is needed because strtod on an empty string stops
// at its terminating zero, which would otherwise pass as a full parse of nothing.
bool Number(const std::string& text, double low, double high, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !(v >= low && v <= high))
        return false;
    *out = v;
    return true;
}

// Rounds to the nearest sample: 5 ms is 110.25 samples, so 110; 1000 ms is 22050.
size_t MsToSamples(double ms)
{
    return size_t(std::llround(ms * kSoundRate / 1000.0));
}

// Scales a level of about -1..1 to 16 bits and clamps to ±32767, so a mix that sums past full
// scale clips instead of wrapping, and -32768 is never produced.
int16_t ToSample(double v)
{
    const double scaled = std::nearbyint(v * 32767.0);
    return int16_t(scaled > 32767.0 ? 32767.0 : (scaled < -32767.0 ? -32767.0 : scaled));
}

enum Wave
{
    Sine,
    Square,
    Saw,
    Triangle
};

// The names are in the order of Wave, so the index is the enum value. Empty text returns true
// without touching *wave, leaving the caller's default (Sine).
bool WaveOf(const std::string& text, Wave* wave)
{
    const char* names[] = {"sine", "square", "saw", "triangle"};
    for (int i = 0; i < 4; ++i)
        if (text == names[i])
        {
            *wave = Wave(i);
            return true;
        }
    return text.empty();
}

// One cycle's value at a phase counted in cycles.
double WaveAt(Wave wave, double phase)
{
    // Only the fractional part of the phase matters, so every wave repeats each cycle. Triangle: p
    // 0 gives -1, 0.25 gives 0, 0.5 gives 1 (second branch), 0.75 gives 0.
    const double p = phase - std::floor(phase);
    switch (wave)
    {
    case Square:
        return p < 0.5 ? 0.6 : -0.6; // as loud to the ear as the sine
    case Saw:
        return 0.7 * (2.0 * p - 1.0);
    case Triangle:
        return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    default:
        return std::sin(2.0 * kPi * p);
    }
}

// How a note's level moves: a rise over `attack`, a fall to a third over each `decay` (0: held), and
// the 5 ms fades at both ends.
struct Envelope
{
    size_t attack = 0;
    size_t decay = 0;

    // The rise lasts at least kFadeSamples (22050 / 200 = 110 samples), so attack 0 still fades
    // in: sample 55 is at 0.5. The fade-in is tested first, so on a very short note the end fade
    // starts only after the rise. The tail ends on 1/110 at the last sample, and i must be below
    // length. Decay multiplies by exp(-i / decay), giving 1/e, about 0.37, at i equal to decay.
    double At(size_t i, size_t length) const
    {
        double level = 1.0;
        const size_t rise = std::max<size_t>(attack, kFadeSamples);
        if (i < rise)
            level = double(i) / double(rise);
        else if (length - i <= kFadeSamples)
            level = double(length - i) / kFadeSamples;
        if (decay)
            level *= std::exp(-double(i) / double(decay));
        return level;
    }
};

// A note of the given length added to out from `at`, its pitch gliding from `from` to `to` (the same
// for a steady note).
void AddNote(std::vector<double>& out, size_t at, size_t length, double from, double to, Wave wave,
             double volume, const Envelope& envelope)
{
    const double seconds = double(length) / kSoundRate;
    // from must be above zero for the ratio and its logarithm; the tune loops skip rests (0 Hz)
    // before calling.
    const double ratio = to / from;
    for (size_t i = 0; i < length && at + i < out.size(); ++i)
    {
        // Example: from 440 to 880 over one second gives ratio 2, and at t = 1 the phase is 440 /
        // ln 2 × (2 − 1), about 634.8 cycles, the integral of 440·2^t. A steady note uses from × t
        // instead, since log 1 is 0. The loop stops at the end of out, so a note running past it
        // is cut there.
        const double t = double(i) / kSoundRate;
        // Exponential glide: the phase is the integral of from * ratio^(t / seconds).
        const double phase =
            ratio == 1.0 ? from * t : from * seconds / std::log(ratio) * (std::pow(ratio, t / seconds) - 1.0);
        out[at + i] += volume * envelope.At(i, length) * WaveAt(wave, phase);
    }
}

// Filtered white noise added to out from `at`, brought to a level set by `volume` whatever the filters
// took away; the same every build.
void AddNoise(std::vector<double>& out, size_t at, size_t length, double lowpass, double highpass,
              double volume, const Envelope& envelope, uint32_t seed)
{
    // The noise is cut to the room left in out from at; an at beyond the end leaves it empty, its
    // power zero, and nothing is added.
    std::vector<double> noise(std::min(length, at < out.size() ? out.size() - at : 0), 0.0);
    // One-pole coefficients from a cutoff in Hz: lowpass 11025 gives 1 − e^−π, about 0.957, so
    // little is smoothed; highpass 0 gives 0, so floor stays at zero and nothing is removed.
    const double low = 1.0 - std::exp(-2.0 * kPi * lowpass / kSoundRate);
    const double high = 1.0 - std::exp(-2.0 * kPi * highpass / kSoundRate);
    // Two one-pole stages each way, so that a rumble or a hiss is plainly one.
    double smooth[2] = {0.0, 0.0}, floor[2] = {0.0, 0.0};
    double power = 0.0;
    for (double& v : noise)
    {
        // A linear congruential step: the same seed gives the same noise on every build.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^23 and less 1, give white noise in [-1, 1).
        const double white = double(seed >> 8) / double(1u << 23) - 1.0;
        smooth[0] += low * (white - smooth[0]);
        smooth[1] += low * (smooth[0] - smooth[1]);
        floor[0] += high * (smooth[1] - floor[0]);
        floor[1] += high * (floor[0] - floor[1]);
        // The low-passed signal less its own slower low-pass leaves the band between highpass and
        // lowpass.
        v = smooth[1] - floor[1];
        power += v * v;
    }
    if (power <= 0.0)
        return;
    // Dividing by the RMS brings the filtered noise's RMS to 0.35 × volume before the envelope,
    // however much the filters removed; at volume 1 that is 0.35.
    const double scale = 0.35 * volume / std::sqrt(power / double(noise.size()));
    for (size_t i = 0; i < noise.size(); ++i)
        out[at + i] += scale * envelope.At(i, length) * noise[i];
}

std::vector<int16_t> Quantise(const std::vector<double>& v)
{
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = ToSample(v[i]);
    return out;
}

// A note: Hz, or a name with an optional sharp or flat and an octave (A4 is 440 Hz); a rest is 0 where
// rests are allowed.
bool Note(const std::string& text, bool rest, double* hz)
{
    // A rest is checked first, and only when the caller allows rests; "-" elsewhere falls through
    // and fails.
    if (rest && text == "-")
    {
        *hz = 0.0;
        return true;
    }
    // A plain number is taken as Hz, 20 to 11000; a note name is tried only when that fails.
    if (Number(text, 20, 11000, hz))
        return true;
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G from C
    // At least two characters, so text[1] can be read for the accidental.
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G')
        return false;
    int semitone = kSemitone[text[0] - 'A'];
    size_t at = 1;
    if (text[at] == '#' || text[at] == 'b')
        semitone += text[at++] == '#' ? 1 : -1;
    double octave = 0;
    // The octave is the rest of the text and must be a whole number 0 to 8, so "A#" is refused. 12
    // × (octave + 1) + semitone counts semitones with A4 at 69: C#5 is 12 × 6 + 1 = 73, four above
    // A4, so 440 × 2^(4/12), about 554.4 Hz.
    if (!Number(text.substr(at), 0, 8, &octave) || octave != std::floor(octave))
        return false;
    *hz = 440.0 * std::pow(2.0, (12.0 * (octave + 1.0) + semitone - 69.0) / 12.0);
    return true;
}

// Appends to out without clearing it. getline drops the empty field after a last comma, so "A4,"
// would pass as one note; the final test refuses it, and empty text too. An empty field inside, as
// in "A4,,B4", fails in Note.
bool Notes(const std::string& text, bool rests, std::vector<double>* out)
{
    std::stringstream list(text);
    for (std::string note; std::getline(list, note, ',');)
    {
        double hz = 0;
        if (!Note(note, rests, &hz))
            return false;
        out->push_back(hz);
    }
    return !out->empty() && !text.empty() && text.back() != ',';
}

// espeak-ng hands each block of synthesised samples here; user_data carries the vector given to
// espeak_Synth, and the block is appended to it. Returning 0 lets synthesis go on.
int OnSpeech(short* samples, int count, espeak_EVENT* events)
{
    auto* out = static_cast<std::vector<int16_t>*>(events ? events->user_data : nullptr);
    if (out && samples && count > 0)
        out->insert(out->end(), samples, samples + count);
    return 0;
}

// The line spoken by espeak-ng's British English voice at the sound rate; gender 1 male, 2 female, 0 the
// voice's own.
bool Speak(const std::string& words, int gender, std::vector<int16_t>* out, std::string* why)
{
    // Initialised once per process; the result is the synthesiser's output rate, and since it is
    // kept, a rate other than kSoundRate, or a failed start, refuses every later call as well.
    static int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        // The library keeps a worker thread even when synchronous: join it before exit, so nothing of it
        // runs while the process winds down (the leak checker stops every thread it finds).
        std::atexit([] { espeak_Terminate(); });
        return r;
    }();
    if (rate != int(kSoundRate))
    {
        *why = "the speech synthesiser is not available (rate " + std::to_string(rate) + ")";
        return false;
    }
    // Zeroed so that only language and gender guide the voice choice; gender 0 leaves it to the
    // voice.
    espeak_VOICE voice = {};
    voice.languages = "en-gb";
    voice.gender = uint8_t(gender);
    if (espeak_SetVoiceByProperties(&voice) != EE_OK)
    {
        *why = "the speech synthesiser has no 'en-gb' voice";
        return false;
    }
    // The size passed counts the terminating zero. out rides through as user data to OnSpeech, and
    // espeak_Synchronize waits until all of it has arrived; samples are appended to whatever out
    // already holds.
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

// key=value words from `first`; every key must be known.
bool Options(const std::vector<std::string>& words, size_t first, const std::vector<std::string>& known,
             std::vector<std::string>* values, std::string* why)
{
    // Each known key starts empty, which callers read as unset. A word matches a key only when the
    // text before its first '=' is exactly that key: "ms=30" sets ms, while "msx=3" and a bare
    // "ms" are unknown. A repeated key keeps its last value, and "volume=" leaves it empty, as if
    // not given.
    values->assign(known.size(), std::string());
    for (size_t i = first; i < words.size(); ++i)
    {
        const size_t eq = words[i].find('=');
        size_t k = 0;
        while (k < known.size() &&
               (eq == std::string::npos || words[i].compare(0, eq, known[k]) != 0 || eq != known[k].size()))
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

// A setting's value by name, after Options.
struct SoundSettings
{
    std::vector<std::string> known;
    std::vector<std::string> values;

    // Returns a shared empty string for a key not in the list, the same as for an unset one.
    const std::string& operator[](const char* key) const
    {
        static const std::string none;
        for (size_t i = 0; i < known.size(); ++i)
            if (known[i] == key)
                return values[i];
        return none;
    }
};

// Empty text yields no markers and succeeds. Each item splits at its first ':', needs a name
// before it and a time from 0 to the sound's length in ms (22050 samples allow 0 to 1000); equal
// times pass, only a fall is refused.
bool Markers(const std::string& text, size_t length, std::vector<SoundMarker>* out, std::string* why)
{
    std::stringstream list(text);
    const double lengthMs = double(length) * 1000.0 / kSoundRate;
    for (std::string item; std::getline(list, item, ',');)
    {
        const size_t colon = item.find(':');
        double ms = 0;
        if (colon == 0 || colon == std::string::npos || !Number(item.substr(colon + 1), 0, lengthMs, &ms) ||
            (!out->empty() && ms < out->back().ms))
        {
            *why = "markers must be name:ms pairs, rising, within the sound";
            return false;
        }
        out->push_back({item.substr(0, colon), float(ms)});
    }
    return true;
}

// The forms a sample is made of: tone, sweep, noise and chord, into `out` from `at`; `out` grows to hold
// them. words[first..] are the settings.
bool SampleForm(const std::string& form, const std::vector<std::string>& words, size_t first, bool with,
                uint32_t seed, std::vector<double>* out, std::string* why)
{
    // The five shared keys, then those of the form. An unrecognised form gets none of its own and
    // would run as a chord, but the callers pass only tone, sweep, noise or chord.
    SoundSettings s;
    s.known = {"ms", "volume", "wave", "attack", "decay"};
    if (form == "tone")
        s.known.push_back("freq");
    else if (form == "sweep")
        s.known.insert(s.known.end(), {"from", "to"});
    else if (form == "noise")
        s.known.insert(s.known.end(), {"lowpass", "highpass"});
    else if (form == "chord")
        s.known.insert(s.known.end(), {"notes", "step"});
    // Only a with line may start later through at; a sound's own line starts at 0.
    if (with)
        s.known.push_back("at");
    if (!Options(words, first, s.known, &s.values, why))
        return false;
    double ms = 0, volume = 0.5, attack = 0, decay = 0, at = 0;
    // ms has no default, since an empty value fails Number; volume defaults to 0.5.
    if (!Number(s["ms"], 1, kSoundLengthLimitMs, &ms) ||
        (!s["volume"].empty() && !Number(s["volume"], 0, 1, &volume)))
    {
        *why = "ms must be 1 to " + std::to_string(kSoundLengthLimitMs) + " and volume 0 to 1";
        return false;
    }
    // Attack is bounded by the note's length; decay is 1 ms or more, as 0 in the envelope means no
    // decay.
    if ((!s["attack"].empty() && !Number(s["attack"], 0, ms, &attack)) ||
        (!s["decay"].empty() && !Number(s["decay"], 1, kSoundLengthLimitMs, &decay)))
    {
        *why = "attack must be 0 to the length and decay 1 to " + std::to_string(kSoundLengthLimitMs) + " ms";
        return false;
    }
    // at is capped at the limit less ms, so this part still ends within the limit.
    if (with && !s["at"].empty() && !Number(s["at"], 0, kSoundLengthLimitMs - ms, &at))
    {
        *why = "at must be 0 to the limit less the length";
        return false;
    }
    Wave wave = Sine;
    if (!WaveOf(s["wave"], &wave))
    {
        *why = "wave must be sine, square, saw or triangle";
        return false;
    }
    const Envelope envelope{MsToSamples(attack), MsToSamples(decay)};
    // Example: at 250 and ms 100 give start 5513 (5512.5, rounded away from zero by llround) and
    // length 2205.
    const size_t start = MsToSamples(at), length = MsToSamples(ms);
    // out only grows: a later, shorter with line leaves the sample's length as it was.
    if (out->size() < start + length)
        out->resize(start + length, 0.0);
    if (form == "tone")
    {
        double freq = 0;
        if (!Note(s["freq"], false, &freq))
        {
            *why = "freq must be 20 to 11000 Hz";
            return false;
        }
        AddNote(*out, start, length, freq, freq, wave, volume, envelope);
    }
    else if (form == "sweep")
    {
        double from = 0, to = 0;
        if (!Note(s["from"], false, &from) || !Note(s["to"], false, &to))
        {
            *why = "from and to must be 20 to 11000 Hz";
            return false;
        }
        AddNote(*out, start, length, from, to, wave, volume, envelope);
    }
    else if (form == "noise")
    {
        // Unset filters default to lowpass 11025 (half the rate) and highpass 0, which AddNoise's
        // coefficients leave barely filtered.
        double lowpass = kSoundRate / 2, highpass = 0;
        if ((!s["lowpass"].empty() && !Number(s["lowpass"], 20, 11025, &lowpass)) ||
            (!s["highpass"].empty() && !Number(s["highpass"], 0, 11025, &highpass)) || highpass >= lowpass)
        {
            *why = "lowpass and highpass must be 20 to 11025 Hz, highpass below lowpass";
            return false;
        }
        AddNoise(*out, start, length, lowpass, highpass, volume, envelope, seed);
    }
    else
    {
        std::vector<double> notes;
        double step = 0;
        if (!Notes(s["notes"], false, &notes) || (!s["step"].empty() && !Number(s["step"], 0, ms, &step)))
        {
            *why = "notes must be a list of 20 to 11000 Hz and step 0 to the length";
            return false;
        }
        // Each note gets volume divided by the count, so a full chord stays near volume. Note n
        // starts n × step later and is shortened to end with the others: three notes, step 100, ms
        // 300 give offsets 0, 2205 and 4410 samples and lengths 6615, 4410 and 2205.
        for (size_t n = 0; n < notes.size(); ++n)
        {
            const size_t offset = MsToSamples(step * double(n));
            // An offset at or past the length would leave nothing to play, so that note is
            // skipped.
            if (offset < length)
                AddNote(*out, start + offset, length - offset, notes[n], notes[n], wave,
                        volume / double(notes.size()), envelope);
        }
    }
    return true;
}

// The loop and music forms: notes in turn, each `step` long, over the length.
bool Tune(SoundLine* sound, const std::vector<std::string>& words, std::vector<double>* out, std::string* why)
{
    // Music takes melody, bass and beat, and a loop takes notes; settings start at words[2], after
    // the kind and the name.
    const bool music = sound->kind == SoundLine::Music;
    SoundSettings s;
    s.known =
        music ? std::vector<std::string>{"melody", "step", "ms", "volume", "wave", "bass", "beat", "markers"}
              : std::vector<std::string>{"notes", "step", "ms", "volume", "wave", "markers"};
    if (!Options(words, 2, s.known, &s.values, why))
        return false;
    double ms = 0, volume = 0.5, step = 0, beat = 0;
    if (!Number(s["ms"], 1, kSoundLengthLimitMs, &ms) ||
        (!s["volume"].empty() && !Number(s["volume"], 0, 1, &volume)))
    {
        *why = "ms must be 1 to " + std::to_string(kSoundLengthLimitMs) + " and volume 0 to 1";
        return false;
    }
    std::vector<double> notes, bass;
    // Only music allows "-" rests in its list.
    if (!Notes(s[music ? "melody" : "notes"], music, &notes))
    {
        *why = "notes must be a list of 20 to 11000 Hz";
        return false;
    }
    // step is required, from 20 ms up to the length.
    if (!Number(s["step"], 20, ms, &step))
    {
        *why = "a loop needs notes and a step of 20 ms to its length";
        return false;
    }
    if (music && ((!s["bass"].empty() && !Notes(s["bass"], true, &bass)) ||
                  (!s["beat"].empty() && !Number(s["beat"], 20, ms, &beat))))
    {
        *why = "bass must be a list of notes and beat 20 ms to the length";
        return false;
    }
    Wave wave = Sine;
    if (!WaveOf(s["wave"], &wave))
    {
        *why = "wave must be sine, square, saw or triangle";
        return false;
    }
    // The whole signal is laid out at once and the melody, bass and beat are summed into it in
    // that order; the sum is not normalised, and ToSample clamps it later.
    out->assign(MsToSamples(ms), 0.0);
    const size_t stepSamples = MsToSamples(step);
    // A tune's notes are plucked: each falls away over its step. A loop's are held.
    const Envelope melody{0, music ? stepSamples : 0};
    // The notes cycle: step n plays notes[n mod count], so four notes at 250 ms over 2000 ms give
    // eight steps, the list twice. A rest leaves its step silent. In music the melody is scaled to
    // 0.6 of volume, beside the bass and beat.
    for (size_t at = 0, n = 0; at < out->size(); at += stepSamples, ++n)
        if (notes[n % notes.size()] > 0.0)
            AddNote(*out, at, stepSamples, notes[n % notes.size()], notes[n % notes.size()], wave,
                    music ? volume * 0.6 : volume, melody);
    // The bass holds each of its notes over four steps; the beat is a low thump on every other beat and
    // a short hiss on each.
    const Envelope held{0, 0}, thump{0, MsToSamples(60)}, hiss{0, MsToSamples(15)};
    // Each bass note covers four steps and cycles like the melody; bass stays empty for a loop, so
    // this never runs there.
    for (size_t at = 0, n = 0; !bass.empty() && at < out->size(); at += 4 * stepSamples, ++n)
        if (bass[n % bass.size()] > 0.0)
            AddNote(*out, at, 4 * stepSamples, bass[n % bass.size()], bass[n % bass.size()], Triangle,
                    volume * 0.4, held);
    const size_t beatSamples = MsToSamples(beat);
    // A beat of 0 (unset) skips the loop. Beat n adds a 110-to-45 Hz sine glide when n is even,
    // and on every beat a hiss of at most 40 ms (882 samples) high-passed at 5000 Hz and seeded by
    // n, so the hisses are the same every build; the last beat is cut to the signal's end.
    for (size_t at = 0, n = 0; beatSamples && at < out->size(); at += beatSamples, ++n)
    {
        const size_t length = std::min(beatSamples, out->size() - at);
        if (n % 2 == 0)
            AddNote(*out, at, length, 110.0, 45.0, Sine, volume * 0.5, thump);
        AddNoise(*out, at, std::min(length, MsToSamples(40)), 11025, 5000, volume * 0.5, hiss, uint32_t(n));
    }
    // Markers are checked against the finished length and written into the sound's own list.
    return Markers(s["markers"], out->size(), &sound->markers, why);
}

// `raw` is the line after the name: settings, then the words in quotes.
bool Say(SoundLine* sound, const std::string& raw, std::string* why)
{
    // The words run from the first quote to the last, so quotes inside them are kept; a lone quote
    // gives close equal to open and is refused.
    const size_t open = raw.find('"'), close = raw.rfind('"');
    if (open == std::string::npos || close == open)
    {
        *why = "expected 'say <name> \"<words>\"'";
        return false;
    }
    const std::string line = raw.substr(open + 1, close - open - 1);
    // 1 to 500 bytes between the quotes, and nothing but spaces, tabs or a carriage return after
    // the last one.
    if (line.empty() || line.size() > 500 || raw.find_first_not_of(" \t\r", close + 1) != std::string::npos)
    {
        *why = "the words must be 1 to 500 characters between quotes";
        return false;
    }
    // The settings are the words before the first quote; raw already starts after the name, so
    // Options reads from index 0.
    std::stringstream split(raw.substr(0, open));
    std::vector<std::string> words;
    for (std::string w; split >> w;)
        words.push_back(w);
    SoundSettings s;
    s.known = {"voice", "markers"};
    if (!Options(words, 0, s.known, &s.values, why))
        return false;
    const std::string& voice = s["voice"];
    if (!voice.empty() && voice != "female" && voice != "male")
    {
        *why = "voice must be female or male";
        return false;
    }
    // Gender 0 when no voice is given, 1 for male and 2 for female, as Speak expects.
    if (!Speak(line, voice.empty() ? 0 : (voice == "male" ? 1 : 2), &sound->samples, why))
        return false;
    // The limit is 22050 × 120000 / 1000 = 2,646,000 samples.
    if (sound->samples.size() > size_t(kSoundRate) * kSoundLengthLimitMs / 1000)
    {
        *why = "the line is longer than the limit";
        return false;
    }
    return Markers(s["markers"], sound->samples.size(), &sound->markers, why);
}

// Maps a leading word to its kind; "with" has no entry and is handled by the caller before this is
// reached.
bool KindOf(const std::string& word, SoundLine::Kind* kind)
{
    const struct
    {
        const char* word;
        SoundLine::Kind kind;
    } kinds[] = {{"tone", SoundLine::Tone},   {"loop", SoundLine::Loop},   {"say", SoundLine::Say},
                 {"sweep", SoundLine::Sweep}, {"noise", SoundLine::Noise}, {"chord", SoundLine::Chord},
                 {"music", SoundLine::Music}};
    for (const auto& k : kinds)
        if (word == k.word)
        {
            *kind = k.kind;
            return true;
        }
    return false;
}
} // namespace

bool IsStreamSound(SoundLine::Kind kind)
{
    return kind == SoundLine::Loop || kind == SoundLine::Say || kind == SoundLine::Music;
}

bool ReadSoundSource(const std::string& path, const std::string& text, std::vector<SoundLine>* sounds,
                     SourceError* error)
{
    // number counts every line from 1, blank and comment lines included, so errors name the line
    // in the file.
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    // The last sample's signal, kept unquantised while "with" lines may add to it.
    std::vector<double> signal;
    // finish stores the pending signal into the last sound when that is a sample, then clears it.
    // It runs before each new sound and once at the end, so every with line between a sample and
    // the next sound reaches that sample before it is quantised.
    auto finish = [&]()
    {
        if (!sounds->empty() && !IsStreamSound(sounds->back().kind))
            sounds->back().samples = Quantise(signal);
        signal.clear();
    };
    while (std::getline(in, raw))
    {
        ++number;
        std::stringstream split(raw);
        std::vector<std::string> words;
        for (std::string w; split >> w;)
            words.push_back(w);
        // A line is skipped when empty or when its first word begins with '#'.
        if (words.empty() || words[0][0] == '#')
            continue;
        // A name may be quoted, for names with spaces; the rest of the line follows it.
        std::string rest;
        // Only blanks come before the first word, so its first occurrence is its own place, and
        // afterForm lies just past it.
        const size_t afterForm = raw.find(words[0]) + words[0].size();
        const size_t nameAt = raw.find_first_not_of(" \t", afterForm);
        // Example: 'say "big bell" voice=male "Hi"' gives the name big bell and rest ' voice=male
        // "Hi"', and the words after the name are split again from rest. with lines carry no name,
        // so they are never read this way; an empty quoted name is refused.
        if (words[0] != "with" && nameAt != std::string::npos && raw[nameAt] == '"')
        {
            const size_t nameEnd = raw.find('"', nameAt + 1);
            if (nameEnd == std::string::npos || nameEnd == nameAt + 1)
            {
                *error = {path, number, "a quoted name needs its closing quote"};
                return false;
            }
            rest = raw.substr(nameEnd + 1);
            std::stringstream after(rest);
            words.assign({words[0], raw.substr(nameAt + 1, nameEnd - nameAt - 1)});
            for (std::string w; after >> w;)
                words.push_back(w);
        }
        else if (words.size() >= 2)
            rest = raw.substr(raw.find(words[1], afterForm) + words[1].size());
        std::string why;
        // The noise of each line is its own: seeded by the line.
        const uint32_t seed = 0x9E3779B9u * uint32_t(number);
        // A with line needs a sample sound above it and a sample form. SampleForm adds into the
        // pending signal; a refusal shows in why, which every refusing path of SampleForm sets.
        // The limit test covers the whole mixed signal.
        if (words[0] == "with")
        {
            SoundLine::Kind kind = SoundLine::Tone;
            if (sounds->empty() || IsStreamSound(sounds->back().kind))
                why = "'with' adds to a sample above it";
            else if (words.size() < 2 || !KindOf(words[1], &kind) || IsStreamSound(kind))
                why = "expected 'with tone|sweep|noise|chord ...'";
            else
                SampleForm(words[1], words, 2, true, seed, &signal, &why);
            if (why.empty() && signal.size() > size_t(kSoundRate) * kSoundLengthLimitMs / 1000)
                why = "the sound is longer than the limit";
            if (!why.empty())
            {
                *error = {path, number, why};
                return false;
            }
            continue;
        }
        // The previous sample must be quantised before this line writes its own signal into the
        // same vector.
        finish();
        SoundLine sound;
        sound.line = number;
        if (!KindOf(words[0], &sound.kind))
            why = "unknown kind '" + words[0] + "'";
        if (why.empty() && words.size() < 2)
            why = "expected '" + words[0] + " <name> ...'";
        if (why.empty())
        {
            sound.name = words[1];
            // Each name is compared with every earlier sound, so a duplicate is refused at its
            // second line.
            for (const SoundLine& other : *sounds)
                if (other.name == sound.name)
                    why = "the sound '" + sound.name + "' is named twice";
        }
        // Speech goes straight into sound.samples, a tune is quantised at once, and a sample's
        // signal stays pending until finish.
        if (why.empty())
        {
            if (sound.kind == SoundLine::Say)
                Say(&sound, rest, &why);
            else if (sound.kind == SoundLine::Loop || sound.kind == SoundLine::Music)
            {
                // The signal is cleared after a tune, so finish finds nothing of it to store.
                if (Tune(&sound, words, &signal, &why))
                    sound.samples = Quantise(signal);
                signal.clear();
            }
            else
                SampleForm(words[0], words, 2, false, seed, &signal, &why);
        }
        // On an error, the sounds read so far stay in *sounds.
        if (!why.empty())
        {
            *error = {path, number, why};
            return false;
        }
        sounds->push_back(std::move(sound));
    }
    // Stores the last sample's signal when the text ended on a sample or its with lines.
    finish();
    return true;
}

CompiledFile CompileSounds(const std::vector<SoundLine>& sounds, const std::string& name)
{
    // Each sound is added under qkNameHash of its name.
    PackageBuilder package(16);
    for (const SoundLine& sound : sounds)
    {
        const uint32_t hash = qkNameHash(sound.name.c_str());
        const uint32_t count = uint32_t(sound.samples.size());
        if (!IsStreamSound(sound.kind))
        {
            // Samples: the image from SampleImage takes the samples from byte 80 on, two bytes
            // each, their bit patterns carried over through uint16_t.
            std::vector<uint8_t> image = SampleImage(kSoundRate, count);
            for (uint32_t i = 0; i < count; ++i)
                SamplePut16(image, 80 + size_t(i) * 2, uint16_t(sound.samples[i]));
            package.Add(hash, "SAMP", std::move(image), true);
            continue;
        }
        float history[2] = {0.0f, 0.0f};
        // Streams are ADPCM-encoded from a zero history.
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
        // Duration in ms: 44,100 samples give 2000.
        setup.duration = float(double(count) * 1000.0 / kSoundRate);
        // Only a plain loop wraps in the stream layer; a tune loops by its markers, a line plays once.
        setup.flags = sound.kind == SoundLine::Loop ? uint32_t(QS_STREAM_LOOP) : 0u;
        // Marker times and hashed names go into two parallel lists, in the rising order Markers
        // enforced.
        for (const SoundMarker& marker : sound.markers)
        {
            setup.markers.push_back(marker.ms);
            setup.markerKeys.push_back(qkNameHash(marker.name.c_str()));
        }
        // The stream data is added first so that its offset can go into the ASTR header.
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
