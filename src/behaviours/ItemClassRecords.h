// Behaviour records whose items carry their own entity classes (cell arrays, splines): a template class
// record read once, then per item a class shared with it or its own instance with stored parameters.
#pragma once

#include <cstdint>

class CFEntityClass;
class CFMode_World;
class TokenStream;

struct ItemClassTemplate
{
    CFEntityClass* cls = nullptr;
    // "<noentclass>" then a non-zero integer: items still carry parameter blocks to skip.
    bool skipMode = false;
};

// Skip detection, then the template record. False when the stream failed (the load stops).
bool ReadItemTemplate(TokenStream* stream, CFMode_World* world, ItemClassTemplate* out);
// One item's class (one reference, or null without a template). A stored layout other than the
// template's keeps the defaults and skips the values. False when the stream failed or a count runs
// beyond the data.
bool ReadItemClass(TokenStream* stream, const ItemClassTemplate& templ, CFEntityClass** out,
                   uint32_t* instanceName);
// Drops the template's reference.
void DropItemTemplate(ItemClassTemplate* templ);
