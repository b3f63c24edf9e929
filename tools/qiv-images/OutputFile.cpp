/*
 * Both overloads end in one routine that writes the contents to a sibling path with ".tmp" added
 * and then renames it over the target, throwing when either step fails.
 */
#include "OutputFile.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qivart {

void OutputFile::write(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        // The inner scope closes the stream before the rename, which Windows may refuse for an
        // open file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        throw std::runtime_error("cannot rename " + temporary.string() + ": " + error.message());
}

void OutputFile::write(const std::filesystem::path& path, const std::vector<uint8_t>& contents)
{
    write(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

} // namespace qivart
