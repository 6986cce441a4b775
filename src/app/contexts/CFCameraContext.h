// A mode's camera context: its cameras, the active one, and camera shake.
#pragma once

#include "app/CFRefCounted.h"
#include "app/contexts/CFCamera.h"

class CFCameraContext : public CFRefCounted
{
  public:
    CFCameraContext();
    ~CFCameraContext() override;

    virtual void UpdateControllers(float steps);
    virtual void Update(float steps);
    virtual void SetActiveCamera(CFCamera* camera, int32_t curve, float duration);
    virtual void Apply();
    // Kinds: 1 sine on x, 2 sine on y, 3 random on x and y.
    virtual void StartShake(float amplitude, float duration, int32_t kind, float frequency);

    // Appends at the tail and takes a reference.
    void AddCamera(CFCamera* camera);
    // Deselects it when active, unlinks it and drops the reference.
    void RemoveCamera(CFCamera* camera);
    template <typename Visit> void ForEachCamera(Visit visit)
    {
        for (CFCamera* c = defaultCamera.next; c != &defaultCamera;)
        {
            CFCamera* following = c->next;
            visit(c);
            c = following;
        }
    }

    int32_t reserved = 3;
    CFCamera defaultCamera; // also the sentinel of the camera ring
    CFCamera* activeCamera = nullptr;
    float shakeAmplitude = 0.0f;
    float shakeDecay = 0.0f;
    float shakeFrequency = 0.0f;
    float shakeElapsed = 0.0f;
    int32_t shakeKind = 0;
    Vec4 shakeOffset = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Registers the cameras, the controller and the camera context in the refcounted factory.
void RegisterCameraClasses();
