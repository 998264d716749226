#pragma once

#include "preset.h"
#include "resultformat.h"
#include "shortcut.h"

#include <QDialog>
#include <QList>

#include <array>
#include <functional>
#include <memory>

class KeyboardStateSource;
struct KeyboardState;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class SingleKeySequenceEdit;

namespace Ui {
class SettingsDialog;
}

// The application's settings in six tabs. Every control is loaded from the
// settings store when the dialog is built and written back on "OK"; a new
// PDF downloads folder, the custom-delimiter "Save" and a named image preset
// are written at once. Delimiter changes are previewed through
// FormattingChanged while the dialog is open, and the global hotkeys, which
// the application releases while the dialog is open, are re-registered
// through the four shortcut signals whichever way it closes. Not modal;
// deletes itself when closed.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `format`, when given, replaces the stored result format as the one
    // the Formatting tab opens with (choices carried over from a dialog
    // this one replaces).
    SettingsDialog(QWidget* parent, int tabIndex, const utils::ResultFormat* format = nullptr);
    ~SettingsDialog() override;

    // The result format the Formatting tab shows.
    utils::ResultFormat currentResultFormat() const;
    // "OK" and "Cancel".
    void saveSettings();
    void cancelSettings();

    // Where the shortcut recorder reads the keyboard; the platform's by
    // default. The source must outlive the dialog.
    void setKeyboardStateSource(KeyboardStateSource* source);

    // The built-in image presets, in the order the preset box lists them.
    static QList<Preset> builtInPngPresets();
    static QList<Preset> builtInTiffPresets();

signals:
    void FormattingChanged(utils::ResultFormat rf);
    void UpdateShortcutLatex();
    void UpdateShortcutReload();
    void UpdateShortcutLatexEdit();
    void UpdateShortcutMarkdownEdit();
    // MathML (MS Word), MathML, AsciiMath, TSV, CSV.
    void NonLatexFormatsChanged(QList<bool> format);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One row of the "Shortcuts" group.
    struct ShortcutRow
    {
        QCheckBox* enable = nullptr;
        QLabel* label = nullptr;
        QLineEdit* line = nullptr;
        SingleKeySequenceEdit* keys = nullptr;
        QPushButton* save = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* record = nullptr;
        utils::shortcuts::Shortcut* working = nullptr;
        utils::shortcuts::Shortcut (*stored)() = nullptr;
        QString enableName;
    };
    // The row being recorded; all null when none is.
    struct RecordingRowState
    {
        QPushButton* save = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* record = nullptr;
        QLineEdit* line = nullptr;
        SingleKeySequenceEdit* keys = nullptr;
        utils::shortcuts::Shortcut* target = nullptr;
    };

    void emitShortcutSignals();
    void announceFormat(const utils::ResultFormat& format);

    // Formatting tab.
    void loadFormattingTab();
    void updateFormatPreviews();
    void connectFormattingTab();

    // Shortcut rows.
    void loadShortcutRows();
    void applyRowEnabled(const ShortcutRow& row, bool on);
    void beginRecording(int rowIndex);
    void recordShortcut();
    // One reading of the keyboard while a row records: a poll or a key event.
    void recordKeyboardState(const KeyboardState& state);
    void showShortcut(const utils::shortcuts::Shortcut& shortcut, QLineEdit* line, SingleKeySequenceEdit* keys,
                      QPushButton* save, const std::array<utils::shortcuts::Shortcut*, 3>* others);
    void stopRecording();
    void cancelRecording();

    // Image export tab.
    void initImageExport();
    void loadSavedPresets();
    void fillPresetBox(ImageFormat format);
    void applyPreset(int index);
    void markPresetEdited();
    void saveCustomPreset();
    void storeImageSettings(bool keepEdited);
    void showColorInEdit(QLineEdit* field, const QColor& color, bool isTextColor);
    void resetColorEdit(QLineEdit* field);
    void connectImageExportTab();

    void chooseDownloadsFolder();

    QTimer* recordingTimer = nullptr;
    utils::shortcuts::Shortcut latexShortcut;
    utils::shortcuts::Shortcut reloadShortcut;
    utils::shortcuts::Shortcut latexEditShortcut;
    utils::shortcuts::Shortcut markdownEditShortcut;
    Preset currentPreset;
    Preset editedPreset;
    QList<Preset> pngPresets;
    QList<Preset> tiffPresets;
    bool freshCombination = true;
    RecordingRowState RecordingRow;
    std::array<utils::shortcuts::Shortcut*, 3> otherShortcuts{};
    std::function<utils::shortcuts::Shortcut()> restoreShortcut;
    utils::ResultFormat initialFormat;
    std::unique_ptr<Ui::SettingsDialog> ui;
    bool restoreOnClose = true;
    bool customPresetMode = false;

    std::array<ShortcutRow, 4> rows;
    KeyboardStateSource* keyboardSource = nullptr;
    // Whether this dialog has sent a result format to the result view; the
    // view then shows it until it is told otherwise.
    bool formatAnnounced = false;
};
