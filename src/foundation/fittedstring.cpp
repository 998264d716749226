#include "fittedstring.h"

#include <QIODevice>
#include <QtEndian>

QDataStream& operator>>(QDataStream& in, FittedString target)
{
    target.text.clear();
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok || bytes == 0xffffffff)
        return in;
    if (bytes == 0) {
        target.text = QLatin1String("");
        return in;
    }
    // A length that is odd, or longer than what is left to read, is damage:
    // nothing is allocated for it. What is left is asked of the device only
    // for a long string: a file answers it by asking the system for its
    // size, and a short one is read and found cut as cheaply.
    constexpr quint32 kAskedFrom = 1 << 20;
    QIODevice* device = in.device();
    if (bytes % 2 != 0 || !device || (bytes >= kAskedFrom && qint64(bytes) > device->bytesAvailable())) {
        in.setStatus(bytes % 2 != 0 ? QDataStream::ReadCorruptData : QDataStream::ReadPastEnd);
        return in;
    }
    QString text(int(bytes / 2), Qt::Uninitialized);
    if (in.readRawData(reinterpret_cast<char*>(text.data()), int(bytes)) != int(bytes)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return in;
    }
    if (in.byteOrder() == QDataStream::BigEndian)
        qFromBigEndian<ushort>(text.constData(), text.size(), text.data());
    else
        qFromLittleEndian<ushort>(text.constData(), text.size(), text.data());
    target.text = text;
    return in;
}
