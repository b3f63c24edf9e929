#pragma once
// Whether an AIFF file whose tags were saved, or which a peer rewrote or copied, is the work claimed: read
// back, it holds the tags saved and the very sample bytes it held before (a copy, the very bytes).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Plinthe/Formats/CAIFFileParser.h"

namespace benchsupport {

// An AIFF file's sample bytes as they lie in it; empty when it cannot be read.
inline std::string aiffSampleBytes(const std::filesystem::path& path)
{
    loop::CAIFFileParser parser(path);
    try {
        parser.parse(loop::IFileParser::kFormatInfo);
    } catch (const std::exception&) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(parser.getSampleOffset()));
    std::string bytes(parser.getSampleLengthInBytes(), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return in ? bytes : std::string();
}

// What is wrong with an AIFF file that should hold `samples`, the sample bytes it held before it was
// rewritten: empty when it does.
inline std::string keptSamplesFault(const std::filesystem::path& path, const std::string& samples)
{
    const std::string now = aiffSampleBytes(path);
    if (now.empty() && !samples.empty())
        return path.filename().string() + " cannot be read back";
    return now == samples ? std::string() : path.filename().string() + " does not hold the samples it held";
}

// What is wrong with a copy of a file, which a peer made: it must hold the file's bytes.
inline std::string copyFault(const std::filesystem::path& copy, const std::filesystem::path& file)
{
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return bytes(copy) == bytes(file)
        ? std::string()
        : copy.filename().string() + " does not hold the bytes of " + file.filename().string();
}

// The same for a file whose tags were saved: it must also hold `information` (name, author, copyright and
// comment).
inline std::string savedTagsFault(const std::filesystem::path& path, const std::string& samples,
    const loop::IFileParser::FileInformation& information)
{
    loop::CAIFFileParser parser(path);
    loop::IFileParser::FileInformation read;
    try {
        parser.parse(loop::IFileParser::kParseAll);
    } catch (const std::exception&) {
        return path.filename().string() + " cannot be read back";
    }
    if (!parser.getFileInformation(read) || !(read == information))
        return path.filename().string() + " holds the author \"" + read.mAuthor + "\" and the comment \""
            + read.mComment + "\", not \"" + information.mAuthor + "\" and \"" + information.mComment + "\"";
    return keptSamplesFault(path, samples);
}

} // namespace benchsupport
