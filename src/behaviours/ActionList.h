// Action lists: a ring of action entries read from world data, each with its own timing, advanced once
// per frame by the runner until every entry is done. A list is referred to by its head entry.
#pragma once

#include <cstdint>

struct AllocDesc;
class ActionContext;
class CFAction;
class CFMode_World;
class CFWorldNode;
class TokenStream;

// Reads `count` stored actions. Unregistered actions are consumed and skipped; an entry whose stored
// layout does not match its class stays in the ring, done. A count or token count beyond the data
// left stops the read with a log line and load state 2. Null when nothing was created.
CFAction* ReadActionList(TokenStream* stream, int32_t count, const AllocDesc* desc);

// Every entry back to its starting timing.
void ResetActionList(CFAction* head);
// One frame of the list with the frame step in seconds; 1 when every entry is done.
int UpdateActionList(CFAction* head, ActionContext* context, float dt);
// As above with the frame step set by SetActionListFrameStep.
int UpdateActionList(CFAction* head, ActionContext* context);
// Runs every entry that is not done once, at once; timing untouched. The last post-callback's result.
int RunActionListNow(CFAction* head, ActionContext* context, int mark);
// A copy of the list for another node (the "WorldNode" descriptor when desc is null); null for null.
CFAction* CloneActionList(CFAction* head, void* context, CFWorldNode* node, const AllocDesc* desc);
void ActivateActionList(CFAction* head, void* a, void* b, void* c);
void DeactivateActionList(CFAction* head);
// Destroys the whole list through its head.
void DestroyActionList(CFAction* head);

// The frame step (seconds) the one-argument runner uses; the world sets it every frame.
void SetActionListFrameStep(float seconds);
float ActionListFrameStep();
