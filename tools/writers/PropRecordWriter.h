// Writes the world data of a prop behaviour: one mesh (or "<nomesh>"), no attachments, no
// collision meshes and empty lists. The render flag (1 by default) makes the actor draw in the solid
// pass; without it the prop never draws. Header-only, over TokenWriter.
#pragma once

#include "writers/TokenWriter.h"

inline void WritePropRecord(TokenWriter& w, const char* mesh = "<nomesh>", int32_t packageMode = 1,
                            int32_t renderFlag = 1)
{
    w.Int(renderFlag).Int(0).Int(3).Int(0).Int(0); // render flag, lightmaps off, variant, static mesh, no distance
    w.Int(1).Int(packageMode).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(0);                                         // attachments
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0); // animation data, default animation
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(0).Int(0).Int(0);    // faces, rig index, rig, 0x80, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>"); // collision meshes
    w.Int(0).Int(0);                                // named lists
}

// A prop record of one animated mesh of the given actor variant, no anim data and no default animation.
inline void WriteAnimatedPropRecord(TokenWriter& w, const char* mesh, int32_t variant)
{
    w.Int(1).Int(0).Int(variant).Int(1).Int(0); // render flag, lightmaps off, variant, animated, no distance
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(0);
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<nomesh>");
    w.Int(0).Int(0);
}

// A prop record of a built model: animated on the anim tree (variant 3) so that it plays the model's clips
// (or a still mesh when it has none), and lit by the world's ambient colour at its place, which shows the model in its own colours at full
// strength.
inline void WriteModelPropRecord(TokenWriter& w, const char* mesh, bool animated = true)
{
    w.Int(1).Int(0).Int(3).Int(animated ? 1 : 0).Int(0); // render flag, lightmaps off, variant, animated, no distance
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(0);
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(1).Int(0).Int(0); // faces, rig index, rig, sampled ambient, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>");
    w.Int(0).Int(0);
}
