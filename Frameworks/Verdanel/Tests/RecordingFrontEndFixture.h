#pragma once
// The recording front end's tests and the recording window's share this fixture: an engine of
// the test behind the host's Configuration, the song, scripted devices and a front end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Document/LoopModel.h"
#include "Engine/IEngineManager.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

// The host's engines are the test's engine.
class FrontEndEngineManager : public loop::IEngineManager {
public:
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::IEngineRef newEngine() override { return loop::IEngineRef(engine.getPtr()); }
    void deleteEngine(loop::IEngineRef) override { }
    void deleteAllEngines() override { }
};

// Outside the anonymous namespace: the tests derive from it.
class RecordingFrontEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        AudioHardware::Shared();
        LoopPreferences::initializeDefaults();
    }
    void SetUp() override
    {
        host.hostConfiguration = configuration.get();
        configuration->setCurrentModel(song.get());
        LoopHostApplication::setShared(&host);
        frontEnd = RecordingManager::initWithModel(song.get());
    }
    void TearDown() override
    {
        frontEnd = nullptr;
        configuration->releaseCurrentModel();
        devices.removeAll();
        LoopHostApplication::setShared(nullptr);
    }
    recordingtest::RecordingTestEngine& engine() { return *manager->engine; }

    zeltrix::CSharedObjectRef<FrontEndEngineManager> manager = new FrontEndEngineManager;
    foundation::Ref<Configuration> configuration = Configuration::create(loop::IEngineManagerRef(manager.getPtr()));
    recordingtest::TestLoopHost host;
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    recordingtest::ScriptedDevices devices;
    foundation::Ref<RecordingManager> frontEnd;
};
