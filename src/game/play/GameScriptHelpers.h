// The free functions the game's script actions, its results and the IQ test's exam pages share to reach
// menu items and nodes by name: overlay texts and texture rectangles, item locks, node action lists and
// visibility, page moves, the framework string table and the text ids of a game. They hold no state but
// the lobby page id.
#pragma once

#include <cstdint>
#include <string>

class CFMode_World;
class CFWorldNode;
class Sector;
struct MeshInstance;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

// Menu data is outside input: a named node, overlay or menu item that is missing makes the helper do
// nothing, with one log line per name.

// The node's overlay (behaviour kind 23: an overlay or a menu item), or null.
tarsktech::overlay::BehaviourOverlay* GetNodeMenuOverlay(CFWorldNode* node);
tarsktech::overlay::BehaviourOverlay* FindSectorMenuOverlay(Sector* sector, const char* nodeName);

// The node's text item shows the text of that id (variant 0), the text of that id's name, the given wide
// text (copied) or a number.
void SetMenuTextById(uint32_t textId, CFWorldNode* node);
void SetMenuTextByName(const char* textIdName, CFWorldNode* node);
void SetSectorMenuTextByName(Sector* sector, const char* textIdName, const char* nodeName);
void SetSectorMenuTextById(Sector* sector, uint32_t textId, const char* nodeName);
void SetMenuWideText(const char16_t* text, CFWorldNode* node);
void SetModeMenuNumber(CFMode_World* mode, int32_t number, const char* nodeName);

// The texture rectangle (texture coordinates) of the node's texture overlay; nothing without one.
void SetMenuTextureRect(CFWorldNode* node, float left, float top, float right, float bottom);
void SetModeMenuTextureRect(const char* nodeName, float left, float top, float right, float bottom,
                            CFMode_World* mode);
void SetSectorMenuTextureRect(Sector* sector, const char* nodeName, float left, float top, float right,
                              float bottom);

// Locks (nonzero) or unlocks the named node's menu item.
void SetSectorMenuItemLocked(Sector* sector, const char* nodeName, uint8_t locked);

// Resets the node's action list and sets its run flag, so that the list runs from its start on the next
// world update.
void RunNodeActions(CFWorldNode* node);
void RunModeNodeActions(const char* nodeName, CFMode_World* mode);
// True when the named node exists and is visible.
bool IsModeNodeVisible(const char* nodeName, CFMode_World* mode);

// Sets one component (column 0-3) of the mesh instance's material constant of that name, where its
// materials have one.
void SetMeshFloatByName(MeshInstance* instance, const char* constantName, float value, uint32_t column);

// Posts a move to the page {page id, no user, not replacing} on the menu channel; nothing without one.
void PostMenuMoveToPage(int32_t pageId);

// The entry of that id in the framework string table ("Korvo_Framework_Strings") of the current
// language; empty when there is no table or entry.
std::u16string GetFrameworkString(uint32_t id);

// The name of a game id ("NUM_SUMS" for 9); empty for ids without a game.
const char* GetGameScriptGameName(int32_t gameId);
// The IQ test tells which game its exam page on show belongs to; -1 (the default) for none.
void SetIqExamPageGameSource(int32_t (*source)());
// The node's text shows the game's name: the exam page's game in play mode 4, else the current game.
void SetGameTitleText(CFWorldNode* node);
// The game whose title SetGameTitleText shows.
int32_t GetGameScriptTitleGame();
// The node's text shows the current game's help: its name followed by "_HELP_STRING".
void SetGameHelpText(CFWorldNode* node);

// The lobby page by play mode (0 or 6: 56, 2: 55, 4: 63, else 2), kept here and noted as the front end's
// return page.
void UpdateLobbyPageId();
int32_t GetLobbyPageId();

// Moves to the game description page of the play mode (0 or 6: 47, 2: 53, else 0).
void ShowGameDescription();

float MaxFloat(float a, float b);

// A script parameter comes from world data: true when lo <= value <= hi, else one log line naming the
// action, the parameter and the range, and false.
bool ScriptValueInRange(const char* action, const char* parameter, int64_t value, int64_t lo, int64_t hi);
// The same for a real: false (with the line) also for a value that is not finite.
bool ScriptRealInRange(const char* action, const char* parameter, float value, float lo, float hi);
