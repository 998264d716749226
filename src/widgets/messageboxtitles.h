#pragma once

#include <QObject>

class QCoreApplication;
class QMessageBox;

// Message boxes wide enough for their whole title. A box sizes itself to its
// text and allows its title only a little more than the text's width in an
// ordinary font, while the window manager sets the title in bold beside its
// buttons: the application's name came out cut in the middle. Installed on
// the application, this makes every message box, whoever shows it, at least
// as wide as its title needs.
class MessageBoxTitles : public QObject
{
    Q_OBJECT

public:
    // The room a title bar takes beside its text: the window's icon and
    // its buttons.
    static constexpr int kTitleBarRoom = 130;

    static void install(QCoreApplication* application);

    // The width a window needs for the whole of `title` in its title bar.
    static int neededWidth(const QString& title);

    // Makes `box` at least that wide, before it sizes itself as it shows.
    static void fitTitle(QMessageBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MessageBoxTitles(QObject* parent);
};
