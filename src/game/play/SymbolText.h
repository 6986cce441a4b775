// One text on screen made of glyph props: the glyphs hang under a root prop, so moving, showing or
// hiding the root does so to the whole text. Changing the text, tint, size, alignment or wrap box
// rebuilds the glyphs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/play/GlyphLayout.h"
#include "game/play/GlyphPropFactory.h"
#include "game/play/PropInterface.h"
#include "game/core/SymbolColour.h"

class PropContainer;
class ScreenViewInterface;

// The width and height the lines wrap in, in world units; either unset means no wrapping.
struct TextWrapBox
{
    float width = kPropUnset;
    float height = kPropUnset;
};

class SymbolText
{
  public:
    // Makes the root prop in the scene; the text starts empty. The factory is not owned.
    SymbolText(const SymbolColourBytes& tint, const TextWrapBox& wrapBox, float size,
               const TextAlignment& alignment, ScreenViewInterface* scene, int32_t variant,
               GlyphPropFactory* factory);
    virtual ~SymbolText();
    SymbolText(const SymbolText&) = delete;
    SymbolText& operator=(const SymbolText&) = delete;

    virtual void Show();
    virtual void Hide();
    // The same text again changes nothing; another one rebuilds the glyphs.
    virtual void SetText(const std::u16string& text);
    // Detaches every glyph from the root, destroys them from the last to the first and forgets the text.
    virtual void ClearGlyphs();

    void SetTint(const SymbolColourBytes& tint);
    void SetSize(float size);
    void SetAlignment(const TextAlignment& alignment);
    void SetWrapBox(const TextWrapBox& wrapBox);

    // The root goes under the parent's node of that id (or name); false when either node is missing.
    bool AttachTo(PropContainer* parent, int32_t nodeId);
    bool AttachToNamed(PropContainer* parent, const char* nodeName);
    void DetachFrom(PropContainer* parent);
    // Puts the root (and the glyphs after it) on the node it was hung from by someone else's attach.
    void PlaceRoot();

    // True when every glyph is hidden (so also with no glyphs).
    bool AreGlyphsHidden();
    // The world length of one layout unit: size x 5 x 4.51385.
    float GetUnitSize() const;

    const std::u16string& GetText() const { return m_text; }
    PropContainer* GetRoot() const { return m_root.get(); }
    uint32_t GetGlyphCount() const { return uint32_t(m_glyphs.size()); }
    PropContainer* GetGlyph(uint32_t index) const { return m_glyphs[index].get(); }
    const SymbolColourBytes& GetTint() const { return m_tint; }

  private:
    GlyphPropFactory* m_factory;
    std::unique_ptr<PropContainer> m_root;
    std::vector<std::unique_ptr<PropContainer>> m_glyphs; // in layout order
    float m_size;
    std::u16string m_text;
    TextAlignment m_alignment;
    TextWrapBox m_wrapBox;
    SymbolColourBytes m_tint;
    ScreenViewInterface* m_scene;
    int32_t m_variant;
};

// A symbol text whose props are made in the scene's world.
std::unique_ptr<SymbolText> CreateSymbolText(const SymbolColourBytes& tint, const TextWrapBox& wrapBox,
                                             float size, const TextAlignment& alignment,
                                             ScreenViewInterface* scene, int32_t variant);
