// The ground-contact tracker's frame.
#include "behaviours/GroundContactTracker.h"

#include "physics/SimulationServices.h"

namespace
{
// Bits read from the simulation's body flags.
constexpr uint32_t GcBodyDynamic = 0x1;
constexpr uint32_t GcBodyGrounded = 0x80;
// 100 squared is an angular speed of 10.
constexpr float GcFastSpin = 100.0f; // squared angular speed past which only the linear velocity is used
} // namespace

void GroundContactTracker::Update(float seconds)
{
    SimGroundContact c{};
    if (body && Sim().BodyFirstContact(body, &c))
    {
        normal = c.normal;
        point = c.point;
        other = c.other;
        const bool dynamic = other && (Sim().BodyFlags(other) & GcBodyDynamic);
        flags = dynamic ? (flags | GROUND_DYNAMIC_CONTACT) : (flags & ~GROUND_DYNAMIC_CONTACT);
        surfaceVelocity = {0, 0, 0, 0};
        weight = 1.0f;
        if (dynamic)
        {
            const Vec4 v = Sim().BodyLinearVelocity(other);
            const Vec4 w = Sim().BodyAngularVelocity(other);
            // Below the spin limit the surface point's velocity is v + w × r; e.g. w (0, 2, 0) and
            // r (1, 0, 0) add (0, 0, -2).
            if (w.x * w.x + w.y * w.y + w.z * w.z < GcFastSpin)
            {
                // The surface point's own velocity: linear plus the spin about the body's centre.
                const Vec4 at = Sim().BodyPosition(other);
                const Vec4 r = {point.x - at.x, point.y - at.y, point.z - at.z, 0};
                surfaceVelocity = {v.x + w.y * r.z - w.z * r.y, v.y + w.z * r.x - w.x * r.z,
                                   v.z + w.x * r.y - w.y * r.x, 0};
            }
            else
                surfaceVelocity = v;
        }
        if (flags & GROUND_COPY_SURFACE_VELOCITY)
            surfaceOut = surfaceVelocity;
        flags |= GROUND_BY_CONTACTS;
        // memory counts 1/60-second steps, since the countdown drops by seconds × 60; e.g. memory
        // 6 keeps a lost contact remembered for 0.1 s.
        countdown = float(memory);
        remembered = true;
    }
    else
    {
        if (flags & GROUND_FORGET_CONTACT)
            flags &= ~GROUND_BY_CONTACTS;
        countdown -= seconds * 60.0f;
        if (countdown <= 0.0f)
        {
            remembered = false;
            other = nullptr;
        }
    }
    // Grows by seconds, with or without contact, while GROUND_COUNT_AIRBORNE is set; reset to 0
    // otherwise.
    airborne = (flags & GROUND_COUNT_AIRBORNE) ? airborne + seconds : 0.0f;
}

bool GroundContactTracker::OnGround() const
{
    // A remembered contact or the body's own grounded flag each count as on the ground.
    return remembered || (body && (Sim().BodyFlags(body) & GcBodyGrounded));
}
