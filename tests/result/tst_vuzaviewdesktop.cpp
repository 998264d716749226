// The vuza view as a new user meets it, on the real result editor page: a
// vuza synchronised from the stand-in service is shown, xdotool clicks a row
// and a copy button, another program reads the exact texts from the
// clipboard, and a screenshot of the window with the badge lands in the
// build folder.
#include "apihandler.h"
#include "provider.h"
#include "metatypes.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinsession.h"
#include "standinservice.h"
#include "testmain.h"
#include "viewtestkit.h"
#include "vuzacontrollerswitch.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>

namespace {

// Clicks at the centre of `widget` the way a person does, through the X server.
bool clickWithXdotool(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    QProcess process;
    process.start(QStringLiteral("xdotool"),
                  {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
           process.exitCode() == 0;
}

} // namespace

class TestVuzaViewDesktop : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;

private slots:
    void initTestCase()
    {
        QVERIFY(startStandin(service, state, network));
    }

    void clickARowAndACopyButton()
    {
        const QString email = QStringLiteral("new.user@velquor.example");
        const SignedInAccount account = signInNewAccount(state, email);
        standin::addListedVuza(state, account.id,
                               QJsonObject{{"id", "first-vuza"},
                                           {"latex", "\\frac{1}{2} + x^{2}"},
                                           {"text", "Half plus $\\frac{1}{2} + x^{2}$"},
                                           {"confidence", 0.93}});

        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        history.setSyncInterval(3600000);
        history.setUser(email, account.token);
        QTRY_COMPARE_WITH_TIMEOUT(history.vuzasCount(), 1, 10000);
        VuzaControllerSwitch switcher(&history, &search);

        ViewTestHost host(&switcher, utils::editorPageUrl());
        VuzaViewFrame* view = host.view;
        view->setCopiedTimeout(60000);
        host.move(0, 0);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 30000);

        view->showVuza(history.lastVuza());
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived() && !view->resultBridge()->isBusy(), 30000);
        QCOMPARE(view->resultRows().size(), 4);
        QVERIFY(view->dataRowList().size() > 1); // MathML and friends from the page

        // A new user has the automatic copy on: the MS-Word MathML of the
        // first button row goes to the clipboard once the formats are in.
        QTRY_VERIFY(!view->form()->lb_copied_data->isHidden());
        QTRY_VERIFY(readClipboard().startsWith("<math"));
        // A click on the text row copies the text whole.
        const ResultRow textRow = view->resultRows().at(1);
        QVERIFY(clickWithXdotool(textRow.lineEdit));
        QTRY_VERIFY(!textRow.copiedLabel->isHidden());
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("Half plus $\\frac{1}{2} + x^{2}$"));

        // The copy button of the LaTeX row.
        const ResultRow latexRow = view->resultRows().at(0);
        QVERIFY(clickWithXdotool(latexRow.copyButton));
        QTRY_VERIFY(!latexRow.copiedLabel->isHidden());
        QVERIFY(textRow.copiedLabel->isHidden());
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("\\frac{1}{2} + x^{2}"));
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("latex"));

        const QString shot = QDir(QStringLiteral(VELQUOR_BUILD_DIR)).filePath(QStringLiteral("vuza-view.png"));
        QVERIFY(host.grab().save(shot));
        qInfo() << "screenshot:" << shot;
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewDesktop)
#include "tst_vuzaviewdesktop.moc"
