#include "base64jsonbody.h"

#include <algorithm>
#include <cstring>

namespace VelquorAPI {

Base64JsonBody::Base64JsonBody(const QByteArray& emptyBody, std::unique_ptr<QIODevice> source, QObject* parent)
    : QIODevice(parent)
    , m_source(std::move(source))
{
    // Cut where the value goes.
    const int quotes = emptyBody.lastIndexOf("\"\"");
    m_prefix = emptyBody.left(quotes + 1);
    m_suffix = emptyBody.mid(quotes + 1);
    const qint64 sourceSize = m_source ? m_source->size() : 0;
    m_encodedSize = (sourceSize + 2) / 3 * 4;
    // Unbuffered: every read comes from readData at the offset kept here.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

Base64JsonBody::~Base64JsonBody() = default;

qint64 Base64JsonBody::size() const
{
    return m_prefix.size() + m_encodedSize + m_suffix.size();
}

bool Base64JsonBody::seek(qint64 pos)
{
    if (pos < 0 || pos > size() || !QIODevice::seek(pos))
        return false;
    m_offset = pos;
    return true;
}

qint64 Base64JsonBody::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && m_offset < size()) {
        const qint64 wanted = maxSize - done;
        qint64 got = 0;
        if (m_offset < m_prefix.size()) {
            got = std::min(wanted, m_prefix.size() - m_offset);
            std::memcpy(data + done, m_prefix.constData() + m_offset, size_t(got));
        } else if (m_offset < m_prefix.size() + m_encodedSize) {
            got = readEncoded(m_offset - m_prefix.size(), data + done, wanted);
            if (got < 0)
                return done > 0 ? done : -1;
        } else {
            const qint64 at = m_offset - m_prefix.size() - m_encodedSize;
            got = std::min(wanted, m_suffix.size() - at);
            std::memcpy(data + done, m_suffix.constData() + at, size_t(got));
        }
        done += got;
        m_offset += got;
    }
    return done;
}

qint64 Base64JsonBody::readEncoded(qint64 offset, char* data, qint64 maxSize)
{
    // Base64 turns every 3 bytes into 4 characters: the block starts at the
    // group that holds the offset and holds the groups this read takes, a
    // block of them at most (a read of a few bytes encodes a few bytes).
    const qint64 group = offset / 4;
    const qint64 skip = offset - group * 4;
    if (!m_source->seek(group * 3))
        return -1;
    const QByteArray block = m_source->read(std::min(kSourceBlock, (skip + maxSize + 3) / 4 * 3));
    if (block.isEmpty())
        return -1;
    const QByteArray encoded = block.toBase64();
    const qint64 got = std::min(maxSize, encoded.size() - skip);
    if (got <= 0)
        return -1;
    std::memcpy(data, encoded.constData() + skip, size_t(got));
    return got;
}

qint64 Base64JsonBody::writeData(const char*, qint64)
{
    return -1;
}

} // namespace VelquorAPI
