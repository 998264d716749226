#pragma once

// What the login tests share: the stand-in service with the accounts of
// every sign-in case, the application's addresses pointing at it, and
// typing into whatever has the keyboard focus.

#include "apihandler.h"
#include "loginarea.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "standinsession.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace accounttestkit {

const QString kPassword = QStringLiteral("s3cret pw");

struct Standin
{
    standin::ServiceState state; // outlives the service's serving
    standin::StandinService service;
    QNetworkAccessManager network;

    // Starts the service and points the application at it; call before
    // anything reads a service address.
    bool start()
    {
        if (!startStandin(service, state, network))
            return false;
        add("person@example.org");
        add("code@example.org", "email");
        add("app@example.org", "totp");
        add("unverified@example.org", QString(), false);
        add("member@organisation.example", QString(), true, true);
        return true;
    }

    void add(const QString& email, const QString& mfa = QString(), bool verified = true, bool organisation = false)
    {
        const standin::Account account = state.addAccount(email, kPassword);
        state.updateAccount(account.id, [&](standin::Account& a) {
            a.mfaMethod = mfa;
            a.verified = verified;
            a.organisation = organisation;
        });
    }

    // Before each test: no faults, no record, a fresh login area.
    void reset()
    {
        service.clearFaults();
        service.clearRequests();
        auto guard = state.lock();
        state.area<standin::LoginArea>() = standin::LoginArea();
    }

    void changeLoginArea(const std::function<void(standin::LoginArea&)>& change)
    {
        auto guard = state.lock();
        change(state.area<standin::LoginArea>());
    }

    // The latest mail of the kind, or an empty one.
    standin::OutboxMail lastMail(const QString& kind)
    {
        const QList<standin::OutboxMail> mails = standin::outbox(state);
        for (int i = mails.size() - 1; i >= 0; --i) {
            if (mails.at(i).kind == kind)
                return mails.at(i);
        }
        return standin::OutboxMail();
    }

    // The status the stand-in gives a signed-in user's route for the token.
    int userRouteStatus(const QString& token)
    {
        QNetworkRequest request(QUrl(service.url().toString() + "/v1/user"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return post(nullptr, request);
    }

    // Posts the accounts site's sign-in form as a browser would.
    int signInOnPage(const QString& loginId, const QString& email, const QString& password)
    {
        QNetworkRequest request(QUrl(service.url().toString() + "/login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        const QByteArray form = "login_id=" + QUrl::toPercentEncoding(loginId) + "&email=" + QUrl::toPercentEncoding(email) +
                                "&password=" + QUrl::toPercentEncoding(password);
        return post(&form, request);
    }

    // The network is down while `during` runs: nothing listens at the
    // service's address. Afterwards the service listens there again.
    bool whileDown(const std::function<void()>& during)
    {
        const quint16 port = service.port();
        service.stop();
        during();
        return service.start(port);
    }

    // Drops the connection of the next calls of the route.
    void dropConnection(const QString& method, const QString& pattern)
    {
        standin::Fault fault;
        fault.dropConnection = true;
        service.setFault(method, pattern, fault);
    }

private:
    int post(const QByteArray* body, const QNetworkRequest& request)
    {
        QNetworkReply* reply = body ? network.post(request, *body) : network.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(10000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }
};

// Types into the widget that has the keyboard focus, one key at a time, so
// that a key goes where the previous one moved the focus.
inline void typeIntoFocus(const QString& text)
{
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the focus");
        QTest::keyClicks(focus, QString(c));
    }
}

inline void keyIntoFocus(Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the focus");
    QTest::keyClick(focus, key);
}

} // namespace accounttestkit
