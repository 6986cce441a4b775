// How a prop's matrix relates to its node's parent: a prop under a parent node is placed relative to that
// node, so the parent places it once. Every placement of a prop (setting, reading, copying, settling under a
// stick) goes through these two.
#pragma once

#include "kernel/qmTypes.h"

class CFWorldNode;

// The world place `world` of the node, taken into the frame of its parent node (unchanged without one).
Matrix44 PropFrameFromWorld(CFWorldNode* node, const Matrix44& world);
// The prop matrix `local` of the node, placed in the world under its parent node (unchanged without one).
Matrix44 PropFrameToWorld(CFWorldNode* node, const Matrix44& local);
