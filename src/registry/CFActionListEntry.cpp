// The base operations of actions, conditions and script functions.
#include "registry/CFActionListEntry.h"

#include "kernel/qkMemory.h"
#include "registry/BindParamByKind.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"

void* AllocateActionEntry(uint32_t size, const AllocDesc* desc)
{
    // Passes the size and descriptor to qkAllocate as an object allocation filed under "Unknown".
    // A null result reaches CreateActionEntry, which then returns null without constructing.
    return qkAllocate(size, desc, QK_KIND_OBJECT, 0, "Unknown", 0, 0);
}

void CFActionListEntry::Delete(CFActionListEntry* entry)
{
    // The destructor is called explicitly because entries are built with placement new on raw
    // qkAllocate memory. The block is then handed back through qkFree.
    entry->~CFActionListEntry();
    qkFree(entry, 1);
}

ReflectedParamIterator CFActionListEntry::FreshIterator()
{
    // The base loops in this file each start from this preset instead of a zeroed iterator.
    ReflectedParamIterator it{};
    it.current.flags = 1;
    it.current.bitMask = 0xFFFFFFFF;
    it.current.valueClass = 17;
    return it;
}

int CFActionListEntry::FindParam(uint32_t, ReflectedParam*)
{
    return 0;
}

int CFActionListEntry::GetParamByIndex(uint32_t index, ReflectedParam* out)
{
    return GetParamByIndexRef(index, out);
}

int CFActionListEntry::GetParamByIndexRef(uint32_t&, ReflectedParam*)
{
    return 0;
}

int CFActionListEntry::Release()
{
    // The count is decremented before the test. With a count of 1 the call destroys the instance
    // and returns 0; a count already at 0 or below also destroys.
    const int32_t remaining = --m_refCount;
    if (remaining <= 0)
    {
        Destroy();
        return 0;
    }
    return remaining;
}

void CFActionListEntry::ReadParams(TokenStream* stream)
{
    const ParamServices& s = GetParamServices();
    // The source word is recorded even when no value reader is installed; the method then returns
    // before touching any parameter.
    m_source = s.streamFirstWord ? s.streamFirstWord(stream) : nullptr;
    if (!s.readParamValue)
        return;
    ReflectedParamIterator it = FreshIterator();
    // Parameters flagged kParamFlagNotStored are skipped, so only stored values are read from the
    // stream.
    while (IterateParams(&it))
        if (!(it.current.flags & kParamFlagNotStored))
            s.readParamValue(stream, it.current);
}

void CFActionListEntry::UpdateParams(void* a, void* b, void* c)
{
    // Classes that report no updatable parameters skip the loop entirely. The three arguments are
    // only passed on to each parameter's update.
    if (!HasParamsToUpdate())
        return;
    ReflectedParamIterator it = FreshIterator();
    while (IterateParams(&it))
        UpdateParamValue(it.current, a, b, c);
}

void CFActionListEntry::ReleaseParamRefs()
{
    if (!HasParamsToUpdate())
        return;
    ReflectedParamIterator it = FreshIterator();
    while (IterateParams(&it))
        ReleaseParamValue(it.current);
}

void CFActionListEntry::Detach()
{
    // OnDetach runs before the class check, so it runs even for classes with nothing to detach per
    // parameter.
    OnDetach();
    if (!HasParamsToDetach())
        return;
    ReflectedParamIterator it = FreshIterator();
    while (IterateParams(&it))
        DetachParamValue(it.current);
}

void CFActionListEntry::Bind(CFMode_World* world, CFWorldNode* node)
{
    // Unlike Detach, the parameters are handled before the hook here, and OnBind runs whether or
    // not any parameter was bound.
    if (HasParamsToBind())
    {
        ReflectedParamIterator it = FreshIterator();
        while (IterateParams(&it))
            BindParamByKind(it.current, world, node, 0);
    }
    OnBind(world, node);
}

void CFActionListEntry::CopyParamsTo(CFActionListEntry* target, void* a, void* b, void* c)
{
    // Source and layout hash are always copied. Parameters are matched by name hash through the
    // target's FindParam, so a name the target lacks is skipped, and CopyParamValue also drops
    // kind mismatches.
    target->m_source = m_source;
    target->m_layoutHash = m_layoutHash;
    ReflectedParamIterator it = FreshIterator();
    while (IterateParams(&it))
    {
        ReflectedParam theirs{};
        if (target->FindParam(it.current.nameHash, &theirs))
            CopyParamValue(it.current, theirs, a, b, c);
    }
}

void CFActionListEntry::Destroy()
{
    Delete(this);
}

// --- CFAction ---------------------------------------------------------------------------------------

CFAction::~CFAction()
{
    // In a lone entry both links point at itself, so these writes leave it pointing at itself.
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
}

void CFAction::Destroy()
{
    // Each deleted entry unlinks itself in its destructor, so m_next moves on until only this
    // entry is left. Every other entry is detached before it is freed.
    while (m_next != this)
    {
        CFAction* next = m_next;
        next->Detach();
        Delete(next); // unlinks itself
    }
    Detach();
    Delete(this);
}

bool CFAction::ReadStoredParams(TokenStream* stream, uint32_t storedLayoutHash)
{
    if (!AcceptsLayout(storedLayoutHash))
    {
        m_flags |= ACTION_DONE;
        return false;
    }
    ReadParams(stream);
    return true;
}

void CFAction::InsertAtTail(CFAction* head, CFAction* entry)
{
    // The tail of a circular list is head->m_prev. With list H, A, adding E sets E.next = H and
    // E.prev = A, then H.prev = E and A.next = E, giving H, A, E.
    entry->m_next = head;
    entry->m_prev = head->m_prev;
    head->m_prev = entry;
    entry->m_prev->m_next = entry;
}
