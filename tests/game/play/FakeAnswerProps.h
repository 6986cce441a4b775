// A prop without a world and a factory that makes it, records texts asked for and attachments made.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/play/AnswerPropFactory.h"
#include "game/play/GlyphPropFactory.h"
#include "game/play/Prop.h"
#include "game/play/PropContainer.h"
#include "kernel/qmMatrix34.h"

// A prop with no world node whose local and world matrices are one stored matrix, and whose draw
// order and touches are counted for tests to read.
class FakeAnswerProp : public Prop
{
  public:
    // Child node names; a name's id is its index + 100.
    FakeAnswerProp(const char* name, std::vector<std::string> nodes) : Prop(name, nullptr), m_nodes(std::move(nodes))
    {
        // Starts as identity, so a matrix read before any is set is identity.
        qmMatrix44Identity(m_world);
    }

    bool PlayClip(const char*) override { return false; }
    float GetAnimationSpeed() const override { return 1.0f; }
    bool IsBound() const override { return true; }
    void ShowModel() override { m_modelHidden = false; }
    void HideModel() override { m_modelHidden = true; }
    bool IsModelHidden() const override { return m_modelHidden; }
    void SetAnimationPhase(float) override {}
    void SetAnimationTime(float) override {}
    float GetAnimationTime() override { return 0.0f; }
    bool HasValidAnimation() override { return false; }
    int32_t GetNodeId() const override { return 7; }
    // The id is the name's index plus 100, e.g. "TL" at index 1 gives 101; an unknown name gives
    // -1.
    int32_t FindChildNodeId(const char* name) override
    {
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i] == name)
                return int32_t(i) + 100;
        return -1;
    }

    int32_t GetKind() const override { return -1; }
    void SetAnimationSpeed(float) override {}
    bool IsAnimating() override { return false; }
    bool HasAnimation(const char*) override { return false; }
    float GetAnimationPhase() override { return 0.0f; }
    // Local and world share m_world, so setting the world matrix also changes what the local
    // matrix reads.
    void GetLocalMatrix(Matrix44* out) override { *out = m_world; }
    void SetWorldMatrix(const Matrix44& matrix) override { m_world = matrix; }
    void GetWorldMatrix(Matrix44* out) override { *out = m_world; }
    void SetDrawOrder(int32_t order) override { drawOrder = order; }
    void Touch() override { ++touches; }
    void Reattach() override {}
    void GetChildOffset(Vec3* out, int32_t) override { *out = {0.0f, 0.0f, 0.0f}; }
    void GetBoundsCentre(Vec3* out) override { *out = {0.0f, 0.0f, 0.0f}; }
    // A child's matrix is the prop's matrix moved along x by the child's id, e.g. id 101 adds 101,
    // so each child node has its own position.
    void GetChildMatrix(Matrix44* out, int32_t id) override
    {
        *out = m_world;
        out->m[3][0] += float(id);
    }
    bool IsModel() const override { return true; }
    CFWorldNode* GetNode() const override { return nullptr; }
    void SetMaterialVector(const char*, const char*, const float[4], uint32_t) override {}

    int32_t drawOrder = 0;
    int32_t touches = 0;

  private:
    std::vector<std::string> m_nodes;
    Matrix44 m_world;
    bool m_modelHidden = false;
};

// Makes the text root and every glyph as view-less containers, so texts can be built with no
// world.
class WorldlessGlyphFactory : public GlyphPropFactory
{
  public:
    std::unique_ptr<PropContainer> CreateRoot(ScreenViewInterface*) override
    {
        return std::make_unique<PropContainer>(-1, "none", nullptr, 1);
    }
    std::unique_ptr<PropContainer> CreateGlyph(char16_t, ScreenViewInterface*, int32_t, int32_t) override
    {
        return std::make_unique<PropContainer>(-1, "none", nullptr, 1);
    }
};

// Makes fake props, keeps each text request and records every attach and detach in call order.
class FakeAnswerPropFactory : public AnswerPropFactory
{
  public:
    struct Attachment
    {
        PropInterface* parent;
        PropInterface* child;
        int32_t nodeId;
    };
    struct TextRequest
    {
        SymbolColourBytes tint;
        TextWrapBox box;
        float size;
        TextAlignment alignment;
        int32_t glyphParameter;
    };

    // Every prop gets the same seven child node names, so lookups of TL, BR, the string and text
    // nodes succeed on any prop; `made` keeps a pointer while the caller owns the prop.
    std::unique_ptr<PropInterface> MakeProp(int32_t, const char* nodeName, ScreenViewInterface*) override
    {
        std::vector<std::string> nodes;
        for (const char* child : {"TEXT00", "TL", "BR", "STRINGPROP01", "STRINGPROP02", "PROP00", "PROP01"})
            nodes.push_back(child);
        auto prop = std::make_unique<FakeAnswerProp>(nodeName, nodes);
        made.push_back(prop.get());
        return prop;
    }

    // The text's props have no world node; the request is kept.
    std::unique_ptr<SymbolText> MakeText(const SymbolColourBytes& tint, const TextWrapBox& box, float size,
                                         const TextAlignment& alignment, ScreenViewInterface* scene,
                                         int32_t glyphParameter) override
    {
        // The request is kept before the text is built with the view-less glyph factory.
        texts.push_back({tint, box, size, alignment, glyphParameter});
        return std::make_unique<SymbolText>(tint, box, size, alignment, scene, glyphParameter, &m_glyphs);
    }

    // Attaching always succeeds: it is recorded, then the child's parent is set.
    bool AttachChild(PropInterface* parent, PropInterface* child, int32_t nodeId) override
    {
        attachments.push_back({parent, child, nodeId});
        child->SetParent(parent);
        return true;
    }

    // Detaches are recorded with node id 0; the parent link is cleared only if the child still
    // hangs on this parent, so a detach from another parent leaves it in place.
    void DetachChild(PropInterface* parent, PropInterface* child) override
    {
        detachments.push_back({parent, child, 0});
        if (child->GetParent() == parent)
            child->SetParent(nullptr);
    }

    // Pointers to props the factory made but does not own.
    std::vector<FakeAnswerProp*> made;
    std::vector<TextRequest> texts;
    std::vector<Attachment> attachments;
    std::vector<Attachment> detachments;

  private:
    WorldlessGlyphFactory m_glyphs;
};
