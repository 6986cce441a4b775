// Users: one of four local players bound to a pad, or one of the remote (online) players.
#pragma once

#include <cstdint>

#include "app/CFRefCounted.h"
#include "framework/user/CursorEntry.h"

class CController;
class UserSlot;

enum : uint8_t
{
    USER_ACTIVE = 0x1,
    USER_JOINED = 0x2,
    USER_FOCUSED = 0x4,
    USER_WAITING_FOR_LOCK = 0x8,
    USER_RESET_BIT4 = 0x10,
};

class CUser : public CFRefCounted
{
  public:
    CUser() : CUser("CUserOnline") {}
    explicit CUser(const char* className);

    // Does nothing for a remote user.
    virtual void Bind(CController* a, CController* b, const CursorEntry* cursors);
    // Bit 0 set when value is 1, cleared otherwise; answers 1.
    virtual int32_t SetActive(int32_t value);

    bool IsActive() const { return (flags & USER_ACTIVE) != 0; }
    bool IsJoined() const { return (flags & USER_JOINED) != 0; }
    // The slot's sign-in state, 0 without a slot.
    int32_t SignInState() const;

    uint32_t isRemote = 1;
    int32_t index = -1;
    UserSlot* slot = nullptr;
    void* extra = nullptr;
    uint8_t flags = 0;
    void* profile = nullptr;
    int32_t memberIndex = -1;
};

class CUserLocal : public CUser
{
  public:
    CUserLocal();

    // Stores both controllers and copies the entry (at most one cursor; the count is the source's).
    void Bind(CController* a, CController* b, const CursorEntry* cursors) override;
    // Also sets each controller's user-inactive bit when inactive, clears it when active.
    int32_t SetActive(int32_t value) override;

    CController* controllerA = nullptr;
    CController* controllerB = nullptr;
    CursorEntry cursors;
};

// A remote user counts as none.
inline CUserLocal* AsLocalUser(CUser* user)
{
    return user && !user->isRemote ? static_cast<CUserLocal*>(user) : nullptr;
}

// "tarsktech::framework::user::CUserLocal" and "tarsktech::framework::user::CUserOnline".
void RegisterUserClasses();
// Through the factory by registered name; null when not registered or out of memory.
CUser* CreateUserByName(const char* name);
