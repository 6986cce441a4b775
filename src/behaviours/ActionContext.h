// The record through which a running action or condition finds its node, behaviour and world.
#pragma once

class CFBehaviour;
class CFMode_World;
class CFWorldNode;

class ActionContext
{
  public:
    virtual ~ActionContext() = default;

    CFWorldNode* node = nullptr;
    CFBehaviour* behaviour = nullptr;
    CFMode_World* world = nullptr;
    int passIndex = 0; // post-processing pass being drawn
};
