// The Image Export tab: presets listed and selected, edits that make a
// "Custom" entry, named presets, and what the next opening shows.
#include "dialogfunctions.h"
#include "messageboxanswerer.h"
#include "preset.h"
#include "settingskeys.h"
#include "settingstestkit.h"
#include "metatypes.h"
#include "testmain.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

using namespace settingstestkit;

namespace {

// The order matters: "select:N" steps use these positions, so 3 is "Typora", 4 "Google Docs" and 6
// "Github". A "Custom" or named entry comes after these seven, at position 7.
const QStringList kPngNames{"Microsoft Office - 12pt font", "Microsoft Office - 16pt font",
                            "Microsoft Office - 20pt font", "Typora", "Google Docs", "Google Slides", "Github"};
// Same rule for the TIFF list: position 2 is "Microsoft PowerPoint", and a stored TIFF preset
// follows at position 4.
const QStringList kTiffNames{"Adobe Illustrator", "Google Slides", "Microsoft PowerPoint",
                             "Microsoft Office - 12pt font"};
// scenarios() collects the checked buttons in this order, so an expected list has to name the text
// colour before the background.
const QStringList kColourButtons{"but_black", "but_white", "but_background_trans", "but_background_white"};

} // namespace

// Mostly table-driven: scenarios_data() describes a session as short text steps, run() turns a
// step into clicks and keys on the dialog, and scenarios() compares what the dialog shows at the
// end. The later tests cover focus, the group title and the stored colours directly.
class TestSettingsImageExport : public QObject
{
    Q_OBJECT

private:
    // Turns null when the dialog is destroyed. The steps that close it wait for that, and
    // cleanup() can delete it whether or not it is still there.
    QPointer<SettingsDialog> dialog;

    // A step is a command and its arguments joined by colons: "type:edit_custombackcolor:ff0000"
    // splits into the command, the field's object name and the text. An argument therefore cannot
    // contain a colon. A failing check returns from this method alone, so a caller running several
    // steps has to test for failure itself.
    void run(const QString& step)
    {
        const QStringList part = step.split(':');
        const QString command = part.at(0);
        if (command == "click") {
            click(dialog, part.at(1));
        } else if (command == "dpi") {
            // The old value is selected first, so the digits replace it instead of being added to
            // it.
            auto* spin = child<QSpinBox>(dialog, "sp_dpiBox");
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, part.at(1));
        } else if (command == "select") {
            // The argument is a position in the list as it stands at this step, which the format
            // and earlier edits can change.
            child<QComboBox>(dialog, "optimizeBox")->setCurrentIndex(part.at(1).toInt());
        } else if (command == "type") {
            auto* field = child<QLineEdit>(dialog, part.at(1));
            QTest::mouseClick(field, Qt::LeftButton);
            field->selectAll();
            QTest::keyClicks(field, part.at(2));
        } else if (command == "name") {
            // Nothing is selected here, unlike in "type": the text goes in at the cursor of a
            // field the rows expect to be empty.
            auto* field = child<QLineEdit>(dialog, "edit_custom_name");
            field->setFocus();
            QTest::keyClicks(field, part.at(1));
        } else if (command == "pick") {
            // Copied into the lambda, since the function stays installed after this step has
            // returned.
            const QColor colour(part.at(2));
            dialogs::setColorFunction([colour](const QColor&, QWidget*, const QString&) { return colour; });
            click(dialog, part.at(1) == "font" ? "but_customfontcolor" : "but_custombackcolor");
        } else if (command == "return") {
            // The key goes to the named field itself, which decides whether Return closes the
            // dialog or saves the name.
            auto* field = child(dialog, part.at(1));
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);
        } else if (command == "closed") {
            // For a dialog closed by an earlier key press; "ok" and "cancel" do their own waiting.
            QTRY_VERIFY(dialog.isNull());
        } else if (command == "ok" || command == "cancel") {
            // The command doubles as the end of the button's object name: "ok" clicks "but_ok".
            click(dialog, "but_" + command);
            QTRY_VERIFY(dialog.isNull());
        } else if (command == "reopen") {
            // Has to follow a step that waited for the old dialog to go, because the pointer is
            // overwritten and cleanup() deletes just the one it holds.
            dialog = openSettings(2);
        } else {
            // A misspelt step fails the row instead of being skipped silently.
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    // The texts in the order shown, so that a comparison also catches a misplaced or doubled
    // entry. The parameter hides the member of the same name.
    static QStringList entries(QWidget* dialog)
    {
        auto* box = child<QComboBox>(dialog, "optimizeBox");
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }

private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void init()
    {
        // Runs before each table row as well, so no row sees a preset or choice stored by the one
        // before.
        QSettings().clear();
        dialogs::setColorFunction({});
    }

    void cleanup()
    {
        // Reached after a failed check too, when the dialog may still be open; if it has already
        // closed, the pointer is null and this does nothing.
        delete dialog;
        dialogs::setColorFunction({});
    }

    // Stored presets (name, format 0/1, dpi) and steps, then: the entries,
    // the selected entry, the DPI, the colour buttons checked, the tip (a
    // piece of its text; empty: hidden), the note and the name field shown,
    // and the message boxes.
    void scenarios_data()
    {
        // The names and types have to match the QFETCH lines in scenarios(), and the values of a
        // row follow the order of these columns. Across the table, the note is expected exactly
        // where "but_background_trans" is checked, and the name field exactly where "Custom" is
        // selected.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("nameField");
        QTest::addColumn<QStringList>("boxes");

        const QStringList blackTransparent{"but_black", "but_background_trans"};
        const QStringList blackWhite{"but_black", "but_background_white"};
        // An edit adds a single entry at the end and leaves the listed presets in place.
        const QStringList custom = kPngNames + QStringList{"Custom"};

        QTest::newRow("nothing stored") << QStringList{} << QStringList{} << kPngNames << kPngNames.at(0) << 600
                                        << blackTransparent << "MathML (MS Word) text format" << true << false
                                        << QStringList{};
        // Changing the format swaps the whole list and takes the first entry with its DPI, here
        // 300 instead of 600.
        QTest::newRow("TIFF") << QStringList{} << QStringList{"click:cb_tiff"} << kTiffNames << "Adobe Illustrator"
                              << 300 << blackTransparent << "" << true << false << QStringList{};
        QTest::newRow("a listed preset") << QStringList{} << QStringList{"select:4"} << kPngNames << "Google Docs"
                                         << 600 << blackWhite << "Google Chrome" << false << false << QStringList{};
        QTest::newRow("DPI edited") << QStringList{} << QStringList{"dpi:300"} << custom << "Custom" << 300
                                    << blackTransparent << "" << true << true << QStringList{};
        // Typing the original 600 again does not lead back to the first preset: once edited, the
        // entry stays "Custom".
        QTest::newRow("DPI edited back") << QStringList{} << QStringList{"dpi:300", "dpi:600"} << custom << "Custom"
                                         << 600 << blackTransparent << "" << true << true << QStringList{};
        QTest::newRow("white text") << QStringList{} << QStringList{"click:but_white"} << custom << "Custom" << 600
                                    << QStringList{"but_white", "but_background_trans"} << "" << true << true
                                    << QStringList{};
        // A typed colour matches neither background button, so both are unchecked and just the
        // text colour remains in the list.
        QTest::newRow("red background typed")
            << QStringList{} << QStringList{"type:edit_custombackcolor:ff0000"} << custom << "Custom" << 600
            << QStringList{"but_black"} << "" << false << true << QStringList{};
        // The same for the text colour: #123456 is neither black nor white, while the transparent
        // background stays checked.
        QTest::newRow("colour picked") << QStringList{} << QStringList{"pick:font:#123456"} << custom << "Custom"
                                       << 600 << QStringList{"but_background_trans"} << "" << true << true
                                       << QStringList{};
        // Choosing a listed entry discards the edit: "Custom" leaves the list, and the DPI is
        // Github's 150, not the 450 typed.
        QTest::newRow("another entry drops Custom")
            << QStringList{} << QStringList{"dpi:450", "select:6"} << kPngNames << "Github" << 150 << blackWhite
            << "" << false << false << QStringList{};
        // PNG is already the format, yet the click still resets the list: the edit is lost and the
        // first preset is back at 600.
        QTest::newRow("PNG again while Custom") << QStringList{} << QStringList{"dpi:450", "click:cb_png"}
                                                << kPngNames << kPngNames.at(0) << 600 << blackTransparent
                                                << "MathML" << true << false << QStringList{};
        QTest::newRow("TIFF while Custom") << QStringList{} << QStringList{"dpi:450", "click:cb_tiff"} << kTiffNames
                                           << "Adobe Illustrator" << 300 << blackTransparent << "" << true << false
                                           << QStringList{};
        // The message leaves the edit as it was: still "Custom" at 300, with the name field open
        // for another try.
        QTest::newRow("empty name") << QStringList{} << QStringList{"dpi:300", "click:but_save_custom_name"} << custom
                                    << "Custom" << 300 << blackTransparent << "" << true << true
                                    << QStringList{"Please input the name!"};
        // "Github" is one of the listed PNG presets, so the name is refused and no entry is added.
        QTest::newRow("taken name")
            << QStringList{} << QStringList{"dpi:300", "name:Github", "click:but_save_custom_name"} << custom
            << "Custom" << 300 << blackTransparent << "" << true << true << QStringList{"Same name already exist!"};
        // The new name takes the place of "Custom" instead of joining it: eight entries, with
        // "Mine" last.
        QTest::newRow("named preset")
            << QStringList{} << QStringList{"dpi:450", "name:Mine", "click:but_save_custom_name"}
            << kPngNames + QStringList{"Mine"} << "Mine" << 450 << blackTransparent << "" << true << false
            << QStringList{};
        QTest::newRow("named preset, OK, reopened")
            << QStringList{} << QStringList{"dpi:450", "name:Mine", "click:but_save_custom_name", "ok", "reopen"}
            << kPngNames + QStringList{"Mine"} << "Mine" << 450 << blackTransparent << "" << true << false
            << QStringList{};
        // Cancel does not undo it: a named preset is stored when its own button is clicked, not
        // when the dialog is accepted.
        QTest::newRow("named preset, Cancel, reopened")
            << QStringList{} << QStringList{"dpi:450", "name:Mine", "click:but_save_custom_name", "cancel", "reopen"}
            << kPngNames + QStringList{"Mine"} << "Mine" << 450 << blackTransparent << "" << true << false
            << QStringList{};
        // Closed with the first preset selected, so this shows that "Mine" stays in the list, at
        // position 7 with its 450 DPI, without being the last choice.
        QTest::newRow("named preset used after another")
            << QStringList{}
            << QStringList{"dpi:450", "name:Mine", "click:but_save_custom_name", "select:0", "ok", "reopen", "select:7"}
            << kPngNames + QStringList{"Mine"} << "Mine" << 450 << blackTransparent << "" << true << false
            << QStringList{};
        QTest::newRow("unsaved edit, OK, reopened")
            << QStringList{} << QStringList{"dpi:450", "ok", "reopen"} << custom << "Custom" << 450
            << blackTransparent << "" << true << true << QStringList{};
        // Return presses "OK", but in the name field saves the named preset.
        QTest::newRow("Return in the DPI box, reopened")
            << QStringList{} << QStringList{"dpi:450", "return:sp_dpiBox", "closed", "reopen"} << custom << "Custom"
            << 450 << blackTransparent << "" << true << true << QStringList{};
        QTest::newRow("Return in the name field")
            << QStringList{} << QStringList{"dpi:450", "name:Mine", "return:edit_custom_name"}
            << kPngNames + QStringList{"Mine"} << "Mine" << 450 << blackTransparent << "" << true << false
            << QStringList{};
        // Return acts like the save button here as well: the same message, and the dialog stays
        // open.
        QTest::newRow("Return in an empty name field")
            << QStringList{} << QStringList{"dpi:300", "return:edit_custom_name"} << custom << "Custom" << 300
            << blackTransparent << "" << true << true << QStringList{"Please input the name!"};
        // A restored "Custom" is dropped like a fresh one as soon as a listed preset is chosen.
        QTest::newRow("unsaved edit reopened, then a listed one")
            << QStringList{} << QStringList{"dpi:450", "ok", "reopen", "select:1"} << kPngNames
            << kPngNames.at(1) << 600 << blackTransparent << "MathML" << true << false << QStringList{};
        // Both the format and the entry come back: position 2 of the TIFF list, not of the PNG
        // list shown by default.
        QTest::newRow("TIFF choice reopened")
            << QStringList{} << QStringList{"click:cb_tiff", "select:2", "ok", "reopen"} << kTiffNames
            << "Microsoft PowerPoint" << 600 << blackWhite << "" << false << false << QStringList{};
        // The stored "Typora" has 100 DPI, but the built-in one with 300 is shown, and it is
        // listed once. "Mine" has format 1, which is TIFF, so the PNG list leaves it out.
        QTest::newRow("stored Typora is ignored")
            << QStringList{"Typora:0:100", "Mine:1:250"} << QStringList{"select:3"}
            << kPngNames << "Typora" << 300 << blackWhite << "insert LaTeX directly into Typora" << false << false
            << QStringList{};
        QTest::newRow("stored TIFF preset listed")
            << QStringList{"Mine:1:250"} << QStringList{"click:cb_tiff", "select:4"}
            << kTiffNames + QStringList{"Mine"} << "Mine" << 250 << blackTransparent << "" << true << false
            << QStringList{};
    }

    void scenarios()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, entries);
        QFETCH(QString, selected);
        QFETCH(int, dpi);
        QFETCH(QStringList, checked);
        QFETCH(QString, tip);
        QFETCH(bool, note);
        QFETCH(bool, nameField);
        QFETCH(QStringList, boxes);

        if (!stored.isEmpty()) {
            QVariantList list;
            for (const QString& entry : stored) {
                // "Mine:1:250" gives the name "Mine", format 1 (TIFF) and 250 DPI; the other
                // constructor arguments are the same for each stored preset.
                const QStringList field = entry.split(':');
                Preset preset(field.at(0), ImageFormat(field.at(1).toInt()), 12, field.at(2).toInt(), 0, 2, QString());
                // Marks a named preset; an unsaved "Custom" one is stored with kind 2, as
                // colourFields() checks.
                preset.kind = 1;
                list << QVariant::fromValue(preset);
            }
            // Written before the dialog opens below, so that the stored presets are there when it
            // fills its list.
            settings::kImageSetting.setValue(list);
        }

        // Lives through all the steps, so the texts compared at the end cover the whole session.
        MessageBoxAnswerer answerer;
        dialog = openSettings(2);
        for (const QString& step : steps) {
            run(step);
            // A failure inside run() returns just from run(). Without this check the next step
            // could go on with a dialog that is missing or in the wrong state.
            if (QTest::currentTestFailed())
                return;
        }

        // The fetched list hides the method of the same name, hence "this->".
        QCOMPARE(this->entries(dialog), entries);
        QCOMPARE(child<QComboBox>(dialog, "optimizeBox")->currentText(), selected);
        QCOMPARE(child<QSpinBox>(dialog, "sp_dpiBox")->value(), dpi);
        QStringList on;
        for (const QString& name : kColourButtons) {
            if (child<QAbstractButton>(dialog, name)->isChecked())
                on << name;
        }
        QCOMPARE(on, checked);
        auto* protip = child<QLabel>(dialog, "lb_protip");
        // isHidden() tells whether the label itself was hidden; isVisible() would also depend on
        // its parents being shown.
        QVERIFY2(protip->isHidden() == tip.isEmpty(), qPrintable(protip->text()));
        if (!tip.isEmpty()) {
            QVERIFY2(protip->text().startsWith("<b>Pro tip:</b> "), qPrintable(protip->text()));
            QVERIFY2(protip->text().contains(tip), qPrintable(protip->text()));
        }
        QCOMPARE(!child(dialog, "lb_note")->isHidden(), note);
        QCOMPARE(!child(dialog, "edit_custom_name")->isHidden(), nameField);
        QCOMPARE(!child(dialog, "but_save_custom_name")->isHidden(), nameField);
        // An empty expected list is a check too: the steps must not have raised a message box.
        QCOMPARE(answerer.texts(), boxes);
        for (const auto& box : answerer.boxes())
            QCOMPARE(box.title, QCoreApplication::applicationName());
    }

    // Opened on another tab, then the Image Export tab clicked: the focus
    // stays on the tabs, so the DPI box must not look as if typing would
    // reach it; Tab then leads into it, and digits typed replace its value.
    void dpiBoxShownByATabClick()
    {
        dialog = openSettings(0);
        // A widget has the focus only in the active window, so the focus checks below would mean
        // nothing without this.
        QApplication::setActiveWindow(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        auto* tabs = child<QTabWidget>(dialog, "image_tab");
        // A real click on the tab bar instead of setCurrentIndex(), because where the click leaves
        // the focus is what is being tested.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 2);
        auto* spin = child<QSpinBox>(dialog, "sp_dpiBox");
        auto* text = spin->findChild<QLineEdit*>();
        // Either outcome will do: the box has the focus, or its text is not selected. A selection
        // without the focus is what fails.
        QVERIFY2(spin->hasFocus() || !text->hasSelectedText(),
                 qPrintable("selected without the focus: " + text->selectedText()));
        // The focus moves with each press, so the target is looked up again. The limit of 20 ends
        // the loop if Tab does not lead to the box, and the check after it then fails.
        for (int presses = 0; !spin->hasFocus() && presses < 20; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(spin->hasFocus());
        // No selectAll() here: the value becomes 450 only if entering the box by Tab has selected
        // the old one.
        QTest::keyClicks(spin, "450");
        QCOMPARE(spin->value(), 450);
        delete dialog;
        dialog = openSettings(2);
        QApplication::setActiveWindow(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        // Opened on the tab itself, the DPI box has the focus and its value
        // selected: digits typed replace it.
        spin = child<QSpinBox>(dialog, "sp_dpiBox");
        QVERIFY(spin->hasFocus());
        // Sent to whatever has the focus, as a user's typing would be, not to the box directly.
        QTest::keyClicks(QApplication::focusWidget(), "300");
        QCOMPARE(spin->value(), 300);
    }

    void groupTitleFollowsTheFormat()
    {
        dialog = openSettings(2);
        auto* group = child<QGroupBox>(dialog, "imageSettingGroup");
        QCOMPARE(group->title(), QString("PNG Settings"));
        click(dialog, "cb_tiff");
        QCOMPARE(group->title(), QString("TIFF Settings"));
        click(dialog, "cb_png");
        QCOMPARE(group->title(), QString("PNG Settings"));
    }

    // Two sessions in a row: a complete background colour that OK must store, then an incomplete
    // text colour that must leave the stored one alone.
    void colourFields()
    {
        dialog = openSettings(2);
        run("type:edit_custombackcolor:ff0000");
        auto* back = child<QLineEdit>(dialog, "edit_custombackcolor");
        QCOMPARE(back->text(), QString("ff0000"));
        // The text is drawn in the inverse of the background so that it stays readable: ff0000
        // gives 255-255, 255-0, 255-0, which is 00ffff.
        QVERIFY2(back->styleSheet().contains("color: #00ffff;background-color : #ff0000;"),
                 qPrintable(back->styleSheet()));
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        const Preset saved = settings::kSavedPreset.value().value<Preset>();
        QCOMPARE(saved.name, QString("Custom"));
        QCOMPARE(saved.kind, 2);
        // Mode 3 goes with a background colour of one's own; the colour itself is checked next.
        QCOMPARE(saved.backgroundMode, 3);
        QCOMPARE(saved.backgroundColor(), QColor("#ff0000"));

        // A half-typed value changes nothing.
        dialog = openSettings(2);
        // Two digits are not a full six-digit colour, so the text colour must still be black after
        // OK.
        run("type:edit_customfontcolor:12");
        click(dialog, "but_ok");
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(settings::kSavedPreset.value().value<Preset>().textColor().isValid());
        QCOMPARE(settings::kSavedPreset.value().value<Preset>().textColor(), QColor("#000000"));
    }
};

// The class is declared in a .cpp file, so its generated meta-object code is included below, after
// the class.
VELQUOR_TEST_MAIN(TestSettingsImageExport)
#include "tst_settingsimageexport.moc"
