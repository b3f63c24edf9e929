#pragma once
// Which files the browser takes for movies it can preview: a name ending in one of the movie
// layer's extensions, else a file whose content is a DV stream or a movie the layer reads.
#include <string>
#include <vector>

class VideoUtilities {
public:
    // The extensions (lower case, without the dot) and the type code of a DV stream ("dvc!").
    static const std::vector<std::string>& knownVideoFileTypes();
    // A known extension answers yes without touching the file; otherwise the file's content
    // decides, read only as far as the movie layer's probe goes. Any failure answers no.
    static bool isAcceptableVideoFile(const std::string& path);
    // The file's type code as this system knows it: "dvc!" for a DV stream, "MooV" for a movie
    // of the QuickTime family, empty for anything else or a file that cannot be read.
    static std::string fileTypeCode(const std::string& path);
};
