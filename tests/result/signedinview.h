#pragma once

// The vuza view of the tests that talk to the service: the in-process
// stand-in with an account of the test's own signed in, the store pair, and
// the view on its host window over the fake page, shown and loaded.

#include "apihandler.h"
#include "metatypes.h"
#include "pagescript.h"
#include "provider.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "standinsession.h"
#include "standinservice.h"
#include "viewtestkit.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QNetworkAccessManager>
#include <QWebEngineView>

#include <memory>

struct SignedInView
{
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString accountId;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;
    std::unique_ptr<ViewTestHost> host;

    // Starts the stand-in, signs `email` in, builds the view on `page` and
    // shows it until its page has loaded; false when a step fails.
    bool start(const QString& email, int loadTimeoutMs = 20000,
               const QUrl& page = QUrl(QStringLiteral("qrc:/fake/viewpage.html")))
    {
        if (!startStandin(service, state, network))
            return false;
        accountId = signInNewAccount(state, email).id;

        history = std::make_unique<VuzasController>(nullptr, &network);
        search = std::make_unique<VuzasController>(nullptr, &network);
        switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());
        host = std::make_unique<ViewTestHost>(switcher.get(), page);
        host->move(0, 0);
        host->show();
        return QTest::qWaitForWindowExposed(host.get())
               && QTest::qWaitFor([this] { return host->view->resultBridge()->isLoaded(); }, loadTimeoutMs);
    }

    // The fake page then gives one MathML format, so the "Data" tab has its rows.
    void giveMathMlFormat()
    {
        Ui_LatexResultDialog* ui = host->view->form();
        for (QWebEngineView* page : {ui->web, ui->data_result_view, ui->result_view})
            evaluate(page, QStringLiteral("window.formats = '{\"formats\":[{\"type\":\"mathml\",\"value\":\"<math/>\"}]}';"));
    }

    // The view goes before the stores it reads.
    void stop()
    {
        host.reset();
        switcher.reset();
    }
};
