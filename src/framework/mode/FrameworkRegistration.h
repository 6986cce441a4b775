// The framework's registration entry: the game's class-registration hook calls it before the engine
// modules and the game register their own classes.
#pragma once

#include <cstdint>

// The entry's steps, in the order they run.
enum FrameworkRegistrationStep : int32_t
{
    kRegisterTypeTable,      // the framework data types and their empty action tables
    kRegisterActionTables,   // the framework's actions and conditions
    kRegisterModes,          // BootLoad, Global, Menu, Game, GameLevel, FrontEnd, Transition, ShutdownMode
    kRegisterOnlineClasses,  // the online modes and menu behaviours
    kRegisterEngineStandard, // the engine's standard classes (state machines, behaviours, overlays)
    kRegisterEffects,        // the effect behaviours
    kRegisterMenus,          // menu pages, items, components and the highlight
    kRegisterControllersCursors, // controllers, cursors and cursor nodes
    kRegisterUsers,              // local and online users
    kRegisterOnlineMenuNode,     // the online menu node
    kRegisterOverlays,           // state reporter, player overlay, enrolment display, populators
    kRegisterTransitions,        // the four transitions
    kRegisterScreenFade,         // the full-screen fade
    kRegisterBootStates,         // the three boot states
    kFrameworkRegistrationStepCount,
};

using FrameworkRegisterFn = void (*)();

constexpr int32_t kFrameworkRegistrationsPerStep = 8;

// The layers that build a step's classes hand in their registration function; several functions of
// one step run in the order they were added. Adding the same function twice keeps one. False when the
// step is out of range or full. Main thread, before RegisterFrameworkLayer.
bool AddFrameworkRegistration(FrameworkRegistrationStep step, FrameworkRegisterFn fn);
void ClearFrameworkRegistrations();

// Runs every step in order, then logs how many classes each registry holds.
void RegisterFrameworkLayer();
