// Input: what another program (or the browser itself) offers when files are dropped on the
// browser's Favorites list or the host's tracks: the first byte chooses which of the types the
// drag carries (the browser's one path and list of paths, a URL list, plain text), the rest are
// their data, separated by NUL bytes. Whatever is offered, the paths read from it are absolute,
// hold no NUL or line break and are no more than the limit; each one that names nothing is among
// the missing ones (which are all among the paths), so that the drop can say which it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <QMimeData>

#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    foundation::ThreadKindMark mainThread(foundation::ThreadKind::Main);
    if (size == 0)
        return 0;
    const char* const types[] = { FilePathPboardType, FilePathsPboardType, DirectoryController::kUriListMimeType,
        DirectoryController::kPlainTextMimeType };
    const std::uint8_t chosen = data[0];
    std::vector<std::string> parts(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    QMimeData offered;
    std::size_t next = 0;
    for (std::size_t t = 0; t < 4; ++t)
        if (chosen & (1u << t)) {
            const std::string& part = parts[std::min(next++, parts.size() - 1)];
            offered.setData(QString::fromLatin1(types[t]), QByteArray(part.data(), qsizetype(part.size())));
        }
    const std::optional<DirectoryController::DropPayload> drop
        = DirectoryController::readDrop(DirectoryTables::offeredData(offered));
    if (!drop)
        return 0;
    if (drop->paths.empty() || drop->paths.size() > DirectoryController::kMaximumDraggedFiles)
        std::abort();
    for (const std::string& path : drop->paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos
            || path.find('\n') != std::string::npos)
            std::abort();
        struct stat status;
        const bool listedMissing = std::find(drop->missing.begin(), drop->missing.end(), path) != drop->missing.end();
        if (::lstat(path.c_str(), &status) != 0 && !listedMissing)
            std::abort();
    }
    for (const std::string& path : drop->missing)
        if (std::find(drop->paths.begin(), drop->paths.end(), path) == drop->paths.end())
            std::abort();
    return 0;
}
