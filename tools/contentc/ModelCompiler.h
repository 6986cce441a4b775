// A read model source as a package: the shader pairs its materials use, its materials (one set of one
// material each, named by the material) and the actor image, named by the model. Vertices are stock
// format 1 (position, colour, one texture coordinate); every mesh draws as the model's solid group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModelSource.h"
#include "SourceError.h"
#include "WorldCompiler.h"

// The actor image alone.
std::vector<uint8_t> ModelActorImage(const ModelSource& model);
// "<name>.pc".
CompiledFile CompileModel(const ModelSource& model, const std::string& name);
bool BuildModel(const std::string& source, const std::string& name, const std::string& outFolder,
                SourceError* error);
