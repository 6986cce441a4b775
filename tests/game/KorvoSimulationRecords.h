// The records korvo's simulation worlds share: the simulation behaviour's record and a "SimBodyBox" body.
#pragma once

#include <cstdint>
#include <vector>

#include "registry/ParamKinds.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"

constexpr uint32_t kSimBodyBoxLayout = 0x629adf91u;

// The simulation behaviour's record: gravity (0, -9.8, 0), 120 steps a second with the scale preset that
// answers impacts, 256 contacts.
inline void WriteSimulationBehaviourRecord(TokenWriter& w)
{
    w.Float(0).Float(-9.8f).Float(0).Float(1.0f).Float(120.0f).Float(30.0f);
    w.Int(0).Int(3).Int(16).Int(2).Int(0).Int(0).Int(1).Int(0).Int(0).Int(256);
    w.Float(0).Float(0).Float(0).Float(1.0f).Float(1.0f);
    // Rest thresholds: speeds 0.1 and 0.5, accelerations 5 and 40, the rest time kept, drift and turn 0.1.
    w.Float(0.1f).Float(0.5f).Float(5.0f).Float(40.0f);
    w.Int(0).Int(0).Float(0).Float(0.1f).Float(0.1f).Int(0).Int(0).Int(0).Int(0).Int(0);
}

// The world's reference data for "SimBodyBox": the body's flag word with its first bit (the dynamic flag)
// and the box's half extents.
inline std::vector<uint8_t> SimBodyBoxReferenceData()
{
    RecordImage image({{"m_simbody_flags0", PK_FLAG_WORD, 1, 255, 0, false},
                       {"m_simbody_bit0_0", PK_FLAG_BIT, 1, 0, 0, false},
                       {"m_halfExtents", PK_VECTOR3, 1, 255, 0, false}},
                      8, "SimBodyBox");
    return image.bytes;
}

// A body of class "SimBodyBox": the dynamic bit and the half extents; then the record's own flag.
inline TokenWrite SimBodyBox(bool dynamic, float hx, float hy, float hz)
{
    return [=](TokenWriter& w)
    {
        w.EntityClassRecord("SimBodyBox", 1, uint32_t(0), kSimBodyBoxLayout, 4);
        w.Int(dynamic ? 1 : 0).Float(hx).Float(hy).Float(hz);
        w.Int(0);
    };
}
