// The widget registry: weak handles to every live widget group of the game's screens, each given one
// update per pass in registration order. Groups may register or leave during a pass. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/SharedRefBlock.h"

// What the registry calls; the object's reference block comes through the shared-object base.
class WidgetRegistryClient : public virtual SharedObject
{
  public:
    virtual void Update() = 0;
};

class WidgetRegistry
{
  public:
    // Made on first use; never destroyed. While nothing is registered it holds no heap memory.
    static WidgetRegistry* Instance();

    // Appends a weak handle unless the object has an entry already.
    void Register(WidgetRegistryClient* object);
    // Removes the object's entry, from the pass in progress too: a group that leaves is not called again.
    void Unregister(WidgetRegistryClient* object);
    // n passes; each calls every object registered when it began and still there and alive. Objects that
    // register during a pass are called from the next.
    void RunPasses(int32_t n);

    uint32_t GetCount() const { return uint32_t(m_registered.size()); }
    bool IsRegistered(const WidgetRegistryClient* object) const;

  private:
    WidgetRegistry() = default;
    // Gives the lists' storage back once no object is registered.
    void ReleaseStorage();

    using Handle = SharedHandle<WidgetRegistryClient>;
    std::vector<Handle> m_registered;
    std::vector<Handle> m_working; // the snapshot of the pass in progress
};
