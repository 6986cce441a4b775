// The frame's cursors as the menu input controller gathers them: one entry per local user, its cursors,
// and the item that user's cursors found.
#pragma once

#include <cstdint>

class CUser;
struct CursorEntry;

namespace tarsktech::framework::menu
{
class MenuItem;

constexpr int32_t kMenuCursorUsers = 8;

struct MenuCursorUser
{
    CUser* user = nullptr;
    const CursorEntry* entry = nullptr;
    MenuItem* item = nullptr;
};

struct MenuCursorList
{
    MenuCursorUser users[kMenuCursorUsers];
    int32_t count = 0;
};

} // namespace tarsktech::framework::menu
