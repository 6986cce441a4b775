// What the class a node is made with decides about its world record, as the loader decides it: whether the
// node is drawable (the record's create argument, or the registered flags of the behaviour class) and
// which overlay record its behaviour reads. The writer must agree with the loader on both.
#pragma once

#include <cstdint>
#include <string>

#include "writers/OverlayRecords.h"

// The flags of the last registration of a behaviour class (by name hash); false when none is listed.
bool RegisteredBehaviourFlags(uint32_t classHash, uint32_t* flags);
// The behaviour class the node is made with: its entity class's when registered, else its type's; null
// for none. nodeType is the record's type name ("dummy" for a dummy node).
const char* NodeBehaviourClass(const std::string& nodeType, uint32_t runtimeClassHash);
// asked: the source's drawable switch.
bool NodeIsDrawable(const std::string& nodeType, uint32_t runtimeClassHash, bool asked);
// The overlay record the node's behaviour reads after its node data (None when it reads none of them).
OverlayRecordKind NodeOverlayRecord(const std::string& nodeType, uint32_t runtimeClassHash);
