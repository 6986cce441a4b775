// The full-screen triangle on the OpenGL device: it covers every pixel, edge rows and columns included, and
// its texture coordinates run 0..1 across the screen.
#include "display/qdGlTestDisplay.h"
#include "display/qdShader.h"
#include "render/BuildCursor.h"
#include "render/RenderLayer.h"
#include "render/ShapeProducers.h"

#include <cstring>
#include <memory>

namespace
{
class FullScreenGlTest : public GlPixelTest
{
};

ShaderRecord* MakeShader(bool vertex, const char* source, const char* name)
{
    const uint32_t n = static_cast<uint32_t>(std::strlen(source));
    return vertex ? qdCreateVertexShaderRecord(source, n, name, nullptr, 0)
                  : qdCreatePixelShaderRecord(source, n, name, nullptr, 0);
}

TEST_F(FullScreenGlTest, TriangleFillsEveryPixelWithItsTextureCoordinates)
{
    ShaderRecord* vs = MakeShader(true,
                                  "void main() { gl_Position = vec4(aPosition.xy, 0.5, 1.0); "
                                  "vTexCoord[0] = aTexCoord0; }",
                                  "fullscreen_uv_vs");
    ShaderRecord* ps = MakeShader(false, "void main() { oColour = vec4(vTexCoord[0].xy, 0.0, 1.0); }",
                                  "fullscreen_uv_ps");
    ASSERT_TRUE(vs && ps);
    FullScreenShapeProducer* shape = FullScreenShapeProducer::Acquire(nullptr);
    ASSERT_TRUE(shape && shape->storage && shape->streamRecord[1] && shape->drawRecord && shape->transformRecord);

    uint8_t block[64] = {};
    BuildCursor c = BuildCursorOver(block, sizeof block, 8);
    const uint8_t* shaders = AppendSetShaders(c, vs, ps);
    ASSERT_NE(shaders, nullptr);

    auto layer = std::make_unique<RenderLayer>();
    ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0)); // blue shows a gap
    layer->wantedEntryCapacity = 64;
    layer->Reset(qdGetDevice());
    layer->AppendCommand(shaders);
    layer->AppendCommand(shape->streamRecord[1]);
    layer->AppendDraw(shape->drawRecord);
    layer->AppendConstants(shape->transformRecord);
    layer->Draw();

    // No pixel keeps the clear: every one has blue 0.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            ASSERT_EQ(Pixel(x, y) & 0xFF, 0u) << x << ", " << y;
    // u grows to the right (red), v downwards (green); corners within a pixel's step of 0 and 1.
    struct Corner
    {
        int x, y;
        int red, green;
    };
    const Corner corners[] = {{0, 0, 0, 0}, {63, 0, 255, 0}, {0, 63, 0, 255}, {63, 63, 255, 255}};
    for (const Corner& k : corners)
    {
        const uint32_t p = Pixel(k.x, k.y);
        EXPECT_NEAR(int(p >> 16), k.red, 5) << k.x << ", " << k.y;
        EXPECT_NEAR(int((p >> 8) & 0xFF), k.green, 5) << k.x << ", " << k.y;
    }
    layer.reset();
    FullScreenShapeProducer::Release(shape);
    qdReleaseVertexShader(vs);
    qdReleasePixelShader(ps);
}
} // namespace
