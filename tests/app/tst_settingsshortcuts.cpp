// The shortcut rows of the settings dialog: the 100 ms recorder over a
// keyboard whose state the test sets, the rows' buttons, and one recording
// end to end through the X server and the hotkey filter.
#include "../api/requesttestkit.h"
#include "keyboardstate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "singlekeysequenceedit.h"
#include "settingstestkit.h"
#include "shortcut.h"
#include "shortcutseventfilterx11.h"
#include "metatypes.h"
#include "testmain.h"
#include "timerwait.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

using namespace settingstestkit;
using utils::shortcuts::Shortcut;

namespace {

// The keys the test holds down; or a failure with an error code.
class FakeKeyboard : public KeyboardStateSource
{
public:
    // Key codes that count as pressed at the next reading; for letters and digits the character
    // itself, such as 'K'.
    QList<int> down;
    bool fail = false;
    int errorCode = 0;
    // Counts failed readings too. hold() uses it to tell when the recorder has seen a change, and
    // other tests to tell that polling has stopped.
    int reads = 0;

    // Adds the held keys to the state passed in and does not release any other. The error code is
    // set just when the reading fails.
    bool read(KeyboardState& state, int& error) override
    {
        ++reads;
        if (fail) {
            error = errorCode;
            return false;
        }
        for (int key : down)
            state.setDown(key);
        return true;
    }
};

// The X server's keyboard, its reads counted.
class CountedXKeyboard : public KeyboardStateSource
{
public:
    int reads = 0;

    // The result and the error code are passed on unchanged, so the dialog reads the real keyboard
    // and the test can still wait for a number of readings.
    bool read(KeyboardState& state, int& error) override
    {
        ++reads;
        return KeyboardStateSource::platformSource()->read(state, error);
    }
};

// Waits for the program to end. A program that cannot be started or that crashes gives a negative
// result, so this is false then as well.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Keys in the order they go: a key and whether it is pressed (else released).
using KeyEvents = QList<QPair<int, bool>>;

// The first three stand for a modifier on either side, the others for one side. Rows may hold
// both, as in kCtrl with kLeftCtrl, and the line still shows a single CTRL.
const int kCtrl = 0x11, kShift = 0x10, kAlt = 0x12, kLeftCtrl = 0xA2, kLeftShift = 0xA0, kRightCtrl = 0xA3;

} // namespace

// Most tests follow one pattern: open the dialog on the fake keyboard, click a row's record
// button, change the held keys through hold(), then check the row's line and buttons and what OK
// stores. quickKeys() sends key events instead, and the last test uses the real X server.
class TestSettingsShortcuts : public QObject
{
    Q_OBJECT

private:
    // The dialog is given its address, so a test changes the keys of a running recording by
    // changing this object.
    FakeKeyboard keyboard;
    // Not reset between tests, so a wait has to compare with a count taken just before it.
    CountedXKeyboard xKeyboard;

    // The source is replaced before a recording starts, so the recorder does not see the real
    // keyboard. The dialog deletes itself when closed, so callers keep the result in a QPointer.
    SettingsDialog* open()
    {
        SettingsDialog* dialog = openSettings(0);
        dialog->setKeyboardStateSource(&keyboard);
        return dialog;
    }

    // Holds these keys until the recorder has read them twice.
    bool hold(const QList<int>& keys)
    {
        keyboard.down = keys;
        // The first new reading sees the keys, and by the second the poll that made the first is
        // finished. At 100 ms a poll this takes about 200 ms; with no recording running the count
        // stands still and the wait fails after 2000.
        const int before = keyboard.reads;
        return QTest::qWaitFor([&] { return keyboard.reads >= before + 2; }, 2000);
    }

private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void init()
    {
        QSettings().clear();
        // Assigned over the old object, which lets go of the keys and resets the failure settings
        // and the count.
        keyboard = FakeKeyboard();
    }

    void cleanup()
    {
        // A test that fails between "keydown" and "keyup" would otherwise leave the keys down in
        // the X server for the tests after it.
        xdotool({"keyup", "ctrl", "shift", "k"});
        // Guarded pointers, so that a dialog destroyed in the meantime is a null entry, which is
        // harmless to delete.
        QList<QPointer<SettingsDialog>> open;
        // The tests keep their dialogs in local variables, so those left open are looked up among
        // the application's windows.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<SettingsDialog*>(widget))
                open << dialog;
        }
        qDeleteAll(open);
    }

    // Keys held over time while "Get LaTeX" records: the line, whether
    // its Save is enabled, and (when it is) what OK stores.
    void poll_data()
    {
        // A step is the complete set of keys down at that time, and an empty one means that
        // everything has been let go.
        QTest::addColumn<QList<QList<int>>>("steps");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("save");

        // The second step releases the keys: the line must keep what was recorded.
        QTest::newRow("ctrl shift K") << QList<QList<int>>{{kCtrl, kLeftCtrl, kShift, kLeftShift, 'K'}, {}}
                                      << "CTRL + SHIFT + K" << true;
        QTest::newRow("right control and a digit") << QList<QList<int>>{{kCtrl, kRightCtrl, '7'}}
                                                   << "CTRL + 7" << true;
        // Shown but not to be saved: a shortcut needs a modifier.
        QTest::newRow("a letter alone") << QList<QList<int>>{{'Q'}} << "Q" << false;
        // With two letters down the first in the alphabet wins, not the first in the list: 'B' is
        // listed before 'A' here.
        QTest::newRow("A and B together") << QList<QList<int>>{{kCtrl, 'B', 'A'}} << "CTRL + A" << true;
        QTest::newRow("digits before letters") << QList<QList<int>>{{kAlt, 'Z', '0'}} << "ALT + 0" << true;
        // Once everything is up, the next key starts afresh: K and CTRL are gone, and ALT alone
        // cannot be saved.
        QTest::newRow("released, then Alt alone") << QList<QList<int>>{{kCtrl, 'K'}, {}, {kAlt}} << "ALT" << false;
        // Shift is let go while Ctrl is still down, so the combination is not finished and J joins
        // both modifiers.
        QTest::newRow("a released modifier stays")
            << QList<QList<int>>{{kCtrl, kShift}, {kCtrl}, {kCtrl, 'J'}} << "CTRL + SHIFT + J" << true;
        // The reverse case: J is already up when Alt comes, and it is kept because Ctrl was held
        // throughout.
        QTest::newRow("a modifier added later")
            << QList<QList<int>>{{kCtrl, 'J'}, {kCtrl, kAlt}} << "CTRL + ALT + J" << true;
        // No reading without a key lies between K and L, so the recording goes on: CTRL stays and
        // L replaces K.
        QTest::newRow("letter after the modifiers went") << QList<QList<int>>{{kCtrl, 'K'}, {'L'}} << "CTRL + L"
                                                         << true;
        // With nothing stored the rows have their default shortcuts, and this is one of them, so
        // the conflict keeps Save disabled.
        QTest::newRow("another row's shortcut") << QList<QList<int>>{{kCtrl, kAlt, 'O'}} << "CTRL + ALT + O"
                                                << false;
        QTest::newRow("modifiers only") << QList<QList<int>>{{kCtrl, kShift}} << "CTRL + SHIFT" << false;
        QTest::newRow("unrelated keys") << QList<QList<int>>{{0x5B, 0x14, 0xA4}} << "" << false;
    }

    void poll()
    {
        QFETCH(QList<QList<int>>, steps);
        QFETCH(QString, line);
        QFETCH(bool, save);

        QPointer<SettingsDialog> dialog = open();
        click(dialog, "but_record_latex");
        // OK is blocked while a row records; the row's own buttons have to end the recording
        // first.
        QVERIFY(!child(dialog, "but_ok")->isEnabled());
        QVERIFY(child(dialog, "but_record_latex")->isHidden());
        QVERIFY(!child(dialog, "but_save_latex")->isHidden());
        QVERIFY(!child(dialog, "but_cancel_latex")->isHidden());
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString());
        for (const QList<int>& keys : steps)
            QVERIFY(hold(keys));

        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), line);
        QCOMPARE(child(dialog, "but_save_latex")->isEnabled(), save);
        if (!save)
            return;
        // Read now, because OK destroys the dialog and the stored shortcut is compared with it
        // afterwards.
        const QKeySequence sequence = child<SingleKeySequenceEdit>(dialog, "ks_latex_shortcut")->keySequence();

        click(dialog, "but_save_latex");
        QVERIFY(child(dialog, "but_save_latex")->isHidden());
        QVERIFY(!child(dialog, "but_record_latex")->isHidden());
        QVERIFY(child(dialog, "but_ok")->isEnabled());
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), line);
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(utils::shortcuts::latexShortcut().toString(true), line);
        QCOMPARE(utils::shortcuts::latexShortcut().toKeySequence(), sequence);
        // Only the recorded row is written; a row left alone does not get its default stored.
        QVERIFY(!QSettings().contains("ShortcutReload"));
    }

    // Keys pressed and let go between two readings of the keyboard (here:
    // with no time between them at all) are recorded from their events;
    // while a row records, no key works the dialog.
    void quickKeys_data()
    {
        QTest::addColumn<KeyEvents>("keys");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("save");
        QTest::newRow("ctrl alt M tapped")
            << KeyEvents{{Qt::Key_Control, true}, {Qt::Key_Alt, true}, {Qt::Key_M, true},
                    {Qt::Key_M, false},     {Qt::Key_Alt, false}, {Qt::Key_Control, false}}
            << "CTRL + ALT + M" << true;
        // The modifiers appear in a fixed order, not as pressed: Shift came first, yet the line
        // starts with CTRL. The 5 also survives being let go last.
        QTest::newRow("shift ctrl 5, modifiers let go first")
            << KeyEvents{{Qt::Key_Shift, true},    {Qt::Key_Control, true}, {Qt::Key_5, true},
                    {Qt::Key_Control, false}, {Qt::Key_Shift, false},  {Qt::Key_5, false}}
            << "CTRL + SHIFT + 5" << true;
        // After Ctrl and K are both up, Alt begins a new combination, so nothing of the first is
        // left.
        QTest::newRow("tapped again, only the second counts")
            << KeyEvents{{Qt::Key_Control, true}, {Qt::Key_K, true},     {Qt::Key_K, false}, {Qt::Key_Control, false},
                    {Qt::Key_Alt, true},     {Qt::Key_J, true},     {Qt::Key_J, false}, {Qt::Key_Alt, false}}
            << "ALT + J" << true;
        // Neither key counts as part of a shortcut, so just the modifier is shown, and neither may
        // close the dialog.
        QTest::newRow("Escape and Return are keys, not buttons")
            << KeyEvents{{Qt::Key_Control, true},  {Qt::Key_Escape, true}, {Qt::Key_Escape, false},
                    {Qt::Key_Return, true},   {Qt::Key_Return, false}, {Qt::Key_Control, false}}
            << "CTRL" << false;
    }

    void quickKeys()
    {
        QFETCH(KeyEvents, keys);
        QFETCH(QString, line);
        QFETCH(bool, save);
        QPointer<SettingsDialog> dialog = open();
        click(dialog, "but_record_latex");
        dialog->activateWindow();
        // Key events go to the widget with the focus; the dialog itself stands in when none of its
        // widgets has it.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog.data();
        // One event each, as the window system reports them: with the
        // modifiers held before the event.
        Qt::KeyboardModifiers held;
        const QHash<int, Qt::KeyboardModifier> modifierOf{
            {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Alt, Qt::AltModifier}, {Qt::Key_Shift, Qt::ShiftModifier}};
        for (const auto& key : keys) {
            // Ctrl is pressed with no modifier reported and released with Ctrl reported, because
            // the held set changes after the event.
            QTest::simulateEvent(target, key.second, key.first, held, QString(), false);
            if (modifierOf.contains(key.first))
                held ^= modifierOf.value(key.first);
        }
        // An Escape or Return that reached the dialog as usual would have closed it by now.
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Checked without waiting for a poll, so the line can have come only from the events.
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), line);
        QCOMPARE(child(dialog, "but_save_latex")->isEnabled(), save);
        QVERIFY(!child(dialog, "but_save_latex")->isHidden());
        // A poll of the keyboard, on which nothing is down now, keeps it.
        QVERIFY(hold({}));
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), line);
        if (!save)
            return;
        click(dialog, "but_save_latex");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(utils::shortcuts::latexShortcut().toString(true), line);
    }

    void failedReadRestoresTheStoredValue()
    {
        requesttestkit::LogCapture::install();
        requesttestkit::LogCapture::clear();
        // Not the default, so that the check below can tell the stored value from the default.
        utils::shortcuts::setLatexShortcut(Shortcut(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P));
        QPointer<SettingsDialog> dialog = open();
        click(dialog, "but_record_latex");
        QVERIFY(hold({kCtrl, 'K'}));
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + K"));
        keyboard.errorCode = 5;
        keyboard.fail = true;
        // Nothing is clicked: the failed reading itself has to end the recording, which shows in
        // the record button coming back.
        QTRY_VERIFY(!child(dialog, "but_record_latex")->isHidden());
        requesttestkit::LogCapture::uninstall();
        QVERIFY(requesttestkit::LogCapture::has("Failed to get keyboard state, error: 5"));
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + SHIFT + P"));
        QVERIFY(child(dialog, "but_ok")->isEnabled());
        // Taken after the recording has ended; the count must still be the same when the timer has
        // run out.
        const int reads = keyboard.reads;
        // Two periods of the recorder (100 ms, give or take 5%): a poll
        // still running would have read the keyboard.
        QVERIFY(timerOfLengthFired(200));
        QCOMPARE(keyboard.reads, reads); // the poll has stopped
    }

    void recordOnAnotherRowRestoresTheFirst()
    {
        QPointer<SettingsDialog> dialog = open();
        click(dialog, "but_record_latex");
        QVERIFY(hold({kCtrl, kShift, 'K'}));
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + SHIFT + K"));

        // Starting a second row acts as a cancel of the first: its line goes back to the default,
        // its record button returns, and the new row takes over the recording.
        click(dialog, "but_record_reload");
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + ALT + M"));
        QVERIFY(!child(dialog, "but_record_latex")->isHidden());
        QVERIFY(child(dialog, "but_save_latex")->isHidden());
        QVERIFY(child(dialog, "but_record_reload")->isHidden());
        QVERIFY(!child(dialog, "but_ok")->isEnabled());
        QVERIFY(hold({}));
        // The same keys the first row had shown. They are free again, since that row is back at
        // CTRL + ALT + M.
        QVERIFY(hold({kCtrl, kShift, 'K'}));
        QCOMPARE(child<QLineEdit>(dialog, "le_reload_shortcut")->text(), QString("CTRL + SHIFT + K"));
        // The first row's restored value no longer blocks nothing: no conflict.
        QVERIFY(child(dialog, "but_save_reload")->isEnabled());
        click(dialog, "but_save_reload");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        // The first row was recorded but not saved, so nothing may be stored for it.
        QVERIFY(!QSettings().contains("ShortcutLatex"));
        QCOMPARE(utils::shortcuts::reloadShortcut().toString(true), QString("CTRL + SHIFT + K"));
    }

    void eachRowCancelsToItsOwnKey_data()
    {
        // "row" is the part the widget names share, "key" the settings entry: the row "latex_edit"
        // uses "le_latex_edit_shortcut" and "ShortcutLatexEdit".
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::newRow("latex") << "latex" << "ShortcutLatex";
        QTest::newRow("reload") << "reload" << "ShortcutReload";
        QTest::newRow("latex edit") << "latex_edit" << "ShortcutLatexEdit";
        QTest::newRow("markdown edit") << "markdown_edit" << "ShortcutMarkdownEdit";
    }

    void eachRowCancelsToItsOwnKey()
    {
        QFETCH(QString, row);
        QFETCH(QString, key);
        const Shortcut stored(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_9);
        // Written under the bare key name, so the line shows it only if the row reads that entry;
        // a row reading another one would show its default.
        QSettings().setValue(key, QVariant::fromValue(stored));
        QPointer<SettingsDialog> dialog = open();
        auto* line = child<QLineEdit>(dialog, "le_" + row + "_shortcut");
        QCOMPARE(line->text(), QString("CTRL + SHIFT + 9"));
        click(dialog, "but_record_" + row);
        QVERIFY(hold({kAlt, 'W'}));
        QCOMPARE(line->text(), QString("ALT + W"));
        click(dialog, "but_cancel_" + row);
        QCOMPARE(line->text(), QString("CTRL + SHIFT + 9"));
        QVERIFY(child(dialog, "but_ok")->isEnabled());
        QVERIFY(child(dialog, "but_cancel_" + row)->isHidden());
    }

    void enableBoxes()
    {
        QPointer<SettingsDialog> dialog = open();
        // The widgets that follow the row's check box. "label_8" belongs to another row and must
        // not change with it.
        const QStringList parts{"label_9", "le_markdown_edit_shortcut", "but_save_markdown_edit",
                                "but_cancel_markdown_edit", "but_record_markdown_edit"};
        // The box starts checked when nothing is stored, so the first click switches the row off.
        click(dialog, "cb_enable_markdown_edit");
        for (const QString& name : parts)
            QVERIFY2(!child(dialog, name)->isEnabled(), qPrintable(name));
        QVERIFY(!child(dialog, "ks_markdown_edit_shortcut")->isEnabled());
        QVERIFY(child(dialog, "label_8")->isEnabled());

        click(dialog, "cb_enable_markdown_edit");
        for (const QString& name : parts)
            QVERIFY2(child(dialog, name)->isEnabled(), qPrintable(name));
        // The sequence field is enabled only during a recording, so switching the row on again
        // must leave it disabled.
        QVERIFY(!child(dialog, "ks_markdown_edit_shortcut")->isEnabled());

        click(dialog, "but_record_markdown_edit");
        // Off and on again in the middle of a recording: the sequence field has to come back
        // enabled, as the recording is still going on.
        click(dialog, "cb_enable_markdown_edit");
        click(dialog, "cb_enable_markdown_edit");
        QVERIFY(child(dialog, "ks_markdown_edit_shortcut")->isEnabled());

        // Ends the recording, without which OK would stay disabled.
        click(dialog, "but_cancel_markdown_edit");
        click(dialog, "cb_enable_latex");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!utils::isShortcutEnabled("latex"));
        // Its box was clicked four times, so it is checked again, while the "latex" box was
        // clicked once. The name here has no underscore, unlike in the widget names.
        QVERIFY(utils::isShortcutEnabled("markdownedit"));
    }

    // Through the X server: the keys held down (the key map) or tapped at
    // once (the key events), then the stored shortcut grabbed and fired by
    // the hotkey filter.
    void endToEndThroughTheXServer_data()
    {
        QTest::addColumn<bool>("tapped");
        QTest::newRow("held") << false;
        QTest::newRow("tapped") << true;
    }

    void endToEndThroughTheXServer()
    {
        QFETCH(bool, tapped);
        QPointer<SettingsDialog> dialog = openSettings(0);
        dialog->setKeyboardStateSource(&xKeyboard);
        dialog->activateWindow();
        // xdotool sends its keys to the window that has the focus, so the dialog must be active
        // before the first one.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        click(dialog, "but_record_latex");
        if (tapped) {
            // Pressed and released in one go, possibly between two polls, so the key events have
            // to supply the combination.
            QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        } else {
            // Kept down until the line shows the combination, so that the polling of the key map
            // can see it.
            QVERIFY(xdotool({"keydown", "ctrl+shift+k"}));
            QTRY_COMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + SHIFT + K"));
            QVERIFY(xdotool({"keyup", "ctrl+shift+k"}));
        }
        // The recorder has read the released keys (twice): the line keeps them.
        const int reads = xKeyboard.reads;
        QVERIFY(QTest::qWaitFor([&] { return xKeyboard.reads >= reads + 2; }, 5000));
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + SHIFT + K"));
        click(dialog, "but_save_latex");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());

        ShortcutsEventFilterX11 filter;
        qApp->installNativeEventFilter(&filter);
        // Done after the dialog has closed, with the value read back from the settings, so the
        // grab covers what was really stored.
        QVERIFY(filter.setLatexShortcut(utils::shortcuts::latexShortcut()));
        // Set up before the keys are sent, so that the signal cannot be missed.
        QSignalSpy fired(&filter, &ShortcutsEventFilter::LatexActivated);
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_COMPARE(fired.count(), 1);
        // The filter is a local object, so it is taken out of the application before it goes away.
        qApp->removeNativeEventFilter(&filter);
    }
};

VELQUOR_TEST_MAIN(TestSettingsShortcuts)
#include "tst_settingsshortcuts.moc"
