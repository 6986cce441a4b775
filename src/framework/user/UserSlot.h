// A user's slot: its sign-in state and account identity as the online layer gives them.
#pragma once

#include <cstdint>

constexpr uint32_t kInvalidAccountId = 0xFFFFFFFFu;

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
    virtual void SetProfile(void* newProfile) { profile = newProfile; }
    virtual void SetSessionMember(int32_t sessionValue, int32_t member)
    {
        session = sessionValue;
        memberIndex = member;
    }

    // The user's camera. This host has none: it is never present, both options stay as set and there
    // is no picture; no feature is refused (QueryFeature answers 2 for a refused one).
    virtual bool IsCameraPresent() const { return false; }
    virtual bool GetCameraFirstOption() const { return cameraOptions[0]; }
    virtual bool GetCameraSecondOption() const { return cameraOptions[1]; }
    virtual void SetCameraFirstOption(bool on) { cameraOptions[0] = on; }
    virtual void SetCameraSecondOption(bool on) { cameraOptions[1] = on; }
    virtual void* GetCameraPicture(int32_t) const { return nullptr; }
    virtual int32_t QueryFeature(int32_t, int32_t) const { return 0; }

    uint32_t remote;
    int32_t signInState = 0;
    void* profile = nullptr;
    uint32_t identity;
    int32_t session = 0;
    int32_t memberIndex = -1;
    bool cameraOptions[2] = {true, true};
};
