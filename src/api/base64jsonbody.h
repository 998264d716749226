#pragma once

#include <QIODevice>

#include <memory>

namespace VelquorAPI {

// A JSON body with one string value that is the source's bytes in Base64,
// made as it is read: a block of the source at a time,
// so that a file of any size is sent without being held in memory. Random
// access with a known size (the network sends it with its length and can
// send it again from the start). The source must be open for reading, not
// sequential, and keep its size while the body is read.
class Base64JsonBody : public QIODevice
{
    Q_OBJECT

public:
    // `emptyBody` is the body with the value empty (its only "\"\""), as the
    // request writes its bodies; takes the source; opens itself for
    // reading.
    Base64JsonBody(const QByteArray& emptyBody, std::unique_ptr<QIODevice> source, QObject* parent = nullptr);
    ~Base64JsonBody() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

    // Source bytes encoded at most per read (a multiple of 3).
    static constexpr qint64 kSourceBlock = 48 * 1024;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // Up to maxSize bytes of the Base64 text from its offset on; -1 when
    // the source failed.
    qint64 readEncoded(qint64 offset, char* data, qint64 maxSize);

    QByteArray m_prefix;
    QByteArray m_suffix;
    std::unique_ptr<QIODevice> m_source;
    qint64 m_encodedSize = 0;
    qint64 m_offset = 0;
};

} // namespace VelquorAPI
