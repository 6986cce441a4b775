// Text labels.
#include "game/play/TextLabel.h"

#include "game/core/GameConstants.h"
#include "game/play/PropContainer.h"
#include "game/core/SymbolColour.h"
#include "game/play/SymbolText.h"

TextLabel::TextLabel(const std::u16string& text, float size, ScreenViewInterface* scene)
{
    // The wrap box takes both values from UnsetVector2f; the alignment is horizontal 2 with second
    // 0.
    const TextWrapBox noWrap = {UnsetVector2f.x, UnsetVector2f.y};
    TextAlignment alignment;
    alignment.horizontal = 2;
    alignment.second = 0;
    m_text = CreateSymbolText(SymbolColour(kSymbolColourBlack), noWrap, size, alignment, scene, 0);
    if (!m_text)
        return;
    // The glyphs are built now but hidden through the root until the widget's OnOpen shows them.
    m_text->SetText(text);
    m_text->Hide();
}

TextLabel::~TextLabel() = default;

// Closing the widget hides the root, and the glyphs with it; the glyphs are kept for the next
// open.
void TextLabel::OnClose()
{
    if (m_text)
        m_text->Hide();
}

void TextLabel::OnOpen()
{
    if (m_text)
        m_text->Show();
}

void TextLabel::SetWorldMatrix(const Matrix44& matrix)
{
    // Each root operation does nothing when the text could not be made.
    if (PropContainer* root = m_text ? m_text->GetRoot() : nullptr)
        root->SetWorldMatrix(matrix);
}

void TextLabel::AttachToView(ScreenViewInterface* view)
{
    if (PropContainer* root = m_text ? m_text->GetRoot() : nullptr)
        root->AttachToView(view);
}

void TextLabel::Detach()
{
    if (PropContainer* root = m_text ? m_text->GetRoot() : nullptr)
        root->Detach();
}
