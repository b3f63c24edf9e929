/*
 * Builds one table row from an index record in a single factory call. The order inside it matters:
 * oneshot() reads the rounded tempo, so the tempo is stored before the beats and the quality are
 * worked out. Key names come from a shared list that is filled on first use.
 */
#include "Verdanel/Files/BridgedFileIndexInfo.h"

#include <cmath>
#include <limits>

#include "Plinthe/Support/LocalizedString.h"
#include "Verdanel/Files/CFileIndexInfoExt.h"
#include "Verdanel/Files/FileHintImages.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"

namespace {

// Halves go to the even neighbour; a tempo that is no number shows as 0, one beyond the integers
// as the nearest one.
std::int32_t roundedTempo(float tempo)
{
    if (std::isnan(tempo))
        return 0;
    // 120.5 becomes 120 and 121.5 becomes 122. The clamp comes before the conversion, since
    // converting a value outside the integer's range is undefined.
    const double rounded = std::nearbyint(double(tempo));
    return std::int32_t(std::clamp(
        rounded, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

foundation::Ref<BridgedFileIndexInfo> BridgedFileIndexInfo::initWithCFileIndexInfo(const loop::CFileIndexInfo& info)
{
    foundation::Ref<BridgedFileIndexInfo> record(new BridgedFileIndexInfo);
    record->m_additionalFileInfo = info.getAdditionalInfo();
    if (gKeyStrings.empty())
        loadKeyStrings();
    record->m_fileName = info.getPath();
    record->m_fileNameLastPathComponent = QString::fromUtf8(CFileIndexInfoExt::lastPathComponent(record->m_fileName));
    const loop::AdditionalFileInfo& additional = record->m_additionalFileInfo;
    record->m_tempoValue = roundedTempo(additional.tempo);
    record->m_beatValue = record->oneshot() ? -1 : additional.numberOfBeats;
    const std::size_t key = searchtables::keyNameIndexForRootNote(additional.rootNote);
    record->m_keyString = key < gKeyStrings.size() ? QString::fromStdString(gKeyStrings[key]) : QString();
    record->m_quality = CFileIndexInfoExt::quality(additional, record->oneshot());
    record->m_qualityImage = FileHintImages::imageForQuality(record->m_quality);
    return record;
}

void BridgedFileIndexInfo::additionalFileInfo(loop::AdditionalFileInfo* info) const
{
    if (info)
        *info = m_additionalFileInfo;
}

void BridgedFileIndexInfo::loadKeyStrings()
{
    // This appends without clearing, so the factory calls it only while the list is empty; the
    // position in gNotes is the index used for lookup.
    for (const char* note : gNotes)
        gKeyStrings.push_back(LocalizedString::forKey(note, "Verdanel"));
}
