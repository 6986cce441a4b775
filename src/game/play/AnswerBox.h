// The prop wrappers the answers use: one prop, hidden when made, and when asked one text hung on a
// node of it. The variants differ only in the nodes they look up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/play/AnswerPropFactory.h"
#include "game/play/PropInterface.h"
#include "game/play/SymbolText.h"

// Text mode 7 picks the glyph parameter from the game in play.
constexpr int32_t kAnswerTextModeAuto = 7;

// Mode 7: 1 for single-player play of the games drawn with plain glyphs, else 0; other modes unchanged.
int32_t AnswerTextGlyphParameter(int32_t textMode, bool multiplayer, int32_t gameId);

class AnswerBox
{
  public:
    // The factory is not owned; null means the world's.
    AnswerBox(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene,
              AnswerPropFactory* factory = nullptr);
    virtual ~AnswerBox();
    AnswerBox(const AnswerBox&) = delete;
    AnswerBox& operator=(const AnswerBox&) = delete;

    void CopyTransformFrom(AnswerBox* other, int32_t node);
    void SetTransform(const Matrix44& transform);
    // Node -1: the prop's own transform.
    void GetNodeTransform(Matrix44* out, int32_t node);
    PropInterface* GetProp() const { return m_prop.get(); }
    // Holds the prop where it now is and shows it.
    void Settle();
    void Hide();
    void Show();
    virtual int32_t GetNodeIndex(int32_t) const { return 0; }
    virtual int32_t GetTextNode() const { return 0; }

    void GetNodePosition(Vec3* out, int32_t node);
    bool AttachToNode(PropInterface* object, int32_t node);
    bool AttachToNamedNode(PropInterface* object, const char* nodeName);
    void Detach(PropInterface* object);
    void SetRenderOrder(int32_t order) { m_prop->SetDrawOrder(order); }
    void RefreshProp() { m_prop->Touch(); }
    bool IsHidden() { return m_prop->IsHidden(); }
    void SetTextMode(int32_t mode) { m_textMode = mode; }
    int32_t GetTextMode() const { return m_textMode; }
    void RemoveText();
    // An empty text removes the text; otherwise the text is made (or updated) and set.
    void SetText(const std::u16string& text, const SymbolColourBytes& tint, const TextWrapBox& box, float size,
                 const TextAlignment& alignment, int32_t extra);
    SymbolText* GetText() const { return m_text.get(); }

  protected:
    std::unique_ptr<PropInterface> m_prop;
    std::unique_ptr<SymbolText> m_text;
    ScreenViewInterface* m_scene;
    int32_t m_textMode = kAnswerTextModeAuto;
    AnswerPropFactory* m_factory;
};

class QuestionBoxProp : public AnswerBox
{
  public:
    QuestionBoxProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene,
                    AnswerPropFactory* factory = nullptr);
    int32_t GetTextNode() const override { return m_textNode; }

  private:
    int32_t m_textNode;
};

class ArrowProp : public AnswerBox
{
  public:
    using AnswerBox::AnswerBox;
};

class StickProp : public AnswerBox
{
  public:
    StickProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene,
              AnswerPropFactory* factory = nullptr);
    int32_t GetNodeIndex(int32_t i) const override { return m_nodes[i]; }
    int32_t GetTextNode() const override { return m_nodes[2]; }
    // A value the game keeps with the stick (the target game's 2); nothing reads it here.
    void SetStyle(int32_t value) { m_style = value; }
    int32_t GetStyle() const { return m_style; }

  private:
    int32_t m_nodes[3];
    int32_t m_style = 0;
};

class CornerBoxProp : public AnswerBox
{
  public:
    // String props look up "STRINGPROP01" and "STRINGPROP02" instead of "TL" and "BR".
    CornerBoxProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene, bool isString,
                  AnswerPropFactory* factory = nullptr);
    int32_t GetNodeIndex(int32_t i) const override { return m_nodes[i]; }

  private:
    int32_t m_nodes[3];
};
