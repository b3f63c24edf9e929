#pragma once
// The location of a local file or folder. Made from the platform URL (a path
// or a "file:" URL) or from a path; answers both forms.
#include <string>
#include <string_view>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"
#include "Zeltrix/CString.h"

namespace zeltrix {

class CURL : public CSharedObject {
public:
    enum PathStyle : int { kPOSIXPathStyle = 0 };

    // A path (relative ones are taken from the current folder) or a "file:"
    // URL on this machine; a trailing '/' marks a folder. Throws
    // CParamException for other schemes, remote hosts and bad escapes.
    explicit CURL(std::string_view url);
    // A path in the given style (only POSIX paths exist here).
    CURL(const CString& path, int pathStyle, bool isDirectory);

    // The absolute file-system path, without a trailing '/' (except the root).
    const std::string& getPath() const noexcept { return m_path; }
    // The "file://" form with the path's bytes percent-escaped.
    std::string getURLString() const;
    bool isDirectory() const noexcept { return m_isDirectory; }

    bool operator==(const CURL& other) const noexcept
    {
        return m_path == other.m_path && m_isDirectory == other.m_isDirectory;
    }

private:
    void setPath(std::string path, bool isDirectory);

    std::string m_path;
    bool m_isDirectory = false;
};

using CURLRef = CSharedObjectRef<CURL>;

} // namespace zeltrix
