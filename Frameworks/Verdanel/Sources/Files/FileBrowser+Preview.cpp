// The preview transport: the start and stop buttons, the gain slider with its text and the mute
// button, and how a file chosen in a tab is shown and played. An audio file plays through the
// Middleman's preview at the song's tempo and key, a movie in the pane's movie view; the gain and
// the mute go to the engine's preview track as parameter overrides and to the movie view.
#include <algorithm>
#include <cmath>

#include "Foundation/HostServices.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanPortMessage.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/LocalizedFormat.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/LoopHostApplication.h"
#include "Zeltrix/CURL.h"

namespace {

using Button = FileBrowserView::Button;

// A running host application has the last word: its answer is returned even when it is null. Only
// without a host is the object registered with HostServices tried, and the cast gives null when
// that object is of another type.
MiddleMan* hostMiddleMan()
{
    if (LoopHostApplication* host = LoopHostApplication::shared())
        return host->middleMan();
    return dynamic_cast<MiddleMan*>(foundation::HostServices::middleMan());
}

// Without a MiddleMan the value is dropped silently, so a caller learns nothing about whether it
// arrived.
void postPreviewOverride(std::int32_t parameter, float value)
{
    if (MiddleMan* middleMan = hostMiddleMan())
        middleMan->postOverrideForParameter(parameter, 0, value);
}

// Null counts as not previewable, so previewFile can be handed an empty selection without a check
// by its caller.
bool isPreviewable(const FileNode* node)
{
    return node
        && (node->nodeType() == FileNode::kAIFFFile || node->nodeType() == FileNode::kWAVEFile
            || node->nodeType() == FileNode::kMovieFile);
}

} // namespace

void FileBrowser::setPreviewNode(FileNode* node) { m_previewNode = node; }

std::optional<std::string> FileBrowser::previewFilePath() const
{
    MAIN_THREAD;
    return m_previewNode ? m_previewNode->resolveFilePath() : std::nullopt;
}

void FileBrowser::previewFileAtPath(const std::string& path)
{
    MAIN_THREAD;
    // This reference keeps the node alive during the call. previewFile stores a playable node in
    // m_previewNode, which is a Ref too and holds it from then on.
    foundation::Ref<FileNode> node = FileNode::initWithFullPath(path, nullptr, {});
    previewFile(node.get());
}

// Stops the old preview, fills the pane and then picks the state of the transport. With no open
// document both buttons go off; with m_shouldPreview set the file plays at once; otherwise it is
// only made ready to start.
void FileBrowser::previewFile(FileNode* node)
{
    MAIN_THREAD;
    stopPreview();
    // Only files that play are previewed; anything else clears the preview.
    if (!isPreviewable(node)) {
        setPreviewNode(nullptr);
        setFileInfoTextForNoFile(std::nullopt);
        clearMovieView();
        return;
    }
    // The node is set before the buttons are chosen, because enablePreviewButtons reads
    // m_previewNode.
    setPreviewNode(node);
    if (!setFileInfoTextForNode(node))
        return;
    if (openDocumentCount() == 0)
        disablePreviewButtons();
    else if (m_shouldPreview)
        startPreview();
    else
        enablePreviewButtons();
}

void FileBrowser::setPreviewForVisibleSelection()
{
    MAIN_THREAD;
    // The destructor turns the flag on again on every way out, an exception included. It sets
    // true, not the value found on entry.
    struct PreviewAgainAfterwards {
        FileBrowser& browser;
        ~PreviewAgainAfterwards() { browser.m_shouldPreview = true; }
    } again { *this };
    // While the flag is off, previewFile shows the file and readies the buttons but does not play
    // it, so a refresh of the lists makes no sound.
    m_shouldPreview = false;
    if (computerTabSelected() || favoritesTabSelected())
        previewFile(m_directoryController->selectedItem());
    else if (searchTabSelected())
        previewFile(searchSelection().get());
}

void FileBrowser::startPreviewButtonClicked()
{
    MAIN_THREAD;
    if (m_previewNode
        && (m_previewNode->nodeType() == FileNode::kAIFFFile || m_previewNode->nodeType() == FileNode::kWAVEFile)) {
        // Something else may have taken the Middleman's preview meanwhile: the browser's file comes back.
        const foundation::Ref<AudioSource> current = m_configuration ? m_configuration->preview() : nullptr;
        // Paths are compared rather than nodes. If the Middleman already holds this file, it is
        // not loaded a second time; no current preview at all counts as a different file.
        const std::optional<std::string> path = previewFilePath();
        if (m_configuration && path && (!current || loop::fileURLToPath(current->fileURL()) != *path))
            m_configuration->setPreview(zeltrix::CURL(*path).getURLString());
    } else if (m_previewNode && m_previewNode->nodeType() == FileNode::kMovieFile) {
        clearMiddlemanPreview();
    }
    startPreview();
}

void FileBrowser::startPreview()
{
    MAIN_THREAD;
    // The gain goes out before anything plays, so that the first sound already has the slider's
    // level.
    setPreviewGain();
    MovieViewControls* movie = m_view->movieView();
    // A movie view without a movie is treated like no movie view: the Middleman's preview is
    // started instead.
    if (!movie || !movie->hasMovie()) {
        if (m_configuration)
            m_configuration->startPreview();
    } else if (m_view->infoViewInPlaceholder() != FileBrowserView::InfoView::kBigMovie) {
        disclosureBtnClicked();
    }
    if (movie) {
        // Rewinding first makes a start after a stop, or after the movie's end, play from the top.
        movie->gotoBeginning();
        movie->start();
    }
    // The two buttons are the record of whether a preview runs: previewEnabled reads the stop
    // button and togglePreviewStopStart the start button. They have to change together.
    m_view->setPreviewButtonEnabled(Button::kStart, false);
    m_view->setPreviewButtonEnabled(Button::kStop, true);
}

// May be called when nothing plays, and returns early once the view is gone, since notifications,
// closing windows and tab changes all lead here.
void FileBrowser::stopPreview()
{
    MAIN_THREAD;
    if (!m_view)
        return;
    if (m_configuration)
        m_configuration->stopPreview();
    if (MovieViewControls* movie = m_view->movieView())
        movie->stop();
    m_view->setPreviewButtonEnabled(Button::kStart, m_previewNode != nullptr);
    m_view->setPreviewButtonEnabled(Button::kStop, false);
}

void FileBrowser::moviePlayedToItsEnd()
{
    MAIN_THREAD;
    // The view is tested first because previewEnabled uses it unchecked. An end reported after the
    // preview was stopped changes nothing.
    if (m_view && previewEnabled())
        stopPreview();
}

void FileBrowser::togglePreviewStopStart()
{
    MAIN_THREAD;
    // A disabled start button means that a preview runs or that there is nothing to start; both
    // cases go to stopPreview.
    if (m_view->isPreviewButtonEnabled(Button::kStart))
        startPreview();
    else
        stopPreview();
}

bool FileBrowser::previewEnabled() const
{
    MAIN_THREAD;
    return m_view->isPreviewButtonEnabled(Button::kStop);
}

void FileBrowser::enablePreviewButtons()
{
    MAIN_THREAD;
    m_view->setPreviewButtonEnabled(Button::kStart, openDocumentCount() > 0 && m_previewNode);
    m_view->setPreviewButtonEnabled(Button::kStop, false);
}

void FileBrowser::disablePreviewButtons()
{
    MAIN_THREAD;
    m_view->setPreviewButtonEnabled(Button::kStart, false);
    m_view->setPreviewButtonEnabled(Button::kStop, false);
}

void FileBrowser::clearMovieView()
{
    MAIN_THREAD;
    if (m_view)
        m_view->setMovieSource(nullptr);
}

// Gain and mute

void FileBrowser::setUpGain()
{
    // The preferences hold gains on the scale shown as dB, while the slider works in linear
    // positions. untaperGain converts towards the slider, and previewGain converts back with
    // taperGain.
    m_minLinearGain = untaperGain(LoopPreferences::floatForKey(LoopMinimumGainKey));
    m_maxLinearGain = untaperGain(LoopPreferences::floatForKey(LoopMaximumGainKey));
    m_view->setGainRange(m_minLinearGain, m_maxLinearGain);
    m_view->setGainPosition(untaperGain(LoopPreferences::floatForKey(LoopDefaultRowGainKey)));
    // The default is read back from the view, so it is the position the slider actually took.
    m_view->setGainDefault(m_view->gainPosition());
    showGainText(previewGain());
}

float FileBrowser::previewGain() const { return taperGain(m_view->gainPosition()); }

void FileBrowser::showGainText(float gain)
{
    MAIN_THREAD;
    // The fraction is dropped: -6.7 dB reads -6.
    m_view->setGainText(LocalizedFormat::withNumbers(BrowserText::localized("%d dB"), { long(gain) }));
}

float FileBrowser::movieVolumeForLinearGain(float position) const
{
    MAIN_THREAD;
    // The test below is written as a negation so that a NaN width also ends at full volume.
    const float width = m_maxLinearGain - m_minLinearGain;
    // A slider whose ends are one position has nothing to divide: it stands at full volume.
    if (!(width > 0.0f))
        return 1.0f;
    // With ends 0 and 2, position 0.5 gives 0.25; position 3 gives 1.5, which is clamped to 1.
    const float volume = (position - m_minLinearGain) / width;
    return std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

void FileBrowser::setPreviewGain()
{
    MAIN_THREAD;
    const float gain = previewGain();
    postPreviewOverride(kMiddlemanPreviewVolumeParameter, gain);
    showGainText(gain);
    // A muted movie keeps its volume untouched here; togglePreviewMute calls this method again
    // once the movie is unmuted.
    if (MovieViewControls* movie = m_view->movieView(); movie && !movie->isMuted())
        movie->setVolume(movieVolumeForLinearGain(m_view->gainPosition()));
}

void FileBrowser::togglePreviewMute()
{
    MAIN_THREAD;
    const float muted = m_view->muteState() ? 1.0f : 0.0f;
    postPreviewOverride(kMiddlemanPreviewMuteParameter, muted);
    MovieViewControls* movie = m_view->movieView();
    // The mute is changed before the check below, because setPreviewGain skips a movie that is
    // still muted.
    if (movie)
        movie->setMuted(muted == 1.0f);
    // An unmuted movie gets its volume back.
    if (!movie || !movie->isMuted())
        setPreviewGain();
}
