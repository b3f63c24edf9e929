/*
 * Turns an audio source into the texts of its information display and drives the panel that shows
 * them. informationForAudioSource reads format, length and tags from the source and its file
 * parser, and passes raw values through the small text helpers, which put a fallback in place of
 * missing or odd values. showInfoForAudioSource fills the view first and then blocks in its modal
 * run until close ends it. The one shared controller owns that view, which may be null.
 */
#include "Verdanel/Files/FileInfoController.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Foundation/ThreadKind.h"
#include "Plinthe/Formats/BasicTaggingChunk.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/StringUtilities.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/LocalizedFormat.h"

namespace {

// A tag text of the file: up to its terminator, never past the field.
std::string tagText(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

// Walks from the source to its reference, the file and the parser; a missing link on the way gives
// a null parser, which the callers test for.
loop::IFileParserRef parserOf(AudioSource& source)
{
    const loop::IFileRef file = source.sourceRef() ? source.sourceRef()->getFile() : loop::IFileRef();
    return file ? file->getFileParserRef() : loop::IFileParserRef();
}

bool hasText(const char* field, std::size_t size) { return ::strnlen(field, size) > 0; }

} // namespace

std::vector<std::string> FileInfoController::hintTooltips()
{
    MAIN_THREAD;
    // The position is the hint index, a sum of 4 for beats, 2 for transients and 1 for search
    // tags, so the order must not change: 5 is 4 + 1, "Beats and Search Tags".
    static const char* const kKeys[] = { "No hints", "Search Tags", "Transients", "Transients and Search Tags", "Beats",
        "Beats and Search Tags", "Beats and Transients", "Beats, Transients, and Search Tags" };
    std::vector<std::string> tooltips;
    for (const char* key : kKeys)
        tooltips.push_back(BrowserText::localized(key));
    return tooltips;
}

std::string FileInfoController::keyOfMidiRootNote(std::uint32_t note)
{
    MAIN_THREAD;
    static const std::array<const char*, 12> kKeyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#",
        "B" };
    // Note 0 is kept for "no key" and so never reads as C. Other notes drop their octave: 60 % 12
    // is 0, "C", and 70 % 12 is 10, "A#". The result is not localized here;
    // informationForAudioSource does that.
    return note == 0 ? "none" : kKeyNames[note % 12];
}

FileInfoController::FileInfoController() = default;

FileInfoController& FileInfoController::sharedController()
{
    MAIN_THREAD;
    // Kept for the rest of the process, like the panel it holds.
    static FileInfoController* const s_controller = [] {
        // The controller has to exist before its view, which is handed a reference to it. Without
        // a view the controller is still returned, and showInfoForAudioSource and close then do
        // nothing.
        auto* controller = new FileInfoController;
        controller->m_view = makeFileInfoWindow(*controller);
        if (!controller->m_view)
            std::fprintf(stderr, "FileInfo nib did not load!\n");
        return controller;
    }();
    return *s_controller;
}

void FileInfoController::showInfoForAudioSource(AudioSource* source)
{
    MAIN_THREAD;
    if (!source || !m_view)
        return;
    // The texts go in before the modal run, since runModal returns only after the panel has been
    // closed.
    m_view->showInformation(informationForAudioSource(*source, loop::fileURLToPath(source->fileURL())), *source);
    m_view->runModal();
}

void FileInfoController::close()
{
    MAIN_THREAD;
    if (m_view)
        m_view->endModal();
}

std::string FileInfoController::sampleRateText(double rate)
{
    MAIN_THREAD;
    const float r = float(rate);
    // Converting an infinite or NaN value to long is undefined, so such a rate counts as 0 and
    // takes the first branch. The whole number picks the shortest exact form: 48000 gives "%.0f
    // kHz" with 48, 44100 gives "%.1f kHz" with 44.1, and 22050 falls through to plain Hz.
    const long n = std::isfinite(r) ? long(r) : 0;
    if (n % 1000 == 0)
        return LocalizedFormat::withReal(BrowserText::localized("%.0f kHz"), r / 1000.0f);
    if (n % 100 == 0)
        return LocalizedFormat::withReal(BrowserText::localized("%.1f kHz"), r / 1000.0f);
    return LocalizedFormat::withReal(BrowserText::localized("%.0f Hz"), r);
}

std::string FileInfoController::keyTypeText(std::int32_t keyType)
{
    MAIN_THREAD;
    static const char* const kKeyTypes[] = { "Any Key", "Minor", "Major", "Neither Key", "Both Keys" };
    if (keyType < 0 || keyType > 4)
        return BrowserText::localized("Unknown");
    return BrowserText::localized(kKeyTypes[keyType]);
}

std::int32_t FileInfoController::hintIndexOfSource(AudioSource& source)
{
    MAIN_THREAD;
    const loop::IFileParserRef parser = parserOf(source);
    if (!parser)
        return 0;
    const bool oneShot = source.sourceType() == loop::IAudioSource::kKindOneShot;
    // Starts with all three hints and takes away the weight of each one missing. A one-shot with
    // only a genre text ends at 7 - 4 - 2 = 1.
    std::int32_t index = 7;
    if (parser->getNumberOfBeats() == 0 || oneShot)
        index -= 4;
    std::vector<loop::IFileParser::TransientStruct> transients;
    // A failed read counts like an empty list, and the weight comes off once however many of the
    // conditions hold.
    if (!parser->getTransients(transients) || transients.empty() || oneShot)
        index -= 2;
    loop::IFileParser::InstrumentStruct instrument;
    loop::IFileParser::GenreStruct genre;
    std::vector<loop::IFileParser::DescriptorStruct> descriptors;
    // One filled tag is enough: instrument category or name, genre, or a descriptor. Each
    // structure is looked at only after the parser reports that it filled it.
    const bool searchTags = (parser->getInstrument(instrument)
                                && (hasText(instrument.mCategory, sizeof instrument.mCategory)
                                    || hasText(instrument.mInstrument, sizeof instrument.mInstrument)))
        || (parser->getGenre(genre) && hasText(genre.mGenre, sizeof genre.mGenre))
        || (parser->getDescriptors(descriptors) && !descriptors.empty());
    if (!searchTags)
        index -= 1;
    return index;
}

std::int32_t FileInfoController::taggedRootNote(AudioSource& source)
{
    MAIN_THREAD;
    const loop::IFileParserRef parser = parserOf(source);
    if (!parser)
        return source.midiRootNote();
    tagging::BasicTaggingChunk basic {};
    // The chunk's key only decides whether there is a key at all: it must lie in the octave 48 to
    // 59, otherwise the answer is 0. The note itself then comes from the source. A source without
    // a parser skips this test and its note is passed on as it is.
    if (!parser->getBasicTaggingChunk(basic) || basic.mKey < 48 || basic.mKey > 59)
        return 0;
    return source.midiRootNote();
}

LoopFileInformation FileInfoController::informationForAudioSource(AudioSource& source, const std::string& path)
{
    MAIN_THREAD;
    LoopFileInformation info;
    const loop::FormatInfo format = source.formatInfo();
    const bool isLoop = source.sourceType() == loop::IAudioSource::kKindLoop;
    const double seconds = source.lengthInSeconds();
    const double beats = source.lengthInBeats();

    info.sampleRate = sampleRateText(format.mSampleRate);
    // Beats per minute from the whole length: 8 beats in 4 seconds are 480 / 4 = 120.
    const float tempo = float(beats * 60.0) / float(seconds);
    // A file of no length has no tempo to show.
    info.tempo = isLoop && std::isfinite(tempo) ? LocalizedFormat::withReal(BrowserText::localized("%.0f BPM"), tempo)
                                                : BrowserText::localized("N/A");
    if (isLoop) {
        info.lengthHeader = BrowserText::localized("Beats:");
        // A loop's length is shown in whole beats, so 7.98 reads as 8; a count that is not finite
        // has no defined rounding and shows as 0.
        info.length = std::to_string(std::isfinite(beats) ? std::llround(beats) : 0LL);
    } else {
        info.lengthHeader = BrowserText::localized("Duration:");
        info.length = LocalizedFormat::withReal(BrowserText::localized("%f_seconds"), seconds);
    }
    // A root note of 0 becomes "none" here, which is localized like the note names.
    info.key = BrowserText::localized(keyOfMidiRootNote(std::uint32_t(taggedRootNote(source))));
    info.location = BrowserText::displayLocation(path);
    info.bitDepth = LocalizedFormat::withNumbers(BrowserText::localized("%d Bit"), { long(format.mBitsPerChannel) });
    info.size = StringUtilities::fileSizeStringForBytes(source.fileLengthInBytes());
    switch (format.mChannelsPerFrame) {
    case 1:
        info.channels = BrowserText::localized("mono");
        break;
    case 2:
        info.channels = BrowserText::localized("stereo");
        break;
    default:
        info.channels = std::to_string(format.mChannelsPerFrame);
        break;
    }
    const loop::IFileParser::GenreStruct genre = source.genre();
    const std::string genreText = tagText(genre.mGenre, sizeof genre.mGenre);
    info.genre = genreText.empty() ? "-" : BrowserText::localized(genreText);

    info.hintIndex = hintIndexOfSource(source);
    // The index needs no range check: it is 0 without a parser, and otherwise 7 less some of 4, 2
    // and 1, so it stays within the eight tooltips.
    info.hintTooltip = hintTooltips()[std::size_t(info.hintIndex)];

    const loop::IFileParser::InstrumentStruct instrument = source.instrument();
    std::string instrumentText = tagText(instrument.mInstrument, sizeof instrument.mInstrument);
    // The specific instrument wins, its category stands in when that is empty, and a dash appears
    // when the file names neither.
    if (instrumentText.empty())
        instrumentText = tagText(instrument.mCategory, sizeof instrument.mCategory);
    info.instrument = instrumentText.empty() ? "-" : BrowserText::localized(instrumentText);
    info.loop = BrowserText::localized(isLoop ? "Yes" : "No");
    const loop::IFileParser::TimeSignature signature = source.timeSignature();
    info.timeSignature = std::to_string(signature.mTop) + "/" + std::to_string(signature.mBottom);

    if (const loop::IFileParserRef parser = parserOf(source)) {
        // The chunk starts zeroed because the result of the read is not checked; if the read
        // leaves the scale type alone, it is 0 and shows as "Any Key".
        tagging::BasicTaggingChunk basic {};
        basic.mTimeSignatureTop = 4;
        basic.mTimeSignatureBottom = 4;
        parser->getBasicTaggingChunk(basic);
        info.keyType = keyTypeText(basic.mScaleType);
    } else {
        info.keyType = "-";
    }
    const std::optional<std::string> author = source.author(), copyright = source.copyright();
    // A missing text and an empty one look the same to the user, a dash.
    info.author = author && !author->empty() ? *author : "-";
    info.copyright = copyright && !copyright->empty() ? *copyright : "-";
    return info;
}
