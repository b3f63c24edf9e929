#pragma once
// Starting a JACK client on a machine so loaded that a new thread may wait over a second to run. libjack
// gives each thread it starts for a client (the channel the server talks to it on when it opens, its
// process thread when it is activated) about a second to begin, and otherwise gives up ("Cannot start
// channel", "Start thread error") though the server is there, and the thread may still begin later. The
// client is then started again, as a user would restart a program: opened anew where the open failed
// (libjack took back what it had started), and where the activation failed, anew beside the failed one,
// which is left open but inert: its late thread may yet begin and use it, so it must never be closed.
#include <functional>
#include <string>

#include <jack/jack.h>

// JACK's status bits, in words.
std::string JackStatusInWords(jack_status_t status);

// Opens a client, again while the server answers but the client did not open (at most `attempts` times in
// all); null, with why in words, where it did not.
jack_client_t* OpenJackClient(const std::string& name, jack_options_t options, int attempts, std::string* why);

// Activates the client. False, with why in words, where it is not active: then it is left inert, its
// ports unregistered and its callbacks (process, client and port registration, buffer size, sample rate,
// shutdown) cleared, and open.
bool ActivateJackClient(jack_client_t* client, std::string* why);

// Opens a client, readies it (setUp: its callbacks and ports; false, with why, where it cannot be) and
// activates it, opening another where the activation failed; null, with why, where none was active after
// `attempts` starts. A client may so come under another name than asked for, as a second one would.
jack_client_t* StartJackClient(const std::string& name, jack_options_t options, int attempts,
    const std::function<bool(jack_client_t*, std::string* why)>& setUp, std::string* why);
