// String overlays: a text from a literal, a number or a string-table entry with markup, laid out with
// wrapping and alignment in a bitmap font and drawn as glyph quads in shadow, outline and main passes.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

class CFFontResource;
class CFStringTableResource;
struct Font;
struct StringTableEntry;

namespace tarsktech::overlay
{
// The resource type of string tables.
constexpr int32_t kResStringTable = 4;

// StringOverlayFlags
enum : uint32_t
{
    STRING_FIXED_BUFFER = 0x1,
    STRING_WRAP = 0x2,
    STRING_LAYOUT = 0x4,
    STRING_RESOLVE = 0x8,
    STRING_SHADOW = 0x10,
    STRING_LAYOUT_EVERY_FRAME = 0x20,
    STRING_FREE_ON_LEAVE = 0x40,
    STRING_LITERAL = 0x80,
    STRING_OUTLINE = 0x100,
    STRING_OUTLINED_GLYPH = 0x200,
    STRING_ALWAYS_IMAGES = 0x400,
    STRING_OUTLINE_ALPHA = 0x800,
    STRING_SHADOW_ALPHA = 0x1000,
    STRING_FIT = 0x2000, // the text fits its box as it is; nothing in the engine reads it
};

// Layout record flags.
enum : uint16_t
{
    GLYPH_SPACE = 0x1,
    GLYPH_IMAGE = 0x2,
    GLYPH_BREAK = 0x4,
    GLYPH_CONTROL = 0x8,
    GLYPH_LINE_BREAK = 0x10,
    GLYPH_OUTLINED = 0x20,
    GLYPH_WORD_START = 0x40, // the first record of a word: its word width is the word's
};

struct GlyphLayout
{
    float x, y, advance, height;
    float u0, u1, v0, v1;
    float wordWidth;
    TextureHandle* texture;
    uint16_t flags;
    uint8_t control; // low byte of the markup character
    uint16_t line;
    uint16_t glyph; // the character
};

// One record of the shared glyph buffer; corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct GlyphRecord
{
    float x[4], y[4];
    float u0, u1, v0, v1;
    uint8_t main[4], outline[4], shadow[4];
    TextureHandle* texture;
    uint16_t glyph;
    uint8_t outlined;
};

// The buffer all string overlays build into: "maxglyphs" records (at least 128), made with the first
// string overlay and freed with the last.
GlyphRecord* GlyphBufferRecords();
// The clock the wave effect reads (seconds); the kernel's clock until set (tests).
void SetOverlayTextClock(double seconds);
double OverlayTextClock();
int32_t GlyphBufferSize();

class BehaviourStringOverlay;
using GlyphCallback = void (*)(BehaviourStringOverlay* overlay, void* user, GlyphRecord* glyphs,
                               int32_t count);
// A markup variable's text: the overlay, the variable id, its maximum length, the markup's source
// characters (terminated after their count) and that count; null when the source has no text for it.
using VariableCallback = const char16_t* (*)(BehaviourStringOverlay* overlay, uint32_t id, uint32_t maxLength,
                                             const char16_t* source, uint32_t sourceCount, void* user);
// The source every string overlay falls back on when its own gives nothing (the game installs the
// named-value registry's); null: none.
void SetGlobalTextVariableSource(VariableCallback callback, void* user);

class BehaviourStringOverlay : public BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::overlay::BehaviourStringOverlay")

  public:
    explicit BehaviourStringOverlay(CFWorldNode* node);
    ~BehaviourStringOverlay() override;

    // After the overlay's data: colours, alignments, switches, spacing, capacity, font, table and key.
    void Load(TokenStream* stream) override;
    // The same settings from a "WorldNodeStringOverlay" class (or a child's) of the present layout.
    void ApplyParameters(CFEntityClass* data, void* context) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void LeaveScene() override;
    // Stage 0: a fixed buffer with a text id is made to fit its (re)loaded entry and its markup.
    void RestartStage(int32_t stage) override;
    // The clone binds its own font and table on activation and gets the text by id or as a copy.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void DrawOverlay() override;
    int32_t GetOverlayType() override { return OVERLAY_TYPE_STRING; }

    // Text sources; each marks the text for layout when it changes.
    void SetText(const char16_t* text);
    void SetTextWithEntry(const char16_t* text, const StringTableEntry* entry);
    void SetTextId(uint32_t id, uint32_t variant);
    void SetStringTable(CFStringTableResource* table, uint32_t id, uint32_t variant);
    void SetTextFromId(uint32_t tableHash, uint32_t id);
    void SetTextInt(int32_t value);
    void SetTextFloat(float value, int32_t decimals);
    void SetFont(CFFontResource* font);
    void SetAlwaysShowImages(bool on);
    bool AllocateTextBuffer();
    void FreeTextBuffer();
    // Resolves the text; false when there is none to draw.
    bool RefreshText();
    void LayoutText();
    // Builds the shared buffer's glyph records; answers their count.
    int32_t BuildGlyphs();
    void DrawGlyphs(int32_t count);
    uint32_t ComputeMarkupLength();
    // The displayed characters into out (room for maxCount, terminator included): markup line breaks
    // become 10, variables their text, other markup and zero-width spaces go; null when they do not fit.
    char16_t* ExpandText(char16_t* out, uint32_t maxCount);

    const char16_t* Text() const { return text; }
    const GlyphLayout* Layout() const { return layout; }
    const Font* LoadedFont() const;

    char16_t* text = nullptr;
    uint8_t* buffer = nullptr;
    GlyphLayout* layout = nullptr;
    CFFontResource* font = nullptr;
    uint32_t fontHash = 0;
    CFStringTableResource* table = nullptr;
    const StringTableEntry* entry = nullptr;
    uint32_t tableHash = 0;
    uint8_t shadowColour[4] = {0, 0, 0, 127};
    uint8_t outlineColour[4] = {0, 0, 0, 127};
    uint32_t textId = 0, textVariant = 0;
    uint8_t fontPackage = 0, tablePackage = 0;
    uint32_t hAlign = 0, vAlign = 0;
    float lineSpacing = 0.0f, letterSpacing = 0.0f;
    uint16_t capacity = 0;
    uint16_t blendMode = 0;
    uint16_t markupExtra = 0;
    uint16_t glyphCount = 0;
    uint32_t flags = 0x1C0C;
    float originX = 0.0f, originY = 0.0f;
    float shadowOffset = 0.0f;
    float glyphScaleX = 1.0f, glyphScaleY = 1.0f;
    float textWidth = 0.0f, textHeight = 0.0f;
    float texelWidth = 0.0f, texelHeight = 0.0f;
    uint32_t cachedTableSerial, cachedFontSerial;
    GlyphCallback glyphCallback = nullptr;
    void* glyphUser = nullptr;
    VariableCallback variableCallback = nullptr;
    void* variableUser = nullptr;
    float effectScale = 1.0f;
    uint32_t passMask = 7;
    int32_t bufferRecords = 0;     // layout records the buffer holds (fixed when it was allocated)
    int32_t layoutRecordCount = 0; // records the last layout filled
    int32_t layoutCount = 0;       // layouts run (tests: the same text again lays nothing out)

  private:
    bool GrowTo(uint32_t length);
    void CopyIn(const char16_t* source, uint32_t length);
    int32_t RecordCapacity() const;
    // The entry's markup record of a character, checked; null (with a log line) for a bad one.
    const uint8_t* MarkupRecord(char16_t c) const;
    // The text of the variable markup at text[at] (its record given): the overlay's source, else the
    // global one; *skip gets the source characters that follow it. Null when neither has text, or when
    // the source characters run past the text (with a log line; *skip then reaches the end).
    const char16_t* VariableText(const uint8_t* record, uint32_t at, uint32_t length, uint32_t* skip);
};

// The number texts of the seam's set-integer and set-float operations (12 characters, cut to fit).
void FormatStringOverlayInteger(char16_t (&out)[12], int32_t value);
void FormatStringOverlayFloat(char16_t (&out)[12], float value, int32_t decimals);

} // namespace tarsktech::overlay
