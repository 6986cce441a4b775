// A pushed mode gets its four contexts from the factory, updates them each frame and releases them.
#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/CFLightingContext.h"
#include "app/contexts/CFSoundContext.h"
#include "app/contexts/FrameworkClasses.h"
#include "app/managers/DisplayManager.h"
#include "app/support/Ease.h"

// The factory tables are created before the framework classes are registered, since the
// registration puts entries into them, and they are destroyed only after the stack's scope has
// closed.
TEST(ModeContexts, CreatedByClassNameAndUpdatedWithTheMode)
{
    CreateRefCountedFactoryTable(32);
    CreateModeFactoryTable(8);
    RegisterFrameworkClasses();
    {
        ModeStack stack;
        stack.SetFrameClock(0.5f, 30.0f);
        CFMode* mode = new CFMode("contexts");
        ASSERT_TRUE(stack.Push(nullptr, mode, 1, 0));
        ASSERT_NE(mode->cameraContext, nullptr);
        ASSERT_NE(mode->displayContext, nullptr);
        ASSERT_NE(mode->lightingContext, nullptr);
        ASSERT_NE(mode->soundContext, nullptr);
        EXPECT_EQ(mode->cameraContext->reserved, 3);

        CFCamera* camera = new CFCamera(7);
        mode->cameraContext->AddCamera(camera);
        mode->cameraContext->SetActiveCamera(camera, 0, 0.0f);
        // The test drops its own reference here, so the later calls on the camera rely on the
        // context still holding it.
        camera->Release();
        camera->SetFieldOfView(90.0f, 60.0f, EASE_LINEAR, 1.0f);
        mode->displayContext->SetClearColour(100, 0, 0, 127, EASE_LINEAR, 60.0f);
        mode->lightingContext->SetAmbient(0.0f, 0.0f, 0.0f, EASE_LINEAR, 60.0f);
        // A half-second frame is the 30 steps the checks below expect, so the 60-step eases of the
        // clear colour and the ambient light stand halfway.
        FrameDeltaTime = 0.5f;
        mode->Update();
        EXPECT_EQ(CurrentCamera, camera); // applied at the start of the update
        EXPECT_FLOAT_EQ(camera->lensFovH, 80.0f);
        EXPECT_EQ(mode->displayContext->clearColour[0], 50); // 30 of 60 steps
        EXPECT_FLOAT_EQ(mode->lightingContext->ambient[0], 50.0f);
        EXPECT_FLOAT_EQ(mode->modeTime, 30.0f);
        // The shared delta goes back to one 60th of a second, so that later code does not run on
        // the half-second frame.
        FrameDeltaTime = 1.0f / 60.0f;
        // The pop-all is queued and takes effect only when ProcessActions runs.
        stack.PopAll(true, 0);
        stack.ProcessActions();
    }
    // Once the stack has been destroyed and the mode released, the global current camera and
    // display context must be null again.
    EXPECT_EQ(CurrentCamera, nullptr);
    EXPECT_EQ(CurrentDisplayContext, nullptr);
    DestroyFactoryTables();
}
