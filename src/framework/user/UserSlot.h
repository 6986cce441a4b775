// A user's slot: its sign-in state and account identity as the online layer gives them.
#pragma once

#include <cstdint>

constexpr uint32_t kInvalidAccountId = 0xFFFFFFFFu;
constexpr uint32_t kUserNameUnits = 64;

// A signed-in identity's name into out (terminated); false for none. Null: the online layer's local
// user name.
using UserNameSource = bool (*)(uint32_t identity, char16_t* out, uint32_t capacity);
void SetUserNameSource(UserNameSource source);

// The name record: a primary name, an alternate one used while bit 1 is set, and the profile's name.
struct UserSlotNames
{
    char16_t primary[kUserNameUnits] = {};
    char16_t alternate[kUserNameUnits] = {};
    char16_t profile[kUserNameUnits] = {};
    uint8_t flags = 0;
};

// The picture table: four entries, two cached ones, bit 1 of flags a picture was asked for and missing.
struct UserSlotPictures
{
    void* entries[4] = {};
    void* cached[2] = {};
    uint8_t flags = 0;
    uint32_t identity = kInvalidAccountId;
    void* profile = nullptr;
};

class UserSlot
{
  public:
    UserSlot(uint32_t remoteSlot, uint32_t identity) : remote(remoteSlot), identity(identity) {}
    virtual ~UserSlot() = default;

    virtual void Update() {} // the refresher is inert here
    virtual int32_t GetSignInState() const { return signInState; }
    virtual uint32_t IsRemote() const { return remote; }
    // 1 for a remote slot; a local slot: 0 with an identity above 3, else whether the store client runs.
    virtual int32_t IsAvailable() const;
    virtual void GetAccountId(uint32_t* out) const;
    // Stores the state; the invalid identity when the state is 0 or the slot is remote.
    virtual void SetSignIn(int32_t state, uint32_t newIdentity);
    // The profile is a session member record (its name becomes the profile name).
    virtual void SetProfile(void* newProfile);
    // The alternate name while bit 1 of the name record is set and variant is not 1, else the primary.
    virtual const char16_t* GetName(int32_t variant) const;
    virtual const char16_t* GetProfileName() const { return names.profile; }
    // The profile's name with a profile, else as GetName.
    virtual const char16_t* GetDisplayName(int32_t variant) const;
    // The default picture for a local slot without an identity or a remote one without a profile; else
    // the entry (null when missing, which marks a picture as wanted).
    virtual void* GetPicture(int32_t index);
    // While a picture is wanted and a and b are 0: entries index and index + 2 take it.
    virtual void SetPictureEntry(int32_t a, int32_t b, void* picture, int32_t index);
    // The one default picture every slot answers.
    static void SetDefaultPicture(void* picture);
    virtual void Refresh(uint32_t forIdentity);
    virtual void SetSessionMember(int32_t sessionValue, int32_t member)
    {
        session = sessionValue;
        memberIndex = member;
    }

    // The user's camera. This host has none: it is never present and there is no picture; no feature is
    // refused (QueryFeature answers 2 for a refused one). The two options are the ones the save file keeps.
    virtual bool IsCameraPresent() const { return false; }
    virtual int32_t GetCameraFirstOption() const { return cameraFirst; }
    virtual int32_t GetCameraSecondOption() const { return cameraSecond; }
    virtual void SetCameraFirstOption(int32_t on) { cameraFirst = on ? 1 : 0; }
    virtual void SetCameraSecondOption(int32_t on) { cameraSecond = on ? 1 : 0; }
    virtual void* GetCameraPicture(int32_t) const { return nullptr; }
    virtual int32_t QueryFeature(int32_t, int32_t) const { return 0; }

    uint32_t remote;
    int32_t signInState = 0;
    void* profile = nullptr;
    uint32_t identity;
    int32_t session = 0;
    int32_t memberIndex = -1;
    int32_t cameraFirst = 0;
    int32_t cameraSecond = 1;
    UserSlotNames names;
    UserSlotPictures pictures;

  private:
    void RefreshNames(uint32_t forIdentity);
    void DropCachedPictures();
};
