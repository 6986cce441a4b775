// The game's glyph prop factory.
#include "game/play/GlyphPropFactory.h"

#include "game/play/GlyphProp.h"
#include "game/play/PropContainer.h"

namespace
{
// Glyphs come from CreateGlyphProp. The root is a separate prop in the scene with owner -1.
class WorldGlyphPropFactory : public GlyphPropFactory
{
  public:
    std::unique_ptr<PropContainer> CreateRoot(ScreenViewInterface* scene) override
    {
        // The root uses owner -1 and the node "empty_prop_at_origin". The glyph props are hung
        // under it.
        return std::make_unique<PropContainer>(-1, "empty_prop_at_origin", scene, 1);
    }
    std::unique_ptr<PropContainer> CreateGlyph(char16_t code, ScreenViewInterface* scene, int32_t parameter,
                                               int32_t variant) override
    {
        return CreateGlyphProp(code, scene, parameter, variant);
    }
};
} // namespace

// Returns the address of one function-local static that is built on the first call and shared by
// every caller. The class has no fields, so sharing it carries no state between callers.
GlyphPropFactory* GetWorldGlyphPropFactory()
{
    static WorldGlyphPropFactory factory; // stateless
    return &factory;
}
