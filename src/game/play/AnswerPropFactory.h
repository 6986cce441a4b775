// Makes the props and texts of the answer box wrappers and attaches props below their nodes; tests
// stand in their own.
#pragma once

#include <cstdint>
#include <memory>

#include "game/play/PropInterface.h"
#include "game/play/SymbolText.h"

class AnswerPropFactory
{
  public:
    virtual ~AnswerPropFactory() = default;
    virtual std::unique_ptr<PropInterface> MakeProp(int32_t ownerId, const char* nodeName,
                                                    ScreenViewInterface* scene) = 0;
    virtual std::unique_ptr<SymbolText> MakeText(const SymbolColourBytes& tint, const TextWrapBox& box, float size,
                                                 const TextAlignment& alignment, ScreenViewInterface* scene,
                                                 int32_t glyphParameter) = 0;
    // The child goes below the parent's node of that id; false when either is missing.
    virtual bool AttachChild(PropInterface* parent, PropInterface* child, int32_t nodeId) = 0;
    virtual void DetachChild(PropInterface* parent, PropInterface* child) = 0;

    // The factory that makes props in the scene's world.
    static AnswerPropFactory* World();
};
