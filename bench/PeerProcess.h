#pragma once
// Runs a peer program (sox, ffmpeg, a program of our own) of fixed words, without
// a shell, to its end with its output and errors discarded, and times it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

struct PeerTimes {
    double wall = 0.0; // seconds from start to end
    double cpu = 0.0; // the child's user and system seconds together
};

// Empty when the program could not start or failed.
inline std::optional<PeerTimes> timePeer(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begin;
    return PeerTimes { wall.count(),
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6 };
}

// The CPU seconds alone.
inline std::optional<double> runPeer(std::vector<std::string> words)
{
    const std::optional<PeerTimes> times = timePeer(std::move(words));
    return times ? std::optional<double>(times->cpu) : std::nullopt;
}

} // namespace benchsupport
