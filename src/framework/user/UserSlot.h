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
};
