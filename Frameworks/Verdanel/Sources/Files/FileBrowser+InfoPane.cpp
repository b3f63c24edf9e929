// The file information pane: collapsed to the tempo, key and length, or expanded to the facts of
// an audio file (with its waveform and hint) or of a movie (with the movie itself). Filling it for
// an audio file is what loads the file as the Middleman's preview.
#include <array>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Movie/MovieFile.h"
#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/IVideoSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/StringUtilities.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/LocalizedFormat.h"
#include "Verdanel/VideoUtilities.h"
#include "Zeltrix/CURL.h"

namespace {

using InfoView = FileBrowserView::InfoView;

std::string fileURLOf(const std::string& path) { return zeltrix::CURL(path).getURLString(); }

// The extension without its dot, in lower case: "/Loops/Kick.WAV" gives "wav". A name without one
// gives an empty string, and so does ".mov", whose leading dot starts a name and not an extension.
std::string lowercaseExtensionOf(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast to unsigned char.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A date as the localized calendar format writes it, in the computer's time zone.
std::string dateText(std::time_t when)
{
    std::tm local {};
    if (!::localtime_r(&when, &local))
        return "-";
    char buffer[128];
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified,
    // so the length decides and a dash stands in.
    const std::size_t length = std::strftime(buffer, sizeof buffer, BrowserText::localized("%m/%d/%y").c_str(), &local);
    return length > 0 ? std::string(buffer, length) : "-";
}

// The file's size, creation and modification dates, links followed; the creation date is the
// modification date where the file system keeps none.
struct FileFacts {
    std::uint64_t size = 0;
    std::time_t created = 0;
    std::time_t modified = 0;
};

// Empty when the file cannot be examined; the pane then shows dashes for the size and both dates.
std::optional<FileFacts> factsOfFile(const std::string& path)
{
    struct statx status { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.size = status.stx_size;
    facts.modified = std::time_t(status.stx_mtime.tv_sec);
    // stx_mask tells which of the requested fields were filled in; stx_btime means nothing without
    // its bit.
    facts.created = (status.stx_mask & STATX_BTIME) ? std::time_t(status.stx_btime.tv_sec) : facts.modified;
    return facts;
}

} // namespace

std::vector<std::string> FileBrowser::hintTooltips() { return FileInfoController::hintTooltips(); }

std::string FileBrowser::calculateKeyFromMidiRootNote(std::uint32_t note)
{
    return FileInfoController::keyOfMidiRootNote(note);
}

// The extension goes before the file's type code: the code is asked for only when the extension is
// none of the three, so an "mp4" with the code "MooV" is still named MPEG4.
std::string FileBrowser::movieTypeText(const std::string& path)
{
    MAIN_THREAD;
    const std::string extension = lowercaseExtensionOf(path);
    if (extension == "m2v")
        return BrowserText::localized("MPEG2 video");
    if (extension == "mp4")
        return BrowserText::localized("MPEG4 video");
    if (extension == "mov" || VideoUtilities::fileTypeCode(path) == "MooV")
        return BrowserText::localized("QuickTime");
    return BrowserText::localized("Unknown video");
}

void FileBrowser::clearMiddlemanPreview()
{
    if (m_configuration)
        m_configuration->setPreview({});
}

// Overwrites the loop and the movie texts alike, whichever view is showing, so that no value of
// the former file turns up after a swap. A path is given when the file is known but could not be
// opened.
void FileBrowser::showEmptyTexts(const std::optional<std::string>& path)
{
    LoopFileInformation none;
    for (std::string* text : { &none.sampleRate, &none.tempo, &none.length, &none.key, &none.location, &none.bitDepth,
             &none.size, &none.channels, &none.genre, &none.instrument, &none.loop, &none.timeSignature, &none.keyType,
             &none.author, &none.copyright })
        *text = "-";
    m_view->showLoopInformation(none);
    MovieFileInformation noMovie;
    for (std::string* text : { &noMovie.type, &noMovie.size, &noMovie.created, &noMovie.modified, &noMovie.height,
             &noMovie.width, &noMovie.frameRate })
        *text = "-";
    m_view->showMovieInformation(noMovie);
    m_view->showLocation(path.value_or("-"), {});
    m_view->showWaveform(nullptr, {});
}

// The common end of every failed or empty preview: it drops the audio preview and the movie, fills
// the texts with dashes and disables the buttons.
void FileBrowser::setFileInfoTextForNoFile(const std::optional<std::string>& path)
{
    MAIN_THREAD;
    clearMiddlemanPreview();
    showEmptyTexts(path);
    m_view->setMovieSource(nullptr);
    disablePreviewButtons();
}

// False means that a file was there but could not be opened; having no node or no path is no
// failure and answers true. Nodes that are neither audio nor movie files leave the texts as they
// are and only set the buttons.
bool FileBrowser::setFileInfoTextForNode(FileNode* node)
{
    MAIN_THREAD;
    // Checked here for the two filling methods below, which dereference previewFilePath() without
    // a test of their own.
    const std::optional<std::string> path = previewFilePath();
    if (!node || !path) {
        clearMiddlemanPreview();
        setFileInfoTextForNoFile(std::nullopt);
        return true;
    }
    switch (node->nodeType()) {
    case FileNode::kAIFFFile:
    case FileNode::kWAVEFile:
        return fillPaneForAudioFile(*node);
    case FileNode::kMovieFile:
        return fillPaneForMovieFile(*node);
    default:
        m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStart, true);
        m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStop, false);
        return true;
    }
}

bool FileBrowser::fillPaneForAudioFile(FileNode& node)
{
    const std::string path = *previewFilePath();
    // Only the expanded movie view is exchanged; a collapsed pane stays collapsed for an audio
    // file.
    if (m_view->infoViewInPlaceholder() == InfoView::kBigMovie) {
        m_view->swapInfoView(InfoView::kBigLoop);
        m_view->setMovieSource(nullptr);
    }
    // Loading the preview and getting the source to describe are one step. No configuration and a
    // file that cannot be loaded both give null, and both end as a failed preview.
    foundation::Ref<AudioSource> source = m_configuration ? m_configuration->setPreview(fileURLOf(path)) : nullptr;
    if (!source) {
        setFileInfoTextForNoFile(node.fullPath());
        return false;
    }
    m_view->showLoopInformation(FileInfoController::informationForAudioSource(*source, path));
    const std::string location = BrowserText::displayLocation(path);
    m_view->showLocation(location, location);
    m_view->showWaveform(source.get(), path);
    m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStart, true);
    m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStop, false);
    return true;
}

bool FileBrowser::fillPaneForMovieFile(FileNode& node)
{
    const std::string path = *previewFilePath();
    // The former movie is let go before the new file is opened, so it is gone even if opening
    // fails.
    m_view->setMovieSource(nullptr);
    loop::IVideoSourceRef video;
    try {
        loop::IMediaSourceRef media = loop::IMediaSource::New(zeltrix::CURL(path), false);
        // Media without video makes the cast null, and a file that cannot be opened may throw;
        // both arrive at the same test below.
        video = loop::IVideoSourceRef(dynamic_cast<loop::IVideoSource*>(media.getPtr()));
    } catch (const std::exception&) {
        video = nullptr;
    }
    if (!video) {
        // A movie that cannot be opened cannot be previewed: it answers as a file that cannot.
        setFileInfoTextForNoFile(node.fullPath());
        return false;
    }
    // A movie needs the expanded pane. Opening it picks the movie view or the loop view by
    // m_previewNode, and the swap further down replaces the loop view, so the movie view is up in
    // either case before the source is set.
    if (m_view->infoViewInPlaceholder() == InfoView::kSmallLoop)
        disclosureBtnClicked();
    clearMiddlemanPreview(); // an audio preview never plays beside a movie
    if (m_view->infoViewInPlaceholder() == InfoView::kBigLoop)
        m_view->swapInfoView(InfoView::kBigMovie);
    foundation::Ref<VideoSource> source = VideoSource::wrap(video);
    m_view->setMovieSource(source.get());
    if (MovieViewControls* movie = m_view->movieView()) {
        // The slider's position is turned into a movie volume only while sound is on; when muted,
        // the movie is just muted.
        if (m_view->muteState() == 0)
            movie->setVolume(movieVolumeForLinearGain(m_view->gainPosition()));
        else
            movie->setMuted(true);
    }
    const std::string location = BrowserText::displayLocation(path);
    m_view->showLocation(location, location);

    MovieFileInformation info;
    const std::optional<FileFacts> facts = factsOfFile(path);
    info.size = facts ? StringUtilities::fileSizeStringForBytes(facts->size) : "-";
    info.type = movieTypeText(path);
    info.created = facts ? dateText(facts->created) : "-";
    info.modified = facts ? dateText(facts->modified) : "-";
    // Both stay 0, and are shown as 0, if the source is not one read from a movie file.
    int width = 0, height = 0;
    if (auto* file = dynamic_cast<loop::CMovieVideoSource*>(video.getPtr()); file && file->getMovieFile()) {
        width = file->getMovieFile()->info().width;
        height = file->getMovieFile()->info().height;
    }
    info.height = std::to_string(height);
    info.width = std::to_string(width);
    info.frameRate = LocalizedFormat::withObject(
        BrowserText::localized("MovieFrameRate"), StringUtilities::stringFromDouble(source->frameRate(), 2));
    m_view->showMovieInformation(info);
    m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStart, true);
    m_view->setPreviewButtonEnabled(FileBrowserView::Button::kStop, false);
    return true;
}

// Swaps the collapsed view for an expanded one or back, and changes the pane's height by the
// difference of the two, so that the rest of the pane keeps its size. With views of 60 and 200, a
// pane of 90 opens to 90 + 200 - 60 = 230 and closes to 230 + 60 - 200 = 90.
void FileBrowser::disclosureBtnClicked()
{
    MAIN_THREAD;
    const InfoView current = m_view->infoViewInPlaceholder();
    const float small = m_view->infoViewHeight(InfoView::kSmallLoop);
    float height = m_view->paneHeight();
    if (current != InfoView::kSmallLoop) {
        height += small - m_view->infoViewHeight(current);
        m_view->swapInfoView(InfoView::kSmallLoop);
        // fillPaneForMovieFile calls this without a click, so the button's state is brought in
        // line with the view here and is set only if it differs.
        if (m_view->disclosureState() != 0)
            m_view->setDisclosureState(0);
    } else {
        // With no node to preview, the pane opens on the loop view.
        const InfoView incoming = m_previewNode && m_previewNode->nodeType() == FileNode::kMovieFile
            ? InfoView::kBigMovie
            : InfoView::kBigLoop;
        height += m_view->infoViewHeight(incoming) - small;
        m_view->swapInfoView(incoming);
        if (m_view->disclosureState() != 1)
            m_view->setDisclosureState(1);
    }
    // The height was worked out from the view that was showing before the swap, and is applied
    // once the new one is in place.
    resizeHolderViewsForNewFileInfoHeight(height);
    m_view->redisplaySelectedTab();
}

void FileBrowser::resizeHolderViewsForNewFileInfoHeight(float height) { m_view->setPaneHeight(height); }
