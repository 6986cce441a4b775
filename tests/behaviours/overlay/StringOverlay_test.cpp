// String overlays: text sources and the buffer, layout (wrap, align, markup from a string table as
// outside input), glyph building (wave, tint, images, overflow) and the passes on the null device.
#include "OverlayFixture.h"

#include <cstring>
#include <memory>
#include <string>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "display/qdFont.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkStringTable.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "support/StringTableImage.h"

using namespace tarsktech::overlay;

namespace
{

// Layout-compatible with the kernel's string-table record: the header, then the table.
struct TableRecord : QkResourceRecord
{
    StringTable* table = nullptr;
};

// One 12-byte markup record: the kind, three spare bytes, eight bytes of arguments.
std::vector<uint8_t> Markup(uint8_t kind, std::initializer_list<uint8_t> args)
{
    std::vector<uint8_t> r(12, 0);
    r[0] = kind;
    size_t i = 4;
    for (uint8_t a : args)
        r[i++] = a;
    return r;
}

class StringOverlays : public OverlayFixture
{
  protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        texture = qdCreateTexture(nullptr, 256, 16, 1, 1, 0, 1, nullptr);
        font.fontType = 1;
        font.height = 10.0f;
        font.texture = texture;
        // Every printable character: 8 texels wide, 10 high.
        for (uint16_t c = 32; c < 127; ++c)
            font.glyphs.push_back({c, uint16_t((c - 32) * 2), 0, 8, 10});
        fontResource = new CFFontResource(0, qkNameHash("testfont"));
        fontResource->SetFont(&font);
        set = MakeSet();
        s = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", set->node, 100.0f,
                                            40.0f);
        s->pivotX = s->pivotY = 0.0f;
        s->SetFont(fontResource);
    }
    void TearDown() override
    {
        if (tableResource)
            s->SetStringTable(nullptr, 0, 0);
        OverlayFixture::TearDown();
        if (fontResource)
            fontResource->Release();
        if (tableResource)
            tableResource->Release();
        if (table)
            qkReleaseStringTable(table);
        if (texture)
            qdReleaseTexture(texture);
    }

    // A loaded string table of the entries with the markup records as its references.
    void Table(const std::vector<std::pair<uint32_t, std::u16string>>& entries,
               const std::vector<std::vector<uint8_t>>& markup)
    {
        image = StringTableImage(entries);
        PutImageU32(image, 20, uint32_t(image.size()));
        PutImageU32(image, 24, uint32_t(markup.size()));
        for (const auto& m : markup)
            image.insert(image.end(), m.begin(), m.end());
        table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        ASSERT_NE(table, nullptr);
        record.type = 4;
        record.table = table;
        tableResource = new CFStringTableResource(0, qkNameHash("testtable"));
        tableResource->m_record = &record;
        tableResource->m_flags |= 0x1; // loaded
    }

    std::u16string Text() const { return s->Text() ? std::u16string(s->Text()) : std::u16string(); }
    // Glyph quads drawn: two triangles each.
    int32_t Quads() const
    {
        int32_t n = 0;
        for (const plGfxCall& c : device->calls)
            n += c.kind == plGfxCallKind::DrawPrimitiveUP ? int32_t(c.b) / 2 : 0;
        return n;
    }

    TextureHandle* texture = nullptr;
    Font font;
    CFFontResource* fontResource = nullptr;
    BehaviourOverlaySet* set = nullptr;
    BehaviourStringOverlay* s = nullptr;
    std::vector<uint8_t> image;
    StringTable* table = nullptr;
    TableRecord record;
    CFStringTableResource* tableResource = nullptr;
};

TEST_F(StringOverlays, NumbersAndBuffer)
{
    EXPECT_EQ(s->flags, 0x1C0Cu);
    EXPECT_EQ(s->passMask, 7u);
    s->SetTextFloat(3.14159f, 2);
    EXPECT_EQ(Text(), u"3.14");
    s->SetTextFloat(3.14159f, 0);
    EXPECT_EQ(Text(), u"3");
    s->SetTextInt(1234567);
    EXPECT_EQ(Text(), u"1234567");
    EXPECT_EQ(s->capacity, 12);
    const uint8_t* before = s->buffer;
    s->SetText(u"thirteen char");
    EXPECT_EQ(Text(), u"thirteen char");
    EXPECT_EQ(s->capacity, 13);
    EXPECT_NE(s->buffer, before); // the 12-character buffer was given up
}

TEST_F(StringOverlays, SameTextLaysNothingOut)
{
    s->SetText(u"Hello");
    s->DrawOverlay();
    EXPECT_EQ(s->layoutCount, 1);
    s->SetText(u"Hello");
    s->DrawOverlay();
    EXPECT_EQ(s->layoutCount, 1);
    s->SetText(u"Hello!");
    s->DrawOverlay();
    EXPECT_EQ(s->layoutCount, 2);
}

// Layouts: (text, wrap, align) -> line of each glyph and the text size.
TEST_F(StringOverlays, Layouts)
{
    s->flags &= ~STRING_WRAP;
    s->SetText(u"ab\ncd");
    s->LayoutText();
    EXPECT_EQ(s->layoutRecordCount, 5);
    EXPECT_FLOAT_EQ(s->textWidth, 32.0f); // one line: the break adds no line
    EXPECT_FLOAT_EQ(s->textHeight, 10.0f);
    EXPECT_FLOAT_EQ(s->Layout()[3].x, 16.0f);

    s->flags |= STRING_WRAP;
    s->SetText(u"ab\ncd");
    s->LayoutText();
    EXPECT_EQ(s->Layout()[3].line, 1);
    EXPECT_FLOAT_EQ(s->Layout()[3].x, 0.0f);
    EXPECT_FLOAT_EQ(s->textHeight, 20.0f);

    // Width 100 holds 12 glyphs: "aaaa bbbbbbbbbbbbbb" puts the long word on the next line whole.
    s->SetText(u"aaaa bbbbbbbbbbbbbb");
    s->LayoutText();
    const GlyphLayout* l = s->Layout();
    EXPECT_EQ(l[4].line, 0);
    for (int32_t i = 5; i < 19; ++i)
        EXPECT_EQ(l[i].line, 1) << i;
    EXPECT_FLOAT_EQ(l[5].x, 0.0f);

    // A trailing space adds no width: right-aligned "abc " ends at the box's right edge.
    s->hAlign = 2;
    s->SetText(u"abc ");
    s->LayoutText();
    EXPECT_FLOAT_EQ(s->Layout()[2].x + s->Layout()[2].advance, 100.0f);
    s->hAlign = 1;
    s->SetText(u"abcde");
    s->LayoutText();
    EXPECT_FLOAT_EQ(s->Layout()[0].x, 30.0f);
    // Without wrap alignment moves the origin.
    s->flags &= ~STRING_WRAP;
    s->LayoutText();
    EXPECT_FLOAT_EQ(s->originX, 30.0f);
    s->vAlign = 2;
    s->LayoutText();
    EXPECT_FLOAT_EQ(s->originY, 10.0f - 40.0f);
}

// Markup from a string table: line break and tint are read; a literal ignores markup; a record of an
// unknown kind or outside the table ends the layout there.
TEST_F(StringOverlays, MarkupIsCheckedInput)
{
    const char16_t text[] = {u'a', 0xE000, u'b', 0xE001, u'c', 0xE002, u'd', 0};
    Table({{7, text}, {8, u"x\xE005y"}, {9, u"p\xE003q"}},
          {Markup(5, {}), Markup(3, {64, 64, 64, 64}), Markup(4, {}), Markup(12, {})});
    s->flags |= STRING_WRAP;
    s->SetStringTable(tableResource, 7, 0);
    ASSERT_TRUE(s->RefreshText());
    s->LayoutText();
    const GlyphLayout* l = s->Layout();
    EXPECT_EQ(s->layoutRecordCount, 5); // a, break, b, [tint]c, [pop]d
    EXPECT_EQ(l[2].line, 1);            // 'b' after the break
    EXPECT_TRUE(l[3].flags & GLYPH_CONTROL);
    EXPECT_EQ(l[3].glyph, u'c');
    const int32_t n = s->BuildGlyphs();
    ASSERT_EQ(n, 5);
    EXPECT_EQ(GlyphBufferRecords()[3].main[0], 63);  // tinted by 64: halved
    EXPECT_EQ(GlyphBufferRecords()[4].main[0], 127); // popped

    // Outside the table's records: the layout stops at it.
    s->SetTextId(8, 0);
    ASSERT_TRUE(s->RefreshText());
    s->LayoutText();
    EXPECT_EQ(s->layoutRecordCount, 1);
    // An unknown kind likewise.
    s->SetTextId(9, 0);
    ASSERT_TRUE(s->RefreshText());
    s->LayoutText();
    EXPECT_EQ(s->layoutRecordCount, 1);

    // The same characters as a literal: no markup read, nothing stops.
    s->SetText(text);
    s->LayoutText();
    EXPECT_EQ(s->layoutRecordCount, 7);
    EXPECT_FALSE(s->Layout()[3].flags & GLYPH_CONTROL);
}

TEST_F(StringOverlays, ReloadedTableResolvesAgain)
{
    Table({{7, u"one"}}, {});
    s->SetStringTable(tableResource, 7, 0);
    ASSERT_TRUE(s->RefreshText());
    EXPECT_EQ(Text(), u"one");
    // A reload: new data under a new serial.
    std::vector<uint8_t> second = StringTableImage({{7, u"two!"}});
    StringTable* reloaded = qkFixUpStringTable(second.data(), uint32_t(second.size()));
    ASSERT_NE(reloaded, nullptr);
    record.table = reloaded;
    tableResource->m_serial += 5;
    ASSERT_TRUE(s->RefreshText());
    EXPECT_EQ(Text(), u"two!");
    record.table = table;
    qkReleaseStringTable(reloaded);
}

// After a (re)load a fixed buffer is fitted to its entry: taken when its capacity is 0, given up when too
// small, allocated when missing; other stages and buffers that are not fixed are left alone.
TEST_F(StringOverlays, RestartFitsAFixedBufferToItsEntry)
{
    Table({{7, u"three"}}, {});
    s->SetStringTable(tableResource, 7, 0);
    s->FreeTextBuffer();
    s->capacity = 2;
    s->RestartStage(0);
    EXPECT_EQ(s->capacity, 2); // not a fixed buffer
    s->flags |= STRING_FIXED_BUFFER;
    s->RestartStage(1);
    EXPECT_EQ(s->capacity, 2);
    s->flags &= ~uint32_t(STRING_LAYOUT);
    s->RestartStage(0);
    EXPECT_EQ(s->capacity, 5);
    EXPECT_EQ(s->Text(), nullptr); // given up, left unallocated
    EXPECT_NE(s->flags & STRING_LAYOUT, 0u);
    s->RestartStage(0);
    ASSERT_NE(s->Text(), nullptr); // the missing buffer is made
    ASSERT_TRUE(s->RefreshText());
    EXPECT_EQ(Text(), u"three");
    s->flags &= ~uint32_t(STRING_FIXED_BUFFER);
    s->FreeTextBuffer();
    s->capacity = 0;
    s->flags |= STRING_FIXED_BUFFER;
    s->RestartStage(0);
    EXPECT_EQ(s->capacity, 5); // a capacity of 0 takes the entry's length
    EXPECT_NE(s->Text(), nullptr);
    s->flags &= ~uint32_t(STRING_FIXED_BUFFER);
}

TEST_F(StringOverlays, WaveTintAndImages)
{
    const char16_t text[] = {0xE000, u'a', u'b', u'c', 0xE001, 0xE002, u'd', 0xE003, 0};
    Table({{7, text}},
          {Markup(1, {1, 50, 100, 2}), Markup(4, {}), Markup(3, {128, 128, 128, 128}), Markup(0, {})});
    SetOverlayTextClock(0.3);
    s->SetStringTable(tableResource, 7, 0);
    s->SetAlwaysShowImages(true);
    ASSERT_TRUE(s->RefreshText());
    s->LayoutText();
    const int32_t n = s->BuildGlyphs();
    ASSERT_GE(n, 4);
    const GlyphRecord* g = GlyphBufferRecords();
    // Axis mask 2: only y moves; each glyph's right edge moves with the next one's left edge.
    EXPECT_FLOAT_EQ(g[0].x[0], s->originX + 0.0f);
    EXPECT_NE(g[0].y[0], s->originY);
    EXPECT_FLOAT_EQ(g[0].y[1], g[1].y[0]);
    EXPECT_FLOAT_EQ(g[1].y[1], g[2].y[0]);
    // The pop, followed at once by the tint, is committed as a glyph of its own; tint 128 at scale 1
    // keeps the colour.
    EXPECT_EQ(g[3].glyph, 0);
    EXPECT_EQ(g[4].glyph, u'd');
    EXPECT_EQ(g[4].main[0], 127);
    // No image texture resolved without the display's hooks: the image record was not added.
    (void)n;
    SetOverlayTextClock(0.0);
}

TEST_F(StringOverlays, ImagesDrawAt127)
{
    s->colour[0] = 10, s->colour[1] = 200, s->colour[2] = 30, s->colour[3] = 90;
    s->SetText(u"ab");
    s->LayoutText();
    GlyphLayout* l = const_cast<GlyphLayout*>(s->Layout());
    l[1].flags |= GLYPH_IMAGE;
    s->BuildGlyphs();
    const GlyphRecord* g = GlyphBufferRecords();
    EXPECT_EQ(g[0].main[1], 200);
    EXPECT_EQ(g[1].main[0], 127);
    EXPECT_EQ(g[1].main[1], 127);
    EXPECT_EQ(g[1].main[2], 127);
    EXPECT_EQ(g[1].main[3], 90); // alpha kept: only alpha fades an image
}

TEST_F(StringOverlays, PassesAndFonts)
{
    s->SetText(u"abc");
    s->flags |= STRING_SHADOW;
    device->ClearCalls();
    s->DrawOverlay();
    EXPECT_EQ(Quads(), 6); // shadow and main
    s->passMask = 0x4;
    device->ClearCalls();
    s->DrawOverlay();
    EXPECT_EQ(Quads(), 3); // the main pass alone
    s->passMask = 0;
    device->ClearCalls();
    s->DrawOverlay();
    EXPECT_EQ(Quads(), 0);
    // A font that has not loaded draws nothing.
    s->passMask = 7;
    fontResource->SetFont(nullptr);
    device->ClearCalls();
    s->DrawOverlay();
    EXPECT_EQ(Quads(), 0);
}

// The shared buffer holds at least 128 records (512 by default); a longer text draws its first glyphs.
TEST_F(StringOverlays, GlyphBufferBounds)
{
    EXPECT_GE(GlyphBufferSize(), 128);
    const int32_t size = GlyphBufferSize();
    std::u16string big(size_t(size) + 50, u'x');
    s->flags &= ~STRING_WRAP;
    s->SetText(big.c_str());
    s->passMask = 0x4;
    device->ClearCalls();
    s->DrawOverlay();
    EXPECT_EQ(s->glyphCount, size);
    EXPECT_EQ(Quads(), size);
}

} // namespace

#include "behaviours/overlay/StringOverlayVariants.h"

namespace
{

TEST_F(StringOverlays, CircularAndScrollingGlyphs)
{
    auto* circle = new BehaviourCircularStringOverlay(Node(nullptr));
    made.push_back(circle);
    circle->node->AddBehaviour(circle);
    circle->textWidth = 100.0f;
    circle->speed = 0.0f, circle->arc = 180.0f;
    GlyphRecord g = {};
    g.x[0] = 0.0f, g.y[0] = 50.0f, g.x[1] = 100.0f, g.y[1] = 50.0f;
    circle->ProcessGlyphs(&g, 1, 3.0f);
    EXPECT_FLOAT_EQ(g.x[0], 50.0f);
    EXPECT_NEAR(g.y[0], 0.0f, 1e-4f);
    EXPECT_NEAR(g.x[1], -50.0f, 1e-3f); // half a turn across the text
    EXPECT_NEAR(g.y[1], 0.0f, 1e-3f);

    auto* scroll = new BehaviourScrollingStringOverlay(Node(nullptr));
    made.push_back(scroll);
    scroll->node->AddBehaviour(scroll);
    scroll->width = 100.0f, scroll->textWidth = 50.0f;
    GlyphRecord h = {};
    h.x[0] = h.x[2] = 10.0f, h.x[1] = h.x[3] = 20.0f;
    h.main[3] = 100;
    scroll->ProcessGlyphs(&h, 1, 5.0f);
    EXPECT_EQ(h.x[0], 10.0f) << "both speeds 0: unchanged";
    EXPECT_EQ(h.main[3], 100);
    // Speed 10 at 1 s: offset 10 - 50; a glyph at 0..10 lands at -40..-30, wholly left of the box: hidden.
    scroll->horizontalSpeed = 10.0f, scroll->fadeWidth = 500.0f;
    h.x[0] = h.x[2] = 0.0f, h.x[1] = h.x[3] = 10.0f;
    scroll->ProcessGlyphs(&h, 1, 1.0f);
    EXPECT_FLOAT_EQ(h.x[0], -40.0f);
    EXPECT_EQ(h.main[3], 0);
    // A glyph ending at 75 inside a fade of at most 50 (half the width): alpha x (100 - 75) / 50.
    h.x[0] = h.x[2] = 105.0f, h.x[1] = h.x[3] = 115.0f;
    h.main[3] = 100;
    scroll->ProcessGlyphs(&h, 1, 1.0f);
    EXPECT_EQ(h.main[3], 50);
}

} // namespace

namespace
{

TEST_F(StringOverlays, CopyKeepsTextAndLooks)
{
    s->SetText(u"copied text");
    s->hAlign = 2;
    s->shadowColour[2] = 99;
    auto* clone = new BehaviourStringOverlay(Node(nullptr));
    made.push_back(clone);
    clone->node->AddBehaviour(clone);
    s->CopyTo(clone, nullptr, clone->node, nullptr);
    EXPECT_EQ(std::u16string(clone->Text()), u"copied text");
    EXPECT_NE(clone->buffer, s->buffer);
    EXPECT_EQ(clone->hAlign, 2u);
    EXPECT_EQ(clone->shadowColour[2], 99);
    EXPECT_EQ(clone->flags & STRING_LAYOUT, STRING_LAYOUT);
}

} // namespace

#include "app/ConfigStore.h"

namespace
{

// "maxglyphs" below 128 still gives 128 records; the buffer is made with the first string overlay.
TEST(StringOverlayGlyphBuffer, MaxGlyphsOption)
{
    ResetWorldNodeHooks();
    WorldNodePoolsInit(10, 8, 0, 1, 0);
    const bool made = ConfigStore::Instance() == nullptr;
    if (made)
        ConfigStore::Create();
    const struct
    {
        const char* value;
        int32_t size;
    } cases[] = {{"5", 128}, {"300", 300}};
    for (const auto& c : cases)
    {
        ConfigStore::Set("maxglyphs", c.value, true);
        CFWorldNode* node = CFWorldNode::Create(false);
        {
            BehaviourStringOverlay first(node);
            EXPECT_EQ(GlyphBufferSize(), c.size) << c.value;
        }
        EXPECT_EQ(GlyphBufferSize(), 0) << "freed with the last string overlay";
        node->Release();
    }
    ConfigStore::Set("maxglyphs", "512", true);
    if (made)
        ConfigStore::Destroy();
    WorldNodePoolsShutdown();
}

} // namespace

// The displayed characters: a markup line break is 10, a variable its text (the overlay's own source
// first, else the global one, cut at its maximum length) with its source characters skipped; tint markup
// and zero-width spaces go; text that does not fit gives null.
TEST_F(StringOverlays, ExpandTextInsertsVariablesFromTheOverlayElseTheGlobalSource)
{
    // Variable 0x1234, at most 4 characters, followed by two source characters ("xy").
    const char16_t text[] = {u'a', 0xE000, u'b', 0xE001, u'x', u'y', 0xE002, u'c', 8203, u'd', 0};
    Table({{7, text}}, {Markup(5, {}), Markup(6, {4, 0, 2, 0, 0x34, 0x12, 0, 0}), Markup(3, {64, 64, 64, 64})});
    s->SetStringTable(tableResource, 7, 0);
    ASSERT_TRUE(s->RefreshText());
    struct Sources
    {
        const char16_t* own;
        const char16_t* global;
        std::u16string seen; // the source characters the callback was given
        uint32_t id = 0;
    } sources;
    s->variableUser = &sources;
    s->variableCallback = [](BehaviourStringOverlay*, uint32_t id, uint32_t, const char16_t* source, uint32_t count,
                             void* user) -> const char16_t* {
        auto* src = static_cast<Sources*>(user);
        src->seen.assign(source, count);
        src->id = id;
        return src->own;
    };
    SetGlobalTextVariableSource([](BehaviourStringOverlay*, uint32_t, uint32_t, const char16_t*, uint32_t,
                                   void* user) -> const char16_t* { return static_cast<Sources*>(user)->global; },
                                &sources);
    struct Case
    {
        const char16_t* own;
        const char16_t* global;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"42", u"7", u"a\nb42cd"},
        {nullptr, u"7", u"a\nb7cd"},
        {nullptr, nullptr, u"a\nbcd"},
        {u"123456", nullptr, u"a\nb1234cd"}, // cut at the variable's maximum length
    };
    char16_t out[32];
    for (const Case& c : cases)
    {
        sources.own = c.own, sources.global = c.global;
        ASSERT_NE(s->ExpandText(out, 32), nullptr);
        EXPECT_EQ(std::u16string(out), c.shown);
    }
    EXPECT_EQ(sources.seen, u"xy");
    EXPECT_EQ(sources.id, 0x1234u);
    sources.own = u"42";
    EXPECT_EQ(s->ExpandText(out, 7), nullptr); // "a\nb42cd" and its terminator need 8
    EXPECT_NE(s->ExpandText(out, 8), nullptr);
    SetGlobalTextVariableSource(nullptr, nullptr);
}

namespace
{
// A set member that notes the stage-0 filter in force when the set draws it.
class SoFilterProbe final : public BehaviourOverlay
{
  public:
    using BehaviourOverlay::BehaviourOverlay;
    void DrawOverlay() override { seen.push_back(qdGetSamplerState(0, 0, nullptr)); }
    std::vector<uint32_t> seen;
};
} // namespace

// Strings draw with the linear filter and put back the one they found; within a set's draw a run of
// strings puts it back once, before any other member draws and at the end.
TEST_F(StringOverlays, RunOfStringsPutsTheFilterBackOnce)
{
    const uint32_t found = qdGetSamplerState(0, 0, nullptr);
    qdSetSamplerState(0, 0, 1, 0);
    auto* s2 = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", set->node);
    CFWorldNode* probeNode = Node(set->node);
    auto* probe = new SoFilterProbe(probeNode);
    probeNode->AddBehaviour(probe);
    made.push_back(probe);
    probe->AttachToOverlaySet(set->node, 0);
    probe->ResetValuesFromNode();
    auto* s3 = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", set->node);
    // The last string draws with the states of its node: the filter found, not the run's.
    auto* s4 = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", set->node);
    s4->node->StateFlags() |= kOverlayDefaultRenderStates;
    for (BehaviourStringOverlay* o : {s, s2, s3, s4})
    {
        o->SetFont(fontResource);
        o->SetText(u"ab");
    }
    device->ClearCalls();
    set->DrawMembers();
    EXPECT_EQ(probe->seen, std::vector<uint32_t>{1u});
    EXPECT_EQ(qdGetSamplerState(0, 0, nullptr), 1u);
    // Stage 0's min filter as the device saw it, and each string's draw after its change.
    std::vector<uint32_t> filters;
    std::vector<uint32_t> atDraws;
    uint32_t current = 0;
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::SetSamplerState && c.a == 0 && c.b == uint32_t(plGfxSamp::MinFilter))
            filters.push_back(current = c.c);
        else if (c.kind == plGfxCallKind::DrawPrimitiveUP)
            atDraws.push_back(current);
    const std::vector<uint32_t> expected = {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_POINT, PL_GFX_FILTER_LINEAR,
                                            PL_GFX_FILTER_POINT};
    EXPECT_EQ(filters, expected);
    const std::vector<uint32_t> draws = {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR,
                                         PL_GFX_FILTER_POINT};
    EXPECT_EQ(atDraws, draws);
    // Outside a set's draw the filter goes back at once.
    s->DrawOverlay();
    EXPECT_EQ(qdGetSamplerState(0, 0, nullptr), 1u);
    qdSetSamplerState(0, 0, found, 0);
}
