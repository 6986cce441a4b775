// Users and their user slots.
#include "framework/user/CUser.h"

#include <initializer_list>

#include "app/ClassFactory.h"
#include "framework/controller/CController.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkNameHash.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"
#include "platform/plStoreClient.h"

// The registered class name goes to the ref-counted base; the header's default constructor passes
// the online class name.
CUser::CUser(const char* className) : CFRefCounted(className) {}

// The base user keeps no controllers, so binding does nothing here; CUserLocal overrides it.
void CUser::Bind(CController*, CController*, const CursorEntry*) {}

// Any value but 1 clears the bit, so SetActive(2) acts like SetActive(0).
int32_t CUser::SetActive(int32_t value)
{
    if (value == 1)
        flags |= USER_ACTIVE;
    else
        flags &= uint8_t(~USER_ACTIVE);
    return 1;
}

int32_t CUser::SignInState() const
{
    return slot ? slot->GetSignInState() : 0;
}

// isRemote defaults to 1 in the class; AsLocalUser relies on this 0 before it downcasts.
CUserLocal::CUserLocal() : CUser("CUserLocal")
{
    isRemote = 0;
}

// The cursor entry is reset first, so a null entry leaves the new controllers and no cursors. Only
// the first cursor fits the capacity of 1, while count is copied as given: an entry with count 3
// leaves one cursor and count 3.
void CUserLocal::Bind(CController* a, CController* b, const CursorEntry* entry)
{
    controllerA = a;
    controllerB = b;
    cursors = CursorEntry{};
    if (!entry)
        return;
    if (entry->count > 0)
        cursors.cursors[0] = entry->cursors[0];
    cursors.count = entry->count;
}

// The base sets the bit first, so IsActive below reads the new state, and null controllers are
// skipped. Example: SetActive(0) sets CONTROLLER_USER_INACTIVE on both controllers.
int32_t CUserLocal::SetActive(int32_t value)
{
    CUser::SetActive(value);
    for (CController* c : {controllerA, controllerB})
    {
        if (!c)
            continue;
        if (IsActive())
            c->flags &= uint8_t(~CONTROLLER_USER_INACTIVE);
        else
            c->flags |= CONTROLLER_USER_INACTIVE;
    }
    return 1;
}

// Remote slots always count as available. A local slot needs an identity of 3 or less and a
// running store client.
int32_t UserSlot::IsAvailable() const
{
    if (remote)
        return 1;
    if (identity > 3)
        return 0;
    return plIsStoreClientRunning() ? 1 : 0;
}

void UserSlot::GetAccountId(uint32_t* out) const
{
    if (out)
        *out = identity;
}

namespace
{
// The online layer's local name: the signed-in user's persona name for the first user.
bool usOnlineName(uint32_t identity, char16_t* out, uint32_t capacity)
{
    // room goes in as the buffer capacity and is read back after the online call; the name counts
    // as found only when room is still above zero.
    int32_t room = int32_t(capacity);
    qOnlineGetLocalUserName(int32_t(identity), out, nullptr, &room, nullptr);
    return room > 0;
}

UserNameSource g_nameSource = usOnlineName;
void* g_defaultPicture = nullptr;

// At most kUserNameUnits - 1 units are copied and the result is always terminated; a null source
// yields an empty string.
void usCopyName(char16_t* out, const char16_t* from)
{
    uint32_t n = 0;
    for (; from && n + 1 < kUserNameUnits && from[n]; ++n)
        out[n] = from[n];
    out[n] = 0;
}
} // namespace

// A null source restores the online lookup, so this call never leaves g_nameSource null.
void SetUserNameSource(UserNameSource source)
{
    g_nameSource = source ? source : usOnlineName;
}

void UserSlot::SetDefaultPicture(void* picture)
{
    g_defaultPicture = picture;
}

// The primary name is cleared first, so an invalid identity or a failed lookup leaves it empty.
// The last unit is forced to zero in case the source filled the whole buffer.
void UserSlot::RefreshNames(uint32_t forIdentity)
{
    names.primary[0] = 0;
    if (forIdentity != kInvalidAccountId && g_nameSource &&
        !g_nameSource(forIdentity, names.primary, kUserNameUnits))
        names.primary[0] = 0;
    names.primary[kUserNameUnits - 1] = 0;
}

// Clearing flag 0x2 also cancels a picture request raised by GetPicture, so SetPictureEntry
// ignores pictures until GetPicture asks again.
void UserSlot::DropCachedPictures()
{
    pictures.cached[0] = pictures.cached[1] = nullptr;
    pictures.flags &= uint8_t(~0x2);
}

// State 0, or a remote slot, sets the identity to kInvalidAccountId. That empties the primary name
// and makes a local slot's GetPicture return the default picture.
void UserSlot::SetSignIn(int32_t state, uint32_t newIdentity)
{
    signInState = state;
    identity = (state == 0 || remote) ? kInvalidAccountId : newIdentity;
    RefreshNames(identity);
    pictures.identity = identity;
    DropCachedPictures();
}

// A profile supplies the profile name, and the primary name is refreshed with kInvalidAccountId,
// which empties it. A null profile empties the profile name and refills the primary name from the
// slot's identity.
void UserSlot::SetProfile(void* newProfile)
{
    const auto* member = static_cast<const OnlineServiceMember*>(newProfile);
    usCopyName(names.profile, member ? member->name : nullptr);
    RefreshNames(newProfile ? kInvalidAccountId : identity);
    pictures.profile = newProfile;
    profile = newProfile;
}

const char16_t* UserSlot::GetName(int32_t variant) const
{
    return (names.flags & 0x2) && variant != 1 ? names.alternate : names.primary;
}

const char16_t* UserSlot::GetDisplayName(int32_t variant) const
{
    return profile ? names.profile : GetName(variant);
}

// A local slot without an identity, or a remote slot without a profile, gets the shared default
// picture. A missing entry sets pictures flag 0x2, which SetPictureEntry requires before it
// accepts a picture.
void* UserSlot::GetPicture(int32_t index)
{
    if ((!remote && pictures.identity == kInvalidAccountId) || (remote && !pictures.profile))
        return g_defaultPicture;
    if (index < 0 || index >= 4)
        return nullptr;
    if (!pictures.entries[index])
        pictures.flags |= 0x2;
    return pictures.entries[index];
}

// A picture is accepted only with a and b both 0 and index 0 or 1, since index + 2 must stay below
// 4. It fills both index and index + 2; for example, index 1 fills entries 1 and 3.
void UserSlot::SetPictureEntry(int32_t a, int32_t b, void* picture, int32_t index)
{
    if (!(pictures.flags & 0x2) || a != 0 || b != 0 || index < 0 || index + 2 >= 4)
        return;
    pictures.entries[index] = picture;
    pictures.entries[index + 2] = picture;
    pictures.flags &= uint8_t(~0x2);
}

void UserSlot::Refresh(uint32_t forIdentity)
{
    RefreshNames(forIdentity);
    DropCachedPictures();
}

void RegisterUserClasses()
{
    RegisterRefCountedFactory("tarsktech::framework::user::CUserLocal", alignof(CUserLocal), true, 0,
                              sizeof(CUserLocal), FactoryCreateOf<CUserLocal>,
                              FactoryPlacementOf<CUserLocal>);
    RegisterRefCountedFactory("tarsktech::framework::user::CUserOnline", alignof(CUser), true, 0,
                              sizeof(CUser), FactoryCreateOf<CUser>, FactoryPlacementOf<CUser>);
}

// The factory is looked up by the hash of the name, and create is called with zero and null for
// its first three arguments.
CUser* CreateUserByName(const char* name)
{
    const ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash(name));
    if (!entry || !entry->create)
        return nullptr;
    return static_cast<CUser*>(entry->create(0, 0, nullptr, entry));
}
