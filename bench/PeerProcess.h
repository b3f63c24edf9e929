#pragma once
// Runs a peer program (sox, ffmpeg, a program of our own) of fixed words, without
// a shell, to its end with its errors discarded, and times it. Its output is
// discarded too, or handed back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

struct PeerTimes {
    double wall = 0.0; // seconds from start to end
    double cpu = 0.0; // the child's user and system seconds together
    std::int64_t startNs = 0; // the monotonic clock just before the child was started
};

namespace detail {

inline std::optional<PeerTimes> spawnAndWait(std::vector<std::string>& words, std::string* output)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeEnds[2] = { -1, -1 };
    if (output && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec started {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        for (ssize_t got = 0; spawned == 0 && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
            if (got > 0)
                output->append(buffer, std::size_t(got));
        ::close(pipeEnds[0]);
    }
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begin;
    return PeerTimes { wall.count(),
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6,
        std::int64_t(started.tv_sec) * 1000000000LL + started.tv_nsec };
}

} // namespace detail

// Empty when the program could not start or failed.
inline std::optional<PeerTimes> timePeer(std::vector<std::string> words)
{
    return detail::spawnAndWait(words, nullptr);
}

// The same, with what the program printed.
inline std::optional<PeerTimes> timePeer(std::vector<std::string> words, std::string& output)
{
    return detail::spawnAndWait(words, &output);
}

// The largest resident set of the program in MiB, through GNU time: a child started straight from a large
// process is charged that process's resident set. Empty when time or the program is missing or failed.
inline std::optional<double> peakMemoryMiB(std::vector<std::string> words)
{
    char name[] = "/tmp/peak-memory-XXXXXX";
    const int file = ::mkstemp(name);
    if (file < 0)
        return std::nullopt;
    ::close(file);
    words.insert(words.begin(), { "/usr/bin/time", "-f", "%M", "-o", name });
    const std::optional<PeerTimes> times = timePeer(std::move(words));
    long kibibytes = -1;
    if (std::FILE* in = std::fopen(name, "r")) {
        if (std::fscanf(in, "%ld", &kibibytes) != 1)
            kibibytes = -1;
        std::fclose(in);
    }
    ::unlink(name);
    if (!times || kibibytes < 0)
        return std::nullopt;
    return double(kibibytes) / 1024.0;
}

// The CPU seconds alone.
inline std::optional<double> runPeer(std::vector<std::string> words)
{
    const std::optional<PeerTimes> times = timePeer(std::move(words));
    return times ? std::optional<double>(times->cpu) : std::nullopt;
}

} // namespace benchsupport
