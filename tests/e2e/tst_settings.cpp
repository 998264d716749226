// The settings dialog of the running program: a new capture hotkey recorded
// by holding it, which captures from then on and after a restart while the
// old one is given up; a new display delimiter changes what the display
// row puts on the clipboard.
#include "endtoend.h"
#include "testmain.h"

namespace {

const QString kSettingsWindow = QStringLiteral("Settings$");
const QString kGetLatexRow = QStringLiteral("^Get LaTeX$");
const QString kRecognition = QStringLiteral("/v1/vuzas-multipart");
const QString kOldHotkey = QStringLiteral("ctrl+alt+m");
const QString kNewHotkey = QStringLiteral("ctrl+shift+k");

// From the tray menu: its sixth entry from the top.
bool openSettings(EndToEnd& e2e)
{
    return e2e.chooseTrayMenuEntry({"Down", "Down", "Down", "Down", "Down", "Down"})
           && e2e.waitForWindow(kSettingsWindow);
}

bool pressOk(EndToEnd& e2e)
{
    return e2e.clickWidget(QStringLiteral("push button"), QStringLiteral("^OK$"))
           && e2e.waitForNoWindow(kSettingsWindow);
}

// Whether the program holds exactly the new capture hotkey, not the old one.
bool holdsNewHotkeyOnly(EndToEnd& e2e)
{
    return e2e.waitFor([&] { return e2e.isHotkeyTaken(kNewHotkey) && !e2e.isHotkeyTaken(kOldHotkey); }, 30000,
                       QStringLiteral("the new hotkey held, the old one free"));
}

// A capture by the hotkey of a strip of the desktop: the old hotkey,
// pressed first, does nothing, the new one starts it. Whether it is the
// `count`-th recognition the stand-in got.
bool captureByNewHotkey(EndToEnd& e2e, int count)
{
    return e2e.key(kOldHotkey) && !e2e.captureByHotkey(QRect(200, 300, 300, 40), kNewHotkey).method.isEmpty()
           && e2e.requests(QStringLiteral("POST"), kRecognition).size() == count;
}

// Copies the display row, the one whose value opens with `opening` on a line
// of its own, once it shows and its window has settled; what the clipboard
// then holds.
QByteArray copyDisplayRow(EndToEnd& e2e, const QString& opening)
{
    if (!e2e.waitForEquationWindowSettled())
        return {};
    EndToEnd::CopyRow row;
    e2e.waitFor(
        [&] {
            for (const EndToEnd::CopyRow& settled : e2e.waitForSettledRows(3))
                if (settled.field.text.startsWith(opening + QLatin1Char('\n')))
                    return !(row = settled).field.isNull();
            return false;
        },
        30000, QStringLiteral("the display row ") + opening);
    if (row.field.isNull())
        return {};
    const QByteArray copied = e2e.copyWith(row.copyButton.center());
    if (copied != row.field.text.toUtf8())
        qWarning().noquote() << "the row shows" << row.field.text;
    return copied;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // "Record Shortcut" on the "Get LaTeX" row, the new combination tapped,
    // the row's "Save", "OK": the new hotkey captures, also after a
    // restart, and the old one is given up.
    void newCaptureHotkey()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());
        QVERIFY(e2e.isHotkeyTaken(kOldHotkey));
        QVERIFY(!e2e.isHotkeyTaken(kNewHotkey));

        // While a row records, its "Save" shows and "OK" waits.
        QVERIFY(openSettings(e2e));
        const EndToEnd::Widget record = e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow,
                                                                QStringLiteral("push button"),
                                                                QStringLiteral("^Record Shortcut$"));
        QVERIFY(!record.isNull());
        QVERIFY(e2e.click(record.center()));
        QVERIFY(!e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow, QStringLiteral("push button"),
                                         QStringLiteral("^Save$"))
                     .isNull());
        QVERIFY(!e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^OK$")).enabled);

        // The combination, pressed and let go at once as a quick hand does,
        // shows in the row and stays there.
        QVERIFY(e2e.xdotool({"key", kNewHotkey}));
        const EndToEnd::Widget shown = e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow,
                                                               QStringLiteral("text"),
                                                               QStringLiteral("^CTRL \\+ SHIFT \\+ K$"));
        e2e.screenshot(QStringLiteral("recording"));
        QVERIFY(!shown.isNull());
        EndToEnd::Widget save;
        QVERIFY(e2e.waitFor(
            [&] {
                save = e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow, QStringLiteral("push button"),
                                               QStringLiteral("^Save$"));
                return save.enabled;
            },
            30000, QStringLiteral("the row's Save enabled")));
        QVERIFY(e2e.click(save.center()));
        QVERIFY(!e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow, QStringLiteral("push button"),
                                         QStringLiteral("^Record Shortcut$"))
                     .isNull());
        QVERIFY(!e2e.waitForWidgetBeside(QStringLiteral("label"), kGetLatexRow, QStringLiteral("text"),
                                         QStringLiteral("^CTRL \\+ SHIFT \\+ K$"))
                     .isNull());
        e2e.screenshot(QStringLiteral("recorded"));
        QVERIFY(pressOk(e2e));

        QVERIFY(holdsNewHotkeyOnly(e2e));
        QVERIFY(captureByNewHotkey(e2e, 1));
        QVERIFY(e2e.quit());
        QVERIFY(e2e.start());
        QVERIFY(holdsNewHotkeyOnly(e2e));
        QVERIFY(captureByNewHotkey(e2e, 2));
        QCOMPARE(e2e.requests(QStringLiteral("POST"), kRecognition).size(), 2);
    }

    // The display row copies with "$$"; with "\[ ... \]" chosen on the
    // Formatting tab and "OK", it copies the same mathematics between "\["
    // and "\]".
    void displayDelimiters()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());

        // A wide band of the desktop: the stand-in answers display mathematics.
        QVERIFY(!e2e.captureByHotkey(QRect(200, 300, 400, 100), kOldHotkey).method.isEmpty());
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));
        const QByteArray dollars = copyDisplayRow(e2e, QStringLiteral("$$"));
        QVERIFY2(dollars.startsWith("$$\n") && dollars.endsWith("\n$$"), dollars.constData());
        e2e.screenshot(QStringLiteral("dollars"));

        QVERIFY(openSettings(e2e));
        QVERIFY(e2e.clickWidget(QStringLiteral("page tab"), QStringLiteral("^Formatting$")));
        QVERIFY(e2e.clickWidget(QStringLiteral("check box"), QStringLiteral("^\\\\\\[ \\.\\.\\. \\\\\\]$")));
        // The display preview follows at once.
        QVERIFY(!e2e.waitForWidget(QStringLiteral("check box"), QStringLiteral("^\\\\\\[x\\^\\{2\\}\\\\\\]$"))
                     .isNull());
        e2e.screenshot(QStringLiteral("formatting"));
        QVERIFY(pressOk(e2e));
        const QByteArray brackets = copyDisplayRow(e2e, QStringLiteral("\\["));
        QCOMPARE(brackets, "\\[" + dollars.mid(2, dollars.size() - 4) + "\\]");
        e2e.screenshot(QStringLiteral("brackets"));
    }
};

VELQUOR_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
