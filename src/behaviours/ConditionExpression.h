// Condition expressions: a small tree whose leaves are registered conditions and whose inner nodes
// combine their children with one of eight operators; every node and child reports its level, its
// negation or an edge measured against its previous evaluation.
#pragma once

#include <cstdint>

struct ActionTableRecord;
struct AllocDesc;
class ActionContext;
class CFActionListEntry;
class CFMode_World;
class CFWorldNode;
class TokenStream;

// Held in place inside parameter data (32 bytes on 64-bit, the "Expression" kind's size).
struct ConditionExpression
{
    int32_t op; // 0 and, 1 or, 2 nor, 3 exactly one, 4 more than N, 5 fewer than N, 6 exactly N, 7 first
    int32_t threshold; // N of operators 4 to 6
    int32_t childCount;
    int32_t mode;   // 0 level, 1 negated, 2 rising edge, 3 falling edge, 4 level not remembered
    uint32_t state; // 0x1 evaluated once, 0x2 previous value
    void* children; // packed ConditionChild records, or null
};

enum : int32_t
{
    CONDITION_CHILD_LEAF = 0,
    CONDITION_CHILD_NESTED = 2,
};

struct ConditionChild
{
    int32_t kind;
    int32_t mode;
    uint32_t state;
    union
    {
        struct
        {
            const ActionTableRecord* record; // both null when unresolved
            CFActionListEntry* instance;
        } leaf;
        ConditionExpression nested;
    };
};

// Deeper nesting in stored data is refused.
constexpr int kMaxConditionDepth = 32;

// Fills a fresh (zeroed) expression from the stream. Unknown conditions and mismatched layouts leave
// unresolved leaves and count in the stream's unresolved classes. A child count beyond the data left
// or nesting deeper than 32 stops the read with a log line and load state 2; false then.
bool ReadConditionExpression(TokenStream* stream, ConditionExpression* expression);

bool EvaluateConditionExpression(ConditionExpression* expression, ActionContext* context);
inline bool TestConditionExpression(ConditionExpression* expression, ActionContext* context)
{
    return EvaluateConditionExpression(expression, context);
}

void BindConditionExpression(ConditionExpression* expression, CFMode_World* world, CFWorldNode* node);
void ActivateConditionExpression(ConditionExpression* expression, void* a, void* b, void* c);
void DeactivateConditionExpression(ConditionExpression* expression);
// Clears the evaluated-once bits everywhere; remembered values stay.
void ResetConditionExpression(ConditionExpression* expression);
// Fills target (fresh) with a copy of source; leaves get new instances with the source's parameters.
void CloneConditionExpression(const ConditionExpression* source, ConditionExpression* target, void* context,
                              CFWorldNode* node, const AllocDesc* desc);
// Detaches and destroys every leaf instance and frees the child buffers; children becomes null.
void FreeConditionExpression(ConditionExpression* expression);
