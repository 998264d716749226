#pragma once

// What the request tests share: the stand-in service with every route and
// a signed-in account, the log lines written while a test runs, and
// waiting for a request's one answer.

#include "apihandler.h"
#include "request.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

namespace requesttestkit {

// Log lines, captured from install() on.
class LogCapture
{
public:
    static void install()
    {
        previous() = qInstallMessageHandler(&LogCapture::capture);
    }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static void clear() { lines().clear(); }

    // Whether some line starts with the text.
    static bool has(const QString& start)
    {
        for (const QString& line : lines()) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        lines().append(message);
        if (type == QtFatalMsg && previous())
            previous()(type, context, message);
    }
};

// The stand-in service with every route, one account and its token; the
// application's API address points at it, and log lines are captured while
// it stands.
struct Standin
{
    ~Standin() { LogCapture::uninstall(); }

    standin::ServiceState state; // outlives the service's serving
    standin::StandinService service;
    QNetworkAccessManager network;
    standin::Account account;
    QString token;

    bool start()
    {
        standin::registerServiceRoutes(service, state);
        if (!service.start())
            return false;
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        account = state.addAccount(QStringLiteral("tester@example.org"), QStringLiteral("secret"));
        token = state.issueToken(account.id);
        // The event log (a failure the service does not explain goes there)
        // stays on this machine.
        setNetworkAvailabilityCheck([] { return true; });
        APIHandler::setNetworkAccessManager(&network);
        LogCapture::install();
        return true;
    }

    // Before each test: no faults, no recorded requests, no log lines.
    void reset()
    {
        LogCapture::clear();
        service.clearFaults();
        service.clearRequests();
    }

    // Answers the method and path with status 200 and exactly this body.
    void answerExactly(const QString& method, const QString& pattern, const QByteArray& body)
    {
        standin::Fault fault;
        fault.status = 200;
        fault.body = body;
        fault.exactBody = true;
        service.setFault(method, pattern, fault);
    }

    // Answers the method and path with an error status and the service's
    // error list of these ids.
    void answerErrors(const QString& method, const QString& pattern, int status, const QStringList& ids)
    {
        standin::Fault fault;
        fault.status = status;
        fault.errorIds = ids;
        service.setFault(method, pattern, fault);
    }

    standin::RecordedRequest lastRequest() const
    {
        const QList<standin::RecordedRequest> all = service.requests();
        return all.isEmpty() ? standin::RecordedRequest() : all.last();
    }
};

// The one answer of a request whose `finished` the spy watches, cast to its
// type; null when none came or it has another type. `emissions` counts the
// answers once the reply's events have all been handled.
template <class ResultType>
std::shared_ptr<ResultType> answer(QSignalSpy& spy, int* emissions = nullptr)
{
    if (spy.isEmpty() && !spy.wait(15000))
        return nullptr;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (emissions)
        *emissions = spy.count();
    return std::dynamic_pointer_cast<ResultType>(spy.first().first().value<VelquorAPI::ResultPtr>());
}

inline QStringList idsOf(const QVector<VelquorAPI::ApiError>& errors)
{
    QStringList ids;
    for (const VelquorAPI::ApiError& error : errors)
        ids.append(error.id);
    return ids;
}

// Checks the one answer of a request whose reply failed with an HTTP
// error: a network error, the service's entries that were kept, and the
// log line of the path taken (an empty `log`: neither "Net error:" nor
// "Found ..." was logged). The caller ends its test after it.
inline void verifyFailedAnswer(QSignalSpy& spy, const QString& className, const QStringList& kept,
                               const QString& log)
{
    int emissions = 0;
    const auto result = answer<VelquorAPI::Result>(spy, &emissions);
    QVERIFY(result);
    QCOMPARE(emissions, 1);
    QVERIFY(result->netError.isError());
    QVERIFY(result->isError());
    QCOMPARE(idsOf(result->apiErrors), kept);
    const QString prefix = QStringLiteral("[%1] ").arg(className);
    if (log.isEmpty()) {
        QVERIFY(!LogCapture::has(prefix + QStringLiteral("Net error:")));
        QVERIFY(!LogCapture::has(prefix + QStringLiteral("Found")));
    } else {
        QVERIFY2(LogCapture::has(prefix + log), qPrintable(LogCapture::lines().join(QLatin1Char('\n'))));
    }
}

// The service's error list of these ids, as a reply body.
inline QByteArray errorsBody(const QStringList& ids)
{
    QJsonArray list;
    for (const QString& id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("message"), QStringLiteral("about ") + id}});
    return QJsonDocument(QJsonObject{{QStringLiteral("errors"), list}}).toJson(QJsonDocument::Compact);
}

} // namespace requesttestkit
