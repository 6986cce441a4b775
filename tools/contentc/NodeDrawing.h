// Whether the node a world record makes is drawable, as the loader decides it: the record's create
// argument, or the registered flags of the behaviour class the node is made with. A drawable node's
// record carries draw data, so the writer must agree with the loader here.
#pragma once

#include <cstdint>
#include <string>

// The flags of the last registration of a behaviour class (by name hash); false when none is listed.
bool RegisteredBehaviourFlags(uint32_t classHash, uint32_t* flags);
// nodeType: the record's type name ("dummy" for a dummy node); runtimeClassHash: the behaviour class its
// entity class names (0 for none); asked: the source's drawable switch.
bool NodeIsDrawable(const std::string& nodeType, uint32_t runtimeClassHash, bool asked);
