/*
 * Builds the test movies by running ffmpeg through the shell, and supplies the grey value a test
 * should find in a given frame. makeMovies turns a failed command, thrown by run, into a false
 * result with its message.
 */
#include "Movie/Tests/MovieFixtures.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace moviefixtures {

std::string quoted(const std::filesystem::path& path)
{
    // Inside single quotes the shell takes everything literally except the quote itself, so that
    // one is closed, escaped and reopened: a'b becomes 'a'\''b'.
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer {};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), n);
    // release() takes the pipe from its deleter, so it is closed once here and the exit status can
    // be checked.
    const int status = ::pclose(pipe.release());
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    return output;
}

// Limited range luma spans 219 steps above 16, stretched to 255: frame 5 has luma 66, so 50 × 255
// / 219 gives about 58.2.
double greyOfFrame(int frame) { return (10.0 * frame) * 255.0 / 219.0; }

bool makeMovies(const std::filesystem::path& folder, Movies& movies, std::string& failure)
{
    movies.mov = folder / "pattern.mov";
    movies.mp4 = folder / "pattern.mp4";
    movies.dv = folder / "tape.dv";
    movies.silent = folder / "silent.mov";
    const std::string pictures
        = "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,geq=lum='16+10*N':cb=128:cr=128,format=yuv420p\"";
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    try {
        // A movie already in the folder is kept, so repeated calls cost no encoding.
        if (!std::filesystem::exists(movies.mov))
            run(ff + pictures + " -f lavfi -i sine=f=440:r=48000:d=2 -c:v mpeg4 -q:v 1 -c:a aac -shortest "
                + quoted(movies.mov));
        if (!std::filesystem::exists(movies.mp4))
            run(ff + pictures + " -f lavfi -i sine=f=440:r=48000:d=2 -ac 2 -c:v libx264 -preset ultrafast -qp 0 -bf 2 "
                + "-c:a aac -shortest " + quoted(movies.mp4));
        if (!std::filesystem::exists(movies.dv))
            run(ff + "-f lavfi -i testsrc=s=720x576:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -target pal-dv "
                + quoted(movies.dv));
        if (!std::filesystem::exists(movies.silent))
            run(ff + pictures + " -c:v mpeg4 -q:v 1 -an " + quoted(movies.silent));
    } catch (const std::exception& error) {
        failure = error.what();
        return false;
    }
    return true;
}

} // namespace moviefixtures
