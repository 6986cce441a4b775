// The base of every action, condition and script function, and the action-list entry.
#pragma once

#include <cstdint>
#include <new>

#include "registry/ReflectedParam.h"

struct ActionTableRecord;
struct AllocDesc;
class ActionContext;
class CFMode_World;
class CFWorldNode;
class TokenStream;

// Conditions stop at these fields; their parameters follow.
class CFActionListEntry : public CFReflectable
{
  public:
    // 0: the base has no parameters. A class looks the hash up in its static view.
    int FindParam(uint32_t nameHash, ReflectedParam* out) override;
    ~CFActionListEntry() override = default;
    // Calls GetParamByIndexRef with its own copy of the index.
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override;
    // 0. A class answers from its view; past its end it reduces the index by the view's count.
    virtual int GetParamByIndexRef(uint32_t& index, ReflectedParam* out);
    // Sets every parameter to its default (create functions do not call it).
    virtual void InitParams() {}
    // Drops one reference; at 0 or below destroys the instance. Returns the remaining count.
    virtual int Release();
    virtual void OnBind(CFMode_World* world, CFWorldNode* node) {}
    virtual void OnDetach() {}
    // Keeps the stream's first word as the source, then reads every stored parameter.
    virtual void ReadParams(TokenStream* stream);
    virtual void UpdateParams(void* a, void* b, void* c);
    virtual void ReleaseParamRefs();
    // OnDetach, then the per-kind detach of every parameter when the class asks for it.
    virtual void Detach();
    // Binds every parameter by kind when the class asks for it, then OnBind.
    virtual void Bind(CFMode_World* world, CFWorldNode* node);
    virtual const char* GetName() const { return "CFActionListEntry"; }
    virtual uint32_t GetSize() const { return sizeof(CFActionListEntry); }
    // Copies source and layout hash, then every parameter the target also has (same name hash).
    virtual void CopyParamsTo(CFActionListEntry* target, void* a, void* b, void* c);
    virtual int HasParamsToUpdate() const { return 0; }
    virtual int HasParamsToDetach() const { return 0; }
    virtual int HasParamsToBind() const { return 0; }
    // Conditions: deletes this instance. Actions: the whole list.
    virtual void Destroy();

    // Whether parameters stored under that layout hash can be read into this class.
    bool AcceptsLayout(uint32_t storedLayoutHash) const
    {
        return storedLayoutHash == m_layoutHash || m_layoutHash == 0xFFFFFFFFu;
    }

    uint32_t m_reserved = 0;
    void* m_source = nullptr; // first word of the token stream read from
    uint32_t m_layoutHash;    // 0 without parameters; 0xFFFFFFFF accepts any stored layout
    int32_t m_refCount = 1;
    ActionContext* m_context = nullptr;

  protected:
    explicit CFActionListEntry(uint32_t layoutHash) : m_layoutHash(layoutHash) {}
    // Runs the destructor and returns the memory to its heap.
    static void Delete(CFActionListEntry* entry);
    // Iterator preset of the base operations.
    static ReflectedParamIterator FreshIterator();
};

// Delays and periods: seconds, or frames when the matching flag is set.
union ActionTime
{
    float seconds;
    int32_t frames;
};

using ActionPreCallback = int (*)(CFActionListEntry* entry, void* argument); // 0 fire, 1 done, other skip
using ActionPostCallback = int (*)(CFActionListEntry* entry, void* argument);

// Entry flags.
enum : uint32_t
{
    ACTION_DELAY_IN_FRAMES = 0x1,
    ACTION_PERIOD_IN_FRAMES = 0x2,
    ACTION_COUNTDOWN_IN_FRAMES = 0x4,
    ACTION_REPEAT_FOREVER = 0x8,
    ACTION_DONE = 0x10,
    ACTION_EXECUTING = 0x20,
    ACTION_IMMEDIATE_MARK = 0x40,
    ACTION_INSTANT_LIST = 0x80,
    ACTION_LIST_RUNNING = 0x100,
    ACTION_INSTANT_LIST_B = 0x200,
};

// An action or script function: an entry of a circular list, with its timing.
class CFAction : public CFActionListEntry
{
  public:
    // Unlinks the entry from its list.
    ~CFAction() override;
    const char* GetName() const override { return "CFActionListEntry"; }
    uint32_t GetSize() const override { return sizeof(CFAction); }
    // Detaches and deletes every other entry of the list, then itself.
    void Destroy() override;

    // Reads the stored parameters when their layout matches the class; otherwise marks the action
    // done (it never fires) and returns false, and the reader skips the stored values.
    bool ReadStoredParams(TokenStream* stream, uint32_t storedLayoutHash);

    // Links entry at the tail of the list whose first entry is head.
    static void InsertAtTail(CFAction* head, CFAction* entry);

    uint32_t m_flags = 0;
    ActionTime m_startDelay{0.0f};
    ActionTime m_period{0.0f};
    ActionTime m_countdown{0.0f};
    uint16_t m_initialRepeats = 1;
    uint16_t m_remainingRepeats = 0;
    const ActionTableRecord* m_record = nullptr;
    CFAction* m_prev = this;
    CFAction* m_next = this;
    int32_t m_waitForIndex = -1;
    CFAction* m_waitFor = nullptr;
    ActionPreCallback m_preCallback = nullptr;
    void* m_preArgument = nullptr;
    ActionPostCallback m_postCallback = nullptr;
    void* m_postArgument = nullptr;

  protected:
    explicit CFAction(uint32_t layoutHash) : CFActionListEntry(layoutHash) {}
};

// Allocates and constructs a T (kind 2, file "Unknown") on the descriptor; null on failure.
void* AllocateActionEntry(uint32_t size, const AllocDesc* desc);
template <class T> T* CreateActionEntry(const AllocDesc* desc)
{
    void* memory = AllocateActionEntry(sizeof(T), desc);
    return memory ? new (memory) T() : nullptr;
}

// A class whose parameters live in one struct described by a static view.
template <class Base, class Params, const ReflectedParamView* View> class TFEntryWithParams : public Base
{
  public:
    int FindParam(uint32_t nameHash, ReflectedParam* out) override
    {
        return View->Find(out, nameHash, &m_params);
    }
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override
    {
        return View->GetByIndex(out, index, &m_params);
    }
    uint32_t GetSize() const override { return sizeof(*this); }

    Params m_params{};

  protected:
    explicit TFEntryWithParams(uint32_t layoutHash) : Base(layoutHash) {}
};
