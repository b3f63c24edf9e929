#include "Application/Tests/TaggingWindowFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>

#include "Application/ZTMainController.h"
#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/HostServices.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace tagtest {

void TaggingWindowFixture::SetUp()
{
    // Real time on the device without sound, unless the test chose a sound server.
    const char* backend = std::getenv("TESSARYN_AUDIO_BACKEND");
    if (!backend || std::string(backend) != "jack") {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(false);
    }
    ZTMainController::initialize();
    ZTUIController::install();
    configuration = Configuration::create();
    middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    // The window's own Open panel at launch would come a moment after the window, on a slow
    // machine in the middle of a test: it took the answer the test gave its own Open, or kept
    // the test's Open from coming while it was thought up.
    LoopPreferences::setBool(false, ZTOpenPanelOnLaunchKey);
    document = foundation::make<ZTDocument>();
    document->makeWindowControllers();
    controller = dynamic_cast<ZTUIController*>(document->controller());
    ASSERT_NE(controller, nullptr);
    window = controller->window();
    list = controller->fileList();
}

void TaggingWindowFixture::TearDown()
{
    if (controller)
        controller->stop();
    ZTDocument::setWindowControllerFactory({});
    ZTDocument::setSaveAllChanges({});
    ZTDocument::setCommitEditing({});
    document->close();
    document = nullptr;
    uitest::processEvents();
    configuration->releaseCurrentModel();
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    uitest::processEvents();
}

bool TaggingWindowFixture::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return condition();
}

void TaggingWindowFixture::open(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> chosen;
    for (const auto& path : paths)
        chosen.push_back(path.string());
    dialogs.answerOpenPanel(chosen);
    controller->performAction("openFiles:", nullptr);
    uitest::processEvents();
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    uitest::processEvents();
}

void TaggingWindowFixture::selectRows(const std::vector<int>& rows)
{
    list->updateRowSelection(rows);
    list->selectionDidChange();
    uitest::processEvents();
}

std::filesystem::path TaggingWindowFixture::writeLoop(const std::string& name, const Tags& tags)
{
    const std::filesystem::path path = folder / name;
    writeAIFF(path, tags);
    return path;
}

} // namespace tagtest
