/*
 * Turns stretches of song beats into sample ranges and asks for them to be read. tickle settles
 * which beats are due and requestRange walks the rows over them, posting a request for each usable
 * section. Movie reads during playback go through postSpecialReadEvent, whose requests stay listed
 * until releaseReadAheadArray. m_arrayMutex guards that list, the host flag and the thread
 * reference. prerollBegin empties both request lists, so it has to precede a preroll's tickle.
 */
#include "Middleman/MiddlemanReadAhead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/MiddlemanEvents.h"
#include "Middleman/SectionLookup.h"
#include "Middleman/SequencerOwner.h"
#include "Zeltrix/CException.h"

MiddlemanReadAhead::MiddlemanReadAhead() { m_readAheadArrayArray.reserve(10); }

MiddlemanReadAhead::~MiddlemanReadAhead() { stopThread(); }

// The new thread is swapped in before the old one is told to leave, so requestThread has no gap in
// between. The old thread is only woken to exit, not waited for as in stopThread.
void MiddlemanReadAhead::startThread(SequencerOwner* owner)
{
    m_owner = owner;
    loop::CIORequestThreadRef thread(new loop::CIORequestThread(kRequestCapacity));
    loop::CIORequestThreadRef previous;
    {
        std::lock_guard lock(m_arrayMutex);
        previous = std::exchange(m_threadRef, thread);
    }
    if (previous) {
        previous->exit();
        previous->postRequest({}, 0, 0);
    }
    // Time-sharing, one step above normal.
    thread->runWithPriority(0.0, 1);
}

void MiddlemanReadAhead::stopThread()
{
    loop::CIORequestThreadRef thread;
    {
        std::lock_guard lock(m_arrayMutex);
        // Taken out of the member first: later callers of requestThread get null, and a second
        // stop returns early.
        thread = std::exchange(m_threadRef, {});
    }
    if (!thread)
        return;
    thread->stopProcessing();
    thread->flushRequests();
    thread->flushImmediateRequests();
    thread->exit();
    thread->postRequest({}, 0, 0); // wakes it
    thread->sleepUntilThreadExits(true, 10);
}

loop::CIORequestThreadRef MiddlemanReadAhead::requestThread() const
{
    std::lock_guard lock(m_arrayMutex);
    return m_threadRef;
}

void MiddlemanReadAhead::prerollBegin()
{
    SEQUENCER_THREAD;
    loop::CIORequestThreadRef thread = requestThread();
    if (!thread)
        return;
    thread->stopProcessing();
    thread->flushRequests();
    thread->flushImmediateRequests();
    thread->startProcessing();
}

void MiddlemanReadAhead::prerollEnd()
{
    SEQUENCER_THREAD;
    if (loop::CIORequestThreadRef thread = requestThread())
        thread->processImmediateRequests();
}

AudioSection* MiddlemanReadAhead::sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next)
{
    return SectionLookup::sectionAtTimeInPattern(x, pattern, trackIndex, next);
}

// While playing, the `from` argument is ignored and the walk resumes at m_tickedUpTo. With a loop
// of beats 4 to 12, a last position of 11.5 and a `to` of 4.5, it asks for 11.5 to 12, then 4 to
// 4.5. Without a model or thread m_tickedUpTo stays as it was.
int MiddlemanReadAhead::tickle(bool preroll, double from, double to)
{
    SEQUENCER_THREAD;
    foundation::Ref<LoopModel> model = m_owner ? m_owner->modelForPlayback() : nullptr;
    loop::CIORequestThreadRef thread = requestThread();
    if (!model || !thread)
        return 0;
    int count = 0;
    try {
        if (!preroll) {
            from = m_tickedUpTo;
            if (from > to) {
                // The loop has wrapped: the rest of the pass first, then the next pass from the loop's start.
                BeatRange range = model->loopRange();
                // An empty loop range means no loop, so the pass is the whole main pattern.
                if (range.start == range.end) {
                    LoopPattern* main = model->patternAtIndex(0);
                    range = { 0.0, main ? main->audibleDuration() : 0.0 };
                }
                if (from < range.end)
                    count += requestRange(*model, *thread, from, range.end, false);
                from = range.start;
            }
        }
        count += requestRange(*model, *thread, from, to, preroll);
    } catch (const zeltrix::CException& error) {
        // A full request list ends this walk; the next tick asks again.
        std::fprintf(stderr, "MiddlemanReadAhead: %s\n", error.what());
    }
    if (preroll) {
        thread->stopProcessing();
        thread->processImmediateRequests();
        thread->startProcessing();
    } else {
        // While playing every request may be read in the background: hand them to the input thread now.
        thread->processImmediateRequests();
    }
    m_tickedUpTo = to;
    return count;
}

// The movie's sound takes one extra turn after the last row. Without a main pattern the row count
// is 0, so only that turn runs and the null pattern is never searched.
int MiddlemanReadAhead::requestRange(
    LoopModel& model, loop::CIORequestThread& thread, double from, double to, bool preroll)
{
    const double fromSeconds = model.beatsToSeconds(from);
    const double toSeconds = model.beatsToSeconds(to);
    LoopPattern* pattern = model.patternAtIndex(0);
    const std::uint32_t rows = pattern ? model.numberOfRows() : 0;
    int count = 0;
    for (std::uint32_t i = 0; i <= rows; ++i) {
        const bool movie = i == rows;
        for (double t = from; t < to;) {
            // The movie turn leaves this at `to` and so runs once. For a row, the lookup must
            // leave it past t, or the loop would not advance.
            double next = to;
            AudioSection* section
                = movie ? SectionLookup::movieAudioSection(&model) : sectionAtTimeInPattern(t, pattern, int(i), &next);
            AudioSource* source = section ? section->audioSource() : nullptr;
            if (source && !source->offline()) {
                // In the source's seconds: from where the range meets the section, for as long as both last.
                const double position = section->position();
                const double positionSeconds = model.beatsToSeconds(position);
                // Song time less the section's start, plus its offset. For a section at 4 s with
                // offset 1 s, a range from 6 to 8 s starts at 6 - 4 + 1 = 3 s.
                double start = fromSeconds - positionSeconds + section->offsetSeconds();
                const double end
                    = model.beatsToSeconds(position + section->duration()) - positionSeconds + section->offsetSeconds();
                const double lastSecond = std::min(end, start + (toSeconds - fromSeconds));
                // Clamped after lastSecond is computed, so an early start shortens the range: 2 s
                // from -1 s becomes 0 to 1 s, not 0 to 2 s.
                start = std::max(start, 0.0);
                const loop::IAudioSourceRef& inner = source->sourceRef();
                const double framesPerSecond = inner->getFramesPerSecond();
                const double channels = inner->getNumberOfChannels();
                // Counted in interleaved samples: 3 s at 44100 frames per second and 2 channels
                // gives 264600.
                const double first = std::trunc(start * framesPerSecond * channels);
                const double last = std::trunc(lastSecond * framesPerSecond * channels);
                // Tested while still doubles, because converting NaN, infinity or a negative
                // number to unsigned is undefined. A movie section that ended before the range has
                // last below first and drops out here.
                if (std::isfinite(first) && std::isfinite(last) && last >= first && first >= 0.0) {
                    // The final argument is false only in a preroll's first 2 beats: with `from`
                    // at 8, a section met at t = 9.5 gets false, one met at 10 gets true.
                    if (!movie)
                        thread.postImmediateRequest(
                            inner, std::uint64_t(first), std::uint64_t(last), !(preroll && t < from + 2.0));
                    else if (preroll)
                        source->readAheadFrom(std::uint64_t(first), std::uint64_t(last));
                    else
                        postSpecialReadEvent(source, std::int64_t(first), std::int64_t(last), false);
                    ++count;
                }
            }
            t = next;
        }
    }
    return count;
}

// The host gets the read only if this is no preroll, it handles requests and fewer than 64 are
// waiting; otherwise the input thread does.
void MiddlemanReadAhead::postSpecialReadEvent(AudioSource* source, std::int64_t first, std::int64_t last, bool preroll)
{
    if (!source)
        return;
    foundation::Ref<ReadAheadRequest> request(new ReadAheadRequest(source, first, last));
    {
        std::lock_guard lock(m_arrayMutex);
        // Kept only for a host that gives requests back, and only while it keeps up.
        if (!preroll && m_hostHandlesReadRequests && m_readAheadArrayArray.size() < kMaximumWaitingRequests) {
            // Listed before the event goes out, since the event carries only a bare address: this
            // reference keeps the request and its source alive until the host gives it back.
            m_readAheadArrayArray.push_back(request);
            foundation::Ref<LoopModel> model = m_owner ? m_owner->modelForPlayback() : nullptr;
            MiddlemanEvents::post(kMiddlemanReadAheadEvent, model.get(), reinterpret_cast<std::intptr_t>(this),
                reinterpret_cast<std::intptr_t>(request.get()));
            return;
        }
    }
    // m_arrayMutex is released by now; requestThread locks it again, and std::mutex is not
    // recursive.
    loop::CIORequestThreadRef thread = requestThread();
    if (!thread || last < first || first < 0)
        return;
    try {
        thread->postRequest(source->sourceRef(), std::uint64_t(first), std::uint64_t(last));
    } catch (const zeltrix::CException&) {
        // A full list only delays loading: the range is asked for again at the next tick.
    }
}

void MiddlemanReadAhead::releaseReadAheadArray(ReadAheadRequest* request)
{
    MAIN_THREAD;
    // Declared before the lock and so destroyed after it: a last reference is dropped outside the
    // mutex.
    foundation::Ref<ReadAheadRequest> released;
    std::lock_guard lock(m_arrayMutex);
    auto found = std::find(m_readAheadArrayArray.begin(), m_readAheadArrayArray.end(), request);
    if (found == m_readAheadArrayArray.end())
        return;
    released = std::move(*found);
    m_readAheadArrayArray.erase(found);
}

void MiddlemanReadAhead::setHostHandlesReadRequests(bool handles)
{
    std::lock_guard lock(m_arrayMutex);
    m_hostHandlesReadRequests = handles;
}

bool MiddlemanReadAhead::hostHandlesReadRequests() const
{
    std::lock_guard lock(m_arrayMutex);
    return m_hostHandlesReadRequests;
}

std::size_t MiddlemanReadAhead::waitingRequestCount() const
{
    std::lock_guard lock(m_arrayMutex);
    return m_readAheadArrayArray.size();
}
