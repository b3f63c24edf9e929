#pragma once
// A file as the undo steps of its edits name it: by where it is now. The steps outlive the file's
// tag model (which goes to rest and is read again when the file is needed), and a save that moves
// the file (a conversion the user goes on editing, Save As) moves the key with it, so every step
// reaches the file where it is. The document hands them out, one per file. Main thread only.
#include <memory>
#include <string>
#include <utility>

class ZTFileKey {
public:
    explicit ZTFileKey(std::string path)
        : m_path(std::move(path))
    {
    }
    const std::string& path() const { return m_path; }
    void moveTo(std::string path) { m_path = std::move(path); }

private:
    std::string m_path;
};

using ZTFileKeyRef = std::shared_ptr<ZTFileKey>;
