/*
 * Asks each sound system directly whether there is something to play into, and offers the answers
 * through one C function taking the system's name. Each check opens its own short-lived connection
 * and closes it before returning, so no state is kept between calls. The PulseAudio check is
 * asynchronous: it turns a private main loop until the sink list is complete or a deadline passes.
 */
#include "Audio/Devices/SoundSystemOutputs.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pulse/pulseaudio.h>

namespace {

void Silent(const char*) { }

// A server that is up answers at once; one that hangs must not hold the start of the program.
constexpr auto kPulsePatience = std::chrono::seconds(2);

} // namespace

bool SoundSystemOutputs::Jack()
{
    // Without a server the library would print every failed connection.
    jack_set_error_function(&Silent);
    jack_set_info_function(&Silent);
    jack_status_t status {};
    jack_client_t* client = jack_client_open("Tessaryn output check", JackNoStartServer, &status);
    if (!client)
        return false;
    // JACK names ports from its own side: a physical input port is one that clients play into,
    // such as a loudspeaker's.
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
    const bool found = ports && ports[0];
    jack_free(ports);
    jack_client_close(client);
    return found;
}

bool SoundSystemOutputs::Alsa()
{
    // The cards the kernel's driver offers; the library's own plug-in devices ("null", "pulse")
    // are no hardware.
    int card = -1;
    // Starting from -1 yields the first card, and the library sets the number back to -1 after the
    // last one, which ends the loop. The device loop below works the same way.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char name[32];
        std::snprintf(name, sizeof name, "hw:%d", card);
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open(&control, name, 0) < 0)
            continue;
        bool found = false;
        int device = -1;
        while (!found && snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
            snd_pcm_info_t* info = nullptr;
            snd_pcm_info_alloca(&info);
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
            // The query fails for a device without a playback stream, so a card that only records
            // is passed over.
            found = snd_ctl_pcm_info(control, info) == 0;
        }
        snd_ctl_close(control);
        if (found)
            return true;
    }
    return false;
}

namespace {

// Shared between Pulse(), which turns the loop, and OnSink(), which gets it as its data pointer
// and sets the result.
struct PulseQuery {
    pa_mainloop* loop = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool found = false;

    // One turn of the loop, never past the deadline; false once it has passed.
    bool Turn()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Time is left here, so the timeout is not negative, which the main loop would take as
        // waiting without limit. The full two seconds make 2,000,000 microseconds, well within an
        // int.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
        if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0)
            return false;
        return pa_mainloop_dispatch(loop) >= 0;
    }
};

// Runs inside Turn() once for each sink, then a last time with a nonzero end marker and no sink to
// read.
void OnSink(pa_context*, const pa_sink_info* sink, int last, void* data)
{
    // A server without hardware shows a stand-in sink that plays into nothing.
    if (last == 0 && sink && sink->name && std::strcmp(sink->name, "auto_null") != 0)
        static_cast<PulseQuery*>(data)->found = true;
}

} // namespace

bool SoundSystemOutputs::Pulse()
{
    PulseQuery query;
    query.loop = pa_mainloop_new();
    if (!query.loop)
        return false;
    // One deadline covers connecting and listing together: a connection that takes 1.5 seconds
    // leaves half a second for the sinks.
    query.deadline = std::chrono::steady_clock::now() + kPulsePatience;
    pa_context* context = pa_context_new(pa_mainloop_get_api(query.loop), "Tessaryn output check");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t state = pa_context_get_state(context);
        // The state moves on only while the loop is turned. A refused connection leaves the good
        // states and ends the wait early.
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && query.Turn())
            state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation* listing = pa_context_get_sink_info_list(context, &OnSink, &query)) {
                while (pa_operation_get_state(listing) == PA_OPERATION_RUNNING && query.Turn()) { }
                pa_operation_unref(listing);
            }
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    // The context works through this loop's API, so the loop is freed after it.
    pa_mainloop_free(query.loop);
    return query.found;
}

// A null or unknown name matches none of the three and answers 0.
extern "C" __attribute__((visibility("default"))) int tessarynSoundSystemOffersOutput(const char* system)
{
    const std::string name = system ? system : "";
    if (name == "jack")
        return SoundSystemOutputs::Jack();
    if (name == "alsa")
        return SoundSystemOutputs::Alsa();
    if (name == "pulse")
        return SoundSystemOutputs::Pulse();
    return 0;
}
