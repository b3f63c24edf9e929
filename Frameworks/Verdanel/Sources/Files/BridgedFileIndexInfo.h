#pragma once
// One row of the search results table: every value it shows, computed once from a result record.
// The path keeps its bytes, so that a file whose name is not UTF-8 is still found by it.
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Search/CFileIndexInfo.h"

class BridgedFileIndexInfo : public foundation::Object {
public:
    static foundation::Ref<BridgedFileIndexInfo> initWithCFileIndexInfo(const loop::CFileIndexInfo& info);

    // The full path as the file system spells it.
    const std::string& fileName() const { return m_fileName; }
    // Its last component, for showing (bytes that are not UTF-8 show as replacement characters).
    const QString& fileNameLastPathComponent() const { return m_fileNameLastPathComponent; }
    // The tempo to the nearest integer, halves to the even one; -1 for a one-shot.
    std::int32_t tempoValue() const { return m_tempoValue; }
    const QString& keyString() const { return m_keyString; }
    // -1 for a one-shot, else the number of beats.
    std::int32_t beatValue() const { return m_beatValue; }
    const QImage& qualityImage() const { return m_qualityImage; }
    std::int32_t quality() const { return m_quality; }
    bool oneshot() const { return m_tempoValue == -1; }
    void additionalFileInfo(loop::AdditionalFileInfo* info) const;

    // Fills gKeyStrings with the localized key names (13, "none" last).
    static void loadKeyStrings();

private:
    BridgedFileIndexInfo() = default;

    std::string m_fileName;
    QString m_fileNameLastPathComponent;
    std::int32_t m_tempoValue = 0;
    QString m_keyString;
    std::int32_t m_beatValue = 0;
    QImage m_qualityImage;
    std::int32_t m_quality = 0;
    loop::AdditionalFileInfo m_additionalFileInfo;
};
