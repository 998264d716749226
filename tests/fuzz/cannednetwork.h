#pragma once

// A network access manager that sends nothing: every request is answered at
// once, from the event loop, with the canned answer of the moment (status,
// headers, a body in chunks, or a network error), as a reply from the
// network would arrive.

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstring>

namespace fuzz {

struct CannedAnswer
{
    int status = 200; // 0: no HTTP status at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType = "application/json";
    QList<QByteArray> chunks; // the body, as it arrives
};

// The status of an answer, chosen by one byte of the input: the statuses
// the service's routes answer with, as Qt reports them, and connections
// that broke without one.
inline void setStatus(CannedAnswer& answer, unsigned char choice)
{
    struct Status
    {
        int code;
        QNetworkReply::NetworkError error;
    };
    static const Status statuses[] = {
        {200, QNetworkReply::NoError},
        {201, QNetworkReply::NoError},
        {204, QNetworkReply::NoError},
        {400, QNetworkReply::ProtocolInvalidOperationError},
        {401, QNetworkReply::AuthenticationRequiredError},
        {402, QNetworkReply::UnknownContentError},
        {403, QNetworkReply::ContentAccessDenied},
        {404, QNetworkReply::ContentNotFoundError},
        {409, QNetworkReply::ContentConflictError},
        {422, QNetworkReply::UnknownContentError},
        {429, QNetworkReply::UnknownContentError},
        {500, QNetworkReply::InternalServerError},
        {503, QNetworkReply::ServiceUnavailableError},
        {0, QNetworkReply::RemoteHostClosedError},
        {0, QNetworkReply::ConnectionRefusedError},
    };
    const Status& status = statuses[choice % (sizeof(statuses) / sizeof(statuses[0]))];
    answer.status = status.code;
    answer.error = status.error;
}

// The body in `count` pieces (at least one byte each), as they arrive.
inline QList<QByteArray> piecesOf(const QByteArray& body, int count)
{
    QList<QByteArray> chunks;
    const int size = qMax(1, (body.size() + count - 1) / count);
    for (int at = 0; at < body.size(); at += size)
        chunks.append(body.mid(at, size));
    return chunks;
}

class CannedReply : public QNetworkReply
{
public:
    CannedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                const CannedAnswer& answer, QObject* parent)
        : QNetworkReply(parent)
        , m_answer(answer)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (answer.status != 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        if (!answer.contentType.isEmpty())
            setRawHeader("Content-Type", answer.contentType);
        QMetaObject::invokeMethod(this, [this] { deliverNext(); }, Qt::QueuedConnection);
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_answer.chunks.clear();
        m_answer.error = QNetworkReply::OperationCanceledError;
        finish();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_buffer.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_buffer.size()));
        std::memcpy(data, m_buffer.constData(), size_t(n));
        m_buffer.remove(0, int(n));
        return n;
    }

private:
    void deliverNext()
    {
        if (isFinished())
            return;
        if (m_answer.chunks.isEmpty()) {
            finish();
            return;
        }
        m_buffer += m_answer.chunks.takeFirst();
        emit readyRead();
        QMetaObject::invokeMethod(this, [this] { deliverNext(); }, Qt::QueuedConnection);
    }
    void finish()
    {
        if (m_answer.error != QNetworkReply::NoError) {
            setError(m_answer.error, QStringLiteral("canned failure"));
            emit errorOccurred(m_answer.error);
        }
        setFinished(true);
        emit finished(); // the manager passes it on as its own finished(reply)
    }

    CannedAnswer m_answer;
    QByteArray m_buffer;
};

class CannedNetworkAccessManager : public QNetworkAccessManager
{
public:
    CannedAnswer answer;
    int sent = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice*) override
    {
        ++sent;
        return new CannedReply(operation, request, answer, this);
    }
};

} // namespace fuzz
