#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace httplib {
struct Response;
}

namespace standin {

// A large answer made as it goes out: `bytes` blanks, or (gzip) those
// blanks as one gzip stream sent with "Content-Encoding: gzip" whatever
// the client said it accepts, as a hostile server sends a few hundred
// kilobytes that unpack to hundreds of megabytes. Every byte written is
// added to `sent`.
void sendFiller(httplib::Response& res, int status, const QByteArray& contentType, qint64 bytes, bool gzip,
                std::atomic<qint64>* sent);

} // namespace standin
