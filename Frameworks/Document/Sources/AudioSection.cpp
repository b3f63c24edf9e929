/*
 * Gives an inner loop::CAudioSection an interface object that the rest of the document code can
 * hold, and reads and writes it in keyed archives. The timing and pitch settings live in the inner
 * section, and the accessors pass straight through to it, many by way of loop::guarded. This layer
 * itself keeps the animation value and a hold on the source's interface object, since the inner
 * section refers only to the inner source. Decoding goes through the same setters as ordinary
 * callers, so their corrections apply to archived values too.
 */
#include "Document/AudioSection.h"

#include <algorithm>
#include <cmath>

#include "Document/CLoopModel.h"
#include "Document/CSequence.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopModel.h"
#include "Document/SongCodingContext.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/KeyUtilities.h"

using foundation::Ref;

AudioSection::AudioSection(const loop::CSequencedObjectRef& ref)
    : SequencedObject(ref)
{
    // section() uses a static_cast on every access; this check at construction is what makes that
    // cast valid.
    FOUNDATION_REQUIRE(dynamic_cast<loop::CAudioSection*>(ref.getPtr()));
}

AudioSection::~AudioSection() = default;

Ref<AudioSection> AudioSection::create() { return Ref<AudioSection>(new AudioSection(new loop::CAudioSection())); }

Ref<AudioSection> AudioSection::create(AudioSource* source, double position, double duration)
{
    FOUNDATION_REQUIRE(source);
    Ref<AudioSection> section = loop::guarded([&] {
        return Ref<AudioSection>(new AudioSection(new loop::CAudioSection(source->sourceRef(), position, duration)));
    });
    section->m_sourceHold.hold(source);
    return section;
}

Ref<AudioSection> AudioSection::wrap(const loop::CAudioSectionRef& section)
{
    // An inner section that already has an interface object gets that same one back, so two
    // wrappers never come from wrapping it twice.
    if (AudioSection* existing = loop::interfaceOf<AudioSection>(section.getPtr()))
        return Ref<AudioSection>(existing);
    return Ref<AudioSection>(new AudioSection(loop::CSequencedObjectRef(section.getPtr())));
}

loop::CAudioSection& AudioSection::section() const { return static_cast<loop::CAudioSection&>(*m_data); }

loop::CAudioSectionRef AudioSection::sectionRef() const { return loop::CAudioSectionRef(&section()); }

Ref<SequencedObject> AudioSection::copy() const
{
    Ref<AudioSection> copy
        = loop::guarded([&] { return Ref<AudioSection>(new AudioSection(new loop::CAudioSection(section()))); });
    FOUNDATION_REQUIRE(copy);
    // The copy shares the original's source rather than duplicating it, but needs a hold of its
    // own.
    copy->m_sourceHold.hold(audioSource());
    return copy;
}

std::string AudioSection::description() const
{
    AudioSource* source = audioSource();
    const std::string name = source ? source->fileString(0) : std::string("nil");
    const std::string modeText = mode() == loop::CAudioSection::kModeOneShot
        ? zeltrix::formatString(" OneShot secs=%f", durationSeconds())
        : std::string();
    const std::string address = loop::objectAddressText(this);
    const std::string ownerAddress = loop::objectAddressText(owner());
    loop::CSequence* ownerSequence = m_data->getOwner();
    // Duration and offset are asked for only when the section sits in a sequence that belongs to a
    // model; otherwise the text says "unknown". The one-shot length in seconds is printed either
    // way.
    if (ownerSequence && ownerSequence->getModel()) {
        return zeltrix::formatString("%s pos=%.2f, dur=%.2f, offset=%.2f, selected=%d, name=%s, owner=%s%s",
            address.c_str(), position(), duration(), offset(), selected() ? 1 : 0, name.c_str(), ownerAddress.c_str(),
            modeText.c_str());
    }
    return zeltrix::formatString("%s pos=%.2f, dur=unknown, offset=unknown, selected=%d, name=%s, owner=%s%s",
        address.c_str(), position(), selected() ? 1 : 0, name.c_str(), ownerAddress.c_str(), modeText.c_str());
}

std::string AudioSection::toolTip() const
{
    AudioSource* source = audioSource();
    return source ? source->fileString(0) : std::string();
}

AudioSource* AudioSection::audioSource() const
{
    const loop::IAudioSourceRef& source = section().getAudioSource();
    if (!source)
        return nullptr;
    if (AudioSource* existing = AudioSource::existingWrapper(source.getPtr()))
        return existing;
    // A source set by the inner layer gets its interface object here, held like one set by setAudioSource.
    Ref<AudioSource> made = AudioSource::wrap(source);
    // made goes out of scope on return, so this hold is what keeps the returned raw pointer valid.
    // It also means that this const getter can change the hold.
    m_sourceHold.hold(made.get());
    return made.get();
}

void AudioSection::setAudioSource(AudioSource* source)
{
    m_sourceHold.hold(source);
    // The old source's object has to be looked up before the inner section is changed, because
    // afterwards getAudioSource() would give the new one. A null source is allowed and clears the
    // section's source.
    m_sourceHold.release(AudioSource::existingWrapper(section().getAudioSource().getPtr()));
    loop::guarded([&] { section().setAudioSource(source ? source->sourceRef() : loop::IAudioSourceRef()); });
}

void AudioSection::makeOneshotWithDuration(double seconds)
{
    loop::guarded([&] { section().makeOneshotWithDuration(seconds); });
}

std::uint8_t AudioSection::mode() const { return section().getMode(); }

void AudioSection::setMode(std::uint8_t mode) { section().setMode(mode); }

float AudioSection::transpose() const { return section().getTranspose(); }

void AudioSection::setTranspose(float transpose) { section().setTranspose(transpose); }

float AudioSection::speedMultiplier() const { return section().getSpeedMultiplier(); }

// A speed of 0 is taken as "not set" and becomes normal speed, 1; other values pass unchanged.
void AudioSection::setSpeedMultiplier(float speed) { section().setSpeedMultiplier(speed == 0.0f ? 1.0f : speed); }

double AudioSection::offset() const
{
    return loop::guarded([&] { return section().getOffset(); });
}

void AudioSection::setOffset(double beats)
{
    loop::guarded([&] { section().setOffset(beats); });
}

double AudioSection::offsetSeconds() const
{
    return loop::guarded([&] { return section().getOffsetSeconds(); });
}

void AudioSection::setOffsetSeconds(double seconds)
{
    loop::guarded([&] { section().setOffsetSeconds(seconds); });
}

double AudioSection::durationSeconds() const
{
    return loop::guarded([&] { return section().getDurationSeconds(); });
}

void AudioSection::setDurationSeconds(double seconds)
{
    loop::guarded([&] { section().setDurationSeconds(seconds); });
}

void AudioSection::setDuration(double beats, LoopModel* model)
{
    loop::guarded([&] { section().setDurationWithModel(beats, model ? model->modelRef() : loop::CLoopModelRef()); });
}

void AudioSection::setOffset(double beats, LoopModel* model)
{
    loop::guarded([&] { section().setOffsetWithModel(beats, model ? model->modelRef() : loop::CLoopModelRef()); });
}

void AudioSection::setAnimationValue(float value)
{
    // Keeps the value within 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. NaN fails both comparisons,
    // so it is tested for by name and becomes 0.
    m_animationValue = value > 1.0f ? 1.0f : (value < 0.0f || std::isnan(value) ? 0.0f : value);
}

// The result is a pitch factor: the section's transposition and the shift from the file's key to
// the song's key are converted separately and multiplied. The position argument is ignored, so the
// pitch is the same throughout the section.
float AudioSection::pitchAt(double, std::int32_t globalKey) const
{
    AudioSource* source = audioSource();
    // A song without a key (note 0: "File's Key") plays every file in its own key, and a file
    // without a key (root note 0) plays in its own key in any song.
    const std::int32_t rootNote = source ? source->midiRootNote() : 0;
    const std::int32_t keyShift = globalKey > 0 && rootNote > 0 ? calculateKeyShift(rootNote, globalKey) : 0;
    // Whole semitones toward zero; a value that is no number of semitones transposes nothing.
    const float semitones = this->transpose();
    // The finite check comes before the clamp, because clamping would let NaN through and turn
    // infinity into 1000. 2.7 gives 2, -2.7 gives -2 and 1500 gives 1000.
    const float transpose = std::isfinite(semitones) ? std::trunc(std::clamp(semitones, -1000.0f, 1000.0f)) : 0.0f;
    return semitonesToPitch(transpose) * semitonesToPitch(static_cast<float>(keyShift));
}

std::vector<std::string> AudioSection::archiveClassNames() const
{
    return { "AudioSection", "SequencedObject", "NSObject" };
}

// Mode 0 stores its length and offset in seconds, other modes in beats, under different keys.
// decodeWithCoder tells the forms apart by those keys, so the spellings must match there exactly,
// including the space in "duration seconds" and its absence in "offsetSeconds".
void AudioSection::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    requireKeyedCoder(coder);
    coder.encodeDouble("position", position());
    coder.encodeInt32("mode", mode());
    if (mode() == 0) {
        coder.encodeDouble("duration seconds", durationSeconds());
        coder.encodeDouble("offsetSeconds", offsetSeconds());
    } else {
        coder.encodeDouble("duration", duration());
        coder.encodeDouble("offset", offset());
    }
    coder.encodeFloat("transpose", transpose());
    coder.encodeFloat("speed", speedMultiplier());
    AudioSource* source = audioSource();
    coder.encodeURL("url",
        source ? std::optional<std::string>(SongCodingContext::of(coder).mediaReference(source->fileURL()))
               : std::nullopt);
}

foundation::Ref<foundation::Object> AudioSection::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    const SongCodingContext& context = SongCodingContext::of(coder);
    foundation::Ref<AudioSection> section = AudioSection::wrap(loop::CAudioSectionRef(new loop::CAudioSection()));
    // Registered before its fields are read, so the coder already knows the object while the rest
    // is decoded.
    coder.registerDecoded(section.get());
    section->setPosition(coder.decodeFiniteDouble("position"));
    section->setTranspose(coder.decodeFiniteFloat("transpose"));
    section->setSpeedMultiplier(coder.decodeFiniteFloat("speed"));
    // Only the low byte counts, so a stored 256 reads as mode 0 and -1 as 255.
    const std::uint8_t mode = static_cast<std::uint8_t>(coder.decodeInt32("mode") & 0xFF);
    section->setMode(mode);
    // An old one-shot record holds beats only: they are converted through the
    // song being read, whose tempo map is already in place.
    LoopModel* song = context.currentlyDearchivingModel();
    // Duration and offset are tested separately, so a record may give one in seconds and the other
    // in beats. A mode other than 0 reads beats even if the seconds keys are present.
    if (mode == 0 && coder.containsValueForKey("duration seconds"))
        section->setDurationSeconds(coder.decodeFiniteDouble("duration seconds"));
    else
        section->setDuration(coder.decodeFiniteDouble("duration"), song);
    if (mode == 0 && coder.containsValueForKey("offsetSeconds"))
        section->setOffsetSeconds(coder.decodeFiniteDouble("offsetSeconds"));
    else
        section->setOffset(coder.decodeFiniteDouble("offset"), song);
    if (auto url = coder.decodeURL("url")) {
        foundation::Ref<foundation::Object> source
            = context.loadMediaSourceUsingCoalescePathAndURL(*url, MediaManager::kHintAudio);
        // If the loaded object is not an AudioSource, the cast gives null and the section is left
        // without a source; the rest of the record is kept.
        section->setAudioSource(dynamic_cast<AudioSource*>(source.get()));
    }
    return section;
}
