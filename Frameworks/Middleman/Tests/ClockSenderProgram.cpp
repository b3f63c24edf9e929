// Another MIDI program for the sync tests: a JACK client whose output "out"
// plays a script of transport messages and clocks, each at its frame, once as
// many ports as asked are connected to it; then it stays, sending nothing,
// until it is ended (SIGTERM or SIGINT), when it closes its client and exits.
// It says "active" on its standard output once its client is active. Where
// JACK could not activate the client in time (a loaded machine ran the thread
// libjack started for it too late), it says why on its standard error and
// ends with status 3: it may be started again, as a user would restart it.
//
//   middleman-clock-sender <client name> <connections> <step>...
//
// Steps, each from where the last ended:
//   start | continue | stop     the real-time message (the first clock follows 2 ms later)
//   position:<sixteenths>       a song position
//   clocks:<bpm>:<beats>        24 clocks a beat at the tempo, the first at once
//   relocate:<sixteenths>:<ms>  stop, song position and continue, <ms> apart (0: at one frame)
//   bytes:<hex>,<hex>,...       the bytes as one event, whatever they are
//   silence:<ms>                nothing for a while
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "Audio/Devices/JackClientStart.h"

namespace {

constexpr int kNotActivated = 3;

struct ScriptEvent {
    double seconds;
    std::vector<std::uint8_t> bytes;
};

struct Sender {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    std::vector<ScriptEvent> script;
    std::vector<jack_nframes_t> offsets;
    std::atomic<bool> armed { false };
    std::atomic<std::uint64_t> cycles { 0 };
    bool begun = false;
    jack_nframes_t origin = 0;
    std::size_t next = 0;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The script's events, in time order, or nothing with a message on a step it does not know.
bool Parse(int count, char** steps, std::vector<ScriptEvent>& script)
{
    double at = 0;
    for (int i = 0; i < count; ++i) {
        const std::string step = steps[i];
        double first = 0, second = 0;
        if (step == "start" || step == "continue" || step == "stop") {
            const std::uint8_t status = step == "start" ? 0xFA : step == "continue" ? 0xFB : 0xFC;
            script.push_back({ at, { status } });
            if (status != 0xFC)
                at += 0.002;
        } else if (StartsWith(step, "position:") && std::sscanf(step.c_str(), "position:%lf", &first) == 1) {
            const int position = int(first);
            script.push_back({ at, { 0xF2, std::uint8_t(position & 0x7F), std::uint8_t((position >> 7) & 0x7F) } });
        } else if (StartsWith(step, "clocks:") && std::sscanf(step.c_str(), "clocks:%lf:%lf", &first, &second) == 2) {
            const double interval = 60.0 / (first * 24.0);
            const int clocks = int(std::lround(second * 24.0));
            for (int c = 0; c < clocks; ++c)
                script.push_back({ at + c * interval, { 0xF8 } });
            at += clocks * interval;
        } else if (StartsWith(step, "relocate:")
            && std::sscanf(step.c_str(), "relocate:%lf:%lf", &first, &second) == 2) {
            const int position = int(first);
            const double apart = second / 1000.0;
            script.push_back({ at, { 0xFC } });
            script.push_back(
                { at + apart, { 0xF2, std::uint8_t(position & 0x7F), std::uint8_t((position >> 7) & 0x7F) } });
            script.push_back({ at + 2 * apart, { 0xFB } });
            at += 2 * apart + 0.002;
        } else if (StartsWith(step, "bytes:")) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t from = 6; from < step.size();) {
                bytes.push_back(std::uint8_t(std::strtoul(step.c_str() + from, nullptr, 16)));
                const std::size_t comma = step.find(',', from);
                from = comma == std::string::npos ? step.size() : comma + 1;
            }
            script.push_back({ at, bytes });
        } else if (StartsWith(step, "silence:") && std::sscanf(step.c_str(), "silence:%lf", &first) == 1) {
            at += first / 1000.0;
        } else {
            std::fprintf(stderr, "middleman-clock-sender: unknown step \"%s\"\n", step.c_str());
            return false;
        }
    }
    return true;
}

int Process(jack_nframes_t frames, void* context)
{
    auto* sender = static_cast<Sender*>(context);
    sender->cycles.fetch_add(1);
    void* buffer = jack_port_get_buffer(sender->out, frames);
    jack_midi_clear_buffer(buffer);
    if (!sender->armed.load())
        return 0;
    const jack_nframes_t base = jack_last_frame_time(sender->client);
    if (!sender->begun) {
        sender->begun = true;
        sender->origin = base + frames;
    }
    // What fell due in cycles the server ran without us goes out at the start of this one.
    jack_nframes_t last = 0;
    while (sender->next < sender->script.size()) {
        const jack_nframes_t due = sender->origin + sender->offsets[sender->next];
        const auto into = std::int64_t(std::int32_t(due - base));
        if (into >= std::int64_t(frames))
            break;
        const auto frame = jack_nframes_t(std::max<std::int64_t>(std::max<std::int64_t>(into, 0), last));
        const ScriptEvent& event = sender->script[sender->next];
        jack_midi_event_write(buffer, frame, event.bytes.data(), event.bytes.size());
        last = frame;
        ++sender->next;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The signals that end it are taken by the main thread alone, which closes the client before it goes.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    if (argc < 3) {
        std::fprintf(stderr, "usage: middleman-clock-sender <client name> <connections> <step>...\n");
        return 2;
    }
    Sender sender;
    if (!Parse(argc - 3, argv + 3, sender.script))
        return 2;
    const int connections = std::atoi(argv[2]);
    // Under its own name, which the tests look for: a client of the program started before it may hold the
    // name a moment after that one ended.
    // What the client library tells goes to the standard error: the standard output says only "active".
    jack_set_info_function([](const char* message) { std::fprintf(stderr, "%s\n", message); });
    std::string why;
    sender.client = OpenJackClient(argv[1], jack_options_t(JackNoStartServer | JackUseExactName), 10, &why);
    if (!sender.client) {
        std::fprintf(stderr, "middleman-clock-sender: %s\n", why.c_str());
        return 1;
    }
    const double rate = jack_get_sample_rate(sender.client);
    for (const ScriptEvent& event : sender.script)
        sender.offsets.push_back(jack_nframes_t(std::llround(event.seconds * rate)));
    sender.out = jack_port_register(sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!sender.out) {
        std::fprintf(stderr, "middleman-clock-sender: no port \"out\" could be registered\n");
        std::_Exit(1);
    }
    jack_set_process_callback(sender.client, &Process, &sender);
    if (!ActivateJackClient(sender.client, &why)) {
        // Ended at once: the late thread may yet begin in the client, which is not to be closed.
        std::fprintf(stderr, "middleman-clock-sender: %s\n", why.c_str());
        std::_Exit(kNotActivated);
    }
    std::printf("active\n");
    std::fflush(stdout);
    // The script begins once its listeners hear this port, a few of the server's cycles after they connected.
    std::atomic<bool> closing { false };
    std::thread arming([&] {
        while (!closing.load() && jack_port_connected(sender.out) < connections)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::uint64_t connected = sender.cycles.load();
        while (!closing.load() && sender.cycles.load() < connected + 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sender.armed.store(true);
    });
    int signal = 0;
    sigwait(&ending, &signal);
    closing.store(true);
    arming.join();
    jack_client_close(sender.client);
    std::_Exit(0);
}
