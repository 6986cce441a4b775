// The models' three shader pairs, GLSL in the device's program contract: unlit textured, vertex colour, and
// textured times the material's "Colour". Each model package carries the pairs its materials use; a pair
// another package loaded first serves in its place.
#pragma once

#include <string>
#include <vector>

#include "ModelSource.h"
#include "writers/ShaderImage.h"

struct ModelShaderPair
{
    std::string vertexName, pixelName; // entry names
    std::string vertexSource, pixelSource;
    std::vector<ShaderConstantDesc> vertexConstants, pixelConstants;
};

const ModelShaderPair& ModelShaderPairOf(ModelShader shader);
