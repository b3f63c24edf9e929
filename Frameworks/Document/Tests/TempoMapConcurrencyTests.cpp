#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Document/CEnvelopePoint.h"
#include "Document/CTempoMap.h"

// The sequencer converts and polls tempo events while the main thread edits
// points and the map rebuilds; every answer must come from a whole table.
TEST(TempoMapConcurrency, ConversionsDuringEditsAndRebuilds)
{
    loop::CTempoMapRef map(new loop::CTempoMap());
    map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(0, 0, 120.0f)));

    std::atomic<bool> done { false };
    std::atomic<int> badAnswers { 0 };
    std::thread sequencer([&] {
        while (!done.load(std::memory_order_acquire)) {
            for (double beats = 0; beats < 64; beats += 1.5) {
                const double seconds = map->beatsToSeconds(beats);
                const double back = map->secondsToBeats(seconds);
                // Every table here runs between 60 and 180 bpm; the table may
                // change between the two calls, so each answer is checked alone.
                if (!(seconds >= beats / 3.0 - 1e-9 && seconds <= beats + 1e-9)
                    || !(back >= seconds - 1e-9 && back <= seconds * 3.0 + 1e-9))
                    badAnswers.fetch_add(1, std::memory_order_relaxed);
                const float tempo = map->tempoEventAtBeat(beats);
                if (tempo != 0.0f && (tempo < 60.0f || tempo > 180.0f))
                    badAnswers.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });

    for (int round = 0; round < 300; ++round) {
        const float tempo = 60.0f + static_cast<float>((round * 37) % 120);
        map->addObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(1 + round % 40, 0, tempo)));
        if (map->getNumberOfObjects() > 8)
            map->removeObjectAtIndex(1);
        map->moveObject(map->getObjectAtIndex(map->getNumberOfObjects() - 1), 2 + round % 30);
        map->updateMap();
    }
    done.store(true, std::memory_order_release);
    sequencer.join();
    EXPECT_EQ(badAnswers.load(), 0);
}
