// String overlays, the text half: sources, the text buffer, markup and layout.
#include "behaviours/overlay/BehaviourStringOverlay.h"

#include <cmath>
#include <cstring>
#include <new>

#include "behaviours/OverlayTextFormat.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/OverlayClassParams.h"
#include "display/qdFont.h"
#include "display/qdTexture.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/TokenStream.h"

namespace tarsktech::overlay
{
namespace
{
// Characters from this value to kMarkupLast, both ends included, are markup when the text came
// from a table entry; each one's offset from kMarkupFirst picks a reference record in the string
// table, so 0xE003 reads record 3.
constexpr char16_t kMarkupFirst = 0xE000;
constexpr char16_t kMarkupLast = 0xE100;

// Source characters of a variable markup handed to the callbacks; longer runs are cut there.
constexpr uint32_t kVariableSourceMax = 255;

// Process-wide fallback for variable markup, asked only when an overlay's own callback is missing
// or returns null; SetGlobalTextVariableSource sets both values together.
VariableCallback g_variableSource = nullptr;
void* g_variableSourceUser = nullptr;

// Counts characters up to the terminator; a null pointer counts as length 0, so callers may pass
// an unallocated text buffer.
uint32_t Length(const char16_t* s)
{
    uint32_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// Null and empty strings compare equal, because both have length 0 and the memcmp is then skipped.
bool Equal(const char16_t* a, const char16_t* b)
{
    const uint32_t n = Length(a);
    return n == Length(b) && (n == 0 || std::memcmp(a, b, n * sizeof(char16_t)) == 0);
}

// Yields null unless the resource exists, reports itself loaded and has a record, so every lookup
// through it quietly fails while a table is still loading.
const StringTable* TableOf(const CFStringTableResource* table)
{
    return table && table->Loaded() && table->m_record ? qkStringTableOfRecord(table->m_record) : nullptr;
}

// Little-endian reads from markup records, which need not be aligned: bytes 4 to 5 give a maximum
// length, bytes 6 to 7 a source count and bytes 8 to 11 an id.
uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A font's entry for a character in texels: false when it has none.
bool FontEntry(const Font* font, uint32_t c, float* x, float* y, float* w, float* h)
{
    // Type 0 fonts hold a flat table of 4-byte entries (x, y, width, height) that starts at
    // character 27, so character 30 reads entry 3; characters below 27 map to an out-of-range
    // index, and a zero width marks a missing entry. Other types go through the glyph lookup.
    if (font->fontType == 0)
    {
        const uint32_t entries = uint32_t(font->table.size() / 4);
        const uint32_t index = c >= 27 ? c - 27 : entries;
        if (index >= entries || font->table[index * 4 + 2] == 0)
            return false;
        const uint8_t* e = &font->table[index * 4];
        *x = e[0], *y = e[1], *w = e[2], *h = e[3];
        return true;
    }
    const FontGlyph* g = qdFindGlyph(font, c);
    if (!g)
        return false;
    *x = g->x, *y = g->y, *w = g->advance, *h = g->height;
    return true;
}

// The layout walk's state.
struct LayoutWalk
{
    // Walk state for one LayoutText call; records points into the overlay's own buffer and
    // capacity bounds how many records may be used.
    BehaviourStringOverlay* overlay;
    const Font* font;
    GlyphLayout* records;
    int32_t capacity;
    int32_t count = 0;
    // Index of a control record whose slot the next added glyph takes over, so the control and its
    // glyph share one record.
    int32_t pendingControl = -1; // a control record waiting for its glyph
    // Record that owns the running word width; -1 until the first glyph, which therefore always
    // starts a word.
    int32_t wordStart = -1;
    bool nextStartsWord = true;
    bool nextBreak = false;
    float pen = 0.0f;
    float lineHeight = 0.0f;
    // Set once the record array runs out; the layout loops stop on it and later Adds do nothing.
    bool full = false;

    GlyphLayout* Next()
    {
        // A waiting control record is handed back without clearing, so its GLYPH_CONTROL flag and
        // control index survive under the glyph written into it.
        if (pendingControl >= 0)
        {
            GlyphLayout* r = &records[pendingControl];
            pendingControl = -1;
            return r;
        }
        if (count >= capacity)
        {
            full = true;
            return nullptr;
        }
        GlyphLayout* r = &records[count++];
        // Fresh records are zeroed so flags, wordWidth and line start from zero.
        std::memset(r, 0, sizeof(*r));
        return r;
    }

    // Writes one record at the pen position, folds its width into the current word and advances
    // the pen by advance plus letter spacing; zero-advance glyphs and line breaks leave the pen
    // where it is.
    void Add(uint32_t c, uint16_t extra, TextureHandle* image, float imageAspect)
    {
        GlyphLayout* r = Next();
        if (!r)
            return;
        BehaviourStringOverlay& o = *overlay;
        r->flags |= extra;
        r->glyph = uint16_t(c);
        r->x = pen;
        r->y = 0.0f;
        if (image)
        {
            // Images take the font's line height scaled by glyphScaleY, and their width follows
            // the image's aspect ratio: a 64 by 32 image on a 20-unit line gets an advance of 40.
            r->height = font->height * o.glyphScaleY;
            r->advance = r->height * imageAspect;
            r->u0 = 0.0f, r->u1 = 1.0f, r->v0 = 0.0f, r->v1 = 1.0f;
            r->texture = image;
            r->flags |= GLYPH_IMAGE;
        }
        else
        {
            float x = 0, y = 0, w = 0, h = 0;
            if (!(extra & GLYPH_LINE_BREAK) && FontEntry(font, c, &x, &y, &w, &h))
            {
                const float W = o.texelWidth, H = o.texelHeight;
                r->advance = w * o.glyphScaleX;
                r->height = h * o.glyphScaleY;
                // Texture coordinates start half a texel in; with a 256-texel-wide texture, an
                // entry at x 10 and width 8 gives u0 = 10.5/256 and u1 = u0 + 8/256.
                r->u0 = (x + 0.5f) * W, r->u1 = r->u0 + w * W;
                r->v0 = (y + 0.5f) * H, r->v1 = r->v0 + h * H;
            }
            else
                r->height = font->height * o.glyphScaleY;
            r->texture = font->texture;
        }
        if (o.flags & STRING_OUTLINE)
        {
            r->flags |= GLYPH_OUTLINED;
            // Also marks the overlay as holding at least one outlined glyph; LayoutText clears
            // this bit before each walk.
            o.flags |= STRING_OUTLINED_GLYPH;
        }
        if (nextBreak)
            r->flags |= GLYPH_BREAK;
        // With glyph advance 10 and letter spacing 1, a word of two glyphs reaches wordWidth 22 on
        // its first record.
        if (nextStartsWord || wordStart < 0)
        {
            r->flags |= GLYPH_WORD_START;
            wordStart = int32_t(r - records);
            records[wordStart].wordWidth = 0.0f;
        }
        nextStartsWord = false;
        nextBreak = false;
        if (!(r->flags & GLYPH_SPACE)) // a trailing space is no part of its word's width
            records[wordStart].wordWidth += r->advance + (r->advance != 0.0f ? o.letterSpacing : 0.0f);
        lineHeight = std::fmax(lineHeight, r->height);
        // Line breaks still have their height counted above but never move the pen.
        if (!(r->flags & GLYPH_LINE_BREAK) && r->advance != 0.0f)
            pen += r->advance + o.letterSpacing;
    }

    // Records a control at the current pen position and leaves it waiting for the next glyph to
    // fill it.
    void Control(uint8_t index)
    {
        // A control already waiting becomes a glyph of its own.
        if (pendingControl >= 0)
        {
            const int32_t keep = pendingControl;
            pendingControl = -1;
            // The earlier control keeps its own record without a texture, so two controls in a row
            // never share a slot.
            records[keep].x = pen;
            records[keep].texture = nullptr;
        }
        GlyphLayout* r = Next();
        if (!r)
            return;
        r->flags = GLYPH_CONTROL;
        r->control = index;
        r->x = pen;
        pendingControl = int32_t(r - records);
    }
};
} // namespace

void SetGlobalTextVariableSource(VariableCallback callback, void* user)
{
    g_variableSource = callback;
    // The user pointer is dropped together with the callback, so no stale user value outlives its
    // callback.
    g_variableSourceUser = callback ? user : nullptr;
}

void FormatStringOverlayInteger(char16_t (&out)[12], int32_t value)
{
    char narrow[kOverlayNumberTextSize];
    FormatOverlayIntegerText(narrow, value);
    // Each narrow byte goes through uint8_t first, so bytes above 127 widen to 128 to 255 and are
    // not sign-extended; all 12 slots are copied, the terminator included.
    for (uint32_t i = 0; i < 12; ++i)
        out[i] = char16_t(uint8_t(narrow[i]));
}

void FormatStringOverlayFloat(char16_t (&out)[12], float value, int32_t decimals)
{
    char narrow[kOverlayNumberTextSize];
    FormatOverlayFloatText(narrow, value, decimals);
    for (uint32_t i = 0; i < 12; ++i)
        out[i] = char16_t(uint8_t(narrow[i]));
}

// The fields are read in a fixed order that must match the stream's layout; reading one more or
// one fewer value shifts every field after it.
void BehaviourStringOverlay::Load(TokenStream* stream)
{
    BehaviourOverlay::Load(stream);
    if (!stream)
        return;
    uint8_t bytes[4];
    for (uint8_t& c : bytes)
        c = uint8_t(stream->ReadInt());
    blendMode = uint16_t(stream->ReadInt());
    const int32_t h = stream->ReadInt(), v = stream->ReadInt();
    // Alignment values outside 0 to 2 fall back to 0.
    hAlign = h >= 0 && h <= 2 ? uint32_t(h) : 0;
    vAlign = v >= 0 && v <= 2 ? uint32_t(v) : 0;
    const uint32_t switches[3] = {STRING_WRAP, STRING_FIXED_BUFFER, STRING_SHADOW};
    for (uint32_t bit : switches)
        flags = stream->ReadInt() ? (flags | bit) : (flags & ~bit);
    lineSpacing = stream->ReadFloat();
    const int32_t loadedCapacity = stream->ReadInt();
    // A capacity is kept only for fixed buffers and only from 1 to 0x7FFF; anything else leaves 0,
    // and the buffer is then sized on demand by GrowTo.
    capacity = (flags & STRING_FIXED_BUFFER) && loadedCapacity > 0 && loadedCapacity < 0x8000
                   ? uint16_t(loadedCapacity)
                   : 0;
    shadowOffset = stream->ReadFloat();
    glyphScaleX = stream->ReadFloat();
    glyphScaleY = stream->ReadFloat();
    letterSpacing = stream->ReadFloat();
    fontHash = ReadOverlayName(stream, 256);
    fontPackage = uint8_t(stream->ReadInt());
    tableHash = ReadOverlayName(stream, 256);
    tablePackage = uint8_t(stream->ReadInt());
    textId = ReadOverlayName(stream, 256);
    // A non-zero text id switches the overlay from literal text to resolving through the string
    // table on the next RefreshText.
    if (textId)
        flags = (flags & ~STRING_LITERAL) | STRING_RESOLVE | STRING_LAYOUT;
    for (int32_t c = 0; c < 4; ++c)
        values[OVERLAY_RED + c].value = float(bytes[c]) / 128.0f;
    for (uint8_t& c : shadowColour)
        c = uint8_t(stream->ReadInt());
    const uint32_t more[3] = {STRING_SHADOW_ALPHA, STRING_LAYOUT_EVERY_FRAME, STRING_FREE_ON_LEAVE};
    for (uint32_t bit : more)
        flags = stream->ReadInt() ? (flags | bit) : (flags & ~bit);
    flags = stream->ReadInt() ? (flags | STRING_OUTLINE) : (flags & ~STRING_OUTLINE);
    for (uint8_t& c : outlineColour)
        c = uint8_t(stream->ReadInt());
    flags = stream->ReadInt() ? (flags | STRING_OUTLINE_ALPHA) : (flags & ~STRING_OUTLINE_ALPHA);
    passMask = stream->ReadHex();
    if (capacity)
        AllocateTextBuffer();
    if (fontHash)
    {
        // Material frame values are read only to move the stream past them.
        const uint32_t material = stream->ReadHex();
        stream->ReadInt();
        if (material)
        {
            const int32_t count = stream->ReadInt();
            if (!ReadOverlayCount(stream, count, 1, "frame"))
                return;
            for (int32_t i = 0; i < count; ++i)
                stream->ReadHex(); // handed to a material's textures: no material drawing here
        }
    }
}

void BehaviourStringOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourOverlay::ApplyParameters(data, context);
    CFEntityClass* c = OverlayClassOf(data, "WorldNodeStringOverlay");
    if (!c)
        return;
    uint8_t second[4];
    // One class colour feeds both the shadow and the outline colours.
    if (OverlayClassColour(c, "m_secondColour", second))
    {
        std::memcpy(shadowColour, second, 4);
        std::memcpy(outlineColour, second, 4);
    }
    OverlayClassUInt(c, "m_flags", &flags);
    OverlayClassFloat(c, "m_lineSpacing", &lineSpacing);
    OverlayClassFloat(c, "m_charSpacing", &letterSpacing);
    uint32_t u = 0;
    if (OverlayClassUInt(c, "m_alignH", &u))
        hAlign = u <= 2 ? u : 0;
    if (OverlayClassUInt(c, "m_alignV", &u))
        vAlign = u <= 2 ? u : 0;
    if (OverlayClassUInt(c, "m_blendMode", &u))
        blendMode = uint16_t(u);
    u = 0;
    OverlayClassUInt(c, "m_capacity", &u);
    // The capacity rule matches Load: fixed-buffer flag set and a value from 1 to 0x7FFF,
    // otherwise 0.
    capacity = (flags & STRING_FIXED_BUFFER) && u > 0 && u < 0x8000 ? uint16_t(u) : 0;
    OverlayClassFloat(c, "m_layout0", &shadowOffset);
    OverlayClassFloat(c, "m_layout1", &glyphScaleX);
    OverlayClassFloat(c, "m_layout2", &glyphScaleY);
    OverlayClassUInt(c, "m_font", &fontHash);
    if (OverlayClassUInt(c, "m_fontPackageMode", &u))
        fontPackage = uint8_t(u);
    OverlayClassUInt(c, "m_stringTable", &tableHash);
    if (OverlayClassUInt(c, "m_tablePackageMode", &u))
        tablePackage = uint8_t(u);
    OverlayClassUInt(c, "m_stringKey", &textId);
    if (textId)
        flags = (flags & ~STRING_LITERAL) | STRING_RESOLVE | STRING_LAYOUT;
    OverlayClassFloat(c, "m_effectAmount", &effectScale);
    OverlayClassUInt(c, "m_drawMask", &passMask);
    if (capacity)
        AllocateTextBuffer();
}

void BehaviourStringOverlay::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                    const AllocDesc* desc)
{
    BehaviourOverlay::CopyTo(target, context, targetNode, desc);
    auto* clone = static_cast<BehaviourStringOverlay*>(target);
    clone->fontHash = fontHash, clone->fontPackage = fontPackage;
    clone->tableHash = tableHash, clone->tablePackage = tablePackage;
    clone->blendMode = blendMode;
    clone->hAlign = hAlign, clone->vAlign = vAlign;
    clone->lineSpacing = lineSpacing, clone->letterSpacing = letterSpacing;
    clone->shadowOffset = shadowOffset;
    clone->glyphScaleX = glyphScaleX, clone->glyphScaleY = glyphScaleY;
    std::memcpy(clone->shadowColour, shadowColour, 4);
    std::memcpy(clone->outlineColour, outlineColour, 4);
    clone->passMask = passMask;
    clone->effectScale = effectScale;
    // Fresh serials keep the clone's cache from matching its sources, so its first RefreshText
    // resolves and lays out again.
    clone->cachedTableSerial = NextFontSerial();
    clone->cachedFontSerial = NextFontSerial();
    // FreeTextBuffer keeps fixed buffers, so the flag is cleared first to make it release whatever
    // buffer the clone already had; the source's flags are then copied back and a buffer of the
    // source's capacity is allocated.
    clone->flags &= ~STRING_FIXED_BUFFER;
    clone->FreeTextBuffer();
    clone->flags = flags;
    clone->capacity = capacity;
    clone->AllocateTextBuffer();
    if (textId)
    {
        // Zeroing the id first keeps SetTextId from treating the copied id as unchanged and
        // returning early.
        clone->textId = 0;
        clone->SetTextId(textId, textVariant);
    }
    else if (text && text[0])
        clone->SetText(text);
}

const Font* BehaviourStringOverlay::LoadedFont() const
{
    return font ? font->LoadedFont() : nullptr;
}

int32_t BehaviourStringOverlay::RecordCapacity() const
{
    // With the outline flag set the layout gets two records per character of capacity.
    return int32_t(capacity) * ((flags & STRING_OUTLINE) ? 2 : 1);
}

bool BehaviourStringOverlay::AllocateTextBuffer()
{
    // Does nothing when a buffer exists or capacity is 0; it returns whether a buffer is present
    // afterwards.
    if (buffer || capacity == 0)
        return buffer != nullptr;
    const size_t records = size_t(RecordCapacity()) * sizeof(GlyphLayout);
    // One block holds the layout records first and then capacity + 1 text characters; capacity 10
    // without outline gives 10 records and 11 characters, the extra one for the terminator.
    buffer = new (std::nothrow) uint8_t[records + (size_t(capacity) + 1) * sizeof(char16_t)];
    if (!buffer)
        return false;
    layout = reinterpret_cast<GlyphLayout*>(buffer);
    // The record count is saved because the outline flag, and with it RecordCapacity, may change
    // later while this buffer stays.
    bufferRecords = RecordCapacity();
    text = reinterpret_cast<char16_t*>(buffer + records);
    text[0] = 0;
    return true;
}

void BehaviourStringOverlay::FreeTextBuffer()
{
    if (flags & STRING_FIXED_BUFFER)
        return;
    delete[] buffer;
    buffer = nullptr;
    layout = nullptr;
    text = nullptr;
    bufferRecords = 0;
    // With no buffer left, the text has to be fetched again.
    flags |= STRING_RESOLVE;
}

bool BehaviourStringOverlay::GrowTo(uint32_t length)
{
    // Clamping keeps length within the 16-bit capacity while leaving room for capacity + 1
    // characters.
    if (length > 0xFFFE)
        length = 0xFFFE;
    if (capacity < length)
    {
        // A fixed buffer that no longer fits is given up as well.
        delete[] buffer;
        buffer = nullptr, layout = nullptr, text = nullptr;
        bufferRecords = 0;
        capacity = 0;
    }
    // A buffer that already holds length characters is kept as it is; a missing one is made at the
    // current capacity, or at length when the capacity is 0.
    if (!buffer)
    {
        if (capacity == 0)
            capacity = uint16_t(length);
        return AllocateTextBuffer();
    }
    return true;
}

void BehaviourStringOverlay::CopyIn(const char16_t* source, uint32_t length)
{
    if (!text)
        return;
    // Longer input is cut at the capacity; the terminator then lands in the extra slot
    // AllocateTextBuffer reserved.
    if (length > capacity)
        length = capacity;
    if (length)
        std::memcpy(text, source, length * sizeof(char16_t));
    text[length] = 0;
}

void BehaviourStringOverlay::SetText(const char16_t* newText)
{
    // Unchanged text returns early, so repeated calls with the same string skip relayout; a null
    // argument counts as empty.
    if (newText ? Equal(text, newText) : Length(text) == 0)
        return;
    const uint32_t n = Length(newText);
    if (n)
    {
        if (GrowTo(n))
            CopyIn(newText, n);
    }
    else if (text)
        text[0] = 0;
    markupExtra = 0;
    entry = nullptr;
    // Plain text is marked literal, so markup-range characters in it are drawn as ordinary glyphs,
    // and no table lookup replaces it.
    flags = (flags & ~STRING_RESOLVE) | STRING_LITERAL | STRING_LAYOUT;
    textId = 0;
}

void BehaviourStringOverlay::SetTextWithEntry(const char16_t* newText, const StringTableEntry* withEntry)
{
    if (!withEntry)
    {
        SetText(newText);
        return;
    }
    entry = withEntry;
    ComputeMarkupLength();
    const uint32_t n = Length(newText);
    // The extra room counts the longest variable insertions, since layout makes one record per
    // inserted character and the record array is sized from the capacity.
    if (GrowTo(n + markupExtra))
        CopyIn(newText, n);
    flags = (flags & ~(STRING_LITERAL | STRING_RESOLVE)) | STRING_LAYOUT;
    textId = 0;
}

void BehaviourStringOverlay::SetTextId(uint32_t id, uint32_t variant)
{
    // Id 0 means no table text and clears the overlay to an empty literal string.
    if (id == 0)
    {
        SetText(u"");
        return;
    }
    if (id == textId && variant == textVariant)
        return;
    textId = id, textVariant = variant;
    // Only the request is stored here; RefreshText looks up the entry and copies its text.
    flags = (flags & ~STRING_LITERAL) | STRING_RESOLVE | STRING_LAYOUT;
}

void BehaviourStringOverlay::SetStringTable(CFStringTableResource* newTable, uint32_t id, uint32_t variant)
{
    // The new table is referenced before the old one is released, and the same table passed again
    // changes nothing.
    if (newTable != table)
    {
        if (newTable)
            newTable->AddRef();
        if (table)
            table->Release();
        table = newTable;
        flags |= STRING_RESOLVE | STRING_LAYOUT;
        tableHash = table ? table->m_nameHash : 0;
    }
    SetTextId(id, variant);
}

void BehaviourStringOverlay::SetTextFromId(uint32_t hash, uint32_t id)
{
    // If the table with this hash is already bound, only the id changes.
    if (table && tableHash == hash)
    {
        SetTextId(id, 0);
        return;
    }
    // As at activation: the table by name, else a placeholder its package fills.
    auto* bound = static_cast<CFStringTableResource*>(
        BindOverlayResource(hash, kResStringTable, tablePackage,
                            [](uint32_t p, uint32_t h) -> CFResource*
                            { return new (std::nothrow) CFStringTableResource(p, h); }));
    if (!bound)
        return;
    SetStringTable(bound, id, 0);
    // SetStringTable takes its own reference, so the reference held by this call is given back
    // here.
    bound->Release();
}

void BehaviourStringOverlay::SetTextInt(int32_t value)
{
    // At least 12 characters are needed for the formatted number and its terminator.
    GrowTo(capacity < 12 ? 12 : capacity);
    markupExtra = 0;
    char16_t number[12];
    FormatStringOverlayInteger(number, value);
    CopyIn(number, Length(number));
    entry = nullptr;
    flags = (flags & ~STRING_RESOLVE) | STRING_LAYOUT;
    textId = 0;
}

void BehaviourStringOverlay::SetTextFloat(float value, int32_t decimals)
{
    GrowTo(capacity < 12 ? 12 : capacity);
    markupExtra = 0;
    char16_t number[12];
    FormatStringOverlayFloat(number, value, decimals);
    CopyIn(number, Length(number));
    entry = nullptr;
    flags = (flags & ~STRING_RESOLVE) | STRING_LAYOUT;
    textId = 0;
}

void BehaviourStringOverlay::SetFont(CFFontResource* newFont)
{
    if (newFont == font)
        return;
    if (newFont)
        newFont->AddRef();
    if (font)
        font->Release();
    font = newFont;
    flags |= STRING_LAYOUT;
}

void BehaviourStringOverlay::SetAlwaysShowImages(bool on)
{
    flags = on ? (flags | STRING_ALWAYS_IMAGES) : (flags & ~STRING_ALWAYS_IMAGES);
    flags |= STRING_LAYOUT;
}

const uint8_t* BehaviourStringOverlay::MarkupRecord(char16_t c) const
{
    // The record index is the character's offset from kMarkupFirst; an unloaded table makes the
    // lookup fail and is logged like any missing record.
    const uint8_t* record = qkStringTableReferenceRecord(TableOf(table), uint32_t(c - kMarkupFirst));
    if (!record)
    {
        qkLog("BehaviourStringOverlay: markup %u lies outside the table's records\n",
              unsigned(c - kMarkupFirst));
        return nullptr;
    }
    // Record kinds above 11 are rejected, so callers only ever see kinds 0 to 11.
    if (record[0] > 11)
    {
        qkLog("BehaviourStringOverlay: markup %u has unknown kind %u\n", unsigned(c - kMarkupFirst),
              unsigned(record[0]));
        return nullptr;
    }
    return record;
}

void BehaviourStringOverlay::RestartStage(int32_t stage)
{
    const StringTable* st = TableOf(table);
    // Only stage 0 does anything, and only for fixed-buffer overlays with a text id and a loaded
    // table; it sizes the buffer from the entry's text plus its variable insertions.
    if (stage != 0 || !(flags & STRING_FIXED_BUFFER) || !textId || !st)
        return;
    entry = qkStringTableFind(st, textId, int(textVariant));
    ComputeMarkupLength();
    uint32_t need = (entry ? Length(qkStringTableText(entry)) : 0) + markupExtra;
    if (need > 0xFFFE)
        need = 0xFFFE;
    if (capacity == 0)
        capacity = uint16_t(need);
    else if (capacity < need)
    {
        // Too small: given up and left unallocated; the next resolve allocates the raised capacity.
        delete[] buffer;
        buffer = nullptr, layout = nullptr, text = nullptr;
        bufferRecords = 0;
        capacity = uint16_t(need);
        flags |= STRING_LAYOUT;
        return;
    }
    if (!buffer)
        AllocateTextBuffer();
}

const char16_t* BehaviourStringOverlay::VariableText(const uint8_t* record, uint32_t at, uint32_t length,
                                                    uint32_t* skip)
{
    const uint16_t maxLength = Read16(record + 4);
    const uint16_t sourceCount = Read16(record + 6);
    const uint32_t id = Read32(record + 8);
    // The source characters follow the markup character. With length 10 and the markup at 7 only 2
    // remain, so a count of 3 is refused and skip jumps to the end of the text.
    if (sourceCount > length - at - 1)
    {
        qkLog("BehaviourStringOverlay: variable markup runs past its text\n");
        *skip = length - at;
        return nullptr;
    }
    *skip = sourceCount;
    // The source characters reach the callbacks terminated after their count.
    char16_t source[kVariableSourceMax + 1];
    // Sources longer than kVariableSourceMax are cut for the callbacks, while skip still passes
    // over all of them.
    const uint32_t kept = sourceCount < kVariableSourceMax ? sourceCount : kVariableSourceMax;
    for (uint32_t k = 0; k < kept; ++k)
        source[k] = text[at + 1 + k];
    source[kept] = 0;
    const char16_t* inserted =
        variableCallback ? variableCallback(this, id, maxLength, source, kept, variableUser) : nullptr;
    if (!inserted && g_variableSource)
        inserted = g_variableSource(this, id, maxLength, source, kept, g_variableSourceUser);
    return inserted;
}

char16_t* BehaviourStringOverlay::ExpandText(char16_t* out, uint32_t maxCount)
{
    if (!out || maxCount == 0)
        return nullptr;
    const uint32_t length = Length(text);
    // Without an entry nothing is markup, whatever the flags say.
    const bool literal = (flags & STRING_LITERAL) || !entry;
    uint32_t n = 0;
    auto put = [&](char16_t c) {
        // One slot is kept back for the terminator, so maxCount 4 holds three characters; any
        // overflow makes the whole call return null instead of cut text.
        if (n + 1 >= maxCount)
            return false;
        out[n++] = c;
        return true;
    };
    for (uint32_t i = 0; i < length; ++i)
    {
        const char16_t c = text[i];
        // This character is dropped from the expanded text; layout uses it only as a break point.
        if (c == 8203)
            continue;
        if (literal || c < kMarkupFirst || c > kMarkupLast)
        {
            if (!put(c))
                return nullptr;
            continue;
        }
        const uint8_t* record = MarkupRecord(c);
        if (!record)
            break; // a bad record ends the text, as it ends its layout
        // Kind 5 becomes a newline and kind 6 is replaced by its inserted text; every other markup
        // kind is left out.
        if (record[0] == 5 && !put(10))
            return nullptr;
        if (record[0] != 6)
            continue;
        uint32_t skip = 0;
        const char16_t* inserted = VariableText(record, i, length, &skip);
        const uint16_t maxLength = Read16(record + 4);
        // Inserted text stops at its terminator or at the record's maximum length, whichever comes
        // first.
        for (uint32_t k = 0; inserted && inserted[k] && k < maxLength; ++k)
            if (!put(inserted[k]))
                return nullptr;
        // Jumps over the source characters; together with the loop's own step this lands just
        // after them.
        i += skip;
    }
    out[n] = 0;
    return out;
}

uint32_t BehaviourStringOverlay::ComputeMarkupLength()
{
    // Sums the maximum insertion length of every variable markup in the entry's text; other markup
    // kinds add nothing.
    uint32_t total = 0;
    const char16_t* t = entry ? entry->text : nullptr;
    for (uint32_t i = 0; t && t[i]; ++i)
        if (t[i] >= kMarkupFirst && t[i] <= kMarkupLast)
            if (const uint8_t* r =
                    qkStringTableReferenceRecord(TableOf(table), uint32_t(t[i] - kMarkupFirst)))
                if (r[0] == 6)
                    total += Read16(r + 4);
    // Insertions never push the capacity past what a 16-bit count holds.
    markupExtra = uint16_t(total > 0x7FFF ? 0x7FFF : total);
    return markupExtra;
}

bool BehaviourStringOverlay::RefreshText()
{
    const StringTable* st = TableOf(table);
    // A changed serial on the table or font forces the text to be resolved and laid out again.
    if (textId && table && table->m_serial != cachedTableSerial)
    {
        cachedTableSerial = table->m_serial;
        flags |= STRING_RESOLVE | STRING_LAYOUT;
    }
    if (font && font->m_serial != cachedFontSerial)
    {
        cachedFontSerial = font->m_serial;
        flags |= STRING_RESOLVE | STRING_LAYOUT;
    }
    if ((flags & STRING_RESOLVE) && textId)
    {
        // A missing table or entry returns false with the resolve flag still set, so each later
        // call tries again.
        if (!st)
            return false;
        const StringTableEntry* found = qkStringTableFind(st, textId, int(textVariant));
        if (!found)
            return false;
        entry = found;
        ComputeMarkupLength();
        const char16_t* source = qkStringTableText(found);
        const uint32_t n = Length(source);
        if (GrowTo(n + markupExtra))
            CopyIn(source, n);
        flags = (flags & ~STRING_RESOLVE) | STRING_LAYOUT;
    }
    // An entry is only kept while its table can be read, so literal handling takes over otherwise.
    if (!st)
        entry = nullptr;
    // True when there is text to show.
    return text && text[0];
}

void BehaviourStringOverlay::LayoutText()
{
    // Counted on every call, including the early returns below.
    ++layoutCount;
    const Font* f = LoadedFont();
    layoutRecordCount = 0;
    textWidth = textHeight = 0.0f;
    if (!f || !layout || !text)
        return;
    // A texture with no width or height is treated as 1 texel in that direction, which keeps the
    // reciprocals finite.
    const float W = f->texture && f->texture->width ? f->texture->width : 1.0f;
    const float H = f->texture && f->texture->height ? f->texture->height : 1.0f;
    texelWidth = 1.0f / W, texelHeight = 1.0f / H;
    // The origin starts at the pivot point, scaled by the overlay's size; alignment shifts are
    // added to it later.
    originX = -pivotX * width;
    originY = pivotY * height;
    flags &= ~STRING_OUTLINED_GLYPH;
    // Breaking at any character starts on for one language code and is switched by markup kinds 10
    // and 11.
    bool breakAnywhere = qkGetLanguage() == 12;
    int32_t noBreak = 0;

    LayoutWalk walk;
    walk.overlay = this;
    walk.font = f;
    walk.records = layout;
    // The walk is bounded by the records actually allocated, not by RecordCapacity.
    walk.capacity = bufferRecords; // the outline flag may have changed since the buffer was made
    const bool literal = (flags & STRING_LITERAL) || !entry;
    const uint32_t length = Length(text);
    for (uint32_t i = 0; i < length && !walk.full; ++i)
    {
        const char16_t c = text[i];
        if (c >= kMarkupFirst && c <= kMarkupLast && !literal)
        {
            const uint8_t* record = MarkupRecord(c);
            if (!record)
                break; // a bad record ends this text's layout
            const uint8_t kind = record[0];
            switch (kind)
            {
            case 0:
            {
                // Kind 0 draws the table's referenced texture as an inline image; the white
                // texture is skipped unless images are always shown.
                auto* image =
                    static_cast<TextureHandle*>(qkStringTableReference(TableOf(table), c - kMarkupFirst));
                if (image && ((flags & STRING_ALWAYS_IMAGES) || image != qdGetWhiteTexture()))
                    walk.Add(c, 0, image, image->height ? float(image->width) / float(image->height) : 1.0f);
                break;
            }
            // Kind 5 breaks the line just as a newline character does.
            case 5:
                walk.Add(10, GLYPH_LINE_BREAK, nullptr, 0.0f);
                walk.nextStartsWord = true;
                break;
            case 6:
            {
                const uint16_t maxLength = Read16(record + 4);
                uint32_t skip = 0;
                const char16_t* inserted = VariableText(record, i, length, &skip);
                for (uint32_t k = 0; inserted && inserted[k] && k < maxLength && !walk.full; ++k)
                {
                    if (inserted[k] == u' ')
                    {
                        walk.Add(u' ', GLYPH_SPACE, nullptr, 0.0f);
                        walk.nextStartsWord = true;
                    }
                    else
                        walk.Add(inserted[k], 0, nullptr, 0.0f);
                }
                i += skip;
                break;
            }
            default:
                // Kind 9 opens a no-break span at 1; while it is open, other controls add 1 and
                // kind 4 takes 1 away, so 9 then 4 closes it, while 9, another control, 4 leaves
                // it at 1.
                if (kind == 9)
                    noBreak = 1;
                else if (kind == 10)
                    breakAnywhere = true;
                else if (kind == 11)
                    breakAnywhere = false;
                else if (kind == 4 && noBreak > 0)
                    --noBreak;
                else if (noBreak > 0)
                    ++noBreak;
                // The low byte of the markup character is stored as the control index.
                walk.Control(uint8_t(c & 0xFF));
                break;
            }
            continue;
        }
        if (c == u' ')
        {
            walk.Add(c, GLYPH_SPACE, nullptr, 0.0f);
            // Inside a no-break span a space does not start a new word, so wrapping keeps the span
            // together.
            if (noBreak == 0)
                walk.nextStartsWord = true;
        }
        else if (c == 10)
        {
            walk.Add(c, GLYPH_LINE_BREAK, nullptr, 0.0f);
            walk.nextStartsWord = true;
        }
        else if (c == 160)
            walk.Add(u' ', GLYPH_SPACE, nullptr, 0.0f);
        else if (c == 8203)
        {
            // Draws nothing; it only marks a possible break point when neither break-anywhere nor
            // a no-break span is active.
            if (!breakAnywhere && noBreak == 0)
                walk.nextStartsWord = walk.nextBreak = true;
        }
        else
        {
            if (breakAnywhere)
                walk.nextStartsWord = true;
            walk.Add(c, 0, nullptr, 0.0f);
        }
    }
    // A control that never got a glyph is kept as a record without a texture.
    if (walk.pendingControl >= 0)
        layout[walk.pendingControl].texture = nullptr;
    const int32_t n = walk.count;
    layoutRecordCount = n;

    if (!(flags & STRING_WRAP))
    {
        // The width includes the letter spacing after the last glyph: two glyphs of advance 10
        // with spacing 1 give 22.
        textWidth = walk.pen;
        textHeight = walk.lineHeight;
        // hAlign 1 centres and 2 right-aligns: width 100 and text 60 give shifts of 20 and 40.
        const float shift = hAlign == 1 ? (width - textWidth) * 0.5f : hAlign == 2 ? width - textWidth : 0.0f;
        originX += shift;
    }
    else
    {
        // Lines: start record, width (trailing spaces and breaks dropped), height, top.
        float lineStart = 0.0f, lineWidth = 0.0f, lineHeight = 0.0f, top = 0.0f;
        int32_t first = 0;
        uint16_t line = 0;
        auto finishLine = [&](int32_t end)
        {
            const float shift = hAlign == 1   ? (width - lineWidth) * 0.5f
                                : hAlign == 2 ? width - lineWidth
                                              : 0.0f;
            for (int32_t k = first; k < end; ++k)
                layout[k].x += shift;
            textWidth = std::fmax(textWidth, lineWidth);
        };
        // Each record's x is made relative to its line's start and y is set to the line's top.
        for (int32_t k = 0; k < n; ++k)
        {
            GlyphLayout& r = layout[k];
            const float relative = r.x - lineStart;
            bool newLine = false;
            // A line's first record never starts a new line, so a word wider than the overlay
            // stays on its own line and the loop cannot stall.
            if (k > first)
            {
                if (r.flags & GLYPH_LINE_BREAK)
                    newLine = true;
                else if ((r.flags & GLYPH_WORD_START) && !(r.flags & GLYPH_SPACE) &&
                         relative + r.wordWidth > width)
                    newLine = true;
            }
            if (newLine)
            {
                finishLine(k);
                // Each new line starts below the previous line's tallest record plus lineSpacing.
                top += lineSpacing + lineHeight;
                if (flags & STRING_OUTLINE)
                    top += 0.0f; // the landed fonts carry no outline size
                lineStart = r.x;
                lineWidth = lineHeight = 0.0f;
                first = k;
                ++line;
            }
            r.line = line;
            r.x -= lineStart;
            r.y = top;
            lineHeight = std::fmax(lineHeight, r.height);
            // Spaces and breaks are left out of the line width, so trailing spaces do not affect
            // alignment.
            if (!(r.flags & (GLYPH_SPACE | GLYPH_LINE_BREAK)) && r.advance != 0.0f)
                lineWidth = std::fmax(lineWidth, r.x + r.advance);
        }
        finishLine(n);
        textHeight = top + lineHeight;
    }
    // vAlign 1 adds half the overflow of text height over the overlay height, and 2 adds all of
    // it.
    originY += vAlign == 1 ? (textHeight - height) * 0.5f : vAlign == 2 ? textHeight - height : 0.0f;
    flags &= ~STRING_LAYOUT;
    // Layout is marked current and the size is marked clean until text, font or settings change
    // again.
    dirty &= ~OVERLAY_DIRTY_SIZE;
}

} // namespace tarsktech::overlay
