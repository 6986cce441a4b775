// The settings and mode data types the framework's start-up reads: type names and the hashes of their
// parameters, in declaration order. Read values with FrameworkDataValue (FrameworkDataTypes.h).
#pragma once

#include <cstdint>

namespace FrameworkSettings
{
constexpr const char* kProjectSettings = "Framework_ProjectSettings";
constexpr const char* kDefaultSettings = "Framework_DefaultSettings";
constexpr const char* kDebugSettings = "Framework_DebugSettings";
constexpr const char* kBaseMode = "Framework_Base_Mode";

// "Framework_ProjectSettings": project flag bits 0, 1, 2, 7, 3, 4, 5, 10 (bools), the project value
// (hash), five bytes, then flag bits 6, 8 and 9 (bools).
constexpr uint32_t kProjectFlags[8] = {0x53405697, 0xE89E295A, 0x9D43DC55, 0xCDB56656,
                                       0x202D4534, 0x5C027F0D, 0xECF36B34, 0x6C68F8CD};
constexpr uint32_t kProjectFlagBits[8] = {0, 1, 2, 7, 3, 4, 5, 10};
constexpr uint32_t kProjectValue = 0x44B29868; // 0 unless flag bit 10 is set
constexpr uint32_t kProjectBytes[5] = {0x848BB1EE, 0xEBC4184E, 0x691A9DDF, 0x54B7F438, 0xE018603F};
constexpr uint32_t kProjectIdentityByte = 0x54B7F438;       // copied into the game's identity record
constexpr uint32_t kProjectScriptedController = 0x3220AF56; // flag bit 6
constexpr uint32_t kProjectFlagBit8 = 0x0ECB992C;
constexpr uint32_t kProjectFlagBit9 = 0x6B3780FF; // only when bit 8's flag is false

// "Framework_DefaultSettings": four default levels (floats), the camera flag, four selectors (ints).
constexpr uint32_t kDefaultLevels[4] = {0xE28E57E0, 0x63B46CF9, 0x30C24387, 0xC00BE197};
constexpr uint32_t kDefaultCameraEnabled = 0x37BA245D;
constexpr uint32_t kDefaultSelectors[4] = {0x7A2C7C84, 0xD7DBA030, 0xB8E1877B, 0x4C173B3B};

// "Framework_DebugSettings": one flag per debug switch (the two unnamed ones first and third).
constexpr uint32_t kDebugFirstFlag = 0x7BD4385E;
constexpr uint32_t kDebugSkipFrontEnd = 0x7DFCECD4;
constexpr uint32_t kDebugThirdValue = 0xC9DDF856;      // int, default 9
constexpr uint32_t kDebugSkipPlayerCount = 0x0C3C2981; // uint8
constexpr uint32_t kDebugDisableGameSave = 0x137CE656;
constexpr uint32_t kDebugDisableSignInRequests = 0x6B8280CB;
constexpr uint32_t kDebugDisableControllerDisconnectWarnings = 0x29B8B593;
constexpr uint32_t kDebugDisableExtensionControllerWarnings = 0x29A9969C;
constexpr uint32_t kDebugDisableUniversalControllerWarnings = 0xF23282B6;
constexpr uint32_t kDebugForceCursorRegions = 0x32A47EC2;
constexpr uint32_t kDebugDisableTroubleShooterController = 0xC3AD98AE;
constexpr uint32_t kDebugDisableDebugInput = 0x3EC0C08B;
constexpr uint32_t kDebugDisableEnrolment = 0xB55570A5;
constexpr uint32_t kDebugDebugCursorControl = 0xAD17678F;
constexpr uint32_t kDebugDisableKick = 0x63C8F537;
constexpr uint32_t kDebugDisableAchievements = 0x2C149841;

// Modes: "Framework_BootLoad_Mode", "Framework_FrontEnd_Mode", "Framework_Game_Mode" and the shared
// flag of the front-end, game and game-level modes.
constexpr uint32_t kBootLoadScreenFade = 0xFC388CDF;    // node reference
constexpr uint32_t kBootLoadEndTransition = 0x154E84E6; // int, default 3
constexpr uint32_t kBootLoadController = 0xB2A70C11;    // node reference
constexpr uint32_t kBootLoadStoredValue = 0xCF4204D5;   // int, default 2
constexpr uint32_t kFrontEndSinglePlayerTransition = 0x05BCD298;
constexpr uint32_t kFrontEndMultiPlayerTransition = 0x7664C55F;
constexpr uint32_t kFrontEndOnlineTransition = 0x5FF940BA;
constexpr uint32_t kGameToFrontEndTransition = 0x0F9EAE7C;
constexpr uint32_t kGameRestartTransition = 0x4FA0F323;
constexpr uint32_t kModeSectorsToMainMenus = 0x3E1A034E; // bool
} // namespace FrameworkSettings
