// Installing a hook table field by field: an empty hook keeps what the slot already holds, so a caller
// can install only the hooks it has.
#pragma once

template <class F> void TakeHook(F& slot, F hook)
{
    if (hook)
        slot = hook;
}
