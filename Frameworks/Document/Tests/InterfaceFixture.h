/*
 * Supplies the songs, audio sources and windows that the interface tests share. A song or source
 * is built as an inner object and handed back through its interface object, while reasonOf turns a
 * raised exception into text that a test can compare.
 */
#pragma once
// Songs, sources and windows for the interface-class tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Document/LoopModel.h"
#include "Document/Tests/SongFixture.h"
#include "Foundation/Exception.h"
#include "Foundation/Ref.h"
#include "Foundation/Window.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"

namespace interfacetest {

using foundation::Ref;

// A song at 120 BPM with an interface object.
inline Ref<LoopModel> makeModel() { return LoopModel::wrap(testsong::makeSong()); }

inline Ref<AudioSource> makeSource(double beats, double seconds, std::int32_t kind, std::int32_t rootNote = 60)
{
    // The reference made below takes over this raw pointer, so the root note is set first, while
    // the pointer is still at hand.
    auto* source = new loop::CMemoryAudioSource(beats, seconds, kind, "file:///loops/Beat%20One.aif");
    source->setMidiRootNote(rootNote);
    return AudioSource::wrap(loop::IAudioSourceRef(source));
}

// The platform exception the call raises, with its reason.
inline std::string reasonOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const foundation::Exception& exception) {
        return exception.reason();
    }
    // Distinct text for a call that raises nothing, so a test expecting a reason fails visibly.
    return "no exception";
}

class FakeWindow : public foundation::Window {
public:
    // Writable, so a test can tell two windows apart by their frames.
    foundation::Rect frameValue { 10.0f, 20.0f, 300.0f, 200.0f };
    int closeCount = 0;
    int orderOutCount = 0;
    int orderFrontCount = 0;

    foundation::Rect frame() const override { return frameValue; }
    void close() override { ++closeCount; }
    void orderOut(const foundation::Object*) override { ++orderOutCount; }
    void orderFront(const foundation::Object*) override { ++orderFrontCount; }
};

} // namespace interfacetest
