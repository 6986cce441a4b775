// The symbol text: its glyph props, their layout and the rebuild rules.
#include "game/play/SymbolText.h"

#include "game/data/GameStrings.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropContainer.h"
#include "game/data/TextMeasure.h"

namespace
{
// Any difference in one of the four channels rebuilds the text.
bool SameTint(const SymbolColourBytes& a, const SymbolColourBytes& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

int32_t CountNewlines(const std::u16string& text)
{
    // Text longer than kLongestCountedText counts as 0 lines, so its layout starts at y 0.
    if (text.size() > kLongestCountedText)
        return 0;
    int32_t n = 0;
    for (char16_t c : text)
        if (c == 0x0A)
            ++n;
    return n;
}
} // namespace

SymbolText::SymbolText(const SymbolColourBytes& tint, const TextWrapBox& wrapBox, float size,
                       const TextAlignment& alignment, ScreenViewInterface* scene, int32_t variant,
                       GlyphPropFactory* factory)
    : m_factory(factory), m_size(size), m_alignment(alignment), m_wrapBox(wrapBox), m_tint(tint),
      m_scene(scene), m_variant(variant)
{
    // The factory must not be null, since it is used at once here and by every later rebuild.
    m_root = m_factory->CreateRoot(scene);
}

SymbolText::~SymbolText()
{
    // Glyphs are detached from the root before the root is released.
    ClearGlyphs();
    m_root.reset();
}

void SymbolText::Show()
{
    if (m_root)
        m_root->Show();
}

void SymbolText::Hide()
{
    if (m_root)
        m_root->Hide();
}

float SymbolText::GetUnitSize() const
{
    // Size 2 passes 10 to LayoutScale.
    return LayoutScale(m_size * 5.0f);
}

void SymbolText::SetText(const std::u16string& text)
{
    // Since ClearGlyphs empties m_text, the Set* rebuilders always get past this check unless the
    // text was empty.
    if (text == m_text)
        return;
    ClearGlyphs();
    m_text = text;

    const float u = GetUnitSize();
    std::u16string laid = m_text;
    // The width is turned into layout units; a width of 90 with u 9 wraps at 10.
    if (m_wrapBox.width != kPropUnset && m_wrapBox.height != kPropUnset)
        laid = WrapText(laid, m_wrapBox.width / u);
    const int32_t lines = CountNewlines(laid);
    auto layout = std::make_unique<GlyphLayout>(); // large: kept off the stack
    // Starts the block 9u higher per newline; two newlines with u 1 start at y -18.
    LayoutGlyphs(layout.get(), laid, 0.0f, -0.5f * u * float(lines) * 18.0f, u, m_alignment);

    for (int32_t i = 0; i < layout->count; ++i)
    {
        const GlyphRecord& r = layout->records[i];
        std::unique_ptr<PropContainer> glyph =
            m_factory->CreateGlyph(r.code, m_scene, r.parameter, m_variant);
        // Glyphs the factory cannot make are skipped, so the glyph count can be lower than
        // layout->count.
        if (!glyph)
            continue;
        glyph->SetScale(r.scale);
        glyph->SetPosition({r.x, r.y, r.z});
        glyph->SetDrawOrder(r.drawOrder);
        glyph->Show();
        if (m_root)
        {
            // Laid out from the root: the glyph stands where the root is.
            m_root->AttachChild(glyph.get(), "");
            glyph->PlaceUnderParent();
        }
        // The vector owns the glyph; the root only holds it as a child.
        m_glyphs.push_back(std::move(glyph));
    }
}

void SymbolText::ClearGlyphs()
{
    if (m_root)
        for (const std::unique_ptr<PropContainer>& glyph : m_glyphs)
            m_root->DetachChild(glyph.get());
    // Popping from the back destroys the glyphs from the last to the first.
    while (!m_glyphs.empty())
        m_glyphs.pop_back();
    // Forgetting the text lets a following SetText with the same string rebuild.
    m_text.clear();
}

void SymbolText::SetTint(const SymbolColourBytes& tint)
{
    if (SameTint(tint, m_tint))
        return;
    // The text is copied before ClearGlyphs empties m_text, so the rebuild uses it.
    const std::u16string text = m_text;
    ClearGlyphs();
    m_tint = tint;
    SetText(text);
}

void SymbolText::SetSize(float size)
{
    if (size == m_size)
        return;
    const std::u16string text = m_text;
    ClearGlyphs();
    m_size = size;
    SetText(text);
}

void SymbolText::SetAlignment(const TextAlignment& alignment)
{
    // Only the horizontal and second fields decide whether a rebuild is needed.
    if (alignment.horizontal == m_alignment.horizontal && alignment.second == m_alignment.second)
        return;
    const std::u16string text = m_text;
    ClearGlyphs();
    m_alignment = alignment;
    SetText(text);
}

void SymbolText::SetWrapBox(const TextWrapBox& wrapBox)
{
    if (wrapBox.width == m_wrapBox.width && wrapBox.height == m_wrapBox.height)
        return;
    const std::u16string text = m_text;
    ClearGlyphs();
    m_wrapBox = wrapBox;
    SetText(text);
}

bool SymbolText::AttachTo(PropContainer* parent, int32_t nodeId)
{
    // False for a null parent, a missing root or a refused attach; PlaceRoot then does not run.
    if (!parent || !m_root || !parent->AttachChildAtId(m_root.get(), nodeId))
        return false;
    PlaceRoot();
    return true;
}

void SymbolText::PlaceRoot()
{
    // The root is the text's origin: it stands on the node it hangs from, and its glyphs with it.
    if (!m_root)
        return;
    // The root is placed first, then each glyph under it.
    m_root->PlaceUnderParent();
    for (const std::unique_ptr<PropContainer>& glyph : m_glyphs)
        glyph->PlaceUnderParent();
}

bool SymbolText::AttachToNamed(PropContainer* parent, const char* nodeName)
{
    // The looked-up id goes to AttachTo unchecked, so AttachChildAtId decides an unknown name.
    return parent && AttachTo(parent, parent->GetNodeIdByName(nodeName));
}

void SymbolText::DetachFrom(PropContainer* parent)
{
    if (parent && m_root)
        parent->DetachChild(m_root.get());
}

bool SymbolText::AreGlyphsHidden()
{
    // Stops at the first visible glyph.
    for (const std::unique_ptr<PropContainer>& glyph : m_glyphs)
        if (!glyph->IsHidden())
            return false;
    return true;
}

std::unique_ptr<SymbolText> CreateSymbolText(const SymbolColourBytes& tint, const TextWrapBox& wrapBox,
                                             float size, const TextAlignment& alignment,
                                             ScreenViewInterface* scene, int32_t variant)
{
    // The glyph factory is the world's, so the props are made in the scene's world.
    return std::make_unique<SymbolText>(tint, wrapBox, size, alignment, scene, variant,
                                        GetWorldGlyphPropFactory());
}
