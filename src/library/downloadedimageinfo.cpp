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
