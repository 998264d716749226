/*
 * Streams picture entries and lists of them through QDataStream and registers both types with
 * these operators. The list operators use the entry operators for their elements. On a failed read
 * an entry keeps its old values, while a list ends up empty.
 */
#include "downloadedimageinfo.h"

#include "metatypes.h"

QDataStream& operator<<(QDataStream& out, const DownloadedImageInfo& info)
{
    out << info.size << qint32(info.variant) << info.path;
    return out;
}

QDataStream& operator>>(QDataStream& in, DownloadedImageInfo& info)
{
    DownloadedImageInfo read;
    qint32 variant = 0;
    in >> read.size >> variant >> read.path;
    read.variant = variant;
    if (in.status() == QDataStream::Ok)
        info = read;
    return in;
}

QDataStream& operator<<(QDataStream& out, const DownloadedImageInfoList& infos)
{
    out << quint32(infos.size());
    for (const DownloadedImageInfo& info : infos)
        out << info;
    return out;
}

QDataStream& operator>>(QDataStream& in, DownloadedImageInfoList& infos)
{
    infos.clear();
    quint32 count = 0;
    in >> count;
    // With a count of 1000 but only two whole entries in the stream, the third read fails and sets
    // the status, which ends the loop; the two entries are then cleared.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        DownloadedImageInfo info;
        in >> info;
        if (in.status() == QDataStream::Ok)
            infos.append(info);
    }
    if (in.status() != QDataStream::Ok)
        infos.clear();
    return in;
}

void registerDownloadedImageTypes()
{
    metatypes::registerStreamableType<DownloadedImageInfo>("DownloadedImageInfo");
    metatypes::registerStreamableType<DownloadedImageInfoList>("DownloadedImageInfoList");
}

namespace {

// Joins the registration that start-up runs for every value type.
[[maybe_unused]] const bool registeredAtStartUp = [] {
    metatypes::addRegistration(&registerDownloadedImageTypes);
    return true;
}();

} // namespace
