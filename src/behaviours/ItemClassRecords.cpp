// Per-item entity classes of behaviour records.
#include "behaviours/ItemClassRecords.h"

#include <cstdlib>
#include <cstring>

#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{

// A stream counts as broken once it has failed or its load state is 2; every reader in this file
// stops on either.
bool IcBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}

// Skips `count` stored values; false when the count cannot be in the data.
bool IcSkip(TokenStream* s, int32_t count)
{
    // A negative count, or one larger than the bytes left, is refused before any skipping. A
    // corrupt count therefore fails at once instead of driving a long loop.
    if (count < 0 || size_t(count) > s->BytesLeft())
        return false;
    for (int32_t i = 0; i < count && !IcBroken(s); ++i)
        s->Skip();
    return !IcBroken(s);
}

} // namespace

bool ReadItemTemplate(TokenStream* s, CFMode_World* world, ItemClassTemplate* out)
{
    char first[32] = {}, second[32] = {};
    s->Peek(first, sizeof first, 0);
    s->Peek(second, sizeof second, 1);
    // Detection only peeks at the first two tokens, so the template record below still reads them.
    // For example, "<noentclass>" followed by "0x10" sets skipMode, because strtol with base 0
    // accepts the hex prefix. "<noentclass>" followed by "0", or any other first token, leaves it
    // false.
    out->skipMode = std::strcmp(first, "<noentclass>") == 0 && std::strtol(second, nullptr, 0) != 0;
    out->cls = ReadEntityClass(s, world, true, false, nullptr);
    return !IcBroken(s);
}

bool ReadItemClass(TokenStream* s, const ItemClassTemplate& t, CFEntityClass** out, uint32_t* instanceName)
{
    *out = nullptr;
    if (instanceName)
        *instanceName = 0;
    // With neither a template class nor skip mode, items store no name, layout or count, so
    // nothing is read and *out stays null.
    if (!t.cls && !t.skipMode)
        return true;
    const uint32_t name = s->ReadHex();
    const uint32_t layout = s->ReadHex();
    const int32_t count = s->ReadInt();
    if (IcBroken(s))
        return false;
    if (instanceName)
        *instanceName = name;
    // In skip mode the item's name is still reported, but its parameter block is skipped and no
    // class is handed out.
    if (!t.cls)
        return IcSkip(s, count);
    CFEntityClass* instance = nullptr;
    // Template flag 0x1 makes every item share the template through one more reference instead of
    // a clone.
    if (t.cls->flags & 0x1)
    {
        t.cls->AddRef();
        instance = t.cls;
    }
    else
        instance = t.cls->Clone(nullptr);
    *out = instance;
    // A shared class is never written by one item; an unknown layout keeps the defaults.
    if (instance && instance != t.cls && layout == t.cls->layoutHash)
    {
        // Parameters are read only into a clone whose stored layout hash matches the template's.
        ReadEntityParams(s, instance);
        return !IcBroken(s);
    }
    // A shared class, a failed clone or a layout mismatch skips the stored values, which keeps the
    // stream aligned for the next item.
    return IcSkip(s, count);
}

void DropItemTemplate(ItemClassTemplate* t)
{
    if (t->cls)
        t->cls->Release();
    // Nulling the pointer makes a second call harmless.
    t->cls = nullptr;
}
