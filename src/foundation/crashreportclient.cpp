#include "crashreportclient.h"

#include "fatalsignals.h"
#include "privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* levelName(CrashReportClient::Level level)
{
    switch (level) {
    case CrashReportClient::Level::Debug: return "debug";
    case CrashReportClient::Level::Info: return "info";
    case CrashReportClient::Level::Warning: return "warning";
    case CrashReportClient::Level::Error: return "error";
    case CrashReportClient::Level::Fatal: return "fatal";
    }
    return "error";
}

QString newEventId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Everything a fatal-signal handler needs, serialised beforehand, so that it
// only writes bytes. The crash envelope is written as
//   headerStart, time, eventStart, breadcrumbs joined by commas,
//   "],\"timestamp\":\"", time, "\",\"exception\":{\"signal\":", number, "}}\n"
// where the time is the crash's own. The head changes with the tags and the
// user; each breadcrumb is serialised once, when it is added.
struct CrashHead
{
    std::string path;        // file path of the envelope
    std::string headerStart; // envelope header up to its "sent_at" time
    std::string eventStart;  // rest of the header, item header, event up to its breadcrumbs
};

// What one handler reads: never changed once published, and freed only
// when no handler can be reading it.
struct CrashSnapshot
{
    std::shared_ptr<const CrashHead> head;
    std::vector<std::shared_ptr<const std::string>> breadcrumbs;
};

// The snapshot handlers read, and how many handlers are reading one. A
// handler counts itself in before it loads the snapshot; a snapshot that has
// been replaced is freed only while that count is zero. (If a handler runs,
// the process is about to end: replaced snapshots are then simply kept.)
std::atomic<const CrashSnapshot*> publishedSnapshot{nullptr};
std::atomic<int> handlersReading{0};

struct Dsn
{
    bool valid = false;
    QString scheme;
    QString host;
    int port = 0;
    QString publicKey;
    QString project;
};

Dsn parseDsn(const QString& text)
{
    Dsn dsn;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty())
        return dsn;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return dsn;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    dsn.project = path.mid(slash + 1);
    if (dsn.project.isEmpty())
        return dsn;
    dsn.scheme = scheme;
    dsn.host = url.host();
    dsn.port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    dsn.publicKey = url.userName();
    dsn.valid = true;
    return dsn;
}

struct ClientState
{
    QMutex mutex;
    bool initialized = false;
    CrashReportOptions options;
    Dsn dsn;
    QString envelopeFolder;
    QJsonObject tags;
    QJsonObject user;
    QJsonArray breadcrumbs;
    QThread* uploader = nullptr;
    std::atomic<bool> stopUpload{false};
    std::atomic<int> uploaded{0};
    // The pieces of the crash envelope, and the snapshots made of them:
    // the published one and those replaced while a handler was reading.
    std::shared_ptr<const CrashHead> crashHead;
    std::deque<std::shared_ptr<const std::string>> crashBreadcrumbs;
    std::unique_ptr<CrashSnapshot> currentSnapshot;
    std::vector<std::unique_ptr<CrashSnapshot>> replacedSnapshots;
};

ClientState& state()
{
    static ClientState s;
    return s;
}

QJsonObject eventPayload(const ClientState& s, const QString& eventId, const char* level)
{
    QJsonObject event;
    event.insert("event_id", eventId);
    event.insert("timestamp", nowText());
    event.insert("platform", "native");
    event.insert("level", QLatin1String(level));
    event.insert("release", s.options.release);
    event.insert("tags", s.tags);
    event.insert("user", s.user);
    event.insert("breadcrumbs", s.breadcrumbs);
    return event;
}

QByteArray envelopeHeader(const ClientState& s, const QString& eventId)
{
    QJsonObject header;
    header.insert("event_id", eventId);
    header.insert("dsn", s.options.dsn);
    header.insert("sent_at", nowText());
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
        + QByteArray("{\"type\":\"event\"}\n");
}

QString envelopePath(const ClientState& s, const QString& eventId)
{
    return s.envelopeFolder + QLatin1Char('/') + eventId + QLatin1String(".envelope");
}

std::string toStdString(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Called with the mutex held: publishes a snapshot of the current pieces
// (copying the pointers to them, not their text) and frees the replaced
// ones if no handler is reading.
void publishCrashSnapshot(ClientState& s)
{
    std::unique_ptr<CrashSnapshot> next;
    if (s.initialized && s.crashHead) {
        next = std::make_unique<CrashSnapshot>();
        next->head = s.crashHead;
        next->breadcrumbs.assign(s.crashBreadcrumbs.begin(), s.crashBreadcrumbs.end());
    }
    publishedSnapshot.store(next.get());
    if (s.currentSnapshot)
        s.replacedSnapshots.push_back(std::move(s.currentSnapshot));
    s.currentSnapshot = std::move(next);
    // A handler that counts itself in after this sees the snapshot just
    // published, never a replaced one.
    if (handlersReading.load() == 0)
        s.replacedSnapshots.clear();
}

// Called with the mutex held after a change of the tags or the user: the
// event without its time and breadcrumbs, under a new event id.
void refreshCrashHead(ClientState& s)
{
    if (!s.initialized)
        return;
    const QString eventId = newEventId();
    QJsonObject header;
    header.insert("event_id", eventId);
    header.insert("dsn", s.options.dsn);
    QByteArray headerText = QJsonDocument(header).toJson(QJsonDocument::Compact);
    headerText.chop(1); // the closing brace: "sent_at" follows
    QJsonObject event = eventPayload(s, eventId, "fatal");
    event.remove("timestamp");
    event.remove("breadcrumbs");
    event.insert("message", QJsonObject{{"formatted", "Fatal signal"}});
    QByteArray eventText = QJsonDocument(event).toJson(QJsonDocument::Compact);
    eventText.chop(1);

    auto head = std::make_shared<CrashHead>();
    head->path = toStdString(QFile::encodeName(envelopePath(s, eventId)));
    head->headerStart = toStdString(headerText + ",\"sent_at\":\"");
    head->eventStart = toStdString("\"}\n{\"type\":\"event\"}\n" + eventText + ",\"breadcrumbs\":[");
    s.crashHead = std::move(head);
    publishCrashSnapshot(s);
}

constexpr int kMaxAnswerBytes = 8192;

// One envelope to the DSN; returns the HTTP status, or 0 without an answer.
int postEnvelope(const Dsn& dsn, const QString& release, const QByteArray& envelope, int timeoutMs)
{
    std::unique_ptr<QTcpSocket> socket;
    if (dsn.scheme == QLatin1String("https")) {
        auto ssl = std::make_unique<QSslSocket>();
        ssl->connectToHostEncrypted(dsn.host, static_cast<quint16>(dsn.port));
        if (!ssl->waitForEncrypted(timeoutMs))
            return 0;
        socket = std::move(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(dsn.host, static_cast<quint16>(dsn.port));
        if (!socket->waitForConnected(timeoutMs))
            return 0;
    }
    QByteArray request;
    request += "POST /api/" + QUrl::toPercentEncoding(dsn.project) + "/envelope/ HTTP/1.1\r\n";
    request += "Host: " + dsn.host.toUtf8() + ':' + QByteArray::number(dsn.port) + "\r\n";
    request += "Content-Type: application/x-velquor-envelope\r\n";
    request += "Content-Length: " + QByteArray::number(envelope.size()) + "\r\n";
    request += "X-Velquor-Auth: key=" + dsn.publicKey.toUtf8() + ", client=" + release.toUtf8() + "\r\n";
    request += "Connection: close\r\n\r\n";
    request += envelope;
    socket->write(request);
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(timeoutMs))
            return 0;
    }
    // The answer counts only when it arrived whole: the head, and the body
    // as long as Content-Length says (or up to the end of a chunked body).
    // Only its status matters, so no more than a few kilobytes are read: a
    // longer answer is taken by its head.
    QByteArray answer;
    int headEnd = -1;
    for (;;) {
        if (answer.size() >= kMaxAnswerBytes) {
            if (answer.indexOf("\r\n\r\n") < 0)
                return 0;
            break;
        }
        if (headEnd < 0)
            headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = answer.left(headEnd).toLower();
            const QByteArray body = answer.mid(headEnd + 4);
            const int lengthAt = head.indexOf("\r\ncontent-length:");
            if (lengthAt >= 0) {
                const int lineEnd = head.indexOf("\r\n", lengthAt + 2);
                const int length = head.mid(lengthAt + 17, lineEnd < 0 ? -1 : lineEnd - lengthAt - 17).trimmed().toInt();
                if (body.size() >= length)
                    break;
            } else if (head.contains("\r\ntransfer-encoding: chunked")) {
                if (body.endsWith("0\r\n\r\n"))
                    break;
            } else if (socket->state() != QAbstractSocket::ConnectedState) {
                break; // the body ends with the connection
            }
        }
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return 0;
        if (!socket->waitForReadyRead(timeoutMs) && socket->bytesAvailable() == 0) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                return 0; // timed out
        }
        answer += socket->read(kMaxAnswerBytes - answer.size());
    }
    socket->abort();
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (statusLine.size() < 2 || !statusLine.at(0).startsWith("HTTP/"))
        return 0;
    return statusLine.at(1).toInt();
}

void uploadPending(const Dsn dsn, const QString folder, const QString release, int timeoutMs)
{
    const QStringList names = QDir(folder).entryList({"*.envelope"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (state().stopUpload.load())
            return; // shutting down: the rest waits for the next start
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray envelope = file.readAll();
        file.close();
        const int status = postEnvelope(dsn, release, envelope, timeoutMs);
        if (status == 0)
            return; // the service is out of reach: try again at the next start
        // Accepted, or refused for good (a client error other than "too many
        // requests"): either way this envelope is done.
        const bool done = (status >= 200 && status < 300)
            || (status >= 400 && status < 500 && status != 408 && status != 429);
        if (!done)
            return; // the service is busy or failing: the rest waits as well
        QFile::remove(file.fileName());
        if (status < 300)
            ++state().uploaded;
    }
}

} // namespace

bool CrashReportClient::init(const CrashReportOptions& options)
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.initialized)
        return false;
    s.options = options;
    if (s.options.maxBreadcrumbs < 0)
        s.options.maxBreadcrumbs = 0;
    s.dsn = parseDsn(options.dsn);
    s.tags = {};
    s.user = {};
    s.breadcrumbs = {};
    s.uploaded = 0;
    s.envelopeFolder.clear();
    if (!options.databasePath.isEmpty()) {
        const QString folder = options.databasePath + QLatin1String("/envelopes");
        if (utils::makePrivateFolder(folder))
            s.envelopeFolder = folder;
    }
    s.crashBreadcrumbs.clear();
    s.initialized = true;
    refreshCrashHead(s);
    if (s.options.captureCrashes && !s.envelopeFolder.isEmpty())
        FatalSignals::addHook(&CrashReportClient::writeCrashEnvelopeFromSignal);
    if (s.dsn.valid && !s.envelopeFolder.isEmpty()) {
        const Dsn dsn = s.dsn;
        const QString folder = s.envelopeFolder;
        const QString release = s.options.release;
        const int timeoutMs = s.options.uploadTimeoutMs;
        s.stopUpload = false;
        s.uploader = QThread::create([=] {
            FatalSignals::useAlternateStack();
            uploadPending(dsn, folder, release, timeoutMs);
        });
        s.uploader->start();
    }
    return true;
}

void CrashReportClient::shutdown()
{
    ClientState& s = state();
    QThread* uploader = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.initialized)
            return;
        s.initialized = false;
        FatalSignals::removeHook(&CrashReportClient::writeCrashEnvelopeFromSignal);
        uploader = s.uploader;
        s.uploader = nullptr;
        s.crashHead.reset();
        s.crashBreadcrumbs.clear();
        publishCrashSnapshot(s);
        s.stopUpload = true; // the envelope on its way is finished, no further one started
    }
    if (uploader) {
        uploader->wait();
        delete uploader;
    }
    QMutexLocker lock(&s.mutex);
    s.tags = {};
    s.user = {};
    s.breadcrumbs = {};
    s.envelopeFolder.clear();
}

bool CrashReportClient::isInitialized()
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.initialized;
}

void CrashReportClient::setTag(const QString& key, const QString& value)
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.initialized)
        return;
    s.tags.insert(key, value);
    refreshCrashHead(s);
}

void CrashReportClient::setUser(const QJsonObject& user)
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.initialized)
        return;
    s.user = user;
    refreshCrashHead(s);
}

void CrashReportClient::addBreadcrumb(const QJsonObject& breadcrumb)
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.initialized || s.options.maxBreadcrumbs == 0)
        return;
    QJsonObject crumb = breadcrumb;
    if (!crumb.contains("timestamp"))
        crumb.insert("timestamp", nowText());
    s.breadcrumbs.append(crumb);
    while (s.breadcrumbs.size() > s.options.maxBreadcrumbs)
        s.breadcrumbs.removeFirst();
    s.crashBreadcrumbs.push_back(
        std::make_shared<const std::string>(toStdString(QJsonDocument(crumb).toJson(QJsonDocument::Compact))));
    while (s.crashBreadcrumbs.size() > static_cast<size_t>(s.options.maxBreadcrumbs))
        s.crashBreadcrumbs.pop_front();
    publishCrashSnapshot(s);
}

QString CrashReportClient::captureMessage(Level level, const QString& logger, const QString& message)
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.initialized || s.envelopeFolder.isEmpty())
        return {};
    const QString eventId = newEventId();
    QJsonObject event = eventPayload(s, eventId, levelName(level));
    if (!logger.isEmpty())
        event.insert("logger", logger);
    event.insert("message", QJsonObject{{"formatted", message}});
    QFile file(envelopePath(s, eventId));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    utils::makePrivate(file.fileName());
    const QByteArray envelope = envelopeHeader(s, eventId) + QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(envelope) != envelope.size()) {
        file.remove();
        return {};
    }
    return eventId;
}

void CrashReportClient::writeCrashEnvelopeFromSignal(int signalNumber)
{
    handlersReading.fetch_add(1);
    const CrashSnapshot* snapshot = publishedSnapshot.load();
    const int fd = snapshot ? ::open(snapshot->head->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        const auto write = [fd](const std::string& text) { FatalSignals::writeText(fd, text.data(), text.size()); };
        const auto writeLiteral = [fd](const char* text) {
            unsigned long size = 0;
            while (text[size])
                ++size;
            FatalSignals::writeText(fd, text, size);
        };
        char time[FatalSignals::kUtcTimeTextSize];
        FatalSignals::nowUtcTimeText(time);
        write(snapshot->head->headerStart);
        writeLiteral(time);
        write(snapshot->head->eventStart);
        bool first = true;
        for (const auto& breadcrumb : snapshot->breadcrumbs) {
            if (!first)
                writeLiteral(",");
            first = false;
            write(*breadcrumb);
        }
        writeLiteral("],\"timestamp\":\"");
        writeLiteral(time);
        writeLiteral("\",\"exception\":{\"signal\":");
        FatalSignals::writeNumber(fd, signalNumber);
        writeLiteral("}}\n");
        ::close(fd);
    }
    handlersReading.fetch_sub(1);
}

QJsonObject CrashReportClient::scope()
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    return QJsonObject{{"tags", s.tags}, {"user", s.user}, {"breadcrumbs", s.breadcrumbs}};
}

QString CrashReportClient::envelopeFolder()
{
    ClientState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.envelopeFolder;
}

bool CrashReportClient::waitForUpload(int timeoutMs)
{
    ClientState& s = state();
    QThread* uploader = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        uploader = s.uploader;
    }
    return !uploader || uploader->wait(static_cast<unsigned long>(timeoutMs));
}

int CrashReportClient::uploadedCount()
{
    return state().uploaded.load();
}
