#pragma once
// What a drag of loop files out of the browser carries: our own type for the browser and the
// host (FilePathPboardType with one path, FilePathsPboardType with a property list of paths), and
// the files' URLs for every other program. A path's bytes are kept as they are, also when they
// are no UTF-8.
#include <string>
#include <vector>

class QMimeData;

QMimeData* mimeDataOfDraggedFiles(const std::string& type, const std::vector<std::string>& paths);
