/*
 * Builds the three model shader pairs and hands out references to them. Every pair shares one
 * vertex program, which transforms the position by the four implicit WVP rows and passes the
 * colour and first texture coordinate through. Only the pixel programs and their constants differ.
 */
#include "ModelShaders.h"

#include "display/qdShader.h"

namespace
{
// The object's world-view-projection matrix: the shared implicit registers 0-3.
const ShaderConstantDesc kWvp = {"cWVP", QD_SCF_VERTEX | QD_SCF_IMPLICIT, 7, 0, 1, 4};

const char* const kVertex = R"(void main()
{
    gl_Position = vec4(dot(aPosition, vc[0]), dot(aPosition, vc[1]), dot(aPosition, vc[2]), dot(aPosition, vc[3]));
    vColour0 = aColour0;
    vTexCoord[0] = aTexCoord0;
}
)";

// Entry names come from the pair's name, so "tinted" gives model_tinted_vs and model_tinted_ps.
ModelShaderPair Pair(const char* name, const char* pixel, std::vector<ShaderConstantDesc> pixelConstants)
{
    ModelShaderPair p;
    p.vertexName = std::string("model_") + name + "_vs";
    p.pixelName = std::string("model_") + name + "_ps";
    p.vertexSource = kVertex;
    p.pixelSource = pixel;
    p.vertexConstants = {kWvp};
    p.pixelConstants = std::move(pixelConstants);
    return p;
}
} // namespace

// Each pair is a function-local static, so the returned reference stays valid for the rest of the
// run. Any value other than Colour or Tinted yields the textured pair.
const ModelShaderPair& ModelShaderPairOf(ModelShader shader)
{
    static const ModelShaderPair textured = Pair(
        "textured", "uniform sampler2D s0;\nvoid main() { oColour = texture(s0, vTexCoord[0].xy); }\n", {});
    static const ModelShaderPair colour = Pair("colour", "void main() { oColour = vColour0; }\n", {});
    static const ModelShaderPair tinted = Pair(
        "tinted", "uniform sampler2D s0;\nvoid main() { oColour = texture(s0, vTexCoord[0].xy) * pc[0]; }\n",
        {{"Colour", QD_SCF_PIXEL, 0, 0, 1, 1}});
    switch (shader)
    {
    case ModelShader::Colour:
        return colour;
    case ModelShader::Tinted:
        return tinted;
    case ModelShader::Textured:
    default:
        return textured;
    }
}
