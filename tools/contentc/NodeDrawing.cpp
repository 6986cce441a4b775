/*
 * Answers, from the runtime class table and the behaviour type table, which behaviour class a node
 * is made with, whether it draws, and which overlay record that behaviour reads.
 * NodeBehaviourClass prefers the class registered under the entity class hash and otherwise
 * matches the node's type name. The drawable and overlay queries both start from that class.
 */
#include "NodeDrawing.h"

#include <cstring>

#include "framework/data/RuntimeClassRows.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourTypeTable.h"

namespace
{
// Scans the whole table and keeps the last behaviour row whose class name hashes to classHash. A
// zero hash never matches.
const RuntimeClassRow* LastRegistration(uint32_t classHash)
{
    const RuntimeClassRow* found = nullptr;
    // A later registration of a name replaces the earlier one.
    for (const RuntimeClassRow& row : kRuntimeClassRows)
        if (classHash != 0 && row.registry == kClassRowBehaviour && qkNameHash(row.className) == classHash)
            found = &row;
    return found;
}

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}
} // namespace

bool RegisteredBehaviourFlags(uint32_t classHash, uint32_t* flags)
{
    const RuntimeClassRow* row = LastRegistration(classHash);
    if (row)
        *flags = row->flags;
    return row != nullptr;
}

const char* NodeBehaviourClass(const std::string& nodeType, uint32_t runtimeClassHash)
{
    // A dummy node has no behaviour class even when it carries an entity class hash.
    if (nodeType == "dummy")
        return nullptr;
    if (const RuntimeClassRow* row = LastRegistration(runtimeClassHash))
        return row->className;
    for (const BehaviourTypeRow* type = BehaviourTypeTable; type->typeName; ++type)
        if (nodeType == type->typeName)
            return type->className;
    return nullptr;
}

bool NodeIsDrawable(const std::string& nodeType, uint32_t runtimeClassHash, bool asked)
{
    const char* cls = NodeBehaviourClass(nodeType, runtimeClassHash);
    uint32_t flags = 0;
    // A registered class draws when asked or when its flags are non-zero. Without one, only the
    // source's switch counts, and dummies never draw.
    if (cls && RegisteredBehaviourFlags(qkNameHash(cls), &flags))
        return asked || flags != 0;
    return asked && nodeType != "dummy";
}

OverlayRecordKind NodeOverlayRecord(const std::string& nodeType, uint32_t runtimeClassHash)
{
    const char* cls = NodeBehaviourClass(nodeType, runtimeClassHash);
    if (!cls)
        return OverlayRecordKind::None;
    const std::string name = cls;
    // Screen fades are overlay sets too.
    if (name == "tarsktech::overlay::BehaviourOverlaySet" || StartsWith(cls, "tarsktech::framework::menu::MenuPage") ||
        StartsWith(cls, "tarsktech::framework::utils::CScreenFade"))
        return OverlayRecordKind::Set;
    if (name == "tarsktech::overlay::BehaviourTextureOverlay" || name == "tarsktech::framework::menu::HighLight")
        return OverlayRecordKind::Texture;
    if (name == "tarsktech::overlay::BehaviourStringOverlay")
        return OverlayRecordKind::String;
    if (name == "tarsktech::overlay::BehaviourOverlay" || StartsWith(cls, "tarsktech::framework::menu::MenuItem") ||
        StartsWith(cls, "tarsktech::framework::menu::MenuComponent"))
        return OverlayRecordKind::Overlay;
    return OverlayRecordKind::None;
}
