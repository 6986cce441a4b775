#include "GlyphCompiler.h"

#include <array>

#include "ModelShaders.h"
#include "OutputFile.h"
#include "actor/qActorImage.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "kernel/qkNameHash.h"
#include "writers/ActorImageBuilder.h"
#include "writers/MaterialImage.h"
#include "writers/PackageBuilder.h"
#include "writers/TextureImage.h"

namespace
{
constexpr uint8_t kGlyphVertexFormat = 1; // position, colour, texture coordinate 0
constexpr uint32_t kGlyphVertexStride = 24;
constexpr const char* kSymbolMaterial = "mat_divezedavorez";

void AddMaterial(PackageBuilder& package, const std::string& material, const std::string& texture,
                 const std::array<float, 4>& colour)
{
    const ModelShaderPair& pair = ModelShaderPairOf(ModelShader::Tinted);
    MaterialDesc desc;
    desc.vertexShader = qkNameHash(pair.vertexName.c_str());
    desc.pixelShader = qkNameHash(pair.pixelName.c_str());
    desc.stages = {{qkNameHash(texture.c_str()), 0, 3, 2}}; // clamped, linear
    desc.pixelParams = {{qkNameHash("Colour"), {colour[0], colour[1], colour[2], colour[3]}}};
    // A shared model draws its solid group alone, so the glyph's own material blends its ink over what lies
    // behind and leaves the clear texels out, and puts the states back after it. Neighbouring glyphs' quads
    // overlap on one plane: the ink writes no depth, so that one glyph's faint edge never cuts the next.
    desc.flags = QD_MAT_PUSH_STATES;
    desc.states = {{QD_RS_BLEND, 1}, {QD_RS_BLEND_MODE, 0}, {QD_RS_ALPHA_TEST, 5}, {QD_RS_DEPTH_WRITE, 0}};
    package.Add(qkNameHash(material.c_str()), "MTRL", MaterialImage({{0, {desc}}}), true);
}

// The rectangle as texture fractions.
void Fractions(const GlyphRect& r, uint32_t width, uint32_t height, float uv[4])
{
    uv[0] = float(r.x) / float(width);
    uv[1] = float(r.y) / float(height);
    uv[2] = float(r.x + r.width) / float(width);
    uv[3] = float(r.y + r.height) / float(height);
}
} // namespace

// Spots 7.5 units out: with symbols 7.2 wide the centre one clears the corners, and the corners end 0.9
// inside the card's edge.
const GlyphCardNode kGlyphCardNodes[kGlyphCardNodeCount] = {
    {"Node_01", {-7.5f, 7.5f, -0.25f}}, {"Node_02", {7.5f, 7.5f, -0.25f}},  {"Node_03", {0.0f, 0.0f, -0.25f}},
    {"Node_04", {-7.5f, -7.5f, -0.25f}}, {"Node_05", {7.5f, -7.5f, -0.25f}},
};

std::vector<uint8_t> GlyphActorImage(float width, const float uv[4], const std::string& material,
                                     const std::string& texture, bool card, float height)
{
    ActorImageBuilder b;
    const uint32_t node = b.AddNode(width > 0 ? QA_KIND_MESH : QA_KIND_EMPTY, "Mesh", 0);
    b.SetRange(node, ActorImageBuilder::Position, {0, 0, 0}, {0, 0, 0}, 1);
    if (width <= 0)
        return b.Build();
    // Drawn through its material, whose shaders bring the tint.
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS | QA_MF_CUSTOM_DRAW);
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.vertexStride = kGlyphVertexStride;
    g.stockFormat = kGlyphVertexFormat;
    g.indexCount = 6;
    ActorImageBuilder::Batch batch;
    batch.material = qkNameHash(material.c_str());
    batch.textures = {qkNameHash(texture.c_str())};
    g.batches = {batch};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    // Counter-clockwise from the bottom left, facing the camera (which looks along +z).
    const float half = width / 2, h = height / 2;
    const float corners[4][4] = {{-half, -h, uv[0], uv[3]},
                                 {half, -h, uv[2], uv[3]},
                                 {half, h, uv[2], uv[1]},
                                 {-half, h, uv[0], uv[1]}};
    const uint32_t at = b.Get32(mesh + QA_MESH_VERTICES);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint32_t base = at + v * kGlyphVertexStride;
        b.PutF(base + 0, corners[v][0]);
        b.PutF(base + 4, corners[v][1]);
        b.PutF(base + 8, 0.0f);
        b.Put32(base + 12, 0xFFFFFFFFu);
        b.PutF(base + 16, corners[v][2]);
        b.PutF(base + 20, corners[v][3]);
    }
    const uint32_t indices = b.Get32(mesh + QA_MESH_INDICES);
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2}; // clockwise on screen: the front face
    for (uint32_t i = 0; i < 6; ++i)
        b.Put16(indices + i * 2, order[i]);
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    b.Put8(prim + 0, 4); // triangle list
    b.Put16(prim + 2, 4);
    b.Put16(prim + 4, 2);
    b.Put32(prim + 8, 0);
    b.Put16(prim + 12, 0);
    if (card)
        for (uint32_t i = 0; i < uint32_t(kGlyphCardNodeCount); ++i)
        {
            const GlyphCardNode& spot = kGlyphCardNodes[i];
            const uint32_t child = b.AddNode(QA_KIND_EMPTY, spot.name, i + 1, node);
            b.SetRange(child, ActorImageBuilder::Position, {spot.position[0], spot.position[1], spot.position[2]},
                       {0, 0, 0}, 1);
            b.SetRange(child, ActorImageBuilder::Scale, {kGlyphCardNodeScale, kGlyphCardNodeScale, kGlyphCardNodeScale},
                       {0, 0, 0}, 1);
        }
    return b.Build();
}

bool CompileGlyphs(const GlyphSource& source, const std::string& name, CompiledFile* file, SourceError* error)
{
    bool characters = false, symbols = false;
    for (const GlyphEntry& g : source.glyphs)
    {
        characters = characters || g.kind == GlyphKind::Character;
        symbols = symbols || g.kind == GlyphKind::Symbol;
    }
    GlyphAtlas atlas;
    SymbolSheet sheet;
    if ((characters && !RenderGlyphAtlas(source, &atlas, error)) ||
        (symbols && !RenderSymbolSheet(source, &sheet, error)))
        return false;
    const std::string letters = name + "_letters", symbolTexture = name + "_symbols";
    const std::string lettersMaterial = "mat_" + letters;
    PackageBuilder package(16);
    // Shaders before the materials that name them, materials and textures before the actors.
    const ModelShaderPair& pair = ModelShaderPairOf(ModelShader::Tinted);
    package.Add(qkNameHash(pair.vertexName.c_str()), "VSHR",
                ShaderImage(pair.vertexSource, pair.vertexConstants), true);
    package.Add(qkNameHash(pair.pixelName.c_str()), "PSHR",
                ShaderImage(pair.pixelSource, pair.pixelConstants), true);
    if (characters)
    {
        package.Add(qkNameHash(letters.c_str()), "TEXR",
                    TextureImageOfPixels(uint16_t(atlas.width), uint16_t(atlas.height), atlas.bgra), true);
        // Letters, digits and marks keep their material's colour (only symbols are tinted by the text), and
        // the texts stand on light faces: their ink is black.
        AddMaterial(package, lettersMaterial, letters, {0, 0, 0, 1});
    }
    if (symbols)
    {
        package.Add(qkNameHash(symbolTexture.c_str()), "TEXR",
                    TextureImageOfPixels(uint16_t(sheet.width), uint16_t(sheet.height), sheet.bgra), true);
        AddMaterial(package, kSymbolMaterial, symbolTexture, {1, 1, 1, 1}); // white until tinted
    }
    for (size_t i = 0; i < source.glyphs.size(); ++i)
    {
        const GlyphEntry& g = source.glyphs[i];
        for (int outline = 0; outline < 2; ++outline)
        {
            const std::string actor = (outline ? std::string(kGlyphOutlinePrefix) : std::string()) + g.name;
            float uv[4] = {0, 0, 0, 0};
            float width = 0, height = kGlyphLineUnits;
            std::string material, texture;
            if (g.kind == GlyphKind::Character)
            {
                Fractions(outline ? atlas.outline[i] : atlas.fill[i], atlas.width, atlas.height, uv);
                width = atlas.widths[i];
                material = lettersMaterial;
                texture = letters;
            }
            else if (g.kind == GlyphKind::Symbol)
            {
                const uint32_t cell = source.cellPixels;
                const GlyphRect r = {g.cell % sheet.columns * cell,
                                     g.cell / sheet.columns * cell + (outline ? sheet.height / 2 : 0), cell,
                                     cell};
                Fractions(r, sheet.width, sheet.height, uv);
                width = height = g.advance; // square, as its cell
                material = kSymbolMaterial;
                texture = symbolTexture;
            }
            package.Add(qkNameHash(actor.c_str()), "ACTR",
                        GlyphActorImage(width, uv, material, texture, g.card, height), true);
        }
    }
    *file = {name + ".pc", package.Build()};
    return true;
}

bool BuildGlyphs(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error)
{
    std::string text;
    if (!ReadSourceFile(source, &text))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    GlyphSource glyphs;
    CompiledFile file;
    if (!ReadGlyphSource(source, text, &glyphs, error) || !CompileGlyphs(glyphs, name, &file, error))
        return false;
    if (!WriteOutputFile(outFolder + "/" + file.name, file.bytes))
    {
        *error = {source, 0, "could not write " + outFolder + "/" + file.name};
        return false;
    }
    return true;
}
