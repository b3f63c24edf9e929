/*
 * Works out a record's sort values once, at construction, so that comparing records repeats
 * neither the path search nor the quality rating.
 */
#include "Verdanel/Files/CFileIndexInfoExt.h"

CFileIndexInfoExt::CFileIndexInfoExt(const loop::CFileIndexInfo& info)
    : loop::CFileIndexInfo(info)
    , m_sortName(std::make_shared<const std::string>(lastPathComponent(info.getPath())))
    // A tempo that is not a number is not below 0: not a one-shot.
    , m_sortQuality(quality(info.getAdditionalInfo(), info.getAdditionalInfo().tempo < 0.0f))
{
}

std::int32_t CFileIndexInfoExt::quality(const loop::AdditionalFileInfo& info, bool oneShot)
{
    // The deductions are 4, 2 and 1: a one-shot with its own tags goes from 7 to 3 to 1.
    std::int32_t quality = 7;
    if (info.numberOfBeatsDerived || oneShot)
        quality = 3;
    if (info.transientsDerived || oneShot)
        quality -= 2;
    if (info.searchTagsDerived)
        quality -= 1;
    return quality;
}

std::string CFileIndexInfoExt::lastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    // "/loops/drums/" gives "drums", while "/" keeps its one slash and is returned whole.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed.size() == 1)
        return trimmed;
    return trimmed.substr(slash + 1);
}
