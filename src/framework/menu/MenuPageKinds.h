// The page kinds with a fixed job besides the dialog page: the title page that waits for a player to
// press start and sign in, the transition page that runs its lists on its own transition's events, and
// the re-enrolment page, which behaves as a plain page.
#pragma once

#include <cstdint>

#include "framework/menu/MenuPage.h"

class CUser;
class FrameworkEvent;

namespace tarsktech::framework::menu
{

enum : uint8_t
{
    TITLE_SIGN_IN_PENDING = 0x01,
    TITLE_DIALOG_PENDING = 0x02,
    TITLE_PROCEED_SIGNED_OUT = 0x04,
};

// The record a sign-in request points to: the answering side sets done.
struct TitleSignInRequest
{
    int32_t words[3];
    int32_t reserved[5];
    int32_t done;
    CUser* user;
};

constexpr int32_t kTitleSignInDialogId = 19;
constexpr int32_t kTitleSignInMessageId = 6;

class MenuPage_TitlePage : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_TitlePage")

  public:
    explicit MenuPage_TitlePage(CFWorldNode* node);
    // Leaves the dialog and enrolment channels before the page's listener goes.
    ~MenuPage_TitlePage() override;
    // Only while active with a sign-in pending: once answered, a dialog when still signed out, else on.
    void Update() override;
    void Release() override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void Enter(int32_t flags) override;
    void Subscribe() override;

    bool MayProceed(CUser* user) const;
    void BeginSignIn(CUser* user);
    void Proceed();

    uint8_t titleFlags = 0;
    TitleSignInRequest request = {};
    CUser* pendingUser = nullptr;

  private:
    static void OnDialogEvent(const FrameworkEvent* event, void* owner);
};

// Parameters of "Framework_MenuPage_TransitionPage": the lists of started, ended, covered, uncovered,
// completed and finishing.
constexpr uint32_t kTransitionPageLists[6] = {0x0383C4EAu, 0x09C99DE5u, 0xF9F7E653u,
                                              0xF3DE11D7u, 0x4BFC15B0u, 0x9630EB86u};

class MenuPage_TransitionPage : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_TransitionPage")

  public:
    explicit MenuPage_TransitionPage(CFWorldNode* node);
    // Leaves the transition channel before the page's listener goes.
    ~MenuPage_TransitionPage() override;
    void Subscribe() override;
    void Release() override;
    void CancelActionLists(MenuUserRecord* record) override;
    // Runs list index (0..5) when the transition's id is this page's id.
    void OnTransition(void* transition, int32_t list);

  private:
    static void OnTransitionEvent(const FrameworkEvent* event, void* owner);
};

class MenuPage_Reenrolment : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_Reenrolment")

  public:
    explicit MenuPage_Reenrolment(CFWorldNode* node) : MenuPage(node) {}
};

// The id a transition answers for (the transition layer installs it); null answers 0.
void SetTransitionIdQuery(int32_t (*query)(void* transition));

} // namespace tarsktech::framework::menu
