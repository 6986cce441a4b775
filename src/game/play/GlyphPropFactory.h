// Where a symbol text gets its props: the root prop and one prop per glyph. The game's own factory makes
// them in the scene's world; tests stand another in.
#pragma once

#include <cstdint>
#include <memory>

class PropContainer;
class ScreenViewInterface;

class GlyphPropFactory
{
  public:
    virtual ~GlyphPropFactory() = default;
    // The prop the glyphs hang under ("empty_prop_at_origin").
    virtual std::unique_ptr<PropContainer> CreateRoot(ScreenViewInterface* scene) = 0;
    virtual std::unique_ptr<PropContainer> CreateGlyph(char16_t code, ScreenViewInterface* scene,
                                                       int32_t parameter, int32_t variant) = 0;
};

// The game's factory (CreateGlyphProp for the glyphs); one for the whole process.
GlyphPropFactory* GetWorldGlyphPropFactory();
