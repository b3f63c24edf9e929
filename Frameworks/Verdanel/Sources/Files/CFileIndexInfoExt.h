#pragma once
// A search result record with the two values sorting needs: the file's name and its quality. The
// name is shared between copies, which the sort makes many of.
#include <cstdint>
#include <memory>
#include <string>

#include "Plinthe/Search/CFileIndexInfo.h"

class CFileIndexInfoExt : public loop::CFileIndexInfo {
public:
    explicit CFileIndexInfoExt(const loop::CFileIndexInfo& info);

    // The last component of the path, as its bytes.
    const std::string& sortName() const { return *m_sortName; }
    std::int32_t sortQuality() const { return m_sortQuality; }

    // 0 to 7: 4 when the beat count is the file's own (not estimated, not a one-shot), 2 when its
    // slices are, 1 when its keywords are its tags'.
    static std::int32_t quality(const loop::AdditionalFileInfo& info, bool oneShot);
    // The last component of a path; the path itself when it has no "/".
    static std::string lastPathComponent(const std::string& path);

private:
    std::shared_ptr<const std::string> m_sortName;
    std::int32_t m_sortQuality;
};
