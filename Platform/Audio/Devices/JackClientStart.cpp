/*
 * Opens and activates JACK clients within a bounded number of tries, putting each failure into
 * words for the caller. Both retry loops share one open step, which also reports whether another
 * try could help, so they end early when it could not. A full start runs open, setUp and
 * activation in that order on a new client each round. The reason text is overwritten by each
 * failure and not cleared by a later success, so it means something only when the result is null
 * or false.
 */
#include "Audio/Devices/JackClientStart.h"

#include <chrono>
#include <thread>
#include <utility>

std::string JackStatusInWords(jack_status_t status)
{
    // JackFailure is left out because it is the general bit set beside the specific ones; it
    // counts only when none of these matched.
    static constexpr std::pair<int, const char*> kBits[] = {
        { JackInvalidOption, "an option it cannot take" },
        { JackNameNotUnique, "its name is taken" },
        { JackServerFailed, "no server answers" },
        { JackServerError, "the server could not be talked to" },
        { JackNoSuchClient, "no such client" },
        { JackLoadFailure, "it could not be loaded" },
        { JackInitFailure, "it could not be set up" },
        { JackShmFailure, "the server's shared memory could not be reached" },
        { JackVersionError, "its library and the server do not match" },
        { JackBackendError, "the server's driver failed" },
        { JackClientZombie, "the server gave up on it" },
    };
    std::string words;
    for (const auto& [bit, text] : kBits)
        if (status & bit)
            words += (words.empty() ? "" : ", ") + std::string(text);
    // JackFailure alone gets the thread wording, while a status of 0 gives "status 0".
    if (words.empty())
        words = status & JackFailure ? "it did not start (libjack could not start a thread for it in time)"
                                     : "status " + std::to_string(int(status));
    return words;
}

namespace {

// One open; answers whether another try may do better where it failed.
jack_client_t* OpenOnce(const std::string& name, jack_options_t options, std::string* why, bool* again)
{
    jack_status_t status {};
    if (jack_client_t* client = jack_client_open(name.c_str(), options, &status))
        return client;
    if (why)
        *why = "JACK client \"" + name + "\" did not open: " + JackStatusInWords(status);
    // No server, or one that will never take it as asked: another try would say the same.
    *again = !(status & (JackServerFailed | JackInvalidOption | JackVersionError));
    // A name still held by a client that went a moment ago is freed once the server notices.
    if (*again && (status & JackNameNotUnique))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return nullptr;
}

} // namespace

jack_client_t* OpenJackClient(const std::string& name, jack_options_t options, int attempts, std::string* why)
{
    // Starts true so the first try runs; with attempts at 0 the result is null and why stays
    // untouched.
    bool again = true;
    for (int attempt = 0; attempt < attempts && again; ++attempt)
        if (jack_client_t* client = OpenOnce(name, options, why, &again))
            return client;
    return nullptr;
}

bool ActivateJackClient(jack_client_t* client, std::string* why)
{
    if (jack_activate(client) == 0)
        return true;
    // Without filters this lists the whole server's ports, so each must be checked as ours before
    // it is unregistered.
    const char** ports = jack_get_ports(client, nullptr, nullptr, 0);
    for (std::size_t i = 0; ports && ports[i]; ++i)
        if (jack_port_t* port = jack_port_by_name(client, ports[i]); port && jack_port_is_mine(client, port))
            jack_port_unregister(client, port);
    jack_free(ports);
    // A late thread must find no callback, since the context behind it belongs to the caller and
    // may be gone by then.
    jack_set_process_callback(client, nullptr, nullptr);
    jack_set_port_registration_callback(client, nullptr, nullptr);
    jack_set_client_registration_callback(client, nullptr, nullptr);
    jack_set_buffer_size_callback(client, nullptr, nullptr);
    jack_set_sample_rate_callback(client, nullptr, nullptr);
    jack_on_shutdown(client, nullptr, nullptr);
    if (why)
        *why = std::string("JACK client \"") + jack_get_client_name(client)
            + "\" did not activate (libjack could not start its process thread in time)";
    return false;
}

jack_client_t* StartJackClient(const std::string& name, jack_options_t options, int attempts,
    const std::function<bool(jack_client_t*, std::string* why)>& setUp, std::string* why)
{
    bool again = true;
    for (int attempt = 0; attempt < attempts && again; ++attempt) {
        jack_client_t* client = OpenOnce(name, options, why, &again);
        // A failed open uses up a try, and the loop condition then reads the flag it set.
        if (!client)
            continue;
        // A failed setUp is final. The client was not activated, so no late process thread can use
        // it and it can be closed.
        if (!setUp(client, why)) {
            jack_client_close(client);
            return nullptr;
        }
        // The flag is still true here, so a failed activation leads to another open while tries
        // remain.
        if (ActivateJackClient(client, why))
            return client;
    }
    return nullptr;
}
