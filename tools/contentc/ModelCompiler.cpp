/*
 * Compiles a model source into one package: the shader pairs its materials use, one material per
 * source material, then the actor. FormVertices lays out a quad or a box as four-corner faces.
 * MeshNode writes those faces into the actor's mesh along with indices, a primitive record and
 * bounds. ModelActorImage adds the child nodes and quantises each clip's position keys into
 * per-node ranges. BuildModel parses the source, checks that every textured material's texture is
 * already packaged in the output folder, and writes <name>.pc.
 */
#include "ModelCompiler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "ModelShaders.h"
#include "PackageBundle.h"
#include "OutputFile.h"
#include "actor/qActorImage.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "kernel/qkNameHash.h"
#include "writers/ActorImageBuilder.h"
#include "writers/MaterialImage.h"
#include "writers/PackageBuilder.h"

namespace
{
constexpr uint8_t kModelVertexFormat = 1; // position, colour, texture coordinate 0
// A written vertex is 24 bytes: position at 0, a 32-bit colour at 12 and the texture coordinate at
// 16, as MeshNode writes them.
constexpr uint32_t kModelVertexStride = 24;

// Holds one corner only; the colour is not kept here but is written from the model straight into
// each vertex.
struct Vertex
{
    float position[3];
    float uv[2];
};

// Four corners of a face seen from outside, counter-clockwise from its bottom left.
void AddFace(std::vector<Vertex>* vertices, const float centre[3], const float right[3], const float up[3])
{
    // right and up are half extents, so the corners span centre ± right ± up. For example, right
    // (2,0,0) and up (0,1,0) around the origin give (-2,-1), (2,-1), (2,1), (-2,1). Texture v runs
    // from the top, so the bottom-left corner takes (0,1).
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c)
    {
        Vertex v;
        for (int i = 0; i < 3; ++i)
            v.position[i] = centre[i] + corners[c][0] * right[i] + corners[c][1] * up[i];
        v.uv[0] = uvs[c][0];
        v.uv[1] = uvs[c][1];
        vertices->push_back(v);
    }
}

// The form's faces. The camera looks along +z, so a flat form faces -z.
std::vector<Vertex> FormVertices(const ModelSource& model)
{
    const float hw = model.size[0] / 2, hh = model.size[1] / 2, hd = model.size[2] / 2;
    std::vector<Vertex> vertices;
    if (model.form == "quad" || model.form == "card" || model.form == "glyph")
    {
        // Shifted right by half the width so the left edge sits at the origin: a width of 10 spans
        // x 0 to 10 before centre is added. Quads and cards stay centred.
        const float left = model.form == "glyph" ? hw : 0.0f; // a glyph starts at its origin
        const float centre[3] = {left + model.centre[0], model.centre[1], model.centre[2]};
        const float right[3] = {hw, 0, 0}, up[3] = {0, hh, 0};
        AddFace(&vertices, centre, right, up);
        return vertices;
    }
    // A box: each face's outward axis, and its right and up as seen from outside.
    const float faces[6][3][3] = {
        {{0, 0, -hd}, {hw, 0, 0}, {0, hh, 0}}, {{0, 0, hd}, {-hw, 0, 0}, {0, hh, 0}},
        {{hw, 0, 0}, {0, 0, hd}, {0, hh, 0}},  {{-hw, 0, 0}, {0, 0, -hd}, {0, hh, 0}},
        {{0, hh, 0}, {hw, 0, 0}, {0, 0, hd}},  {{0, -hh, 0}, {hw, 0, 0}, {0, 0, -hd}},
    };
    // Each row gives the offset to the face's centre, then its right and up as seen from outside,
    // so AddFace's corners face outward on every side. A box gives 24 vertices.
    for (const auto& face : faces)
    {
        const float centre[3] = {face[0][0] + model.centre[0], face[0][1] + model.centre[1],
                                 face[0][2] + model.centre[2]};
        AddFace(&vertices, centre, face[1], face[2]);
    }
    return vertices;
}

uint32_t MeshNode(ActorImageBuilder& b, const ModelSource& model)
{
    const uint32_t node = b.AddNode(QA_KIND_MESH, "Mesh", 0);
    const std::vector<Vertex> vertices = FormVertices(model);
    // Each face is four vertices and two triangles, so six indices: a box has 24 vertices and 36
    // indices.
    const uint32_t faces = uint32_t(vertices.size() / 4);
    ActorImageBuilder::Geometry g;
    g.vertexCount = uint32_t(vertices.size());
    g.vertexStride = kModelVertexStride;
    g.stockFormat = kModelVertexFormat;
    g.indexCount = faces * 6;
    ActorImageBuilder::Batch batch;
    // A model with no material gets an empty batch. Otherwise the texture comes from the entry
    // with the material's name; if the name repeats, the last one with a texture wins.
    if (!model.material.empty())
    {
        batch.material = qkNameHash(model.material.c_str());
        for (const ModelMaterial& m : model.materials)
            if (m.name == model.material && !m.texture.empty())
                batch.textures = {qkNameHash(m.texture.c_str())};
    }
    g.batches = {batch};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    // AddMesh lays out the blocks; these reads fetch the offsets it chose, and the writes below
    // fill them in place.
    const uint32_t at = b.Get32(mesh + QA_MESH_VERTICES);
    // The bounds start from the first vertex rather than zero, so a model away from the origin
    // still gets a box around itself.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t v = 0; v < g.vertexCount; ++v)
    {
        const uint32_t base = at + v * kModelVertexStride;
        for (int i = 0; i < 3; ++i)
        {
            b.PutF(base + 4 * i, vertices[v].position[i]);
            lo[i] = v == 0 ? vertices[v].position[i] : std::min(lo[i], vertices[v].position[i]);
            hi[i] = v == 0 ? vertices[v].position[i] : std::max(hi[i], vertices[v].position[i]);
        }
        b.Put32(base + 12, model.colour);
        b.PutF(base + 16, vertices[v].uv[0]);
        b.PutF(base + 20, vertices[v].uv[1]);
    }
    const uint32_t indices = b.Get32(mesh + QA_MESH_INDICES);
    // Triangles 0-2-1 and 0-3-2 split each face along its bottom-left to top-right diagonal; face
    // f uses vertices 4f to 4f+3.
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2}; // clockwise on screen: the front face
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t i = 0; i < 6; ++i)
            b.Put16(indices + (f * 6 + i) * 2, uint16_t(f * 4 + order[i]));
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    b.Put8(prim + 0, 4); // triangle list
    b.Put16(prim + 2, uint16_t(g.vertexCount));
    // The triangle count is two per face: 12 for a box, 2 for a quad.
    b.Put16(prim + 4, uint16_t(faces * 2));
    b.Put32(prim + 8, 0);
    b.Put16(prim + 12, 0);
    b.SetModelBox(lo, hi);
    return node;
}

// node is the record's offset in the image, and index is the node's place in the track order. rest
// is the unanimated place. low, high and step become the quantised range once a key names the
// node.
struct NodeTrack
{
    uint32_t node = 0;  // the record
    uint32_t index = 0; // its node index
    float rest[3] = {0, 0, 0};
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, step[3] = {1, 1, 1};
    bool keyed = false;
};

// Counts steps from low, rounding to the nearest and clamping to 0..65535. For example, low 0,
// step 0.01 and v 1.236 give 123.6 + 0.5, so 124.
uint16_t Quantise(float v, float low, float step)
{
    const float q = (v - low) / step + 0.5f;
    return uint16_t(std::min(65535.0f, std::max(0.0f, q)));
}
} // namespace

std::vector<uint8_t> ModelActorImage(const ModelSource& model)
{
    ActorImageBuilder b;
    // Drawn through the materials, whose shaders suit the vertices; the stock shaders would draw nothing.
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS | QA_MF_CUSTOM_DRAW);
    std::map<std::string, NodeTrack> nodes;
    // order keeps creation order, which the name-sorted map does not: Mesh is index 0 and the
    // children follow from 1.
    std::vector<std::string> order = {"Mesh"};
    // An empty model is a place to hang other props on: its root node and nothing to draw.
    nodes["Mesh"].node = model.form == "empty" ? b.AddNode(QA_KIND_EMPTY, "Mesh", 0) : MeshNode(b, model);
    uint32_t index = 1;
    for (const ModelChild& child : ModelFormChildren(model))
    {
        NodeTrack& t = nodes[child.name];
        t.node = b.AddNode(QA_KIND_EMPTY, child.name.c_str(), index, nodes["Mesh"].node);
        t.index = index++;
        std::copy(child.position, child.position + 3, t.rest);
        order.push_back(child.name);
    }
    // Each keyed node's range spans its rest place and every key, in 65536 steps.
    for (const ModelClip& clip : model.clips)
        for (const ModelKey& key : clip.keys)
        {
            NodeTrack& t = nodes[key.node];
            // A node's first key seeds its range with its rest place, so the range also covers
            // where it stands unmoved.
            if (!t.keyed)
                for (int c = 0; c < 3; ++c)
                    t.low[c] = t.high[c] = t.rest[c];
            t.keyed = true;
            for (int c = 0; c < 3; ++c)
            {
                t.low[c] = std::min(t.low[c], key.position[c]);
                t.high[c] = std::max(t.high[c], key.position[c]);
            }
        }
    for (const std::string& name : order)
    {
        NodeTrack& t = nodes[name];
        if (!t.keyed)
        {
            // Still: its place is the range's offset.
            b.SetRange(t.node, ActorImageBuilder::Position, {t.rest[0], t.rest[1], t.rest[2]}, {0, 0, 0}, 1);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            t.step[c] = t.high[c] > t.low[c] ? (t.high[c] - t.low[c]) / 65535.0f : 1.0f;
        b.SetRange(t.node, ActorImageBuilder::Position, {t.low[0], t.low[1], t.low[2]},
                   {t.step[0], t.step[1], t.step[2]});
        b.SetNodeFlags(t.node, QA_NF_POS_KEYS);
    }
    // A clip keys every keyed node: by its own keys, else one key at the node's rest place.
    for (const ModelClip& clip : model.clips)
    {
        const uint32_t anim = b.AddAnim(clip.name.c_str(), int32_t(clip.first), int32_t(clip.last), 0,
                                        uint32_t(order.size()), qkNameHash(clip.name.c_str()));
        for (const std::string& name : order)
        {
            const NodeTrack& t = nodes[name];
            if (!t.keyed)
                continue;
            std::vector<uint16_t> frames, components;
            for (const ModelKey& key : clip.keys)
                if (key.node == name)
                {
                    frames.push_back(uint16_t(key.frame));
                    for (int c = 0; c < 3; ++c)
                        components.push_back(Quantise(key.position[c], t.low[c], t.step[c]));
                }
            // A clip with no keys for a keyed node still gets one key, at the node's rest place on
            // the clip's first frame, so the node has a track in every clip.
            if (frames.empty())
            {
                frames.push_back(uint16_t(clip.first));
                for (int c = 0; c < 3; ++c)
                    components.push_back(Quantise(t.rest[c], t.low[c], t.step[c]));
            }
            const uint32_t set = b.SetTracks(anim, t.index);
            b.SetKeys(set, ActorImageBuilder::Position, frames, components);
        }
    }
    return b.Build();
}

CompiledFile CompileModel(const ModelSource& model, const std::string& name)
{
    PackageBuilder package(16);
    // Shaders before the materials that name them, materials before the actor.
    std::set<ModelShader> pairs;
    for (const ModelMaterial& m : model.materials)
        if (pairs.insert(m.shader).second)
        {
            const ModelShaderPair& pair = ModelShaderPairOf(m.shader);
            package.Add(qkNameHash(pair.vertexName.c_str()), "VSHR",
                        ShaderImage(pair.vertexSource, pair.vertexConstants), true);
            package.Add(qkNameHash(pair.pixelName.c_str()), "PSHR",
                        ShaderImage(pair.pixelSource, pair.pixelConstants), true);
        }
    for (const ModelMaterial& m : model.materials)
    {
        const ModelShaderPair& pair = ModelShaderPairOf(m.shader);
        MaterialDesc desc;
        desc.vertexShader = qkNameHash(pair.vertexName.c_str());
        desc.pixelShader = qkNameHash(pair.pixelName.c_str());
        if (!m.texture.empty())
            desc.stages = {{qkNameHash(m.texture.c_str()), 0, 3, 2}}; // clamped, linear
        // Colour is set only when the pair's pixel shader declares a Colour constant.
        for (const ShaderConstantDesc& c : pair.pixelConstants)
            if (c.name == "Colour")
                desc.pixelParams = {
                    {qkNameHash("Colour"), {m.colour[0], m.colour[1], m.colour[2], m.colour[3]}}};
        if (m.cutout)
        {
            // A picture with a shape of its own: its clear texels neither draw nor hide what lies behind,
            // and the states are put back after it.
            desc.flags = QD_MAT_PUSH_STATES;
            desc.states = {{QD_RS_BLEND, 1}, {QD_RS_BLEND_MODE, 0}, {QD_RS_ALPHA_TEST, 5}};
            // The textured pair's alpha is the picture's: a picture with no clear texel draws opaque.
            if (m.shader == ModelShader::Textured)
                desc.flags |= QD_MAT_ALPHA_FROM_TEXTURE;
        }
        package.Add(qkNameHash(m.name.c_str()), "MTRL", MaterialImage({{0, {desc}}}), true);
    }
    package.Add(qkNameHash(name.c_str()), "ACTR", ModelActorImage(model), true);
    return {name + ".pc", package.Build()};
}

bool BuildModel(const std::string& source, const std::string& name, const std::string& outFolder,
                SourceError* error)
{
    std::string text;
    if (!ReadSourceFile(source, &text))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    ModelSource model;
    if (!ReadModelSource(source, text, &model, error))
        return false;
    // A material's texture is found by name when the model loads: the manifest builds it first.
    for (const ModelMaterial& m : model.materials)
    {
        std::vector<BundleEntry> entries;
        const uint32_t hash = qkNameHash(m.texture.c_str());
        bool built = false;
        // The texture must sit in a package named after it: texture "wood" needs outFolder/wood.pc
        // holding a TEXR entry with wood's name hash. A missing or unreadable package gives the
        // same fault as a missing entry.
        if (!m.texture.empty() && ReadPackageEntries(outFolder + "/" + m.texture + ".pc", &entries))
            for (const BundleEntry& e : entries)
                built = built || (e.nameHash == hash && std::memcmp(&e.tag, "TEXR", 4) == 0);
        if (!m.texture.empty() && !built)
        {
            *error = {source, m.line, "texture '" + m.texture + "' is not built: no package before this model holds it"};
            return false;
        }
    }
    // Compiled and written only after every texture checks out, so a model that fails the check
    // writes nothing.
    const CompiledFile file = CompileModel(model, name);
    if (!WriteOutputFile(outFolder + "/" + file.name, file.bytes))
    {
        *error = {source, 0, "could not write " + outFolder + "/" + file.name};
        return false;
    }
    return true;
}
