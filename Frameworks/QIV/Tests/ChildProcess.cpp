/*
 * Starts a program found through PATH, reads its standard output through a pipe until it ends,
 * then collects its exit status.
 */
#include "QIV/Tests/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess ChildProcess::run(const std::vector<std::string>& arguments)
{
    ChildProcess result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading; otherwise read would never report end of
    // file.
    close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count;
        while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, size_t(count));
        int status = 0;
        // A failed spawn or a child ended by a signal leaves exitStatus at -1, which callers can
        // tell from a real status.
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.exitStatus = WEXITSTATUS(status);
    }
    close(pipeEnds[0]);
    return result;
}
