/*
 * Opens a settings dialog, finds and clicks its widgets by object name, and records its signals. A
 * test opens the dialog, attaches a log, then clicks. The log sees nothing emitted before it is
 * attached, including during construction and showing. Failed lookups and an unexposed window only
 * print a warning, so the test itself must check the outcome.
 */
#pragma once

// What the settings dialog tests share: opening the dialog on a tab, its
// widgets by name, and one ordered log of everything the dialog emits.

#include "settingsdialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace settingstestkit {

inline SettingsDialog* openSettings(int tab = 0, const utils::ResultFormat* format = nullptr)
{
    // Created without a parent, so no parent widget will delete it.
    auto* dialog = new SettingsDialog(nullptr, tab, format);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        qWarning() << "settings dialog not exposed";
    return dialog;
}

template <class T = QWidget> T* child(QWidget* dialog, const QString& name)
{
    T* widget = dialog->findChild<T*>(name);
    if (!widget)
        qWarning() << "no widget" << name;
    return widget;
}

inline void click(QWidget* dialog, const QString& name)
{
    auto* button = child<QAbstractButton>(dialog, name);
    // A check box reacts only on its indicator and text, so the centre of a stretched one can
    // miss; a button 24 high is clicked at (5, 12).
    if (button)
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, button->height() / 2));
}

// Everything the dialog emits, in order, by signal name; the records and
// lists that came with them.
class SignalLog : public QObject
{
public:
    QStringList names;
    // One entry per "FormattingChanged" in names, in the same order.
    QList<utils::ResultFormat> formats;
    QList<QList<bool>> nonLatex;

    void attach(SettingsDialog* dialog)
    {
        // Attaching the same dialog twice would record each signal twice.
        connect(dialog, &SettingsDialog::FormattingChanged, this, [this](utils::ResultFormat rf) {
            names << "FormattingChanged";
            formats << rf;
        });
        connect(dialog, &SettingsDialog::UpdateShortcutLatex, this, [this] { names << "UpdateShortcutLatex"; });
        connect(dialog, &SettingsDialog::UpdateShortcutReload, this, [this] { names << "UpdateShortcutReload"; });
        connect(dialog, &SettingsDialog::UpdateShortcutLatexEdit, this,
                [this] { names << "UpdateShortcutLatexEdit"; });
        connect(dialog, &SettingsDialog::UpdateShortcutMarkdownEdit, this,
                [this] { names << "UpdateShortcutMarkdownEdit"; });
        connect(dialog, &SettingsDialog::NonLatexFormatsChanged, this, [this](QList<bool> format) {
            names << "NonLatexFormatsChanged";
            nonLatex << format;
        });
    }
    void clear()
    {
        // The connections stay, so later signals are still logged.
        names.clear();
        formats.clear();
        nonLatex.clear();
    }
};

inline QStringList shortcutSignals()
{
    // These must match the strings attach() appends.
    return {"UpdateShortcutLatex", "UpdateShortcutReload", "UpdateShortcutLatexEdit", "UpdateShortcutMarkdownEdit"};
}

} // namespace settingstestkit
