// The welcome tutorial: moving between its four steps, and the pages it
// opens in the browser.
#include "metatypes.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "shortcut.h"
#include "testmain.h"
#include "tutorialdialog.h"

#include <QDesktopServices>
#include <QWindow>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

// Drives the tutorial dialog as a user would, by button clicks and by keys sent to its window, and
// checks the step shown, the button states and the pages it asks the browser to open. Those pages
// never reach a browser: initTestCase() routes http and https to the catcher, which records each
// address. The catcher and the stored settings are shared by all the tests, so init() empties the
// list and turns staging off before every row. Most checks go through button(), which finds a
// button by its object name, and shownStep(), which reads the current step from the rings.
class TutorialUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the name given in initTestCase(), so it has to stay a slot
    // called "open" that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

class TestTutorialDialog : public QObject
{
    Q_OBJECT

private:
    TutorialUrlCatcher catcher;

    // Gives null when no button has that name, and the callers use the result unchecked, so a
    // button renamed in the form has to be renamed here as well.
    static QPushButton* button(QWidget* dialog, const QString& name)
    {
        return dialog->findChild<QPushButton*>(name);
    }

    // The ring of the current step is the one disabled button among but_step_0 to but_step_3, so
    // its index is the step. With no ring disabled the result is -1, with several -2; neither
    // equals a real step, so a comparison with 0 to 3 fails in both cases.
    static int shownStep(QWidget* dialog)
    {
        int disabled = -1;
        for (int i = 0; i < 4; ++i) {
            if (!button(dialog, QString("but_step_%1").arg(i))->isEnabled()) {
                if (disabled != -1)
                    return -2; // more than one ring filled
                disabled = i;
            }
        }
        return disabled;
    }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("http", &catcher, "open");
    }

    void init()
    {
        catcher.opened.clear();
        settings::kSetStagingAPI.setValue(false);
    }

    void opening()
    {
        // The dialog deletes itself when closed, so the tests hold it in a QPointer, which turns
        // null at that moment, and delete it themselves when it stays open.
        QPointer<TutorialDialog> dialog = new TutorialDialog(nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QCoreApplication::applicationName());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(dialog->size(), QSize(780, 609));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->findChild<QStackedWidget*>("pages")->currentIndex(), 0);
        QCOMPARE(shownStep(dialog), 0);
        QVERIFY(!button(dialog, "but_prev")->isEnabled());
        QCOMPARE(button(dialog, "but_next")->text(), QString("Next"));
        QVERIFY(!button(dialog, "but_step_0")->styleSheet().contains('@'));
        QVERIFY(!button(dialog, "but_next")->styleSheet().contains('@'));
        // Qt::ReturnByValue picks the overload that returns a pixmap rather than a pointer, so a
        // label without a picture gives a null pixmap to test. The label's name is the failure
        // message, as the loop would otherwise hide which one failed.
        for (const char* name : {"label_7", "label_4", "label_5"})
            QVERIFY2(!dialog->findChild<QLabel*>(name)->pixmap(Qt::ReturnByValue).isNull(), name);

        // The pictures are for looking at, and nothing checks them. Files count from 1 and rings
        // from 0, so but_step_0 gives tutorialdialog-step1.png.
        for (int step = 0; step < 4; ++step) {
            QTest::mouseClick(button(dialog, QString("but_step_%1").arg(step)), Qt::LeftButton);
            dialog->grab().save(QString("tutorialdialog-step%1.png").arg(step + 1));
        }
        delete dialog;
    }

    // Every sheet of the form reads whole: the style says nothing while the
    // dialog is built and each of its pages shows.
    void sheetsReadWhole()
    {
        // A message handler is a plain function pointer, so the lambda below cannot capture
        // anything; static variables are what it can still reach. They outlive the call, hence the
        // clear().
        static QStringList complaints;
        complaints.clear();
        static QtMessageHandler previous = nullptr;
        // The handler goes in before the dialog is built, since sheets may be parsed during
        // construction. Each message is also passed on to the earlier handler, so the test log
        // still receives it.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QLatin1String("Could not parse stylesheet")))
                complaints.append(text);
            previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        QPointer<TutorialDialog> dialog = new TutorialDialog(nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Starts at 1 because the first page has already been shown by opening the dialog.
        for (int step = 1; step < 4; ++step) {
            QTest::mouseClick(button(dialog, QString("but_step_%1").arg(step)), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        delete dialog;
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
    }

    // The second step names the capture hotkey the user has.
    void captureHotkeyText_data()
    {
        QTest::addColumn<QVariant>("stored"); // a shortcut, or nothing for the default
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        // An empty QVariant makes the test store no shortcut at all, so the text has to show the
        // built-in default.
        QTest::newRow("default") << QVariant() << true
                                 << "Click the screenshot button or enter CTRL+ALT+M to take a screenshot";
        QTest::newRow("own")
            << QVariant::fromValue(utils::shortcuts::Shortcut(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K))
            << true << "Click the screenshot button or enter CTRL+SHIFT+K to take a screenshot";
        QTest::newRow("turned off") << QVariant() << false << "Click the screenshot button to take a screenshot";
    }

    void captureHotkeyText()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        // init() does not touch the shortcut settings, so each row has to undo its own changes.
        // Made before the first change, the guard also covers a failing check.
        const auto restore = qScopeGuard([] {
            settings::kShortcutLatex.remove();
            utils::setShortcutEnabled("latex", true);
        });
        if (stored.isValid())
            utils::shortcuts::setLatexShortcut(stored.value<utils::shortcuts::Shortcut>());
        utils::setShortcutEnabled("latex", enabled);
        // Built only after the settings are in place, so its text can reflect them. It may live on
        // the stack because it is never closed; closing would make it delete itself.
        TutorialDialog dialog(nullptr);
        QCOMPARE(dialog.findChild<QLabel*>("label_2")->text(), text);
    }

    // Each row: clicks from a fresh dialog, then the step shown (-1: the
    // dialog has closed), Previous enabled, the Next text.
    void navigation_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<QString>("next");

        QTest::newRow("next") << QStringList{"but_next"} << 1 << true << "Next";
        QTest::newRow("to the last ring") << QStringList{"but_step_3"} << 3 << true << "Close";
        QTest::newRow("next to the end") << QStringList{"but_next", "but_next", "but_next"} << 3 << true << "Close";
        // Once the dialog has closed, navigation() returns before comparing the last two columns,
        // so false and "" are mere fillers.
        QTest::newRow("close on the last") << QStringList{"but_step_3", "but_next"} << -1 << false << "";
        QTest::newRow("previous to the first") << QStringList{"but_next", "but_prev"} << 0 << false << "Next";
        QTest::newRow("previous on the first") << QStringList{"but_prev"} << 0 << false << "Next";
        // The first click disables ring 2, so the second has no effect and the step stays at 2.
        QTest::newRow("current ring") << QStringList{"but_step_2", "but_step_2"} << 2 << true << "Next";
        // Going from step 3 back to 2 also has to turn the button's text from "Close" back into
        // "Next".
        QTest::newRow("back from the last") << QStringList{"but_step_3", "but_prev"} << 2 << true << "Next";
        QTest::newRow("ring then next") << QStringList{"but_step_1", "but_next"} << 2 << true << "Next";
    }

    void navigation()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, step);
        QFETCH(bool, previous);
        QFETCH(QString, next);

        QPointer<TutorialDialog> dialog = new TutorialDialog(nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (const QString& name : clicks) {
            QPushButton* target = button(dialog, name);
            // A disabled button takes no click; the test still "presses" it.
            QTest::mouseClick(target, Qt::LeftButton);
        }
        if (step == -1) {
            // Closing only schedules the deletion, so this runs the event loop until the QPointer
            // turns null.
            QTRY_VERIFY(dialog.isNull());
            return;
        }
        QCOMPARE(shownStep(dialog), step);
        QCOMPARE(dialog->findChild<QStackedWidget*>("pages")->currentIndex(), step);
        QCOMPARE(button(dialog, "but_prev")->isEnabled(), previous);
        QCOMPARE(button(dialog, "but_next")->text(), next);
        delete dialog;
    }

    // The keyboard alone, as a person goes through the steps: each row
    // presses the keys from a fresh dialog, then the step shown (-1: the
    // dialog has closed) and the pages opened in the browser.
    void keys_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("opened");

        QTest::newRow("return") << QStringList{"Return"} << 1 << 0;
        QTest::newRow("enter") << QStringList{"Enter"} << 1 << 0;
        QTest::newRow("return to the last") << QStringList{"Return", "Return", "Return"} << 3 << 0;
        QTest::newRow("return on the last closes") << QStringList{"Return", "Return", "Return", "Return"} << -1 << 0;
        QTest::newRow("escape on the first") << QStringList{"Escape"} << -1 << 0;
        QTest::newRow("escape on the second") << QStringList{"Return", "Escape"} << -1 << 0;
        QTest::newRow("escape on the last") << QStringList{"Return", "Return", "Return", "Escape"} << -1 << 0;
        // Two Returns reach step 2, Tab moves the focus to Previous, and the last Return goes back
        // to step 1.
        QTest::newRow("tab to previous") << QStringList{"Return", "Return", "Tab", "Return"} << 1 << 0;
        // Previous is disabled on the first step, so Tab passes over it to the examples button;
        // Return then opens one page and the step stays at 0.
        QTest::newRow("tab to the examples") << QStringList{"Tab", "Return"} << 0 << 1;
        // The steps run 0, 1, 0, 1: arriving at the first step disables the focused Previous
        // button, and the next Return has to move forward again.
        QTest::newRow("back to the first, then on") << QStringList{"Return", "Tab", "Return", "Return"} << 1 << 0;
    }

    void keys()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, step);
        QFETCH(int, opened);

        QPointer<TutorialDialog> dialog = new TutorialDialog(nullptr);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QApplication::setActiveWindow(dialog); // no window manager to do it
        QTRY_VERIFY(dialog->isActiveWindow());
        // A key name absent from this map would give key code 0 instead of an error, so a new name
        // in keys_data() needs an entry here.
        const QMap<QString, Qt::Key> codes{{"Return", Qt::Key_Return},
                                           {"Enter", Qt::Key_Enter},
                                           {"Escape", Qt::Key_Escape},
                                           {"Tab", Qt::Key_Tab}};
        for (const QString& key : keys) {
            // A key that closes the dialog has to be the last of its row; with a further key to
            // send, the test stops here and names that key.
            QVERIFY2(dialog, qPrintable("closed before " + key));
            // Where the window system sends a key: to the window, which
            // hands it to its focused widget. A window that went with the
            // press gets no release.
            QPointer<QWindow> window = dialog->windowHandle();
            QTest::keyPress(window, codes.value(key));
            if (window && dialog && dialog->isVisible())
                QTest::keyRelease(window, codes.value(key));
        }
        if (step == -1) {
            QTRY_VERIFY(dialog.isNull());
        } else {
            QCOMPARE(shownStep(dialog), step);
            QCOMPARE(dialog->findChild<QStackedWidget*>("pages")->currentIndex(), step);
            delete dialog;
        }
        // Checked for closed dialogs too: leaving the tutorial by Return or Escape must not open a
        // page.
        QCOMPARE(catcher.opened.count(), opened);
    }

    void pagesInTheBrowser()
    {
        // The order of clicks fixes the order in the catcher: examples with staging on, user guide
        // with staging on, then examples with staging off. The same dialog serves both settings,
        // so the address has to be worked out at the click and not when the dialog is built.
        settings::kSetStagingAPI.setValue(true);
        TutorialDialog* dialog = new TutorialDialog(nullptr);
        dialog->show();
        QTest::mouseClick(button(dialog, "but_try_examples"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "but_step_3"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "but_open_user_guide"), Qt::LeftButton);
        settings::kSetStagingAPI.setValue(false);
        QTest::mouseClick(button(dialog, "but_try_examples"), Qt::LeftButton);

        const QUrl stagingSite(utils::siteUrl());
        QCOMPARE(catcher.opened.count(), 3);
        // The examples follow the staging setting, the user guide stays on
        // the production site.
        QCOMPARE(catcher.opened.at(0).path(), QString("/examples.pdf"));
        QCOMPARE(catcher.opened.at(2).path(), QString("/examples.pdf"));
        QVERIFY(catcher.opened.at(0).host() != catcher.opened.at(2).host());
        // Staging is off again by now, so siteUrl() gives the production site here and in the user
        // guide check below, although the guide was opened while staging was on.
        QCOMPARE(catcher.opened.at(2).host(), QUrl(utils::siteUrl()).host());
        QCOMPARE(catcher.opened.at(1), QUrl(utils::userGuideUrl()));
        QCOMPARE(catcher.opened.at(1).host(), QUrl(utils::siteUrl()).host());
        QCOMPARE(catcher.opened.at(1).path(), QString("/docs/quillon/windows-overview"));
        delete dialog;
    }
};

VELQUOR_TEST_MAIN(TestTutorialDialog)
#include "tst_tutorialdialog.moc"
