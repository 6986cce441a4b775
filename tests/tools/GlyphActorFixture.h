// A test display with the actor handlers installed, and a loaded glyph package whose actors are let go
// before their materials.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "actor/qActorModel.h"
#include "display/qdTestDisplay.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"

class GlyphActorFixture : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
        qActorInstallHandlers();
    }
    void TearDown() override
    {
        // Actors first: they hold their materials.
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t i = 0;
                 loaded && loaded->package && loaded->package->slots && i < loaded->package->entryCount; ++i)
            {
                QkResourceRecord* r = loaded->package->slots[i];
                if (!r || (r->type == QA_RES_ACTOR) != (pass == 0))
                    continue;
                loaded->package->slots[i] = nullptr;
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
        loaded.reset();
        qActorRemoveHandlers();
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    std::unique_ptr<LoadedPackage> loaded;
};
