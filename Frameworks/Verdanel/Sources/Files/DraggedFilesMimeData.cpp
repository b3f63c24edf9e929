/*
 * Packs the dragged paths twice into one QMimeData, once under the program's own type and once as
 * URLs.
 */
#include "Verdanel/Files/DraggedFilesMimeData.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include "Foundation/PropertyListSerialization.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CURL.h"

QMimeData* mimeDataOfDraggedFiles(const std::string& type, const std::vector<std::string>& paths)
{
    auto* data = new QMimeData;
    // Under the single-path type only the first path is written, though the URLs still name them
    // all. No paths at all go to the other branch, which writes an empty list.
    if (type == FilePathPboardType && !paths.empty()) {
        data->setData(QString::fromLatin1(FilePathPboardType), QByteArray::fromStdString(paths.front()));
    } else {
        std::vector<foundation::PropertyList> list;
        for (const std::string& path : paths)
            list.emplace_back(path);
        const std::vector<std::uint8_t> bytes = foundation::PropertyListSerialization::write(
            foundation::PropertyList::array(std::move(list)), foundation::PropertyListSerialization::Format::XML);
        data->setData(QString::fromLatin1(FilePathsPboardType),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    QList<QUrl> urls;
    // The URL string is already encoded, so the path never passes through a QString, which would
    // replace bytes that are not UTF-8.
    for (const std::string& path : paths)
        urls.append(QUrl::fromEncoded(QByteArray::fromStdString(zeltrix::CURL(path).getURLString())));
    data->setUrls(urls);
    return data;
}
