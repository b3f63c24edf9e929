#pragma once
// Builds songs for the model tests: a CLoopModel whose tempo map holds the
// given (position, tempo) points.
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

#include "Document/CEnvelopePoint.h"
#include "Document/CLoopModel.h"
#include "Document/CPattern.h"
#include "Document/CRowInstance.h"
#include "Document/CTempoMap.h"
#include "Zeltrix/CException.h"

namespace testsong {

// Expects the call to raise a parameter exception with exactly this message.
template <class Call> void expectParamError(Call call, const char* message)
{
    try {
        call();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const zeltrix::CParamException& error) {
        EXPECT_STREQ(error.what(), message);
    }
}

inline loop::CTempoMapRef makeTempoMap(std::initializer_list<std::pair<double, float>> points)
{
    loop::CTempoMapRef map(new loop::CTempoMap());
    for (const auto& [position, tempo] : points)
        map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(position, 0, tempo)));
    return map;
}

inline loop::CLoopModelRef makeSong(std::initializer_list<std::pair<double, float>> points = { { 0.0, 120.0f } })
{
    loop::CLoopModelRef song(new loop::CLoopModel());
    song->setTempoMap(makeTempoMap(points));
    return song;
}

// A pattern added to the song with one row instance in it.
struct PatternWithRowInstance {
    loop::CPatternRef pattern;
    loop::CRowInstanceRef rowInstance;
};

inline PatternWithRowInstance addPattern(const loop::CLoopModelRef& song)
{
    PatternWithRowInstance result { loop::CPatternRef(new loop::CPattern()),
        loop::CRowInstanceRef(new loop::CRowInstance()) };
    song->appendPattern(result.pattern);
    result.pattern->appendRowInstance(result.rowInstance);
    return result;
}

} // namespace testsong
