/*
 * Wraps one prop, made by the given answer prop factory or the world's, plus at most one
 * SymbolText hung on a node of that prop. Node numbers passed to the transform, position and
 * attach calls go through GetNodeIndex, which the variants override with ids they look up by name
 * in their constructors. In the transform and position getters, -1 means the prop itself. SetText
 * makes the text on first use, attaches its root at GetTextNode, and on later calls only updates
 * it; RemoveText detaches and frees it.
 */
#include "game/play/AnswerBox.h"

#include "game/core/GameState.h"
#include "game/play/PropContainer.h"
#include "game/play/PropFrame.h"

// Mode 7 in single-player play of game 12 gives 1, game 19 gives 0, and any multiplayer play gives
// 0. Any other mode is returned unchanged, so mode 3 stays 3.
int32_t AnswerTextGlyphParameter(int32_t textMode, bool multiplayer, int32_t gameId)
{
    if (textMode != kAnswerTextModeAuto)
        return textMode;
    if (multiplayer)
        return 0;
    switch (gameId)
    {
    case 4:
    case 5:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 25:
    case 28:
        return 1;
    default:
        return 0;
    }
}

// m_factory is set before the body runs, so the null-to-world fallback also covers MakeProp. The
// prop starts hidden and stays so until Show.
AnswerBox::AnswerBox(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene, AnswerPropFactory* factory)
    : m_scene(scene), m_factory(factory ? factory : AnswerPropFactory::World())
{
    m_prop = m_factory->MakeProp(ownerId, nodeName, scene);
    m_prop->Hide();
}

// The text is freed first, while the prop its root hangs on still exists.
AnswerBox::~AnswerBox()
{
    m_text.reset();
    m_prop.reset();
}

// The node number is mapped by each box's own GetNodeIndex, so the same number can name different
// nodes on the two boxes.
void AnswerBox::CopyTransformFrom(AnswerBox* other, int32_t node)
{
    Matrix44 transform;
    other->GetNodeTransform(&transform, node);
    // A child node's matrix is a world place; the prop's own (-1) is already the matrix a prop takes.
    SetTransform(node == -1 ? transform : PropFrameFromWorld(m_prop->GetNode(), transform));
}

void AnswerBox::SetTransform(const Matrix44& transform)
{
    m_prop->SetWorldMatrix(transform);
}

void AnswerBox::GetNodeTransform(Matrix44* out, int32_t node)
{
    // Any node other than -1 goes through GetNodeIndex, which for the base class, QuestionBoxProp
    // and ArrowProp always returns 0.
    if (node == -1)
        m_prop->GetWorldMatrix(out);
    else
        m_prop->GetChildMatrix(out, GetNodeIndex(node));
}

void AnswerBox::Settle()
{
    m_prop->SetPoseOverride(nullptr);
}

void AnswerBox::Hide()
{
    // Only the prop's hidden flag is checked, so when the prop is already hidden the text is left
    // as it is.
    if (IsHidden())
        return;
    m_prop->Hide();
    if (m_text)
        m_text->Hide();
}

void AnswerBox::Show()
{
    if (!IsHidden())
        return;
    m_prop->Show();
    if (m_text)
        m_text->Show();
}

void AnswerBox::GetNodePosition(Vec3* out, int32_t node)
{
    if (node == -1)
        m_prop->GetWorldPosition(out);
    else
        m_prop->GetChildPosition(out, GetNodeIndex(node));
}

bool AnswerBox::AttachToNode(PropInterface* object, int32_t node)
{
    // Unlike the getters, this gives -1 no special case; every number goes through GetNodeIndex.
    return m_factory->AttachChild(m_prop.get(), object, GetNodeIndex(node));
}

bool AnswerBox::AttachToNamedNode(PropInterface* object, const char* nodeName)
{
    // The name is looked up on each call; nothing is cached.
    return m_factory->AttachChild(m_prop.get(), object, m_prop->GetNodeIdByName(nodeName));
}

void AnswerBox::Detach(PropInterface* object)
{
    m_factory->DetachChild(m_prop.get(), object);
}

void AnswerBox::RemoveText()
{
    if (!m_text)
        return;
    // The root is detached from the prop before the text is freed. The next non-empty SetText then
    // makes a fresh text.
    if (m_text->GetRoot())
        m_factory->DetachChild(m_prop.get(), m_text->GetRoot());
    m_text.reset();
}

void AnswerBox::SetText(const std::u16string& text, const SymbolColourBytes& tint, const TextWrapBox& box, float size,
                        const TextAlignment& alignment, int32_t)
{
    if (text.empty())
    {
        RemoveText();
        return;
    }
    const GameState* state = GameState::Instance();
    // The glyph parameter is worked out on every call but used only when a text is made; an
    // existing text keeps the one it was made with.
    const int32_t glyphParameter =
        AnswerTextGlyphParameter(m_textMode, state->IsMultiplayer(), state->GetCurrentGameId());
    if (!m_text)
    {
        m_text = m_factory->MakeText(tint, box, size, alignment, m_scene, glyphParameter);
        // If the factory makes no text, nothing is set, and the next call tries again.
        if (!m_text)
            return;
        // The root is placed only after a successful attach; if the attach fails, the text lives
        // on without hanging on the prop.
        if (m_text->GetRoot() && m_factory->AttachChild(m_prop.get(), m_text->GetRoot(), GetTextNode()))
            m_text->PlaceRoot();
    }
    else
    {
        m_text->SetTint(tint);
        m_text->SetWrapBox(box);
        m_text->SetSize(size);
        m_text->SetAlignment(alignment);
    }
    m_text->SetText(text);
}

QuestionBoxProp::QuestionBoxProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene,
                                 AnswerPropFactory* factory)
    : AnswerBox(ownerId, nodeName, scene, factory)
{
    // The text hangs on the node named TEXT00 instead of node 0.
    m_textNode = m_prop->GetNodeIdByName("TEXT00");
}

StickProp::StickProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene, AnswerPropFactory* factory)
    : AnswerBox(ownerId, nodeName, scene, factory)
{
    // Node numbers 0 to 2 index these three ids, and the text hangs on the third.
    m_nodes[0] = m_prop->GetNodeIdByName("");
    m_nodes[1] = m_prop->GetNodeIdByName("PROP00");
    m_nodes[2] = m_prop->GetNodeIdByName("PROP01");
}

CornerBoxProp::CornerBoxProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* scene, bool isString,
                             AnswerPropFactory* factory)
    : AnswerBox(ownerId, nodeName, scene, factory)
{
    // Same three-slot lookup as StickProp, but GetTextNode is not overridden, so the text stays on
    // node 0.
    m_nodes[0] = m_prop->GetNodeIdByName("");
    m_nodes[1] = m_prop->GetNodeIdByName(isString ? "STRINGPROP01" : "TL");
    m_nodes[2] = m_prop->GetNodeIdByName(isString ? "STRINGPROP02" : "BR");
}
