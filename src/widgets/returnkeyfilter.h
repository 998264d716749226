#pragma once

#include <QObject>

class QDialog;

// Return and Enter in a dialog do what the focused widget means, never what
// the dialog's default button means. A field runs its own action (and lets
// the key go on unhandled, as a line edit does); the key then reaches the
// dialog, which would click its default or auto-default button as well:
// the filter takes it there. A focused push button is clicked, once. The
// dialog's buttons are neither default nor auto-default whenever it shows.
class ReturnKeyFilter : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on `dialog`, which owns it.
    static void install(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ReturnKeyFilter(QDialog* dialog);

    QDialog* dialog;
};
