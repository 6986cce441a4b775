// Subtitle cue tables: checked offsets, and the shown cue's colour, text and timing.
#include "display/qdSubtitle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a subtitle image with one cue and checks which images qdFixupSubtitles accepts or
// refuses, then steps qdUpdateSubtitle through time on a hand-built state. Table writes the cue
// count at 48 and the cue array's offset at 52. It then writes one 28-byte cue at 56: start,
// duration, colour at 72, a text offset at 76 and a companion offset at 80. The terminated UTF-16
// text follows. The timing test reads back the shown cue, its filtered text, its remaining time,
// its colour and the next cue index after each step.
std::vector<uint8_t> Table(uint32_t textOffset, uint32_t companion)
{
    std::vector<uint8_t> image(56 + 28, 0);
    auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(&image[at], v, n); };
    const uint32_t count = 1, at = 56;
    put(48, &count, 4);
    put(52, &at, 4);
    const float start = 1.0f, duration = 2.0f;
    put(56, &start, 4);
    put(60, &duration, 4);
    const uint8_t colour[4] = {255, 0, 0, 255};
    put(72, colour, 4);
    put(76, &textOffset, 4);
    put(80, &companion, 4);
    const char16_t text[] = u"hi";
    // Six bytes are two UTF-16 units plus the terminator, so the text starts at 84, right after
    // the cue, and the image is 90 bytes long.
    image.insert(image.end(), reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + 6);
    return image;
}

TEST(SubtitleTest, OffsetsAreChecked)
{
    // Both offsets point at the appended "hi", which is the only layout this test expects to be
    // accepted.
    std::vector<uint8_t> good = Table(84, 84);
    SubtitleTable* t = qdFixupSubtitles(good.data(), static_cast<uint32_t>(good.size()));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cues.size(), 1u);
    EXPECT_EQ(std::u16string(t->cues[0].text), u"hi");
    EXPECT_FLOAT_EQ(t->cues[0].duration, 2.0f);
    delete t;
    // 85 is an odd offset, so it falls inside a UTF-16 unit; 200 lies past the 90-byte image.
    for (uint32_t text : {85u, 200u}) // odd, past the end
    {
        std::vector<uint8_t> bad = Table(text, 0);
        EXPECT_EQ(qdFixupSubtitles(bad.data(), static_cast<uint32_t>(bad.size())), nullptr) << text;
    }
    std::vector<uint8_t> cut = Table(84, 0);
    // Losing the last two bytes removes the terminating unit, so the text runs off the end of the
    // image.
    cut.resize(cut.size() - 2); // no terminator inside the image
    EXPECT_EQ(qdFixupSubtitles(cut.data(), static_cast<uint32_t>(cut.size())), nullptr);
    // A companion offset of 500, past the end of the image, is refused even though the text offset
    // is 0.
    std::vector<uint8_t> bad = Table(0, 500);
    EXPECT_EQ(qdFixupSubtitles(bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
    // A count of 9 in an image sized for one cue must be refused.
    std::vector<uint8_t> many = Table(0, 0);
    const uint32_t count = 9;
    std::memcpy(&many[48], &count, 4);
    EXPECT_EQ(qdFixupSubtitles(many.data(), static_cast<uint32_t>(many.size())), nullptr);
}

// The callback's text holds a zero-width space and one line break; the test expects the space
// removed and the break kept.
const char16_t* Text(uint32_t, const SubtitleCue*, void*)
{
    return u"a\u200Bb\nc";
}

TEST(SubtitleTest, ShownCueTiming)
{
    SubtitleCue cues[2] = {};
    cues[0].start = 0.5f;
    // The zeroed cue has colour alpha 0, so with hasDefaultColour set the shown colour comes from
    // defaultColour instead.
    cues[0].duration = 2.0f; // alpha 0: the default colour
    cues[1].start = 10.0f;
    SubtitleState s;
    s.cues = cues;
    s.cueCount = 2;
    s.callback = Text;
    s.lineFactor = 0.5f;
    s.hasDefaultColour = 1;
    const uint8_t white[4] = {255, 255, 255, 255};
    std::memcpy(s.defaultColour, white, 4);
    // The clock is at 0.25, before cue 0 starts at 0.5, so nothing is shown.
    qdUpdateSubtitle(&s, 0.25f);
    EXPECT_EQ(s.shown, nullptr);
    qdUpdateSubtitle(&s, 0.25f);
    // The clock reaches 1.0. The cue's time is 2.0 plus 0.5 × 2.0 for its one break, which is 3.0.
    // Less the 0.5 that has passed since its start, that leaves 2.5.
    qdUpdateSubtitle(&s, 0.5f);
    ASSERT_EQ(s.shown, &cues[0]);
    EXPECT_EQ(s.text, u"ab\nc");
    EXPECT_FLOAT_EQ(s.remaining, 3.0f - 0.5f); // one line break adds half the duration
    EXPECT_EQ(s.colour[0], 255);
    // The clock jumps to 6.0, well past the 2.5 that was left, so remaining stops at 0 and the
    // index moves on to cue 1, which starts at 10.
    qdUpdateSubtitle(&s, 5.0f);
    EXPECT_EQ(s.remaining, 0.0f);
    EXPECT_EQ(s.cueIndex, 1u);
}
} // namespace
