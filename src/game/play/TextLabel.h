// A text label: one black, unwrapped, centred symbol text that a widget holds as its listener, so the
// text shows when the widget opens and hides when it closes. Hidden until then.
#pragma once

#include <memory>
#include <string>

#include "game/play/WidgetListener.h"
#include "kernel/qmTypes.h"

class ScreenViewInterface;
class SymbolText;

class TextLabel : public WidgetListener
{
  public:
    // The text is made in the scene (not owned), set, and hidden.
    TextLabel(const std::u16string& text, float size, ScreenViewInterface* scene);
    ~TextLabel() override;

    void OnClose() override;
    void OnOpen() override;
    void OnHover() override {}
    void OnPress() override {}
    void OnNormal() override {}
    void OnDisable() override {}

    // The matrix of the text's root prop.
    void SetWorldMatrix(const Matrix44& matrix);
    void AttachToView(ScreenViewInterface* view);
    void Detach();

    // Null only when the text could not be made.
    SymbolText* GetText() const { return m_text.get(); }

  private:
    std::unique_ptr<SymbolText> m_text;
};
