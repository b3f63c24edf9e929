// verdanel-multitake-window: the multi-take recording window in a real window over a song that
// plays on the device without sound (the real Configuration, MiddleMan and engine), recording
// from a microphone of the program's own (a scripted input device that a thread of the program
// feeds with a 440 Hz tone in real time). Takes orders on its standard input while a test drives
// it with real input (xdotool). Says "ready <window id> <record x> <record y>" (points on the
// screen) once on screen, then:
//   "takes N"      -> "takes <count> <recording 0/1>" once at least N takes are listed;
//   "stopped"      -> "stopped <count>" once the recording has stopped;
//   "shoot PATH"   -> "shot": the screen round the window into PNG;
//   "unplug"       -> "unplugged": the microphone goes away (a recording stops with an alert);
//   "visit"        -> "visited <listed>": another device comes and goes (1 when the input menu
//                     listed it meanwhile; a recording goes on without a word);
//   "alerts N"     -> "alerts N <window id>" once N alerts are on screen (the id: the first one's);
//   "count"        -> "count <alerts on screen>" at once;
//   "settled"      -> "settled <alerts on screen>" once the hardware has told all it has, every
//                     error it raised has reached the window and no alert is still being gathered;
//   "quit"         -> closes the window and quits.
// Gives up once the test that drives it has gone.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/HostServices.h"
#include "Foundation/HostTime.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/MultiTakeWindow.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

using uitest::say;

namespace {

// The song's document: its transport is the Configuration's.
class PlayingSongDocument final : public recordingtest::TestSongDocument {
public:
    void startTransport(foundation::Object* sender) override
    {
        recordingtest::TestSongDocument::startTransport(sender);
        songConfiguration->setPlayheadLocation(playheadBeats);
        songConfiguration->startTransport();
    }
    void stopTransport(foundation::Object* sender) override
    {
        recordingtest::TestSongDocument::stopTransport(sender);
        songConfiguration->stopTransport();
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    ui::Application application(argc, argv);
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    LoopPreferences::initializeDefaults();
    recordingtest::ScriptedDevices devices;
    ScriptedAudioDevice& microphone = devices.add(471, "Microphone", 2, 0, 512);
    LoopPreferences::setString("Microphone", LoopInputDeviceNameKey);

    middlemantest::PlaybackSong song;
    song.makeSteady(120.0f);
    // Two beats at 120 BPM: a take a second.
    song.loopRange(0.0, 2.0);
    song.model->setLoopTransport(true);
    foundation::Ref<Configuration> configuration = Configuration::create();
    foundation::Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    configuration->setCurrentModel(song.model.get());
    recordingtest::TestLoopHost host;
    host.hostConfiguration = configuration.get();
    LoopHostApplication::setShared(&host);
    PlayingSongDocument document;
    document.name = "Session.tsy";
    document.songConfiguration = configuration.get();
    song.model->setDocument(&document);

    // The microphone's I/O thread: a tone, one period of 512 frames at a time, in real time.
    std::atomic<bool> running { true };
    std::thread input([&] {
        const double period = 512.0 / 44100.0;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t cycle = 0; running.load(); ++cycle) {
            std::vector<Float32> frames(1024);
            for (std::size_t f = 0; f < 512; ++f) {
                const double t = double(cycle * 512 + f) / 44100.0;
                frames[2 * f] = frames[2 * f + 1] = Float32(0.4 * std::sin(2.0 * M_PI * 440.0 * t));
            }
            microphone.RunCycle(frames, double(cycle * 512), foundation::hostTimeNow());
            std::this_thread::sleep_until(start + std::chrono::duration<double>(period * double(cycle + 1)));
        }
    });

    // The host's part of the error route: recording errors reach the window as notifications. An
    // event of the program's own marks how far the queue has been handled.
    constexpr std::int16_t kSettledMark = 1;
    int marksPosted = 0;
    int marksHandled = 0;
    auto hostRoute = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [&](const foundation::ApplicationEvent& event) {
            if (event.subtype() == kSettledMark)
                marksHandled = int(event.data1());
            else
                RecordingErrorEvent::postNotificationForEvent(event);
        });
    auto visibleAlerts = [] {
        std::vector<QMessageBox*> alerts;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts.push_back(box);
        return alerts;
    };

    testsupport::TemporaryDirectory folder;
    MultiTakeWindow window(song.model.get(), folder.path().string());
    MultiTakePresenter& presenter = window.multiTakePresenter();
    QTimer::singleShot(0, &window, [&] { window.showWindow(); });

    uitest::WindowProgram program(application);
    program.pending = [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed() || !presenter.isSetUp())
            return false;
        window.activateWindow();
        const QPoint record = window.recordPlayButton().mapToGlobal(window.recordPlayButton().rect().center());
        say(QStringLiteral("ready %1 %2 %3").arg(window.winId()).arg(record.x()).arg(record.y()));
        return true;
    };
    program.onOrder([&](const QStringList& order) {
        if (order.value(0) == QLatin1String("takes")) {
            const std::size_t wanted = std::size_t(order.value(1).toInt());
            program.pending = [&presenter, wanted] {
                if (presenter.numberOfTakes() < wanted)
                    return false;
                say(QStringLiteral("takes %1 %2").arg(presenter.numberOfTakes()).arg(presenter.isRecording() ? 1 : 0));
                return true;
            };
        } else if (order.value(0) == QLatin1String("stopped")) {
            program.pending = [&presenter] {
                if (presenter.isRecording())
                    return false;
                say(QStringLiteral("stopped %1").arg(presenter.numberOfTakes()));
                return true;
            };
        } else if (order.value(0) == QLatin1String("unplug")) {
            microphone.SimulateLoss();
            AudioHardware::Shared().DeliverEvents();
            say(QStringLiteral("unplugged"));
        } else if (order.value(0) == QLatin1String("alerts")) {
            const std::size_t wanted = std::size_t(order.value(1).toInt());
            program.pending = [visibleAlerts, wanted] {
                const std::vector<QMessageBox*> alerts = visibleAlerts();
                if (alerts.size() != wanted)
                    return false;
                say(QStringLiteral("alerts %1 %2").arg(wanted).arg(alerts.empty() ? 0 : alerts[0]->winId()));
                return true;
            };
        } else if (order.value(0) == QLatin1String("visit")) {
            devices.add(472, "Visitor", 2, 2, 512);
            AudioHardware::Shared().DeliverEvents();
            program.pending = [&presenter] {
                const auto& items = presenter.inputMenu().items();
                if (std::none_of(items.begin(), items.end(), [](const auto& item) { return item.title == "Visitor"; }))
                    return false;
                AudioHardware::Shared().RemoveDevice(472);
                AudioHardware::Shared().DeliverEvents();
                say(QStringLiteral("visited 1"));
                return true;
            };
        } else if (order.value(0) == QLatin1String("count")) {
            say(QStringLiteral("count %1").arg(visibleAlerts().size()));
        } else if (order.value(0) == QLatin1String("settled")) {
            AudioHardware::Shared().DeliverEvents();
            const int mark = ++marksPosted;
            foundation::ApplicationEventQueue::applicationQueue().postEvent(
                foundation::ApplicationEvent(kSettledMark, mark, 0));
            program.pending = [&, mark] {
                if (marksHandled < mark || presenter.isRecording() || presenter.hasPendingIncident())
                    return false;
                say(QStringLiteral("settled %1").arg(visibleAlerts().size()));
                return true;
            };
        } else if (order.value(0) == QLatin1String("shoot")) {
            const QString path = order.mid(1).join(' ');
            window.repaint();
            const QRect area = window.frameGeometry().adjusted(-8, -8, 8, 8);
            const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            say(shot.save(path, "PNG") ? QStringLiteral("shot") : QStringLiteral("unsaved"));
        }
    });
    const int result = application.exec();
    hostRoute.remove();
    window.closeWindow();
    running.store(false);
    input.join();
    song.model->setDocument(nullptr);
    LoopHostApplication::setShared(nullptr);
    foundation::HostServices::clear();
    return result;
}
