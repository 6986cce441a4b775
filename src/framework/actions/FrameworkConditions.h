// The handlers of the framework's records, and what the conditions ask of the layers that are not
// built yet (framework state, online service, pause, menu items and handles).
#pragma once

#include <cstdint>

#include "framework/actions/FrameworkActionRows.h"
#include "registry/ActionTableRecord.h"

class CFWorldNode;

// Stand-ins until the framework's managers, the menus and the online layer install theirs: a null
// member answers 0 (state), or false.
struct FrameworkConditionServices
{
    int32_t (*frameworkState)();   // 0 boot, 1 front end, 2 game, 3 transition
    int32_t (*enrolmentSupport)(); // the identity record's last word: 0 none, 1 optional, 2 required
    bool (*canUserAccessAchievements)();
    bool (*canUserAccessLeaderboards)(bool showError);
    bool (*isOnlineGameQuickMatch)();
    bool (*isPaused)();
    bool (*stateItemIsSet)(CFWorldNode* item);    // a "Framework_MenuItem_StateItem" node
    bool (*handleIsEnabled)(CFWorldNode* handle); // a "Framework_MenuComponent_Handle" node
    bool (*triggerIsEnabled)(CFWorldNode* handle,
                             CFWorldNode* destination); // the handle has that destination
};

// Installs the services (copied); null restores the stand-ins.
void SetFrameworkConditionServices(const FrameworkConditionServices* services);
const FrameworkConditionServices& GetFrameworkConditionServices();

// The function behind a handler id.
ActionHandlerFn FrameworkHandlerFunction(FrameworkHandler handler);
