// The record through which a running action or condition finds its node, behaviour and world.
#pragma once

class CFBehaviour;
class CFMode_World;
class CFWorldNode;

class ActionContext
{
  public:
    virtual ~ActionContext() = default;
    // True when typeId is the address of this class's own type-identity static; a derived context
    // answers for its own static and passes other ids on.
    virtual bool IsType(const void* typeId) const { return typeId == TypeId(); }
    // The address of this class's type-identity static.
    static const void* TypeId()
    {
        static const char id = 0;
        return &id;
    }

    // The node; when not yet known, the behaviour's node, kept.
    CFWorldNode* GetNode();
    CFBehaviour* GetBehaviour() const { return behaviour; }
    // The world; when not yet known, the world of the context node, kept. Null without a node.
    CFMode_World* GetWorld();

    CFWorldNode* node = nullptr;
    CFBehaviour* behaviour = nullptr;
    CFMode_World* world = nullptr;
    int passIndex = 0; // post-processing pass being drawn
};
