// Subtitles.
#include "display/qdSubtitle.h"

#include "display/qdFont.h"
#include "display/qdImmediate.h"
#include "display/qdTransform.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <bit>
#include <new>

namespace
{
QkResourceRecord* LoadSubtitles(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    SubtitleTable* t = qdFixupSubtitles(static_cast<const uint8_t*>(data), qkResourceEntrySize(package, data));
    if (!t)
    {
        // A refused table produces this log line and a null record, and the caller receives
        // nothing to release.
        qkLog("qdFixupSubtitles: table 0x%08X refused\n", nameHash);
        return nullptr;
    }
    // The table holds its own copy of the entry's bytes, so *keep is set to 0 whenever the caller
    // passes a pointer.
    if (keep)
        *keep = 0;
    return t;
}

// Cue text and companion pointers point into the table's own image, so deleting the table as the
// SubtitleTable it was built as frees everything. Returns 0.
int ReleaseSubtitles(QkResourceRecord* record)
{
    delete static_cast<SubtitleTable*>(record);
    return 0;
}

// The four bytes are read through qkLoadU32 and their bits reinterpreted as a float, with no
// numeric conversion.
float LoadF32(const uint8_t* p)
{
    return std::bit_cast<float>(qkLoadU32(p));
}

// Halves a byte component, so 255 becomes 127 and 128 becomes 64.
int32_t Channel(uint8_t v)
{
    return v >> 1; // bytes to engine channels
}
} // namespace

SubtitleTable* qdFixupSubtitles(const uint8_t* image, uint32_t size)
{
    // The header must reach at least 56 bytes, because the cue count sits at offset 48 and the cue
    // table offset at 52.
    if (!image || size < 56)
        return nullptr;
    const uint32_t count = qkLoadU32(image + 48), at = qkLoadU32(image + 52);
    // The count is capped at 100000. The product is taken in 64 bits, and at > size is tested
    // first, so neither the multiplication nor size - at can wrap. For example, with size 1000 and
    // at 944, 56 bytes remain: two cues fit, but three need 84 and are refused. A non-zero count
    // with offset 0 is refused because 0 means none.
    if (count > 100000 || at > size || uint64_t{count} * 28 > size - at || (count && !at))
    {
        qkLog("qdFixupSubtitles: cue table out of range\n");
        return nullptr;
    }
    auto* t = new (std::nothrow) SubtitleTable();
    if (!t)
        return nullptr;
    // The copy is taken before any cue pointer is made, and the vector is not resized afterwards,
    // so base and every pointer into it stay valid for the table's life.
    t->image.assign(image, image + size);
    const uint8_t* base = t->image.data();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* c = base + at + 28 * i;
        SubtitleCue cue = {};
        cue.start = LoadF32(c);
        cue.duration = LoadF32(c + 4);
        cue.scaleX = LoadF32(c + 8);
        cue.scaleY = LoadF32(c + 12);
        std::copy(c + 16, c + 20, cue.colour);
        const uint32_t text = qkLoadU32(c + 20), companion = qkLoadU32(c + 24);
        if (text)
        {
            // The text must end with a 16-bit zero inside the image, on a 2-byte boundary.
            bool ended = false;
            // An odd offset ends the scan at once and is refused. Otherwise pairs are tested while
            // p + 2 <= size. For example, with size 100 and text 96, bytes 96–97 and 98–99 are
            // tested, and if neither pair is zero the cue is refused.
            for (uint64_t p = text; (text & 1) == 0 && p + 2 <= size && !ended; p += 2)
                ended = base[p] == 0 && base[p + 1] == 0;
            if (!ended)
            {
                qkLog("qdFixupSubtitles: cue %u text out of range\n", i);
                delete t;
                return nullptr;
            }
            cue.text = reinterpret_cast<const char16_t*>(base + text);
        }
        // Only the start of the companion is checked; it must lie inside the image.
        if (companion)
        {
            if (companion >= size)
            {
                qkLog("qdFixupSubtitles: cue %u value out of range\n", i);
                delete t;
                return nullptr;
            }
            cue.companion = base + companion;
        }
        // Cues keep their order in the image, and qdUpdateSubtitle takes them strictly by index.
        t->cues.push_back(cue);
    }
    return t;
}

void qdRegisterSubtitleHandlers()
{
    qkSetResourceLoadHandler(QD_RES_SUBTITLE, LoadSubtitles);
    qkSetResourceReleaseHandler(QD_RES_SUBTITLE, ReleaseSubtitles);
}

void qdUnregisterSubtitleHandlers()
{
    qkSetResourceLoadHandler(QD_RES_SUBTITLE, nullptr);
    qkSetResourceReleaseHandler(QD_RES_SUBTITLE, nullptr);
}

// At most one cue starts per call: the next cue by index starts once elapsed has reached its
// start. elapsed is compared before seconds is added, so with elapsed 0.9, seconds 0.2 and a cue
// at 1.0, the cue shows on the following call.
void qdUpdateSubtitle(SubtitleState* s, float seconds)
{
    if (!s)
        return;
    if (s->cues && s->cueIndex < s->cueCount && s->elapsed >= s->cues[s->cueIndex].start)
    {
        const SubtitleCue& cue = s->cues[s->cueIndex];
        s->shown = &cue;
        // The default colour replaces the cue's colour only when the cue's alpha is 0 and a
        // default is set; otherwise the cue's bytes are used as they are.
        if (cue.colour[3] == 0 && s->hasDefaultColour)
            std::copy(s->defaultColour, s->defaultColour + 4, s->colour);
        else
            std::copy(cue.colour, cue.colour + 4, s->colour);
        // A zero scale keeps whatever scale the previous cue left.
        if (cue.scaleX != 0)
            s->scaleX = cue.scaleX;
        if (cue.scaleY != 0)
            s->scaleY = cue.scaleY;
        // With a callback, event 0 supplies the text, which may be null; without one, the packaged
        // text is used.
        const char16_t* text = s->callback ? s->callback(0, &cue, s->user) : cue.text;
        s->text.clear();
        // Each line break adds lineFactor × duration, and U+200B characters are dropped from the
        // shown text. For example, duration 2, lineFactor 0.5 and two breaks give 2 + 2 × 1 = 4
        // seconds.
        float duration = cue.duration;
        for (const char16_t* p = text; p && *p; ++p)
        {
            if (*p == u'\u200B')
                continue;
            if (*p == u'\n')
                duration += s->lineFactor * cue.duration;
            s->text.push_back(*p);
        }
        // Null text leaves remaining at 0, so the cue is marked shown but qdDrawSubtitle draws
        // nothing.
        s->remaining = text ? duration : 0.0f;
        ++s->cueIndex;
    }
    // The countdown also runs on the call that starts a cue, so a 2-second cue started with
    // seconds 0.5 has 1.5 left. The value is clamped at 0.
    s->remaining = std::max(0.0f, s->remaining - seconds);
    s->elapsed += seconds;
}

void qdDrawSubtitle(SubtitleState* s)
{
    // Drawing happens only while time remains, text is non-empty and a font is set.
    if (!s || s->remaining <= 0 || s->text.empty() || !s->font)
        return;
    // Screen-pixel projection is pushed for the whole draw and popped at the end, so the calls in
    // between keep their order. The background goes first, then the optional shadow, then the text
    // on top.
    qdPushProjectionMode(QD_PROJ_SCREEN_PIXELS, 0);
    qdDrawRect(nullptr, s->box[0], s->box[1], 0.1f, s->box[2], s->box[3], Channel(s->background[0]),
               Channel(s->background[1]), Channel(s->background[2]), Channel(s->background[3]), 1, 1);
    qdTextBox box = {s->box[0], s->box[1], s->box[2], s->box[3], 2, 2, 1, 1.0f};
    const auto length = static_cast<uint32_t>(s->text.size());
    if (s->shadow)
    {
        qdTextBox shadow = box;
        // The shadow is the same box shifted by shadowX and shadowY, printed in the shadow colour
        // before the main text.
        shadow.x += s->shadowX;
        shadow.y += s->shadowY;
        qdPrintText(shadow, length, s->font, s->text.c_str(), Channel(s->shadowColour[0]),
                    Channel(s->shadowColour[1]), Channel(s->shadowColour[2]), Channel(s->shadowColour[3]), nullptr,
                    nullptr);
    }
    qdPrintText(box, length, s->font, s->text.c_str(), Channel(s->colour[0]), Channel(s->colour[1]),
                Channel(s->colour[2]), Channel(s->colour[3]), nullptr, nullptr);
    qdPopProjectionMode();
}
