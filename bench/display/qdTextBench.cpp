// 200 strings of 20 glyphs a frame: qdPrintText against a loop that places the glyphs from the font table
// into one array per string and draws it with one direct GL draw.
#include "BenchDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxGlReference.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Every string is exactly kGlyphs long, which the direct row depends on when it fills its
// fixed-size array.
constexpr uint32_t kStrings = 200, kGlyphs = 20;

struct TextScene
{
    Font* font = nullptr;
    std::vector<std::u16string> strings;
    bool open = false;
    // tried makes the setup run once per process, even when it fails.
    bool tried = false;
};

// The font and strings, made once on the shared display; open stays false when any step fails.
TextScene& Scene()
{
    static TextScene scene;
    if (scene.tried)
    {
        if (scene.open)
            qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1); // another row may have left another projection
        return scene;
    }
    scene.tried = true;
    if (!BenchDisplayOpen())
        return scene;
    // A table font of 8 by 10 glyphs on a 64 x 64 texture.
    std::vector<uint8_t> image(60, 0);
    // The first 60 bytes stay zero except type 0 at byte 48, the height 10 at byte 52 and at at
    // byte 56. The glyph table follows from byte 60.
    const uint32_t type = 0;
    const float height = 10.0f;
    std::memcpy(&image[48], &type, 4);
    std::memcpy(&image[52], &height, 4);
    // Writes 100 entries of x, y, width and height, eight 8-wide cells to a row. For example,
    // entry 9 has x = 72 % 64 = 8 and y = 8 * (72 / 64 % 8) = 8.
    for (uint32_t i = 0; i < 100; ++i)
    {
        const uint8_t e[4] = {uint8_t((8 * i) % 64), uint8_t(8 * ((8 * i) / 64 % 8)), 8, 10};
        image.insert(image.end(), e, e + 4);
    }
    // at is the offset where the texture bytes begin, right after the table.
    const uint32_t at = static_cast<uint32_t>(image.size());
    std::memcpy(&image[56], &at, 4);
    // The texture is 64 x 64 four-byte pixels of 0xFF after 132 zeroed bytes. Into those bytes a
    // few single bytes are set and the value 64 is written twice.
    std::vector<uint8_t> texture(132 + 64 * 64 * 4, 0xFF);
    std::memset(texture.data(), 0, 132);
    texture[60] = 1;
    const uint16_t size = 64;
    std::memcpy(&texture[62], &size, 2);
    std::memcpy(&texture[64], &size, 2);
    texture[77] = texture[78] = 1;
    image.insert(image.end(), texture.begin(), texture.end());
    scene.font = qdFixupFont(image.data(), static_cast<uint32_t>(image.size()));
    for (uint32_t s = 0; s < kStrings; ++s)
    {
        std::u16string text;
        for (uint32_t g = 0; g < kGlyphs; ++g)
            text.push_back(static_cast<char16_t>(u'A' + (s + g) % 26));
        scene.strings.push_back(text);
    }
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
    // The scene counts as open only when the fixed-up font has a texture.
    scene.open = scene.font != nullptr && scene.font->texture != nullptr;
    return scene;
}

void Finish()
{
    uint32_t pixel;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame's draws
    benchmark::DoNotOptimize(pixel);
}

void BM_PrintText(benchmark::State& state)
{
    TextScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the text scene did not set up");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        for (uint32_t i = 0; i < kStrings; ++i)
        {
            // Strings stack in 25 rows 10 units apart, from 128 down to -112, then repeat.
            qdTextBox box = {-128.0f, 128.0f - static_cast<float>(i % 25) * 10.0f, 256, 10, 0, 1, 0, 0};
            qdPrintText(box, kGlyphs, s.font, s.strings[i].data(), 127, 127, 127, 127, nullptr, nullptr);
        }
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void BM_DirectGlyphArrays(benchmark::State& state)
{
    TextScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the text scene did not set up");
        return;
    }
    // Binds the font texture on stage 0 through the display layer, once and outside the timed
    // loop.
    qdBeginFrame();
    qdSetTexture(0, s.font->texture);
    qdEndScene();
    if (!plGfxGlReferenceTextBegin())
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    struct V
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // Six vertices, forming two triangles, per glyph.
    std::vector<V> vertices(kGlyphs * 6);
    const float W = 64.0f, H = 64.0f;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kStrings; ++i)
        {
            float x = -128.0f, top = 128.0f - static_cast<float>(i % 25) * 10.0f, bottom = top - 10.0f;
            V* v = vertices.data();
            for (char16_t c : s.strings[i])
            {
                // Reads entry c - 27 of the font table. For example, 'A' (65) reads entry 38,
                // whose cell from the build loop is x = 304 % 64 = 48 and y = 8 * (304 / 64 % 8) =
                // 32.
                const uint8_t* e = &s.font->table[(c - 27u) * 4];
                // Texture coordinates are the entry's pixel cell over the 64-texel texture,
                // shifted by half a texel on both axes.
                float uL = e[0] / W + 0.5f / W, uR = uL + e[2] / W, vT = e[1] / H + 0.5f / H,
                      vB = vT + e[3] / H;
                float r = x + e[2];
                v[0] = {x, bottom, 0, 0xFFFFFFFFu, uL, vB};
                v[1] = {x, top, 0, 0xFFFFFFFFu, uL, vT};
                v[2] = {r, top, 0, 0xFFFFFFFFu, uR, vT};
                v[3] = {x, bottom, 0, 0xFFFFFFFFu, uL, vB};
                v[4] = {r, top, 0, 0xFFFFFFFFu, uR, vT};
                v[5] = {r, bottom, 0, 0xFFFFFFFFu, uR, vB};
                v += 6;
                // Each glyph starts where the previous one ended, so the pen advances by the cell
                // width.
                x = r;
            }
            plGfxGlReferenceTextDraw(vertices.data(), kGlyphs * 6);
        }
        // The timed loop has no qdBeginFrame: the arrays go to the direct draw, and Finish waits
        // for them.
        Finish();
    }
    plGfxGlReferenceTextEnd();
    state.SetItemsProcessed(state.iterations() * kStrings);
}
} // namespace

BENCHMARK(BM_PrintText)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectGlyphArrays)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
