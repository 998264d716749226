#include "filleranswer.h"

#include <httplib.h>

#include <QMap>

#include <zlib.h>

#include <mutex>
#include <string>

namespace standin {

namespace {

constexpr qint64 kBlock = 64 * 1024;

// `bytes` blanks as a gzip stream, compressed a block at a time: the
// blanks themselves are never held whole.
QByteArray gzippedBlanks(qint64 bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray blanks(int(kBlock), ' ');
    QByteArray out;
    char buffer[kBlock];
    qint64 left = bytes;
    int status = Z_OK;
    do {
        const qint64 take = qMin(left, kBlock);
        left -= take;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blanks.constData()));
        stream.avail_in = uInt(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof(buffer);
            status = deflate(&stream, flush);
            out.append(buffer, int(sizeof(buffer) - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

// Bombs are made once per size: a benchmark asks for the same one again.
QByteArray cachedBomb(qint64 bytes)
{
    static std::mutex mutex;
    static QMap<qint64, QByteArray> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(bytes);
    if (it == made.end())
        it = made.insert(bytes, gzippedBlanks(bytes));
    return it.value();
}

} // namespace

void sendFiller(httplib::Response& res, int status, const QByteArray& contentType, qint64 bytes, bool gzip,
                std::atomic<qint64>* sent)
{
    res.status = status;
    const std::string type = contentType.isEmpty() ? std::string("application/octet-stream") : contentType.toStdString();
    // A block is counted before it is written: a client that has read it
    // may finish before the write returns.
    // The bomb goes with its (compressed) length, as servers send a
    // compressed answer; the plain blanks chunked, with no announced
    // length: only what arrives tells their size.
    if (gzip) {
        const QByteArray bomb = cachedBomb(bytes);
        res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(size_t(bomb.size()), type,
                                 [bomb, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t take = std::min(length, size_t(kBlock));
                                     *sent += qint64(take);
                                     return sink.write(bomb.constData() + offset, take);
                                 });
        return;
    }
    const QByteArray blanks(int(kBlock), ' ');
    res.set_chunked_content_provider(type, [blanks, bytes, sent](size_t offset, httplib::DataSink& sink) {
        const size_t take = std::min(size_t(bytes) - offset, size_t(kBlock));
        *sent += qint64(take);
        if (!sink.write(blanks.constData(), take))
            return false;
        if (offset + take == size_t(bytes))
            sink.done();
        return true;
    });
}

} // namespace standin
