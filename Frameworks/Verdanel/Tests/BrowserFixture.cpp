/*
 * Sets up one playback engine on the null audio device for a whole suite and gives each test its
 * own host, recorded views and folder. The Configuration, MiddleMan and song are static, so what a
 * test changes in them lasts until TearDown() or the next setter puts it back. Teardown undoes the
 * setup from the outside in: playback stops first, the host registrations go next, and then the
 * objects are released.
 */
#include "Verdanel/Tests/BrowserFixture.h"

#include <cstdlib>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopRow.h"
#include "Foundation/HostServices.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileNode.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace browsertest {

void BrowserFixture::SetUpTestSuite()
{
    // The search's loop index of the run.
    indexFolder = new testsupport::TemporaryDirectory;
    ::setenv("XDG_DATA_HOME", indexFolder->path().c_str(), 1);
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    configuration = Configuration::create();
    middleMan = MiddleMan::create();
    configuration->setMiddleMan(middleMan.get());
    // The sequencer thread finds the song's engine through what the host registers.
    foundation::HostServices::setConfiguration(configuration.get());
    // Both registrations hold plain pointers taken from the static Refs, which is why
    // TearDownTestSuite() clears them before it releases the objects.
    foundation::HostServices::setMiddleMan(middleMan.get());
    song = LoopModel::create();
    setSongTempo(120.0f);
    configuration->setCurrentModel(song.get());
}

void BrowserFixture::TearDownTestSuite()
{
    configuration->stopPreview();
    // The preview is dropped while the Configuration is still registered and alive.
    configuration->setPreview({});
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    song = nullptr;
    // Events left over from stopping and releasing are handled here, while the index folder still
    // exists.
    uitest::processEvents();
    ::unsetenv("XDG_DATA_HOME");
    delete indexFolder;
    indexFolder = nullptr;
}

void BrowserFixture::SetUp()
{
    forgetBrowserDefaults();
    host = std::make_unique<TestHost>();
    host->hostConfiguration = configuration.get();
    host->hostMiddleMan = middleMan.get();
    views = std::make_unique<RecordedViews>();
}

void BrowserFixture::TearDown()
{
    views.reset();
    host.reset();
    configuration->stopPreview();
    // The song outlives the test, so a tempo that one test chose would otherwise carry over to the
    // next.
    setSongTempo(120.0f);
    uitest::processEvents();
}

FileBrowser& BrowserFixture::sharedBrowser()
{
    FileBrowser* browser = FileBrowser::sharedFileBrowser();
    browser->setConfiguration(configuration.get());
    return *browser;
}

void BrowserFixture::setSongTempo(float tempo)
{
    // As a host sets a song's tempo: the master row's value and the tempo envelope's first point.
    song->setTempo(tempo);
    Envelope* envelope = song->masterRow()->envelopeForParameterID(loop::CRow::kTempoParameter);
    // A first call finds no point and adds one at 0.0; later calls change that point's value, so
    // repeated tempo changes do not pile up points.
    if (envelope->numberOfEnvelopePoints() == 0)
        envelope->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo).get());
    else
        envelope->envelopePointAtIndex(0)->setValue(tempo);
    song->updateTempoMap();
}

foundation::Ref<FileNode> BrowserFixture::node(const std::filesystem::path& path) const
{
    foundation::Ref<FileNode> made = FileNode::initWithFullPath(path.string(), nullptr, {});
    // EXPECT does not end the test, so after a failure the caller still receives the empty Ref.
    EXPECT_TRUE(made) << path;
    return made;
}

std::filesystem::path BrowserFixture::writeLoop(const std::string& name, const ClickLoop& loop) const
{
    const std::filesystem::path path = folder / name;
    writeClickLoop(path, loop);
    return path;
}

} // namespace browsertest
