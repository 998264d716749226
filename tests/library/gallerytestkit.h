#pragma once

// What the gallery page tests share: a stand-in service with the vuza list
// and search routes, a signed-in user with both vuza stores behind the
// switch, vuzas seeded on the service with pictures it serves, and the page
// in a window of a fixed size.
#include "apihandler.h"
#include "provider.h"
#include "metatypes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "standinservice.h"
#include "ui_vuzalistframe.h"
#include "vuzacontrollerswitch.h"
#include "vuzagraphicsitem.h"
#include "vuzalistarea.h"
#include "vuzalistframe.h"
#include "vuzarecords.h"
#include "vuzascontroller.h"
#include "vuzaslistdownloader.h"

#include <QNetworkAccessManager>
#include <QProxyStyle>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace gallerytestkit {

constexpr qint64 kBase = 1767225600; // 2026-01-01T00:00:00Z

inline QString at(qint64 offset)
{
    return QDateTime::fromSecsSinceEpoch(kBase + offset, Qt::UTC).toString(Qt::ISODate);
}

// The scroll bar extent of the platform the layout rules were written for.
class ScrollBarStyle : public QProxyStyle
{
public:
    ScrollBarStyle()
        : QProxyStyle(QStringLiteral("Fusion"))
    {
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return 17;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class Gallery
{
public:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString email;
    QString account;
    QString token;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> searchStore;
    std::unique_ptr<VuzaControllerSwitch> controllers;
    std::unique_ptr<VuzaListFrame> page;
    QStringList confirmations; // texts of the delete boxes, answered Yes
    bool answerYes = true;
    bool pictures = true; // seeded vuzas name pictures the service serves
    int userCount = 0;

    // Once per test process.
    bool start()
    {
        metatypes::registerValueTypes();
        standin::registerVuzaListRoutes(service, state);
        if (!service.start())
            return false;
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        setNetworkAvailabilityCheck([] { return true; });
        APIHandler::setNetworkAccessManager(&network);
        QApplication::setStyle(new ScrollBarStyle);
        return true;
    }

    // A fresh user with no vuzas; the page is made by `open`.
    void newUser(int pageSize = 50)
    {
        close();
        service.clearFaults();
        service.clearRequests();
        pictures = true;
        email = QStringLiteral("user%1@example.org").arg(++userCount);
        account = state.addAccount(email, "pw").id;
        token = state.issueToken(account);
        utils::setAuthInfo(email, token);
        VelquorAPI::Provider::instance()->setToken(token);
        auto guard = state.lock();
        state.area<standin::VuzaListArea>().pageSize = pageSize;
    }

    QJsonObject seed(const QString& id, qint64 created, const QString& text = QString())
    {
        const QString base = service.url().toString();
        QJsonObject images{
            {"fullsize", QJsonObject{{"original", QJsonObject{{"url", standin::originalPictureUrl(base, id)}}},
                                     {"rendered", QJsonObject{{"url", standin::renderedPictureUrl(base, id)}}}}}};
        if (!pictures)
            images = QJsonObject();
        return standin::addListedVuza(state, account,
                                      QJsonObject{{"id", id},
                                                  {"latex", "a^2"},
                                                  {"text", text.isEmpty() ? "$x_" + id + "$" : text},
                                                  {"confidence", 0.9},
                                                  {"images", images},
                                                  {"created_at", at(created)},
                                                  {"modified_at", at(created)}});
    }

    // Removes vuzas on the service as another device would.
    void removeOnService(const QStringList& ids)
    {
        for (const QString& id : ids) {
            QNetworkRequest request(QUrl(service.url().toString() + "/v1/vuzas/" + id));
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            QNetworkReply* reply = network.deleteResource(request);
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait();
            delete reply;
        }
    }

    // Both stores signed in; waits until the history holds `expected`.
    bool signIn(int expected)
    {
        history = std::make_unique<VuzasController>(nullptr, &network);
        searchStore = std::make_unique<VuzasController>(nullptr, &network);
        history->setSyncInterval(3600000);
        searchStore->setSyncInterval(3600000);
        history->imageController()->setRetryDelay(3600000);
        searchStore->imageController()->setRetryDelay(3600000);
        controllers = std::make_unique<VuzaControllerSwitch>(history.get(), searchStore.get(), false);
        history->setUser(email, token);
        searchStore->setUser(email, token);
        return QTest::qWaitFor([&] { return history->vuzasCount() == expected && !history->downloader()->isFetchingNewer(); },
                               10000);
    }

    // The page at that size, shown and laid out.
    bool open(const QSize& size = QSize(1020, 800), bool show = true)
    {
        page = std::make_unique<VuzaListFrame>(nullptr, controllers.get());
        page->setConfirmAsker([this](QWidget*, const QString& text, const QString&) {
            confirmations.append(text);
            return answerYes;
        });
        page->resize(size);
        if (!show)
            return true;
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return false;
        // The first resize rebuild has run.
        return QTest::qWaitFor([&] { return page->rebuildCount() >= 2 && !page->isAnimating(); }, 5000);
    }

    void close()
    {
        page.reset();
        controllers.reset();
        searchStore.reset();
        history.reset();
    }

    Ui::VuzaListFrame* ui() const { return page->form(); }
    VuzaGraphicsItem* tile(const QString& id) const { return page->tiles().value(id); }
    int count(const QString& method, const QString& pattern) const { return service.requests(method, pattern).size(); }
    // The history's requests for older vuzas.
    int olderPages() const
    {
        int pages = 0;
        for (const standin::RecordedRequest& request : service.requests("GET", "/v1/vuzas"))
            pages += request.query().hasQueryItem("modified_before") ? 1 : 0;
        return pages;
    }
};

} // namespace gallerytestkit
