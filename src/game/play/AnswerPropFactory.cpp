#include "game/play/AnswerPropFactory.h"

#include "game/play/PropContainer.h"

namespace
{
class WorldAnswerPropFactory : public AnswerPropFactory
{
  public:
    std::unique_ptr<PropInterface> MakeProp(int32_t ownerId, const char* nodeName,
                                            ScreenViewInterface* scene) override
    {
        // A container, so texts, arrows and marks can hang below its nodes.
        return std::make_unique<PropContainer>(ownerId, nodeName, scene, 0);
    }

    std::unique_ptr<SymbolText> MakeText(const SymbolColourBytes& tint, const TextWrapBox& box, float size,
                                         const TextAlignment& alignment, ScreenViewInterface* scene,
                                         int32_t glyphParameter) override
    {
        return CreateSymbolText(tint, box, size, alignment, scene, glyphParameter);
    }

    bool AttachChild(PropInterface* parent, PropInterface* child, int32_t nodeId) override
    {
        PropContainer* container = dynamic_cast<PropContainer*>(parent);
        if (!container || !child || !container->AttachChildAtId(child, nodeId))
            return false;
        // An attached prop keeps its own matrix, now taken from the node it hangs on: an arrow or a mark
        // left at the identity stands on the stick's node.
        if (ModelProp* placed = dynamic_cast<ModelProp*>(child))
            placed->PlaceUnderParent();
        return true;
    }

    void DetachChild(PropInterface* parent, PropInterface* child) override
    {
        if (PropContainer* container = dynamic_cast<PropContainer*>(parent))
            container->DetachChild(child);
    }
};
} // namespace

AnswerPropFactory* AnswerPropFactory::World()
{
    static WorldAnswerPropFactory factory;
    return &factory;
}
