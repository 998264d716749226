// The settings dialog as a whole and its Formatting tab: what each control
// loads and saves, what reaches the service, the signals of OK, Cancel and
// closing, the delimiter previews and their taking back.
#include "../api/requesttestkit.h"
#include "provider.h"
#include "repliesontheirway.h"
#include "autostart.h"
#include "serveraddresses.h"
#include "dialogfunctions.h"
#include "resultformat.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "settingstestkit.h"
#include "shortcut.h"
#include "metatypes.h"
#include "testmain.h"

#include <QJsonDocument>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace settingstestkit;
using namespace requesttestkit;

namespace {

// The three delimiter numbers are button positions counted from 0 within their group, so record(1,
// 3, 1, ...) stands for the second inline, the fourth display and the second numbered button.
// Nothing is range-checked here, which lets the tables pass choices that no button has, such as 7.
utils::ResultFormat record(int inlineDelim, int blockDelim, int numberedDelim, bool nonNumbered, bool numbered,
                           bool custom, const QString& start, const QString& end)
{
    utils::ResultFormat format;
    format.inlineDelim = inlineDelim;
    format.blockDelim = blockDelim;
    format.numberedDelim = numberedDelim;
    format.nonNumbered = nonNumbered;
    format.numbered = numbered;
    format.custom = custom;
    format.customStart = start;
    format.customEnd = end;
    return format;
}

// The order matters: two inline buttons, then four display ones, then two numbered ones.
// checkedDelimiters reports in this order, so the expected lists in formattingLoad_data follow it,
// and carriedFormat relies on the display button coming second.
const QStringList kDelimiterButtons{"but_text_delim_dollar",     "but_text_delim_not_dollar",
                                    "but_bl_delim_no_num_one",   "but_bl_delim_no_num_two",
                                    "but_bl_delim_no_num_three", "but_bl_delim_no_num_four",
                                    "but_bl_delim_num_one",      "but_bl_delim_num_two"};

// Returns the names of the checked buttons in the order of kDelimiterButtons. With known choices
// that is one name per group; a choice with no button adds nothing, so the list can be empty.
QStringList checkedDelimiters(QWidget* dialog)
{
    QStringList checked;
    for (const QString& name : kDelimiterButtons) {
        if (child<QAbstractButton>(dialog, name)->isChecked())
            checked << name;
    }
    return checked;
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run: started once in initTestCase, then reset in init before each test.
    Standin standin;
    // Records only what a dialog emits after log.attach, so signals sent while a dialog opens are
    // not in it. init clears it, and carriedFormat also clears it between its two dialogs.
    SignalLog log;

private slots:
    // A failed start here makes Qt Test skip the test functions, so they need not check that the
    // service is up.
    void initTestCase()
    {
        metatypes::registerValueTypes();
        QVERIFY(standin.start());
        utils::setAuthInfo(standin.account.email, standin.token);
        VelquorAPI::Provider::instance()->setToken(standin.token);
    }

    // Runs before each test function and again before each row of a data table, so rows do not see
    // each other's stored values. Clearing the settings comes first, since the account details set
    // afterwards must survive it. Starting at login is switched off separately because
    // startAtLogin checks it through a startup link and not through a settings key.
    void init()
    {
        QSettings().clear();
        utils::setAuthInfo(standin.account.email, standin.token);
        VelquorAPI::Provider::instance()->setToken(standin.token);
        utils::setRunAtStartup(false);
        standin.reset();
        log.clear();
    }

    // Runs after a failed test too. A failed QCOMPARE returns from the test at once and may leave
    // its dialog open, which would then be around during the next test.
    void cleanup()
    {
        // downloadsFolder installs a lambda that captures its local variables by reference, so it
        // must not stay installed once that test has returned.
        dialogs::setExistingDirectoryFunction({});
        // The dialogs are gathered first and deleted afterwards. QPointer turns null if deleting
        // one dialog takes another with it, and deleting null does nothing.
        QList<QPointer<SettingsDialog>> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<SettingsDialog*>(widget))
                open << dialog;
        }
        qDeleteAll(open);
    }

    // Tab numbers used throughout the tests count from 0 in the order of the titles below: 1 is
    // Formatting, 4 is Account and 5 is PDF Export.
    void tabsAndScreenshots()
    {
        QPointer<SettingsDialog> dialog = openSettings(5);
        QCOMPARE(dialog->windowTitle(), QCoreApplication::applicationName() + " - Settings");
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        auto* tabs = child<QTabWidget>(dialog, "image_tab");
        QCOMPARE(tabs->currentIndex(), 5);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"General", "Formatting", "Image Export", "Advanced Options", "Account",
                                      "PDF Export"}));
        QVERIFY(child<QLabel>(dialog, "label_13")->text().contains(utils::siteUrl() + "/privacy"));
        QCOMPARE(child<QLabel>(dialog, "lb_pdf_export_location")->text(), settings::kPdfDownloadsFolder.value());
        // isHidden tells whether a widget was itself hidden. Testing for not visible would prove
        // nothing here, because widgets on a tab that is not current are not visible either.
        for (const char* hidden : {"ks_latex_shortcut", "ks_reload_shortcut", "ks_latex_edit_shortcut",
                                   "ks_markdown_edit_shortcut", "but_save_latex", "but_cancel_markdown_edit"})
            QVERIFY2(child(dialog, hidden)->isHidden(), hidden);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents(); // the tab's layout
            // The pictures go to the working directory under the tab's number, from
            // settingsdialog-tab0.png to settingsdialog-tab5.png. Whether saving worked does not
            // affect the test.
            dialog->grab().save(QString("settingsdialog-tab%1.png").arg(i));
        }
    }

    // Each control with its key and default: the default shown, a stored
    // opposite shown, and a click plus OK stored.
    void loadSaveTable_data()
    {
        // The keys are written out as strings and not taken from the settings accessors, so
        // renaming a key in the application, which would lose users' stored choices, fails its
        // row.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("defaultValue");

        QTest::newRow("balloon") << "cb_start_balloon" << "ShowStartBalloon" << true;
        QTest::newRow("hide on capture") << "cb_autohide_window" << "HideWindowOnCaptureStarted" << true;
        QTest::newRow("pop up") << "cb_autoshow_window" << "PopupConfidenceWindow" << true;
        QTest::newRow("autocopy") << "cb_autocopy_vuza" << "AutocopyVuza" << true;
        QTest::newRow("idiomatic arrays") << "cb_idiomaticEquationArrays" << "idiomaticEquationArraysEnabled" << true;
        QTest::newRow("math fonts") << "cb_mathfonts" << "SetRmFonts" << false;
        QTest::newRow("diagram data") << "cb_enhanced_diagram_data" << "EnhancedDiagramData" << true;
        QTest::newRow("itemize") << "cb_itemize_lists" << "ItemizeLists" << true;
        QTest::newRow("ask folder") << "cb_ask_pdf_downloads_folder" << "AskPdfDownloadsFolder" << false;
        QTest::newRow("open folder") << "cb_open_pdf_downloads_folder" << "OpenPdfDownloadsFolder" << true;
        QTest::newRow("report dialog") << "cb_showOCR" << "ShowOCRFeedback" << true;
        QTest::newRow("improve OCR") << "cb_improveOCR" << "ImproveVelquorOCR" << true;
        QTest::newRow("MathML Word") << "cb_mathml_word" << "ShowMathmlWord" << true;
        QTest::newRow("MathML") << "cb_mathml" << "ShowMathml" << true;
        QTest::newRow("AsciiMath") << "cb_asciimath" << "ShowAsciiMath" << true;
        QTest::newRow("TSV") << "cb_tsv" << "ShowTSV" << true;
        QTest::newRow("CSV") << "cb_csv" << "ShowCSV" << true;
        QTest::newRow("hotkey latex") << "cb_enable_latex" << "EnableShortcutLatex" << true;
        QTest::newRow("hotkey open") << "cb_enable_open" << "EnableShortcutOpen" << true;
        QTest::newRow("hotkey latex edit") << "cb_enable_latex_edit" << "kKeyEnableShortcutLatexEdit" << true;
        QTest::newRow("hotkey markdown edit") << "cb_enable_markdown_edit" << "EnableShortcutMarkdownEdit" << true;
    }

    // For "math fonts" the box opens unchecked, the click checks it, SetRmFonts is still absent,
    // OK stores true, and a second dialog opens checked. Cancelling that second dialog must leave
    // true in place.
    void loadSaveTable()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(bool, defaultValue);

        QPointer<SettingsDialog> dialog = openSettings();
        auto* box = child<QCheckBox>(dialog, control);
        QCOMPARE(box->isChecked(), defaultValue);
        // A check box reacts only over its indicator and text. If the layout stretches it wider
        // than that, its centre is dead space, so the click lands 5 pixels from the left edge.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
        QCOMPARE(box->isChecked(), !defaultValue);
        // Asks whether the key exists, not what its value is: a click alone must write nothing
        // before OK.
        QVERIFY(!QSettings().contains(key));
        click(dialog, "but_ok");
        // The dialog deletes itself on close, and that happens in the event loop. Waiting for the
        // QPointer to turn null shows that closing has finished before the settings are read.
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(QSettings().contains(key));
        QCOMPARE(QSettings().value(key).toBool(), !defaultValue);

        dialog = openSettings();
        QCOMPARE(child<QCheckBox>(dialog, control)->isChecked(), !defaultValue);
        click(dialog, "but_cancel");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(QSettings().value(key).toBool(), !defaultValue);
    }

    // Goes both ways, since the second dialog must read its box from the existing link before a
    // click can turn it off. What OK changes is checked on the link itself.
    void startAtLogin()
    {
        QPointer<SettingsDialog> dialog = openSettings();
        QVERIFY(!child<QCheckBox>(dialog, "cb_start_at_login")->isChecked());
        click(dialog, "cb_start_at_login");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(utils::startupLinkExists());

        dialog = openSettings();
        QVERIFY(child<QCheckBox>(dialog, "cb_start_at_login")->isChecked());
        click(dialog, "cb_start_at_login");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!utils::startupLinkExists());
    }

    void improveOcrReachesTheService_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("sent");

        QTest::newRow("turned off") << true << true << false;
        QTest::newRow("turned on") << false << true << true;
        // OK sends the value even when the box was not touched. In each row the value sent is the
        // stored one, flipped if there was a click.
        QTest::newRow("left on") << true << false << true;
    }

    void improveOcrReachesTheService()
    {
        QFETCH(bool, stored);
        // This local hides the click helper of the same name, which is why the calls below spell
        // out settingstestkit::click.
        QFETCH(bool, click);
        QFETCH(bool, sent);

        // A change sent by an earlier dialog arrives before this one's
        // (a busy service could record it after), and is not counted.
        QTRY_COMPARE(repliesOnTheirWay(&standin.network, "/v1/user/settings"), 0);
        standin.service.clearRequests();
        // Must be stored before the dialog opens, because the box takes its state from the setting
        // at that point.
        settings::kImproveVelquorOCR.setValue(stored);
        QPointer<SettingsDialog> dialog = openSettings(4);
        if (click)
            settingstestkit::click(dialog, "cb_improveOCR");
        settingstestkit::click(dialog, "but_ok");
        // Compared without waiting: the local setting is saved by the time the click on OK
        // returns, whatever the service later answers.
        QCOMPARE(settings::kImproveVelquorOCR.value(), sent);
        // Other requests may reach the service too, so only those for the settings path are kept.
        // The list is built afresh on each call, which the polling below needs.
        auto settingsRequests = [this] {
            QList<standin::RecordedRequest> found;
            for (const standin::RecordedRequest& each : standin.service.requests()) {
                if (each.path == "/v1/user/settings")
                    found << each;
            }
            return found;
        };
        // What the service was sent, for a failure to show.
        auto described = [](const QList<standin::RecordedRequest>& requests) {
            QStringList seen;
            for (const standin::RecordedRequest& each : requests)
                seen << each.method + ' ' + QString::fromUtf8(each.body);
            return QStringLiteral("settings requests: ") + seen.join("; ");
        };
        const QVariantMap expected{{"improve_velquor", sent}};
        // Assigned inside the polled condition, so it holds the latest requests both for the
        // failure message and for the checks after it. The emptiness test has to come first, since
        // last() must not be called on an empty list. The whole body is compared, so an additional
        // field would fail as well.
        QList<standin::RecordedRequest> sentRequests;
        QTRY_VERIFY2(!(sentRequests = settingsRequests()).isEmpty()
                         && QJsonDocument::fromJson(sentRequests.last().body).object().toVariantMap() == expected,
                     qPrintable(described(sentRequests)));
        const standin::RecordedRequest request = sentRequests.last();
        QCOMPARE(request.method, QString("PATCH"));
        // The request has to carry the token that init gave the provider.
        QCOMPARE(request.header("authorization"), "Bearer " + standin.token.toUtf8());
    }

    // The signals of each way of closing, in one list. "stored custom":
    // the stored record has its own custom delimiters (otherwise they are
    // empty and the Formatting tab fills them in).
    void signalOrder_data()
    {
        QTest::addColumn<bool>("storedCustom");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");

        // The shortcut signals are expected in each row, after Cancel and closing as well as after
        // OK.
        const QStringList shortcuts = shortcutSignals();
        const QStringList ok = QStringList{"FormattingChanged", "NonLatexFormatsChanged"} + shortcuts;
        QTest::newRow("OK") << true << false << "ok" << ok;
        // One FormattingChanged comes from clicking the delimiter button and a second from OK
        // itself.
        QTest::newRow("OK after a preview") << true << true << "ok" << QStringList{"FormattingChanged"} + ok;
        QTest::newRow("Cancel") << true << false << "cancel" << shortcuts;
        QTest::newRow("Cancel with empty stored delimiters") << false << false << "cancel" << shortcuts;
        // Taking a preview back comes last, after the shortcut signals, so the two
        // FormattingChanged stand on either side of them.
        QTest::newRow("Cancel after a preview")
            << true << true << "cancel" << QStringList{"FormattingChanged"} + shortcuts + QStringList{"FormattingChanged"};
        QTest::newRow("close") << true << false << "close" << shortcuts;
        // The form fills in empty custom delimiters, so its record differs from the stored one
        // though nobody touched it. Closing the window then sends the stored record once more,
        // while the Cancel button, in the row with the same stored record, does not.
        QTest::newRow("close with empty stored delimiters")
            << false << false << "close" << shortcuts + QStringList{"FormattingChanged"};
        QTest::newRow("close after a preview")
            << true << true << "close" << QStringList{"FormattingChanged"} + shortcuts + QStringList{"FormattingChanged"};
        QTest::newRow("Escape after a preview")
            << true << true << "escape" << QStringList{"FormattingChanged"} + shortcuts + QStringList{"FormattingChanged"};
    }

    void signalOrder()
    {
        QFETCH(bool, storedCustom);
        QFETCH(bool, preview);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);

        const utils::ResultFormat stored =
            record(0, 0, 0, true, true, false, storedCustom ? "\\[" : "", storedCustom ? "\\]" : "");
        utils::setResultFormat(stored);
        QPointer<SettingsDialog> dialog = openSettings(1);
        // Attached before the preview click, so that the click's signal is the first in the list.
        log.attach(dialog);
        // The third display button, so the preview carries blockDelim 2 where the stored record
        // has 0.
        if (preview)
            click(dialog, "but_bl_delim_no_num_three");

        if (action == "ok")
            click(dialog, "but_ok");
        else if (action == "cancel")
            click(dialog, "but_cancel");
        else if (action == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // Compares the complete list, so a signal that is missing, repeated or out of order fails
        // the row.
        QCOMPARE(log.names, expected);

        const utils::ResultFormat now = utils::resultFormat();
        if (action == "ok") {
            QCOMPARE(now.blockDelim, preview ? 2 : 0);
            QCOMPARE(log.formats.last(), now);
            // Exactly one list is sent, with its five entries at their default of true, since this
            // test touches none of those boxes.
            QCOMPARE(log.nonLatex, (QList<QList<bool>>{{true, true, true, true, true}}));
        } else {
            // Holds for the rows with empty stored delimiters too: what the form filled in is
            // shown but not written unless OK is pressed.
            QCOMPARE(now, stored);
            // The Cancel rows without a preview send no record, and last() must not be called on
            // an empty list.
            if (!log.formats.isEmpty())
                QCOMPARE(log.formats.last(), stored); // the view is given back what is stored
        }
        if (preview)
            QCOMPARE(log.formats.first().blockDelim, 2);
    }

    // Each of the five formats is on by default. Turning off MathML Word, AsciiMath and CSV must
    // give false at positions 0, 2 and 4 of the list and leave the other two true.
    void nonLatexListOrder()
    {
        QPointer<SettingsDialog> dialog = openSettings(1);
        log.attach(dialog);
        click(dialog, "cb_mathml_word");
        click(dialog, "cb_asciimath");
        click(dialog, "cb_csv");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(log.nonLatex, (QList<QList<bool>>{{false, true, false, true, false}}));
    }

    // OK must not write a shortcut that the user left at its default, so its key stays absent. The
    // reload shortcut is stored beforehand to show the other half: a stored one is displayed and
    // survives OK.
    void unchangedShortcutStaysAbsent()
    {
        utils::shortcuts::setReloadShortcut(utils::shortcuts::Shortcut(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_R));
        QPointer<SettingsDialog> dialog = openSettings();
        QCOMPARE(child<QLineEdit>(dialog, "le_latex_shortcut")->text(), QString("CTRL + ALT + M"));
        QCOMPARE(child<QLineEdit>(dialog, "le_reload_shortcut")->text(), QString("CTRL + SHIFT + R"));
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        for (const char* key : {"ShortcutLatex", "ShortcutLatexEdit", "ShortcutMarkdownEdit"})
            QVERIFY2(!QSettings().contains(key), key);
        QCOMPARE(utils::shortcuts::reloadShortcut().key, int(Qt::Key_R));
    }

    void downloadsFolder()
    {
        QTemporaryDir chosen;
        const QString before = settings::kPdfDownloadsFolder.value();
        QStringList captions, starts;
        QString answer;
        // Replaces the folder picker, which would otherwise wait for a user. The answer is
        // captured by reference, so the test can change what the next click returns: first an
        // empty string, as when a picker is cancelled, then a real folder.
        dialogs::setExistingDirectoryFunction([&](QWidget*, const QString& caption, const QString& start) {
            captions << caption;
            starts << start;
            return answer;
        });

        QPointer<SettingsDialog> dialog = openSettings(5);
        auto* label = child<QLabel>(dialog, "lb_pdf_export_location");
        click(dialog, "btn_change_pdf_export_location");
        QCOMPARE(label->text(), before);
        QVERIFY(!QSettings().contains("PdfDownloadsFolder"));

        answer = chosen.path();
        click(dialog, "btn_change_pdf_export_location");
        QCOMPARE(label->text(), chosen.path());
        // The folder is stored as soon as it is picked, without OK, and so the Cancel below does
        // not take it back.
        QCOMPARE(settings::kPdfDownloadsFolder.value(), chosen.path());
        click(dialog, "but_cancel");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(settings::kPdfDownloadsFolder.value(), chosen.path());
        QCOMPARE(captions, (QStringList{"Open Directory", "Open Directory"}));
        // The second pick again starts at the old folder, because the first one returned nothing
        // and changed nothing.
        QCOMPARE(starts, (QStringList{before, before}));
    }

    // A stored record: the buttons checked, the previews, and the record
    // read back from the form.
    void formattingLoad_data()
    {
        QTest::addColumn<utils::ResultFormat>("stored");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("texts"); // inline, display, numbered, custom previews
        QTest::addColumn<utils::ResultFormat>("readBack");

        // The literals double each backslash, so the delimiters filled in for an empty record are
        // two backslashes and a bracket, where the "equation*" row has a single backslash. The
        // form reads back these filled-in values, not the empty ones stored.
        QTest::newRow("default record")
            << utils::ResultFormat()
            << QStringList{"but_text_delim_dollar", "but_bl_delim_no_num_one", "but_bl_delim_num_one"}
            << QStringList{"$x^{2}$", "$$x^{2}$$", "\\begin{equation}x^{2}\\end{equation}", "\\\\[x^{2}\\\\]"}
            << record(0, 0, 0, true, true, false, "\\\\[", "\\\\]");
        QTest::newRow("parentheses, align*, align")
            << record(1, 3, 1, false, true, true, "<<", ">>")
            << QStringList{"but_text_delim_not_dollar", "but_bl_delim_no_num_four", "but_bl_delim_num_two"}
            << QStringList{"\\(x^{2}\\)", "\\begin{align*}x^{2}\\end{align*}", "\\begin{align}x^{2}\\end{align}",
                           "<<x^{2}>>"}
            << record(1, 3, 1, false, true, true, "<<", ">>");
        // Choices without a button check nothing, yet the previews and the record read back fall
        // to choice 0 in each group. The custom delimiters are filled in one by one: the stored
        // "[" stays and only the empty end is replaced.
        QTest::newRow("block 7 and unknown choices")
            << record(5, 7, 4, true, false, false, "[", "")
            << QStringList{}
            << QStringList{"$x^{2}$", "$$x^{2}$$", "\\begin{equation}x^{2}\\end{equation}", "[x^{2}\\\\]"}
            << record(0, 0, 0, true, false, false, "[", "\\\\]");
        QTest::newRow("equation*")
            << record(0, 2, 0, true, true, false, "\\(", "\\)")
            << QStringList{"but_text_delim_dollar", "but_bl_delim_no_num_three", "but_bl_delim_num_one"}
            << QStringList{"$x^{2}$", "\\begin{equation*}x^{2}\\end{equation*}",
                           "\\begin{equation}x^{2}\\end{equation}", "\\(x^{2}\\)"}
            << record(0, 2, 0, true, true, false, "\\(", "\\)");
    }

    // Loads one stored record and reads the form back at once, with no clicks between, so readBack
    // shows what loading alone makes of the record.
    void formattingLoad()
    {
        QFETCH(utils::ResultFormat, stored);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, texts);
        QFETCH(utils::ResultFormat, readBack);

        utils::setResultFormat(stored);
        QPointer<SettingsDialog> dialog = openSettings(1);
        QCOMPARE(checkedDelimiters(dialog), checked);
        QCOMPARE(child<QLabel>(dialog, "lb_title_text")->text(), texts.at(0));
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_non_numbered")->text(), texts.at(1));
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_numbered")->text(), texts.at(2));
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_custom")->text(), texts.at(3));
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_non_numbered")->isChecked(), stored.nonNumbered);
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_numbered")->isChecked(), stored.numbered);
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_custom")->isChecked(), stored.custom);
        // The delimiter fields can be edited only while the custom format is switched on.
        QCOMPARE(child<QLineEdit>(dialog, "le_customStart")->isEnabled(), stored.custom);
        // Save starts out disabled even when loading filled in empty delimiters, because nothing
        // has been typed yet.
        QVERIFY(!child(dialog, "but_customSave")->isEnabled());
        QCOMPARE(dialog->currentResultFormat(), readBack);
    }

    // One dialog goes through the reactions in turn, and the signal count runs on from step to
    // step: 1 after the display button, 2 after the inline one, 3 after the numbered box, then 4
    // and 5 as the custom box goes off and on. A step added in the middle shifts the later counts.
    void formattingReactions()
    {
        utils::setResultFormat(record(0, 0, 0, true, true, true, "\\[", "\\]"));
        QPointer<SettingsDialog> dialog = openSettings(1);
        log.attach(dialog);

        click(dialog, "but_bl_delim_no_num_four");
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_non_numbered")->text(), QString("\\begin{align*}x^{2}\\end{align*}"));
        QCOMPARE(log.names, QStringList{"FormattingChanged"});
        QCOMPARE(log.formats.last().blockDelim, 3);
        // The buttons of a group exclude each other, so choosing the fourth releases the first.
        QVERIFY(!child<QAbstractButton>(dialog, "but_bl_delim_no_num_one")->isChecked());

        click(dialog, "but_text_delim_not_dollar");
        QCOMPARE(child<QLabel>(dialog, "lb_title_text")->text(), QString("\\(x^{2}\\)"));
        QCOMPARE(log.formats.last().inlineDelim, 1);

        // Check boxes answer after the event that changed them.
        click(dialog, "cb_title_numbered");
        // Still 2 straight after the click; the third signal needs the event loop, which the next
        // line runs while it waits.
        QCOMPARE(log.names.count(), 2);
        QTRY_COMPARE(log.names.count(), 3);
        QCOMPARE(log.formats.last().numbered, false);

        click(dialog, "cb_title_custom");
        QTRY_COMPARE(log.names.count(), 4);
        QCOMPARE(log.formats.last().custom, false);
        QVERIFY(!child(dialog, "le_customStart")->isEnabled());
        QVERIFY(!child(dialog, "le_customEnd")->isEnabled());
        click(dialog, "cb_title_custom");
        QTRY_COMPARE(log.names.count(), 5);
        QVERIFY(child(dialog, "le_customEnd")->isEnabled());

        // Typing delimiters emits nothing; clearing one disables Save.
        auto* end = child<QLineEdit>(dialog, "le_customEnd");
        // Selecting the text first makes one Backspace empty the field.
        end->setFocus();
        end->selectAll();
        QTest::keyClick(end, Qt::Key_Backspace);
        QVERIFY(!child(dialog, "but_customSave")->isEnabled());
        // While typing, an empty delimiter stays empty in the preview; it is not filled in as it
        // is on loading.
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_custom")->text(), QString("\\[x^{2}"));
        QTest::keyClicks(end, "|");
        QVERIFY(child(dialog, "but_customSave")->isEnabled());
        QCOMPARE(child<QCheckBox>(dialog, "cb_title_custom")->text(), QString("\\[x^{2}|"));
        QCOMPARE(log.names.count(), 5);
        // The typed "|" is only in the form: the stored end delimiter is unchanged until Save or
        // OK.
        QCOMPARE(utils::resultFormat().customEnd, QString("\\]"));
    }

    // Save writes the custom delimiters to the stored record at once. Cancel goes back to what is
    // stored, and by then that includes "<<".
    void customSaveSurvivesCancel()
    {
        utils::setResultFormat(record(0, 0, 0, true, true, true, "\\[", "\\]"));
        QPointer<SettingsDialog> dialog = openSettings(1);
        log.attach(dialog);
        auto* start = child<QLineEdit>(dialog, "le_customStart");
        start->setFocus();
        start->selectAll();
        QTest::keyClicks(start, "<<");
        click(dialog, "but_customSave");
        QCOMPARE(utils::resultFormat().customStart, QString("<<"));
        QVERIFY(!child(dialog, "but_customSave")->isEnabled());
        QCOMPARE(log.names, QStringList{"FormattingChanged"});
        QCOMPARE(log.formats.last().customStart, QString("<<"));

        click(dialog, "but_cancel");
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(utils::resultFormat().customStart, QString("<<"));
        // Whether or not Cancel sends another record, the last one the view received must have the
        // saved delimiter.
        QCOMPARE(log.formats.last().customStart, QString("<<"));
    }

    // OK sends typed custom delimiters to the view even without Save.
    void okSendsTypedDelimiters()
    {
        utils::setResultFormat(record(0, 0, 0, true, true, true, "\\[", "\\]"));
        QPointer<SettingsDialog> dialog = openSettings(1);
        log.attach(dialog);
        auto* end = child<QLineEdit>(dialog, "le_customEnd");
        end->setFocus();
        end->selectAll();
        QTest::keyClicks(end, "]]");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        // Typing sends no signal, so the first one in the log comes from OK and already carries
        // the typed "]]".
        QCOMPARE(log.names.first(), QString("FormattingChanged"));
        QCOMPARE(log.formats.first().customEnd, QString("]]"));
        QCOMPARE(utils::resultFormat().customEnd, QString("]]"));
    }

    // A dialog that replaces another opens with the carried record; closing
    // it gives the view back the stored one.
    void carriedFormat()
    {
        utils::setResultFormat(record(0, 0, 0, true, true, false, "\\[", "\\]"));
        QPointer<SettingsDialog> first = openSettings(1);
        log.attach(first);
        click(first, "but_bl_delim_no_num_two");
        // Must be read before cancelSettings, since the dialog deletes itself afterwards. It holds
        // blockDelim 1, while the stored record keeps 0.
        const utils::ResultFormat carried = first->currentResultFormat();
        first->cancelSettings();
        QTRY_VERIFY(first.isNull());
        QCOMPARE(log.formats.last(), utils::resultFormat());

        log.clear();
        QPointer<SettingsDialog> second = openSettings(1, &carried);
        log.attach(second);
        // Position 1 is the display group. The button matches the carried record and not the
        // stored one, so the record passed in takes precedence on opening.
        QCOMPARE(checkedDelimiters(second).at(1), QString("but_bl_delim_no_num_two"));
        second->close();
        QTRY_VERIFY(second.isNull());
        // No FormattingChanged comes before the shortcuts because nothing was clicked in this
        // dialog. The one at the end is sent because the carried record differs from the stored
        // one.
        QCOMPARE(log.names, shortcutSignals() + QStringList{"FormattingChanged"});
        QCOMPARE(log.formats.last(), utils::resultFormat());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
VELQUOR_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
