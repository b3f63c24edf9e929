/*
 * Lets headers name the song classes and pass shared references to them without including each
 * other's definitions. Code that creates one of these objects or calls into it still needs the
 * header of that class. The two records at the end lie outside the loop namespace.
 */
#pragma once
// Forward declarations, shared references and small records of the song model.
#include <cstdint>

#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class CSequencedObject;
class CSequence;
class CAudioSection;
class CVideoSection;
class CEnvelopePoint;
class CEnvelope;
class CTempoMap;
class CParameter;
class CParameterList;
class CEffect;
class CRow;
class CRowInstance;
class CPattern;
class CPatternInstance;
class CLoopModel;

using CSequencedObjectRef = zeltrix::CSharedObjectRef<CSequencedObject>;
using CSequenceRef = zeltrix::CSharedObjectRef<CSequence>;
using CAudioSectionRef = zeltrix::CSharedObjectRef<CAudioSection>;
using CVideoSectionRef = zeltrix::CSharedObjectRef<CVideoSection>;
using CEnvelopePointRef = zeltrix::CSharedObjectRef<CEnvelopePoint>;
using CEnvelopeRef = zeltrix::CSharedObjectRef<CEnvelope>;
using CTempoMapRef = zeltrix::CSharedObjectRef<CTempoMap>;
using CParameterRef = zeltrix::CSharedObjectRef<CParameter>;
using CParameterListRef = zeltrix::CSharedObjectRef<CParameterList>;
using CEffectRef = zeltrix::CSharedObjectRef<CEffect>;
using CRowRef = zeltrix::CSharedObjectRef<CRow>;
using CRowInstanceRef = zeltrix::CSharedObjectRef<CRowInstance>;
using CPatternRef = zeltrix::CSharedObjectRef<CPattern>;
using CPatternInstanceRef = zeltrix::CSharedObjectRef<CPatternInstance>;
using CLoopModelRef = zeltrix::CSharedObjectRef<CLoopModel>;

} // namespace loop

// A stretch of the timeline, in beats.
struct BeatRange {
    // A plain aggregate with no default values: write BeatRange{} to get zeros.
    double start;
    double end;

    // Compares both doubles exactly, so ranges that differ only by rounding are unequal.
    bool operator==(const BeatRange&) const = default;
};

// Beats per measure over the note value of one beat.
struct LoopTimeSignature {
    std::int16_t top;
    std::int16_t bottom;

    // Compares the numbers as written: 3/4 and 6/8 are unequal although both last three quarter
    // notes.
    bool operator==(const LoopTimeSignature&) const = default;
};
