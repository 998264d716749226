#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

// One PNG file the image downloader wrote: its pixel size, which copy it is
// and where it lies. The list of them travels from the downloader's thread
// to the GUI thread in a queued signal.
struct DownloadedImageInfo
{
    enum Variant { ListCopy = 0, Original = 1 };

    QSize size;
    int variant = ListCopy;
    QString path;

    bool operator==(const DownloadedImageInfo& other) const
    {
        return size == other.size && variant == other.variant && path == other.path;
    }
};

using DownloadedImageInfoList = QList<DownloadedImageInfo>;

// Size, variant as a signed 32-bit integer, path.
QDataStream& operator<<(QDataStream& out, const DownloadedImageInfo& info);
QDataStream& operator>>(QDataStream& in, DownloadedImageInfo& info);

// The list as Qt streams lists: a count, then each entry. Reading does not
// trust the count (Qt's own list reading reserves it at once, so a damaged
// count asks for an enormous allocation): entries are read while the stream
// holds them, and a list cut short reads as empty.
QDataStream& operator<<(QDataStream& out, const DownloadedImageInfoList& infos);
QDataStream& operator>>(QDataStream& in, DownloadedImageInfoList& infos);

// Registers DownloadedImageInfo and DownloadedImageInfoList with their stream
// operators. Added to the start-up registration of value types; the image
// controller also calls it before it connects across threads. Calling it
// again does no harm.
void registerDownloadedImageTypes();

Q_DECLARE_METATYPE(DownloadedImageInfo)
Q_DECLARE_METATYPE(DownloadedImageInfoList)
