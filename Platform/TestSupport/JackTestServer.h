#pragma once
// A private JACK server with the dummy driver for tests that play in real time:
// started under a name of its own, pointed at through JACK_DEFAULT_SERVER, and
// stopped by its process id when the object goes.
#include <string>
#include <sys/types.h>

namespace testsupport {

class JackTestServer {
public:
    explicit JackTestServer(std::string name);
    ~JackTestServer();
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    // Waits until a client can connect; false when the server could not start or died.
    bool WaitUntilReady();

private:
    std::string m_name;
    pid_t m_pid = 0;
};

} // namespace testsupport
