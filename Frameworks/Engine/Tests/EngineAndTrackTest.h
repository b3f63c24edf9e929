#pragma once
// A fixture with an engine at 120 BPM and one track of it, left out of manual pull at the end.
#include <gtest/gtest.h>

#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"

class EngineAndTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = new loop::CEngine();
        engine->setTempoChange(120.0f);
        track = new loop::CEngineTrack(engine.getPtr(), nullptr);
    }

    void TearDown() override
    {
        if (engine->getManualPullMode())
            engine->setManualPullMode(false);
    }

    zeltrix::CSharedObjectRef<loop::CEngine> engine;
    loop::CEngineTrackRef track;
};
