/*
 * Fills the settings dialog from the stored settings, previews changes and writes them back.
 * Formatting choices are announced by signal as they are clicked, and taken back on cancel or
 * close. Shortcuts are recorded into working copies, one row at a time, by a keyboard poll and an
 * application-wide event filter. For images, currentPreset is the chosen preset and editedPreset
 * the copy the controls change. saveSettings() stores the rest on OK, but the downloads folder,
 * the custom delimiters' save button and a newly named preset store at once and survive a cancel.
 */
#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "apihandler.h"
#include "appicons.h"
#include "autostart.h"
#include "dialogfunctions.h"
#include "equations.h"
#include "keyboardstate.h"
#include "palette.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "singlekeysequenceedit.h"
#include "styles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QDebug>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

using utils::shortcuts::Shortcut;

namespace {

// The sample that the format previews wrap in the chosen delimiters.
const QString kFormula = QStringLiteral("x^{2}");

// Virtual-key code to Qt key: the digits and the letters.
const QList<QPair<int, int>>& characterKeys()
{
    static const QList<QPair<int, int>> keys = [] {
        QList<QPair<int, int>> list;
        // For digits and letters the two codes are equal: 0x41 is both the virtual key A and
        // Qt::Key_A. The order counts too, as recordKeyboardState() takes the first key in this
        // list that is down.
        for (int code = 0x30; code <= 0x39; ++code)
            list.append({code, code});
        for (int code = 0x41; code <= 0x5A; ++code)
            list.append({code, code});
        return list;
    }();
    return keys;
}

// Virtual-key code to Qt modifier bit. No other key takes part.
const QList<QPair<int, int>>& modifierKeys()
{
    // The general code and the codes of the left and right keys lead to the same bit, so a key
    // reported under more than one of them still sets its modifier once.
    static const QList<QPair<int, int>> keys{
        {0x10, Qt::ShiftModifier},   {0xA0, Qt::ShiftModifier},   {0xA1, Qt::ShiftModifier},
        {0x12, Qt::AltModifier},     {0x11, Qt::ControlModifier}, {0xA2, Qt::ControlModifier},
        {0xA3, Qt::ControlModifier},
    };
    return keys;
}

// Qt::Key_Escape stands for "no character key yet", which is what recording puts in at its start.
// Ctrl+M is valid; Ctrl alone and M alone are not.
bool isValid(const Shortcut& shortcut)
{
    return shortcut.modifiers != 0 && shortcut.key != Qt::Key_Escape;
}

// The .arg() applies to the last literal alone, so colorPart is joined in as it is. It must hold
// complete style declarations, each ended by a semicolon.
QString colorEditStyle(const QString& colorPart)
{
    return QStringLiteral("QLineEdit{border: 1px solid rgb(173, 173, 173); border-radius:3px;") + colorPart +
           QStringLiteral("} QLineEdit:focus{border: 2px solid %1;}").arg(styles::BRAND_REGULAR.name());
}

QString textColorPart(const QColor& color)
{
    return QStringLiteral("color: ") + color.name() + QStringLiteral(";background-color:white;");
}

// The digits are written in the inverse of the background: on 255, 200, 0 the text becomes 0, 55,
// 255, and on white it is black.
QString backgroundColorPart(const QColor& color)
{
    const QColor inverse(255 - color.red(), 255 - color.green(), 255 - color.blue());
    return QStringLiteral("color: ") + inverse.name() + QStringLiteral(";") + QStringLiteral("background-color : ") +
           color.name() + QStringLiteral(";");
}

QString wordTip()
{
    return QStringLiteral("You can also paste the <a style=\"color:blue\" href=\"%1\">MathML (MS Word) text "
                          "format</a> directly into a Microsoft Word document.")
        .arg(utils::siteUrl() + QStringLiteral("/docs/quillon/mathml-word"));
}

QString typoraTip()
{
    return QStringLiteral("You can also <a href=\"%1\">insert LaTeX directly into Typora</a>")
        .arg(utils::siteUrl() + QStringLiteral("/docs/quillon/typora"));
}

// Both texts are filled in by one call: "PNG" and "Google Docs" give "PNGs can only be copied and
// pasted into Google Docs when using the Google Chrome browser."
QString chromeTip(const QString& format, const QString& target)
{
    return QStringLiteral("<span style=\"color:blue\">%1</span>s can only be copied and pasted into %2 when using "
                          "the Google Chrome browser.")
        .arg(format, target);
}

Preset storedSavedPreset()
{
    return storedValueOr<Preset>(settings::kSavedPreset.value(), Preset());
}

} // namespace

// Names must stay unique within the list, because the saved preset and the stored list are matched
// by name. The first entry is the one shown when the saved name is not found.
QList<Preset> SettingsDialog::builtInPngPresets()
{
    const ImageFormat png = ImageFormat::Png;
    return {
        Preset(QStringLiteral("Microsoft Office - 12pt font"), png, 12, 600, 0, 2, wordTip()),
        Preset(QStringLiteral("Microsoft Office - 16pt font"), png, 16, 600, 0, 2, wordTip()),
        Preset(QStringLiteral("Microsoft Office - 20pt font"), png, 20, 600, 0, 2, wordTip()),
        Preset(QStringLiteral("Typora"), png, 14, 300, 0, 1, typoraTip()),
        Preset(QStringLiteral("Google Docs"), png, 18, 600, 0, 1, chromeTip(QStringLiteral("PNG"), "Google Docs")),
        Preset(QStringLiteral("Google Slides"), png, 18, 600, 0, 1,
               chromeTip(QStringLiteral("PNG"), "Google Slides")),
        Preset(QStringLiteral("Github"), png, 18, 150, 0, 1, QString()),
    };
}

// A name may also stand in the PNG list, as "Google Slides" does: the stored presets are compared
// with the list of their own format.
QList<Preset> SettingsDialog::builtInTiffPresets()
{
    const ImageFormat tiff = ImageFormat::Tiff;
    return {
        Preset(QStringLiteral("Adobe Illustrator"), tiff, 18, 300, 0, 2, QString()),
        Preset(QStringLiteral("Google Slides"), tiff, 18, 600, 0, 1,
               chromeTip(QStringLiteral("TIFF"), "Google Slides")),
        Preset(QStringLiteral("Microsoft PowerPoint"), tiff, 16, 600, 0, 1, QString()),
        Preset(QStringLiteral("Microsoft Office - 12pt font"), tiff, 12, 600, 0, 2, wordTip()),
    };
}

// Works in the order fill, then connect: the formatting and shortcut widgets get their values
// before their change signals are connected, so that loading is not taken for a user's change. A
// format given by the caller is shown in place of the stored one.
SettingsDialog::SettingsDialog(QWidget* parent, int tabIndex, const utils::ResultFormat* format)
    : QDialog(parent), initialFormat(format ? *format : utils::resultFormat()), ui(new Ui::SettingsDialog),
      keyboardSource(KeyboardStateSource::platformSource())
{
    ui->setupUi(this);
    for (QPushButton* button : {ui->but_black, ui->but_white, ui->but_background_trans, ui->but_background_white})
        button->setStyleSheet(styles::toggleButtonStyle());
    ui->scrollArea->setStyleSheet(styles::transparentScrollAreaStyle());

    // Each row ties the widgets of one shortcut to its working copy, to the function that reads
    // the stored shortcut and to the name its enabled state is kept under. The loops below and the
    // recording code work from this table alone.
    rows = {{
        {ui->cb_enable_latex, ui->label, ui->le_latex_shortcut, ui->ks_latex_shortcut, ui->but_save_latex,
         ui->but_cancel_latex, ui->but_record_latex, &latexShortcut, &utils::shortcuts::latexShortcut,
         QStringLiteral("latex")},
        {ui->cb_enable_open, ui->label_2, ui->le_reload_shortcut, ui->ks_reload_shortcut, ui->but_save_reload,
         ui->but_cancel_reload, ui->but_record_reload, &reloadShortcut, &utils::shortcuts::reloadShortcut,
         QStringLiteral("open")},
        {ui->cb_enable_latex_edit, ui->label_8, ui->le_latex_edit_shortcut, ui->ks_latex_edit_shortcut,
         ui->but_save_latex_edit, ui->but_cancel_latex_edit, ui->but_record_latex_edit, &latexEditShortcut,
         &utils::shortcuts::latexEditShortcut, QStringLiteral("latexedit")},
        {ui->cb_enable_markdown_edit, ui->label_9, ui->le_markdown_edit_shortcut, ui->ks_markdown_edit_shortcut,
         ui->but_save_markdown_edit, ui->but_cancel_markdown_edit, ui->but_record_markdown_edit,
         &markdownEditShortcut, &utils::shortcuts::markdownEditShortcut, QStringLiteral("markdownedit")},
    }};

    for (const ShortcutRow& row : rows)
        row.keys->hide();

    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->lb_title_latex, ui->lb_title_text, ui->cb_title_numbered, ui->cb_title_non_numbered,
             ui->cb_title_custom, ui->le_customStart, ui->le_customEnd, ui->label_15, ui->but_text_delim_dollar,
             ui->but_text_delim_not_dollar, ui->but_bl_delim_no_num_one, ui->but_bl_delim_no_num_two,
             ui->but_bl_delim_no_num_three, ui->but_bl_delim_no_num_four, ui->but_bl_delim_num_one,
             ui->but_bl_delim_num_two})
        styles::setCodeHolderClass(widget);
    setStyleSheet(styles::codeHolderStyleSheet());

    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - Settings"));
    // The dialog deletes itself when it closes, so it must be created with new. The destructor
    // therefore runs at each closing and can take back what was not saved.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(utils::appIcon());
    ui->label_13->setText(ui->label_13->text().arg(utils::siteUrl() + QStringLiteral("/privacy")));

    connect(ui->but_ok, &QPushButton::clicked, this, &SettingsDialog::saveSettings);
    connect(ui->but_cancel, &QPushButton::clicked, this, &SettingsDialog::cancelSettings);
    for (int i = 0; i < int(rows.size()); ++i) {
        const ShortcutRow& row = rows[size_t(i)];
        row.save->hide();
        row.cancel->hide();
        connect(row.record, &QPushButton::clicked, this, [this, i] { beginRecording(i); });
        // Saving a row just ends the recording and leaves the combination in the working copy; the
        // settings are written by saveSettings().
        connect(row.save, &QPushButton::clicked, this, &SettingsDialog::stopRecording);
        connect(row.cancel, &QPushButton::clicked, this, &SettingsDialog::cancelRecording);
    }

    loadShortcutRows();

    ui->cb_start_at_login->setChecked(utils::startupLinkExists());

    // In an exclusive group, checking one button releases the others, and a click cannot release
    // the checked one. A group starts with none checked until loadFormattingTab() sets one.
    auto exclusive = [this](std::initializer_list<QAbstractButton*> buttons) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (QAbstractButton* button : buttons)
            group->addButton(button);
    };
    exclusive({ui->but_text_delim_dollar, ui->but_text_delim_not_dollar});
    exclusive({ui->but_bl_delim_no_num_one, ui->but_bl_delim_no_num_two, ui->but_bl_delim_no_num_three,
               ui->but_bl_delim_no_num_four});
    exclusive({ui->but_bl_delim_num_one, ui->but_bl_delim_num_two});

    ui->cb_start_balloon->setChecked(settings::kShowStartBalloon.value());

    loadFormattingTab();

    ui->cb_idiomaticEquationArrays->setChecked(settings::kIdiomaticEquationArraysEnabled.value());
    ui->cb_mathfonts->setChecked(settings::kSetRmFonts.value());
    ui->cb_autohide_window->setChecked(settings::kHideWindowOnCaptureStarted.value());
    ui->cb_autoshow_window->setChecked(settings::kPopupConfidenceWindow.value());
    ui->cb_autocopy_vuza->setChecked(settings::kAutocopyVuza.value());
    ui->cb_enhanced_diagram_data->setChecked(settings::kEnhancedDiagramData.value());
    ui->cb_itemize_lists->setChecked(settings::kItemizeLists.value());
    ui->cb_mathml_word->setChecked(utils::isFormatShown(QStringLiteral("mathmlword")));
    ui->cb_mathml->setChecked(utils::isFormatShown(QStringLiteral("mathml")));
    ui->cb_asciimath->setChecked(utils::isFormatShown(QStringLiteral("asciimath")));
    ui->cb_tsv->setChecked(utils::isFormatShown(QStringLiteral("tsv")));
    ui->cb_csv->setChecked(utils::isFormatShown(QStringLiteral("csv")));
    for (const ShortcutRow& row : rows) {
        row.enable->setChecked(utils::isShortcutEnabled(row.enableName));
        applyRowEnabled(row, row.enable->isChecked());
    }
    updateFormatPreviews();
    ui->cb_improveOCR->setChecked(settings::kImproveVelquorOCR.value());
    ui->cb_showOCR->setChecked(settings::kShowOCRFeedback.value());

    // Connected after the boxes above are set, otherwise opening the dialog would already announce
    // a format.
    connectFormattingTab();
    for (const ShortcutRow& row : rows) {
        connect(row.enable, &QCheckBox::stateChanged, this,
                [this, row](int state) { applyRowEnabled(row, state != Qt::Unchecked); });
    }

    ui->lb_protip->hide();
    ui->lb_note->hide();
    connectImageExportTab();
    // The filter on the two colour fields waits for a mouse press, and the one on the name field
    // for Return.
    ui->edit_customfontcolor->installEventFilter(this);
    ui->edit_custombackcolor->installEventFilter(this);
    ui->edit_custom_name->installEventFilter(this);
    // Must follow connectImageExportTab(): a saved preset that is not the first in its list is
    // applied through the box's index signal.
    initImageExport();

    ui->image_tab->setCurrentIndex(tabIndex);

    ui->lb_pdf_export_location->setText(settings::kPdfDownloadsFolder.value());
    connect(ui->btn_change_pdf_export_location, &QPushButton::clicked, this, &SettingsDialog::chooseDownloadsFolder);

    ui->cb_ask_pdf_downloads_folder->setChecked(settings::kAskPdfDownloadsFolder.value());
    ui->cb_open_pdf_downloads_folder->setChecked(settings::kOpenPdfDownloadsFolder.value());
}

SettingsDialog::~SettingsDialog()
{
    if (recordingTimer)
        recordingTimer->stop();
    // Saving and cancelling clear this flag, so the block runs for a dialog closed in another way,
    // such as by its window's close button. The recorded shortcuts were never stored and simply go
    // with the dialog.
    if (restoreOnClose) {
        emitShortcutSignals();
        const utils::ResultFormat stored = utils::resultFormat();
        // The result view keeps what it was last sent; what is not saved
        // must not stay there.
        if (stored != initialFormat || formatAnnounced)
            emit FormattingChanged(stored);
    }
}

// Null puts the platform's own source back. The pointer is kept as it is, so the source must
// outlive its use here.
void SettingsDialog::setKeyboardStateSource(KeyboardStateSource* source)
{
    keyboardSource = source ? source : KeyboardStateSource::platformSource();
}

// The signals carry no shortcut. That is why saveSettings() writes the new shortcuts before it
// calls this.
void SettingsDialog::emitShortcutSignals()
{
    emit UpdateShortcutLatex();
    emit UpdateShortcutReload();
    emit UpdateShortcutLatexEdit();
    emit UpdateShortcutMarkdownEdit();
}

// Remembers that a format has gone out, which tells cancelSettings() and the destructor that the
// stored one must be sent again.
void SettingsDialog::announceFormat(const utils::ResultFormat& format)
{
    formatAnnounced = true;
    emit FormattingChanged(format);
}

// Stores everything first and emits the signals last, so that a receiver reading the settings
// finds the new values. The flag is cleared at the start because accept() closes the dialog, and
// the destructor must then restore nothing.
void SettingsDialog::saveSettings()
{
    restoreOnClose = false;

    settings::kIdiomaticEquationArraysEnabled.setValue(ui->cb_idiomaticEquationArrays->isChecked());
    utils::setRunAtStartup(ui->cb_start_at_login->isChecked());
    settings::kSetRmFonts.setValue(ui->cb_mathfonts->isChecked());
    settings::kHideWindowOnCaptureStarted.setValue(ui->cb_autohide_window->isChecked());
    settings::kPopupConfidenceWindow.setValue(ui->cb_autoshow_window->isChecked());
    settings::kAutocopyVuza.setValue(ui->cb_autocopy_vuza->isChecked());
    settings::kEnhancedDiagramData.setValue(ui->cb_enhanced_diagram_data->isChecked());
    settings::kItemizeLists.setValue(ui->cb_itemize_lists->isChecked());
    settings::kAskPdfDownloadsFolder.setValue(ui->cb_ask_pdf_downloads_folder->isChecked());
    settings::kOpenPdfDownloadsFolder.setValue(ui->cb_open_pdf_downloads_folder->isChecked());

    // Here and below, a shortcut is written only when the working copy differs from the stored
    // one.
    if (latexShortcut != utils::shortcuts::latexShortcut())
        utils::shortcuts::setLatexShortcut(latexShortcut);
    if (reloadShortcut != utils::shortcuts::reloadShortcut())
        utils::shortcuts::setReloadShortcut(reloadShortcut);
    if (latexEditShortcut != utils::shortcuts::latexEditShortcut())
        utils::shortcuts::setLatexEditShortcut(latexEditShortcut);
    if (markdownEditShortcut != utils::shortcuts::markdownEditShortcut())
        utils::shortcuts::setMarkdownEditShortcut(markdownEditShortcut);

    for (const ShortcutRow& row : rows)
        utils::setShortcutEnabled(row.enableName, row.enable->isChecked());

    const utils::ResultFormat format = currentResultFormat();
    utils::setResultFormat(format);

    settings::kShowStartBalloon.setValue(ui->cb_start_balloon->isChecked());

    utils::setFormatShown(QStringLiteral("mathml"), ui->cb_mathml->isChecked());
    utils::setFormatShown(QStringLiteral("asciimath"), ui->cb_asciimath->isChecked());
    utils::setFormatShown(QStringLiteral("mathmlword"), ui->cb_mathml_word->isChecked());
    utils::setFormatShown(QStringLiteral("tsv"), ui->cb_tsv->isChecked());
    utils::setFormatShown(QStringLiteral("csv"), ui->cb_csv->isChecked());

    settings::kShowOCRFeedback.setValue(ui->cb_showOCR->isChecked());
    APIHandler::setImproveOcr(ui->cb_improveOCR->isChecked());

    // An edited preset that was never named is stored as "Custom" with kind 2. At the next opening
    // initImageExport() finds it by that name and selects it.
    if (customPresetMode)
        editedPreset.name = QStringLiteral("Custom");
    storeImageSettings(true);

    // Typed custom delimiters reach the result view only this way.
    announceFormat(format);
    emit NonLatexFormatsChanged({ui->cb_mathml_word->isChecked(), ui->cb_mathml->isChecked(),
                                 ui->cb_asciimath->isChecked(), ui->cb_tsv->isChecked(), ui->cb_csv->isChecked()});
    emitShortcutSignals();
    accept();
}

// There are no settings to undo here, since the working copies and the widgets were not stored.
// What was stored at once stays stored, and resultFormat() below includes a format saved by the
// custom delimiters' button.
void SettingsDialog::cancelSettings()
{
    restoreOnClose = false;
    emitShortcutSignals();
    // A preview this dialog sent is taken back.
    if (formatAnnounced)
        emit FormattingChanged(utils::resultFormat());
    reject();
}

void SettingsDialog::chooseDownloadsFolder()
{
    const QString folder =
        dialogs::getExistingDirectory(this, tr("Open Directory"), settings::kPdfDownloadsFolder.value());
    // Empty means that the choice was cancelled, and the folder stays. A chosen one is stored at
    // once and does not wait for OK.
    if (folder.isEmpty())
        return;
    settings::kPdfDownloadsFolder.setValue(folder);
    ui->lb_pdf_export_location->setText(folder);
}

// ---- Formatting tab

utils::ResultFormat SettingsDialog::currentResultFormat() const
{
    utils::ResultFormat format;
    format.flag0 = format.flag1 = format.flag2 = true;
    format.nonNumbered = ui->cb_title_non_numbered->isChecked();
    format.numbered = ui->cb_title_numbered->isChecked();
    format.custom = ui->cb_title_custom->isChecked();
    format.customStart = ui->le_customStart->text();
    format.customEnd = ui->le_customEnd->text();
    // Without a checked button this gives 0, the dollar form. That happens when the format loaded
    // had a value other than 0 or 1, which loadFormattingTab() shows as no choice.
    format.inlineDelim = ui->but_text_delim_not_dollar->isChecked() && !ui->but_text_delim_dollar->isChecked() ? 1 : 0;
    const QPushButton* blocks[] = {ui->but_bl_delim_no_num_one, ui->but_bl_delim_no_num_two,
                                   ui->but_bl_delim_no_num_three, ui->but_bl_delim_no_num_four};
    // The index of the checked button is the stored value: the third button gives 2. With none
    // checked it stays 0.
    format.blockDelim = 0;
    for (int i = 0; i < 4; ++i) {
        if (blocks[i]->isChecked()) {
            format.blockDelim = i;
            break;
        }
    }
    format.numberedDelim = ui->but_bl_delim_num_two->isChecked() && !ui->but_bl_delim_num_one->isChecked() ? 1 : 0;
    return format;
}

void SettingsDialog::loadFormattingTab()
{
    if (initialFormat.inlineDelim == 0)
        ui->but_text_delim_dollar->setChecked(true);
    else if (initialFormat.inlineDelim == 1)
        ui->but_text_delim_not_dollar->setChecked(true);

    QPushButton* blocks[] = {ui->but_bl_delim_no_num_one, ui->but_bl_delim_no_num_two,
                             ui->but_bl_delim_no_num_three, ui->but_bl_delim_no_num_four};
    // The test keeps a stored value outside 0 to 3 from reading past the array; no button is
    // checked then.
    if (initialFormat.blockDelim >= 0 && initialFormat.blockDelim < 4)
        blocks[initialFormat.blockDelim]->setChecked(true);

    // An empty delimiter becomes two backslashes and a square bracket. The filled-in copy is kept
    // in initialFormat, which the destructor later compares with the stored format.
    if (initialFormat.customStart.isEmpty())
        initialFormat.customStart = QStringLiteral("\\\\[");
    if (initialFormat.customEnd.isEmpty())
        initialFormat.customEnd = QStringLiteral("\\\\]");

    ui->cb_title_non_numbered->setChecked(initialFormat.nonNumbered);
    ui->cb_title_custom->setChecked(initialFormat.custom);
    ui->le_customStart->setEnabled(initialFormat.custom);
    ui->le_customEnd->setEnabled(initialFormat.custom);
    // There is nothing to save yet; typing in either delimiter field turns the button on.
    ui->but_customSave->setEnabled(false);
    ui->le_customStart->setText(initialFormat.customStart);
    ui->le_customEnd->setText(initialFormat.customEnd);
    ui->cb_title_custom->setText(
        utils::wrapWithDelimiters(kFormula, initialFormat.customStart, initialFormat.customEnd, false));

    if (initialFormat.numberedDelim == 0)
        ui->but_bl_delim_num_one->setChecked(true);
    else if (initialFormat.numberedDelim == 1)
        ui->but_bl_delim_num_two->setChecked(true);

    ui->cb_title_numbered->setChecked(initialFormat.numbered);
}

// Refreshes the inline, plain display and numbered samples, for instance $x^{2}$ for inline value
// 0. The custom sample is left out, as the text handlers of its two fields refresh it.
void SettingsDialog::updateFormatPreviews()
{
    const utils::ResultFormat format = currentResultFormat();
    if (format.inlineDelim == 0)
        ui->lb_title_text->setText(QStringLiteral("$") + kFormula + QStringLiteral("$"));
    else if (format.inlineDelim == 1)
        ui->lb_title_text->setText(QStringLiteral("\\(") + kFormula + QStringLiteral("\\)"));
    ui->cb_title_non_numbered->setText(utils::wrapDisplayMath(kFormula, format.blockDelim, false));
    ui->cb_title_numbered->setText(utils::wrapNumberedMath(kFormula, format.numberedDelim, false));
}

void SettingsDialog::connectFormattingTab()
{
    for (QPushButton* button :
         {ui->but_text_delim_dollar, ui->but_text_delim_not_dollar, ui->but_bl_delim_no_num_one,
          ui->but_bl_delim_no_num_two, ui->but_bl_delim_no_num_three, ui->but_bl_delim_no_num_four,
          ui->but_bl_delim_num_one, ui->but_bl_delim_num_two}) {
        // clicked comes from the user and not from setChecked(), so loading a format into these
        // buttons announces nothing.
        connect(button, &QPushButton::clicked, this, [this] {
            updateFormatPreviews();
            announceFormat(currentResultFormat());
        });
    }
    for (QCheckBox* box : {ui->cb_title_non_numbered, ui->cb_title_numbered}) {
        // Queued, so the format is read when the event loop delivers the change, with the state
        // the boxes have by then.
        connect(
            box, &QCheckBox::stateChanged, this, [this] { announceFormat(currentResultFormat()); },
            Qt::QueuedConnection);
    }
    connect(
        ui->cb_title_custom, &QCheckBox::stateChanged, this,
        [this](int state) {
            ui->le_customStart->setEnabled(state != Qt::Unchecked);
            ui->le_customEnd->setEnabled(state != Qt::Unchecked);
            announceFormat(currentResultFormat());
        },
        Qt::QueuedConnection);
    // Typing refreshes the sample beside the box but announces nothing by itself.
    connect(ui->le_customStart, &QLineEdit::textChanged, this, [this](const QString& text) {
        ui->but_customSave->setEnabled(!text.isEmpty());
        ui->cb_title_custom->setText(utils::wrapWithDelimiters(kFormula, text, ui->le_customEnd->text(), false));
    });
    connect(ui->le_customEnd, &QLineEdit::textChanged, this, [this](const QString& text) {
        ui->but_customSave->setEnabled(!text.isEmpty());
        ui->cb_title_custom->setText(utils::wrapWithDelimiters(kFormula, ui->le_customStart->text(), text, false));
    });
    // Stores the whole format as the tab shows it, the other formatting choices included, without
    // waiting for OK. A later cancel goes back to this format and not to the one at opening.
    connect(ui->but_customSave, &QPushButton::clicked, this, [this] {
        const utils::ResultFormat format = currentResultFormat();
        utils::setResultFormat(format);
        announceFormat(format);
        ui->but_customSave->setEnabled(false);
    });
}

// ---- Shortcut rows

void SettingsDialog::loadShortcutRows()
{
    // Recording changes these working copies; row.stored() keeps giving the value in the settings
    // until saveSettings() writes.
    for (const ShortcutRow& row : rows) {
        *row.working = row.stored();
        row.line->setText(row.working->toString(true));
        row.keys->setKeySequence(row.working->toKeySequence());
        row.save->setEnabled(isValid(*row.working));
    }
}

// Whether the row records is read from its save button with isHidden(). Unlike isVisible(), that
// does not depend on the dialog being on screen, so the answer also holds when the constructor
// calls this.
void SettingsDialog::applyRowEnabled(const ShortcutRow& row, bool on)
{
    row.label->setEnabled(on);
    row.line->setEnabled(on);
    // The hidden key field follows the row only while the row records.
    row.keys->setEnabled(on && !row.save->isHidden());
    row.save->setEnabled(on);
    row.cancel->setEnabled(on);
    row.record->setEnabled(on);
}

// Starts recording for one row. A non-null RecordingRow.target marks that a recording runs, and
// the timer, the event filter and the cancel path all test it.
void SettingsDialog::beginRecording(int rowIndex)
{
    // A row still recording gives way: it gets its stored shortcut back before stopRecording()
    // shows the target and clears the state.
    if (RecordingRow.target) {
        *RecordingRow.target = restoreShortcut();
        stopRecording();
    }

    const ShortcutRow& row = rows[size_t(rowIndex)];
    RecordingRow = {row.save, row.cancel, row.record, row.line, row.keys, row.working};
    // Collects the working copies of the other three rows, which is as many as otherShortcuts
    // holds. Being pointers to the working copies, they let the conflict check see shortcuts
    // changed in this dialog but not yet stored.
    int other = 0;
    for (const ShortcutRow& each : rows) {
        if (each.working != row.working)
            otherShortcuts[size_t(other++)] = each.working;
    }
    // The function is kept, not a value, so cancelling returns to the shortcut in the settings and
    // not to one recorded earlier in this dialog.
    restoreShortcut = row.stored;

    row.record->hide();
    row.save->show();
    // Stays off until showShortcut() finds a valid combination that no other row has.
    row.save->setEnabled(false);
    row.cancel->show();
    row.cancel->setEnabled(true);
    row.line->setText(QString());
    row.keys->clear();
    row.keys->setEnabled(true);
    *row.working = Shortcut(0, Qt::Key_Escape);
    // The working copy may hold half a combination while the row records, and OK would store it.
    // stopRecording() turns the button on again.
    ui->but_ok->setEnabled(false);
    delete recordingTimer;
    recordingTimer = new QTimer(this);
    connect(recordingTimer, &QTimer::timeout, this, &SettingsDialog::recordShortcut);
    recordingTimer->start(100);
    // The poll misses a combination pressed and let go between two
    // readings; the key events of the dialog's window do not.
    qApp->installEventFilter(this);
}

void SettingsDialog::recordShortcut()
{
    if (!RecordingRow.target)
        return;
    KeyboardState state;
    int error = 0;
    // A failed reading ends the recording with the stored shortcut back in place; going on would
    // try and log again at each tick, ten times a second.
    if (!keyboardSource->read(state, error)) {
        qWarning().noquote() << QStringLiteral("Failed to get keyboard state, error: %1").arg(error);
        *RecordingRow.target = restoreShortcut();
        stopRecording();
        return;
    }

    recordKeyboardState(state);
}

// Merges one reading of the keyboard into the target; the caller must have checked that a row is
// recording. Pressing Ctrl, then Shift, then M gives Ctrl with no key, Ctrl+Shift with no key,
// then Ctrl+Shift+M. The same reading arriving twice, from the poll and from a key event, changes
// nothing the second time.
void SettingsDialog::recordKeyboardState(const KeyboardState& state)
{
    int modifiers = 0;
    for (const auto& modifier : modifierKeys()) {
        if (state.isDown(modifier.first))
            modifiers |= modifier.second;
    }

    Shortcut& target = *RecordingRow.target;
    // With the modifiers let go, those recorded so far stay in the target, so the combination
    // remains to be saved. The next modifier pressed starts a new one.
    if (modifiers == 0) {
        freshCombination = true;
    } else if (freshCombination) {
        freshCombination = false;
        target.key = Qt::Key_Escape;
        target.modifiers = modifiers;
    } else {
        // Modifiers are only added within a combination: letting go of Shift before Ctrl does not
        // turn Ctrl+Shift+M into Ctrl+M.
        target.modifiers |= modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    }

    // When none of these keys is down the recorded one stays, so releasing M keeps it. With 1 and
    // A both held, 1 is taken, as digits come first.
    for (const auto& key : characterKeys()) {
        if (state.isDown(key.first)) {
            target.key = key.second;
            break;
        }
    }

    showShortcut(target, RecordingRow.line, RecordingRow.keys, RecordingRow.save, &otherShortcuts);
}

// Shows a shortcut in a row and decides whether its save button is on. Null for `others` skips the
// conflict check, and null for `keys` leaves out the key field.
void SettingsDialog::showShortcut(const Shortcut& shortcut, QLineEdit* line, SingleKeySequenceEdit* keys,
                                  QPushButton* save, const std::array<Shortcut*, 3>* others)
{
    line->setText(shortcut.toString(true));
    if (keys)
        keys->setKeySequence(shortcut.toKeySequence());
    bool conflict = false;
    if (others) {
        for (const Shortcut* other : *others) {
            // Compared by value, and whether the other row is enabled plays no part: a disabled
            // shortcut still blocks its combination.
            if (other && *other == shortcut)
                conflict = true;
        }
    }
    save->setEnabled(isValid(shortcut) && !conflict);
}

// Ends a recording and keeps whatever the target holds. A caller that wants the stored shortcut
// back must put it there first, because the way to it is cleared here.
void SettingsDialog::stopRecording()
{
    if (!RecordingRow.target)
        return;
    RecordingRow.cancel->hide();
    RecordingRow.save->hide();
    RecordingRow.record->show();
    // Must come before RecordingRow is cleared, since it uses the row's widgets and target.
    showShortcut(*RecordingRow.target, RecordingRow.line, RecordingRow.keys, RecordingRow.save, nullptr);
    RecordingRow.keys->setEnabled(false);
    RecordingRow = RecordingRowState();
    otherShortcuts = {};
    restoreShortcut = nullptr;
    ui->but_ok->setEnabled(true);
    qApp->removeEventFilter(this);
    if (recordingTimer) {
        // This can run inside the timer's own timeout, when recordShortcut() fails to read the
        // keyboard, so the timer is deleted later and not here.
        recordingTimer->stop();
        recordingTimer->deleteLater();
        recordingTimer = nullptr;
    }
}

void SettingsDialog::cancelRecording()
{
    if (!RecordingRow.target)
        return;
    *RecordingRow.target = restoreShortcut();
    stopRecording();
}

// ---- Image export tab

void SettingsDialog::initImageExport()
{
    // The built-in lists come first: loadSavedPresets() skips stored presets whose names are
    // already there.
    pngPresets = builtInPngPresets();
    tiffPresets = builtInTiffPresets();
    loadSavedPresets();

    const Preset saved = storedSavedPreset();
    const QList<Preset>* list = saved.format == ImageFormat::Tiff ? &tiffPresets : &pngPresets;
    // Stays 0 when the saved name is not in the list, so the first preset is shown.
    int index = 0;
    for (int i = 0; i < list->size(); ++i) {
        if (list->at(i).name == saved.name) {
            index = i;
            break;
        }
    }

    // Checked before the box is filled, because applyPreset() picks its list by these two buttons.
    // setChecked() does not emit clicked, hence the direct call to fillPresetBox() below.
    if (saved.format == ImageFormat::Tiff)
        ui->cb_tiff->setChecked(true);
    else
        ui->cb_png->setChecked(true);
    fillPresetBox(saved.format);
    // fillPresetBox() has already applied the first preset; another one is applied by the index
    // change.
    if (index != 0)
        ui->optimizeBox->setCurrentIndex(index);

    // The unnamed preset leaves the lists but keeps its entry at the end of the box. It lives on
    // in editedPreset, which storeImageSettings() appends by itself; left in the list, it would be
    // stored twice.
    auto unnamed = [](const Preset& preset) { return preset.kind == 2; };
    pngPresets.erase(std::remove_if(pngPresets.begin(), pngPresets.end(), unnamed), pngPresets.end());
    tiffPresets.erase(std::remove_if(tiffPresets.begin(), tiffPresets.end(), unnamed), tiffPresets.end());
}

void SettingsDialog::loadSavedPresets()
{
    if (!settings::kImageSetting.contains())
        return;
    // The stored list holds the built-in presets too, with their notes removed. Skipping the known
    // names keeps the built-in versions, notes included, and adds the user's own presets after
    // them.
    QStringList pngNames, tiffNames;
    for (const Preset& preset : pngPresets)
        pngNames << preset.name;
    for (const Preset& preset : tiffPresets)
        tiffNames << preset.name;
    for (const QVariant& element : settings::kImageSetting.value()) {
        const Preset preset = storedValueOr<Preset>(element, Preset());
        if (preset.format == ImageFormat::Png && !pngNames.contains(preset.name))
            pngPresets.append(preset);
        else if (preset.format == ImageFormat::Tiff && !tiffNames.contains(preset.name))
            tiffPresets.append(preset);
    }
}

// Rebuilds the box for one format and applies its first preset. The radio button of that format
// must already be checked, as applyPreset() reads the buttons and not this argument.
void SettingsDialog::fillPresetBox(ImageFormat format)
{
    {
        // Clearing and refilling would otherwise run applyPreset() on a half-built box. The
        // blocker ends with this scope, before the first preset is applied on purpose.
        const QSignalBlocker blocker(ui->optimizeBox);
        ui->optimizeBox->clear();
        if (format == ImageFormat::Tiff) {
            ui->imageSettingGroup->setTitle(tr("TIFF Settings"));
            for (const Preset& preset : tiffPresets)
                ui->optimizeBox->addItem(preset.name);
        } else if (format == ImageFormat::Png) {
            ui->imageSettingGroup->setTitle(tr("PNG Settings"));
            for (const Preset& preset : pngPresets)
                ui->optimizeBox->addItem(preset.name);
        }
    }
    // The "Custom" entry went with the old entries; without this, the next
    // preset would remove the last real entry in its place.
    customPresetMode = false;
    applyPreset(0);
}

// Makes a preset the current one, copies it for editing and shows it in the controls. It is called
// when the box's index changes and by fillPresetBox().
void SettingsDialog::applyPreset(int index)
{
    // An emptied box reports index -1.
    if (index < 0)
        return;
    if (ui->cb_png->isChecked()) {
        // The unnamed "Custom" entry has no counterpart in the list, so its index lies just past
        // the end: with the seven built-in presets alone it is 7.
        if (index >= pngPresets.size())
            return;
        currentPreset = pngPresets.at(index);
    } else if (ui->cb_tiff->isChecked()) {
        if (index >= tiffPresets.size())
            return;
        currentPreset = tiffPresets.at(index);
    }

    if (customPresetMode) {
        // Leaving an unnamed preset drops its entry, which is the last one in the box. With seven
        // presets and "Custom" at 7, choosing 2 removes entry 7, and the indexes below it stay as
        // they were.
        if (editedPreset.format == currentPreset.format && editedPreset.kind == 2) {
            const QSignalBlocker blocker(ui->optimizeBox);
            ui->optimizeBox->removeItem(ui->optimizeBox->count() - 1);
        }
        customPresetMode = false;
    }

    // Copied before the fields are filled: setting the DPI below runs its change handler, and with
    // the two copies equal markPresetEdited() adds no "Custom" entry.
    editedPreset = currentPreset;
    ui->edit_custom_name->hide();
    ui->but_save_custom_name->hide();

    if (currentPreset.note.isEmpty()) {
        ui->lb_protip->hide();
        // Kind 2 is the unnamed preset loaded from the settings. It gets its name field back, and
        // the flag makes the next choice remove its entry.
        if (currentPreset.kind == 2) {
            ui->edit_custom_name->show();
            ui->but_save_custom_name->show();
            customPresetMode = true;
        }
    } else {
        ui->lb_protip->setText(QStringLiteral("<b>Pro tip:</b> %1").arg(currentPreset.note));
        ui->lb_protip->show();
    }

    // The working copy is set above; the fields below only show it.
    const Preset shown = currentPreset;
    ui->but_black->setChecked(false);
    ui->but_white->setChecked(false);
    resetColorEdit(ui->edit_customfontcolor);
    resetColorEdit(ui->edit_custombackcolor);
    // Mode 0 is black, 1 is white and 3 is the preset's own colour, shown in the field. With
    // another mode both buttons stay released.
    if (shown.textColorMode == 3)
        showColorInEdit(ui->edit_customfontcolor, shown.textColor(), true);
    else if (shown.textColorMode == 0)
        ui->but_black->setChecked(true);
    else if (shown.textColorMode == 1)
        ui->but_white->setChecked(true);

    ui->but_background_trans->setChecked(false);
    ui->but_background_white->setChecked(false);
    ui->lb_note->hide();
    // For the background, 1 is white, 2 is transparent, which also shows the note, and 3 is the
    // preset's own colour.
    if (shown.backgroundMode == 3)
        showColorInEdit(ui->edit_custombackcolor, shown.backgroundColor(), false);

    ui->sp_dpiBox->setValue(shown.dpi);
    // Takes the focus back from a colour field, as showColorInEdit() moves it there.
    ui->sp_dpiBox->setFocus();

    if (shown.backgroundMode == 2) {
        ui->but_background_trans->setChecked(true);
        ui->lb_note->show();
    } else if (shown.backgroundMode == 1) {
        ui->but_background_white->setChecked(true);
    }
}

// Called after a control has changed editedPreset. The first difference from the chosen preset
// adds a "Custom" entry and offers the name field; later changes go into that same entry, and
// changing a value back does not remove it.
void SettingsDialog::markPresetEdited()
{
    if (editedPreset != currentPreset && !customPresetMode) {
        {
            // Selecting the new entry must not count as choosing a preset, so the box's signals
            // are held back.
            const QSignalBlocker blocker(ui->optimizeBox);
            ui->optimizeBox->addItem(tr("Custom"));
            ui->optimizeBox->setCurrentIndex(ui->optimizeBox->count() - 1);
        }
        editedPreset.kind = 2;
        ui->lb_protip->hide();
        ui->edit_custom_name->show();
        ui->but_save_custom_name->show();
        customPresetMode = true;
    }
    // Done on each call, also when a custom preset is already being edited, so callers set the
    // background buttons first.
    ui->lb_note->setVisible(ui->but_background_trans->isChecked());
}

void SettingsDialog::saveCustomPreset()
{
    const QString name = ui->edit_custom_name->text();
    if (name.isEmpty()) {
        QMessageBox::information(this, QCoreApplication::applicationName(), tr("Please input the name!"),
                                 QMessageBox::Ok);
        return;
    }
    editedPreset.name = name;
    // A name must be new in both formats' lists, although loading compares within one format.
    for (const QList<Preset>* list : {&pngPresets, &tiffPresets}) {
        for (const Preset& preset : *list) {
            if (preset.name == name) {
                QMessageBox::information(this, QCoreApplication::applicationName(), tr("Same name already exist!"),
                                         QMessageBox::Ok);
                return;
            }
        }
    }

    // Turns editedPreset itself into a named preset (kind 1), so that the
    // copy listed below is kept at the next opening.
    storeImageSettings(false);
    // Appended after storing: storeImageSettings() writes the edited preset by itself, and would
    // have written it a second time from the list.
    if (editedPreset.format == ImageFormat::Tiff)
        tiffPresets.append(editedPreset);
    else
        pngPresets.append(editedPreset);

    ui->edit_custom_name->hide();
    ui->but_save_custom_name->hide();
    customPresetMode = false;
    // The "Custom" entry is the last in the box and the new preset the last in its list, so both
    // have the same index and the entry can simply be renamed.
    ui->optimizeBox->setItemText(ui->optimizeBox->count() - 1, name);
    ui->edit_custom_name->clear();
    // With both copies equal again, the next change starts a new "Custom" entry.
    currentPreset = editedPreset;
}

// Writes the presets of both formats as one list, and the edited one as the saved choice. With
// `keepEdited` an unnamed preset stays kind 2; without it, it becomes a named one of kind 1.
void SettingsDialog::storeImageSettings(bool keepEdited)
{
    // Notes are never stored. The settings object keeps the values it was
    // given until the process ends, so they are dropped here rather than
    // only by the stream format.
    auto stored = [](Preset preset) {
        preset.note.clear();
        return QVariant::fromValue(preset);
    };
    QVariantList list;
    for (const Preset& preset : pngPresets)
        list.append(stored(preset));
    for (const Preset& preset : tiffPresets)
        list.append(stored(preset));
    // A preset that was not edited is already in the list. With the built-in presets alone, 7 PNG
    // and 4 TIFF, 11 entries are stored, and an edited one makes 12.
    if (editedPreset.kind == 2) {
        if (!keepEdited)
            editedPreset.kind = 1;
        list.append(stored(editedPreset));
    }
    settings::kSavedPreset.setValue(stored(editedPreset));
    settings::kImageSetting.setValue(list);
}

void SettingsDialog::showColorInEdit(QLineEdit* field, const QColor& color, bool isTextColor)
{
    field->setFocus();
    // The field holds the digits without the "#": red is shown as ff0000. The text handlers put
    // the sign back before they read the colour.
    field->setText(color.name().mid(1));
    field->setStyleSheet(colorEditStyle(isTextColor ? textColorPart(color) : backgroundColorPart(color)));
    field->deselect();
}

void SettingsDialog::resetColorEdit(QLineEdit* field)
{
    // Emptying the field here is not an edit by the user, so its change signal is held back.
    const QSignalBlocker blocker(field);
    field->clear();
    field->setStyleSheet(
        QStringLiteral("QLineEdit{border: 1px solid rgb(173, 173, 173); border-radius:3px; "
                       "color:black;background-color:white;} QLineEdit:focus{border: 2px solid %1;}")
            .arg(styles::BRAND_REGULAR.name()));
    field->deselect();
}

void SettingsDialog::connectImageExportTab()
{
    connect(ui->cb_png, &QRadioButton::clicked, this, [this] { fillPresetBox(ImageFormat::Png); });
    connect(ui->cb_tiff, &QRadioButton::clicked, this, [this] { fillPresetBox(ImageFormat::Tiff); });
    // Code that rearranges the box for its own ends must block its signals, or it would apply a
    // preset and discard the edits.
    connect(ui->optimizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsDialog::applyPreset);
    connect(ui->but_save_custom_name, &QPushButton::clicked, this, &SettingsDialog::saveCustomPreset);
    // Showing a preset gives the DPI box the focus, but on a tab not shown
    // yet it keeps only its text selected, which looks as if typing would
    // replace it. When the tab is clicked the focus stays on the tabs, so
    // the selection goes; Tab into the box selects it again.
    connect(ui->image_tab, &QTabWidget::currentChanged, this, [this] {
        if (ui->image_tab->currentWidget()->isAncestorOf(ui->sp_dpiBox) && !ui->sp_dpiBox->hasFocus()) {
            if (auto* text = ui->sp_dpiBox->findChild<QLineEdit*>())
                text->deselect();
        }
    });

    connect(ui->but_black, &QPushButton::clicked, this, [this] {
        // A second click on a checked button releases it, so it is checked again here. Black and
        // white are kept apart by hand, since with an own colour both are released.
        ui->but_black->setChecked(true);
        ui->but_white->setChecked(false);
        editedPreset.textColorMode = 0;
        resetColorEdit(ui->edit_customfontcolor);
        // Resets the colour too, so that one picked earlier does not stay in the preset behind the
        // black or white choice.
        editedPreset.customTextColor = QColor(Qt::black);
        markPresetEdited();
    });
    connect(ui->but_white, &QPushButton::clicked, this, [this] {
        ui->but_white->setChecked(true);
        ui->but_black->setChecked(false);
        editedPreset.textColorMode = 1;
        resetColorEdit(ui->edit_customfontcolor);
        editedPreset.customTextColor = QColor(Qt::black);
        markPresetEdited();
    });
    connect(ui->but_background_trans, &QPushButton::clicked, this, [this] {
        // Set before markPresetEdited(), which shows the note by the state of this button.
        ui->but_background_trans->setChecked(true);
        ui->but_background_white->setChecked(false);
        editedPreset.backgroundMode = 2;
        resetColorEdit(ui->edit_custombackcolor);
        editedPreset.customBackgroundColor = QColor(Qt::white);
        markPresetEdited();
    });
    connect(ui->but_background_white, &QPushButton::clicked, this, [this] {
        ui->but_background_white->setChecked(true);
        ui->but_background_trans->setChecked(false);
        editedPreset.backgroundMode = 1;
        resetColorEdit(ui->edit_custombackcolor);
        editedPreset.customBackgroundColor = QColor(Qt::white);
        markPresetEdited();
    });
    connect(ui->but_customfontcolor, &QPushButton::clicked, this, [this] {
        const QColor color = dialogs::getColor(editedPreset.textColor(), this, tr("Font Color Picker"));
        // A cancelled dialog changes nothing.
        if (!color.isValid())
            return;
        ui->but_black->setChecked(false);
        ui->but_white->setChecked(false);
        editedPreset.setCustomTextColor(color);
        showColorInEdit(ui->edit_customfontcolor, color, true);
        markPresetEdited();
    });
    connect(ui->but_custombackcolor, &QPushButton::clicked, this, [this] {
        const QColor color = dialogs::getColor(editedPreset.backgroundColor(), this, tr("Background Color Picker"));
        if (!color.isValid())
            return;
        ui->but_background_trans->setChecked(false);
        ui->but_background_white->setChecked(false);
        editedPreset.setCustomBackgroundColor(color);
        showColorInEdit(ui->edit_custombackcolor, color, false);
        markPresetEdited();
    });
    connect(ui->edit_customfontcolor, &QLineEdit::textChanged, this, [this](const QString& text) {
        // An emptied field keeps the last valid colour.
        if (text.isEmpty())
            return;
        // Three digits already make a colour: typing ff0000 gives yellow at ff0, nothing new at
        // four and five digits, and red at the sixth.
        const QColor color(QStringLiteral("#") + text);
        // Half-typed or wrong digits change nothing.
        if (!color.isValid())
            return;
        ui->edit_customfontcolor->setStyleSheet(colorEditStyle(textColorPart(color)));
        editedPreset.setCustomTextColor(color);
        markPresetEdited();
    });
    connect(ui->edit_custombackcolor, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            return;
        const QColor color(QStringLiteral("#") + text);
        if (!color.isValid())
            return;
        ui->edit_custombackcolor->setStyleSheet(colorEditStyle(backgroundColorPart(color)));
        editedPreset.setCustomBackgroundColor(color);
        markPresetEdited();
    });
    connect(ui->sp_dpiBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        editedPreset.dpi = value;
        markPresetEdited();
    });
}

// Serves two purposes: while a row records it sees the key events of the whole application, and at
// other times those of the two colour fields and the preset's name field.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (RecordingRow.target
        && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys meant for the application's other windows pass through untouched.
        if (widget && widget->window() == this) {
            // While a row records, keys make the combination: none of them
            // moves the focus, presses a button or closes the dialog.
            if (type == QEvent::ShortcutOverride) {
                // Accepting the override tells Qt that the key is wanted as plain input, so a
                // matching shortcut does not fire and the key arrives as a press.
                event->accept();
            } else {
                const KeyboardState state = keyboardStateAfter(*static_cast<QKeyEvent*>(event));
                if (type == QEvent::KeyPress)
                    recordKeyboardState(state);
                else if (!state.isDown(0x10) && !state.isDown(0x11) && !state.isDown(0x12))
                    // A release adds nothing; once the last modifier is up,
                    // the next press begins a new combination. (A poll may
                    // have read the keyboard after releases still queued
                    // here: those must not begin one.)
                    freshCombination = true;
            }
            return true;
        }
    }
    // Return anywhere else presses "OK"; in the preset's name field it
    // saves the named preset, as the button beside it does, and the dialog
    // stays open.
    if (watched == ui->edit_custom_name && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            saveCustomPreset();
            return true;
        }
    }
    // A click in a colour field switches to the own colour at once, before a digit is typed. The
    // event then goes on, so the field still handles the click itself.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui->edit_customfontcolor) {
            ui->but_black->setChecked(false);
            ui->but_white->setChecked(false);
            editedPreset.textColorMode = 3;
            showColorInEdit(ui->edit_customfontcolor, editedPreset.textColor(), true);
            markPresetEdited();
        } else if (watched == ui->edit_custombackcolor) {
            ui->but_background_trans->setChecked(false);
            ui->but_background_white->setChecked(false);
            editedPreset.backgroundMode = 3;
            showColorInEdit(ui->edit_custombackcolor, editedPreset.backgroundColor(), false);
            markPresetEdited();
        }
    }
    return QDialog::eventFilter(watched, event);
}
