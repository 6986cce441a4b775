// A model source (content/models/*.model): one actor, the materials its batches name and its clips. Text,
// a line each, '#' comments; a clip's keys are indented under it:
//   material <name> shader=textured|colour|tinted [texture=<name>] [colour=r,g,b,a] [cutout=1]
//   model <form> [size=w,h[,d]] [material=<name>] [colour=<AARRGGBB>]
//   clip <name> frames=<first>,<last>
//     key <node> frame=<n> position=x,y,z
// Forms: quad (w x h), box (w x h x d), card (a quad with "Node_01".."Node_05" across it), stick (a box with
// "PROP00" at its foot and "PROP01" at its top), corner (a box with "TL" and "BR" at its corners) and glyph
// (a quad from x = 0 to the advance w, 18 high unless given, centred on the line; size=<advance> will do),
// and empty (the node alone, nothing drawn: a root to hang other props on).
// The mesh node is "Mesh"; keys move it or a child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"

// The shader pairs a material can use.
enum class ModelShader
{
    Textured, // unlit, textured
    Colour,   // vertex colour
    Tinted,   // textured x the material's "Colour"
};

struct ModelMaterial
{
    int line = 0;
    std::string name;
    ModelShader shader = ModelShader::Textured;
    std::string texture; // empty: none
    float colour[4] = {1, 1, 1, 1};
    bool cutout = false; // the texture's clear texels are left out, its edges blended
};

struct ModelKey
{
    int line = 0;
    std::string node;
    uint32_t frame = 0;
    float position[3] = {0, 0, 0};
};

struct ModelClip
{
    int line = 0;
    std::string name;
    uint32_t first = 0, last = 0;
    std::vector<ModelKey> keys;
};

struct ModelSource
{
    int line = 0; // the model line
    std::string form;
    float size[3] = {1, 1, 1};
    float centre[3] = {0, 0, 0}; // where the form's middle sits from the model's origin
    std::string material; // empty: none
    uint32_t colour = 0xFFFFFFFFu;
    std::vector<ModelMaterial> materials;
    std::vector<ModelClip> clips;
};

// An empty child node of a form, where it sits.
struct ModelChild
{
    std::string name;
    float position[3];
};

// The child nodes a form gives its mesh node (none for an unknown form).
std::vector<ModelChild> ModelFormChildren(const ModelSource& model);

// Reads and checks a model source; false with the first fault ("file:line: reason") in *error.
bool ReadModelSource(const std::string& path, const std::string& text, ModelSource* model,
                     SourceError* error);
