#include "hiddenwindow.h"

const char* const HiddenWindow::Title = "Velquor-Quarvint-Tool-5BE6B8B4F000780ABDCFEB21BD652D1E";

HiddenWindow::HiddenWindow() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QString::fromLatin1(Title));
    setWindowOpacity(0.0);
    resize(1, 1);
    // Showing once creates the native window; hiding keeps it, unseen.
    show();
    hide();
}

HiddenWindow::~HiddenWindow() = default;
