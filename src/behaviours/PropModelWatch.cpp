// The animated props' model watch: a deferred load and an immediate unload.
#include "behaviours/PropModelWatch.h"

PropModelWatch::~PropModelWatch()
{
    if (!m_model)
        return;
    // Quiet while the callback is removed, so an unload reported by the removal never reaches the
    // owner, and the destructor does not call the owner either.
    m_quiet = true;
    CFResource* model = m_model;
    m_model = nullptr;
    model->RemoveLoadCallback(&m_callback, false);
}

void PropModelWatch::Watch(CFResource* model)
{
    if (m_model == model)
        return;
    // Unwatching the old model tells its owner of that unload before the new model is taken on.
    Unwatch();
    if (!model)
        return;
    m_model = model;
    model->AddLoadCallback(&m_callback, &OnModelEvent, this); // told at once when already loaded
}

void PropModelWatch::Unwatch()
{
    if (!m_model)
        return;
    CFResource* model = m_model;
    m_model = nullptr;
    // Quiet around the removal, so the event handler cannot tell the owner; the owner is told once
    // below, whether or not the model had loaded.
    m_quiet = true;
    model->RemoveLoadCallback(&m_callback, false); // a loaded model reports its unload here
    m_quiet = false;
    m_loadPending = false;
    if (m_unloading)
        m_unloading(m_owner);
}

// Clears the flag as it reads it, so a single load is reported once.
bool PropModelWatch::TakeLoad()
{
    const bool pending = m_loadPending;
    m_loadPending = false;
    return pending;
}

int PropModelWatch::OnModelEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<PropModelWatch*>(user);
    // Events other than loaded and unloading are ignored, and 0 is always returned.
    if (event == RES_EVENT_LOADED)
        self->m_loadPending = true;
    else if (event == RES_EVENT_UNLOADING)
    {
        self->m_loadPending = false;
        if (!self->m_quiet && self->m_unloading)
            self->m_unloading(self->m_owner);
    }
    return 0;
}
