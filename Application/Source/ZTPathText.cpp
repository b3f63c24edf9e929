#include "Application/ZTPathText.h"

#include "Foundation/ThreadKind.h"

std::string ZTPathText::macPathFromUnixPath(const std::string& path)
{
    MAIN_THREAD;
    // A file in the converted-files folder is shown with that folder, as every other file with
    // its own: the path names them all.
    return path;
}
