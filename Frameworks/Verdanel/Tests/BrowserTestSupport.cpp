/*
 * Keeps a test's documents, undo managers and browsers alive and replaces the browser's window
 * with one that records. A host makes itself the shared application when constructed; its
 * documents refer to undo managers and browsers by raw pointer, while the host's lists hold the
 * owning references. While the recorded views are installed, a new browser gets a recording view,
 * and selecting a tab on that view calls back into the browser. Stored preferences are cleared
 * separately, which has to happen before a browser reads them.
 */
#include "Verdanel/Tests/BrowserTestSupport.h"

#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace browsertest {

TestHost::TestHost() { LoopHostApplication::setShared(this); }

TestHost::~TestHost()
{
    // The browsers go first, while this host is still the shared one and its documents still
    // exist.
    closeBrowsers();
    // A host installed later than this one stays installed.
    if (LoopHostApplication::shared() == this)
        LoopHostApplication::setShared(nullptr);
}

recordingtest::TestHostDocument& TestHost::openDocument()
{
    adoptDocument(std::make_unique<recordingtest::TestHostDocument>());
    return *m_documents.back();
}

void TestHost::adoptDocument(std::unique_ptr<recordingtest::TestHostDocument> document)
{
    // The document gets a raw pointer, so the undo manager is kept in a list of its own. Documents
    // sit behind unique pointers and keep their addresses when the list grows.
    m_undoManagers.push_back(foundation::make<foundation::UndoManager>());
    document->undo = m_undoManagers.back().get();
    m_documents.push_back(std::move(document));
    openDocuments.push_back(m_documents.back().get());
    current = m_documents.back().get();
}

FileBrowser& TestHost::makeBrowserFor(recordingtest::TestHostDocument& document)
{
    m_browsers.push_back(FileBrowser::makeFileBrowser());
    document.browser = m_browsers.back().get();
    return *m_browsers.back();
}

void TestHost::closeBrowsers()
{
    // The pointers are cleared before the references are dropped, so no document is left pointing
    // at a released browser.
    for (auto& document : m_documents)
        document->browser = nullptr;
    m_browsers.clear();
}

void RecordedBrowserView::selectTab(const std::string& identifier)
{
    if (identifier != FileBrowser::kComputerTab && identifier != FileBrowser::kFavoritesTab
        && identifier != FileBrowser::kSearchTab)
        return;
    if (identifier == tab)
        return;
    // The new tab is stored before the browser is told, so that it reads the new identifier when
    // it asks the view.
    tab = identifier;
    ++tabSwitches;
    m_browser.tabViewDidSelectTabViewItem();
}

void RecordedBrowserView::showLoopInformation(const LoopFileInformation& information)
{
    // An empty length header means that the header shown so far stays.
    const std::string header = loopTexts.lengthHeader;
    loopTexts = information;
    if (information.lengthHeader.empty())
        loopTexts.lengthHeader = header;
}

bool RecordedBrowserView::showsEmptyTexts() const
{
    for (const std::string* text : { &loopTexts.sampleRate, &loopTexts.tempo, &loopTexts.length, &loopTexts.key,
             &loopTexts.bitDepth, &loopTexts.size, &loopTexts.channels, &loopTexts.genre, &loopTexts.instrument,
             &loopTexts.loop, &loopTexts.timeSignature, &loopTexts.keyType, &loopTexts.author, &loopTexts.copyright,
             &movieTexts.type, &movieTexts.size, &movieTexts.created, &movieTexts.modified, &movieTexts.height,
             &movieTexts.width, &movieTexts.frameRate })
        if (*text != "-")
            return false;
    return loopTexts.hintIndex == 0 && loopTexts.hintTooltip.empty() && !waveformSource && waveformPath.empty()
        && !movie.source;
}

RecordedViews::RecordedViews()
{
    FileBrowser::setViewFactory([](FileBrowser& browser) { return std::make_unique<RecordedBrowserView>(browser); });
}

RecordedViews::~RecordedViews()
{
    // The notification ends the shared browser before the factory changes, so a later shared
    // browser is made with the real window.
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationWillTerminateNotification);
    FileBrowser::setViewFactory([](FileBrowser& browser) { return makeFileBrowserWindow(browser); });
}

RecordedBrowserView& RecordedViews::of(FileBrowser& browser)
{
    return dynamic_cast<RecordedBrowserView&>(*browser.view());
}

void forgetBrowserDefaults()
{
    for (const char* key : { LoopFileBrowserSelectedTabKey, LoopFileBrowserFileInfoVisibleKey,
             LoopFileBrowserFavoritesKey, LoopMinimumGainKey, LoopMaximumGainKey, LoopDefaultRowGainKey })
        LoopPreferences::removeObjectForKey(key);
    std::string frameKey = "NSWindow Frame ";
    frameKey.append(FileBrowser::kFrameName);
    LoopPreferences::removeObjectForKey(frameKey);
    // The pane starts collapsed in every test that does not ask otherwise.
    LoopPreferences::setBool(false, LoopFileBrowserFileInfoVisibleKey);
}

} // namespace browsertest
