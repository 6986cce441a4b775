// Behaviour kinds: the byte each class passes to the base constructor. Derived classes pass their
// base's kind on unless they have their own. A kind is what node searches look for, not a type test.
#pragma once

#include <cstdint>

enum BehaviourKind : uint8_t
{
    BK_USER = 1, // plain behaviours, controls, anim graphs, collision events, recast jump links
    BK_ACTION_LIST = 2,
    BK_AUDIO_EFFECT_EMITTER = 3,
    BK_AUDIO_STREAM_EMITTER = 4,
    BK_CAMERA = 5,
    BK_CELL_ARRAY = 6,
    BK_COLLISION_NODE = 7,
    BK_CONDITION = 8,
    BK_CONTROLLER = 9,
    BK_DATA_TABLE = 10,
    BK_DECAL_SYSTEM = 11,
    BK_DYNAMIC_ENVIRONMENT_MAP = 12,
    BK_EFFECT = 13,
    BK_GROUP = 14,
    BK_HALO_EFFECT = 15,
    BK_JOINT = 16,
    BK_LIGHT = 17,
    BK_LIGHT_MATRIX = 18,
    BK_NAV_MESH = 19,
    BK_NODE_REF = 20,
    BK_NODE_REFERENCING = 21,
    BK_OBSERVE_NODE = 22,
    BK_OVERLAY = 23,
    BK_OVERLAY_SET = 24,
    BK_POOL_INFO = 25,
    BK_PORTAL = 26,
    BK_POST_PROCESSING = 27,
    BK_PROP = 28,
    BK_RECAST_BUILDER = 29,
    BK_RECAST_PATH_FINDER = 30,
    BK_REF_POINT = 31,
    BK_ROOM = 32,
    BK_LUA = 33,
    BK_SHADOW_MAP_CASTER = 34,
    BK_SHADOW_MAP_PROJECTOR = 35,
    BK_SHADOW_MAP_RECEIVER = 36,
    BK_SKY_BOX = 37,
    BK_SPLASH_SCREEN = 38,
    BK_SPLINE = 39,
    BK_SPRITE_BATCHES = 40,
    BK_SIMULATION_OBJECT = 41,
    BK_SIMULATION = 42,
    BK_SOUND_EMITTER = 43,
    BK_STATE_MACHINE = 44,
    BK_TIMER_COUNTER = 46,
    BK_TRIGGER = 47, // triggers, reflection planes and camera planes
    BK_TILE_MESH = 48,
    BK_NONE = 50, // a free block entry; the end of the behaviour type table
};
