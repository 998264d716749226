#include "appicons.h"

#include <QPainter>
#include <QPixmap>

namespace utils {

namespace {

const char kLogoPath[] = ":/logo/logo (256x256).png";
const int kIconSizes[] = {8, 16, 32, 48, 64, 128};

QPixmap scaledLogo(const QPixmap& logo, int size)
{
    return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon makeAppIcon()
{
    const QPixmap logo(kLogoPath);
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(scaledLogo(logo, size), QIcon::Normal, QIcon::Off);
    return icon;
}

QIcon makeAppIconWithBadge()
{
    const QPixmap logo(kLogoPath);
    QIcon icon;
    for (int size : kIconSizes) {
        QPixmap pixmap = scaledLogo(logo, size);
        if (!pixmap.isNull()) {
            QPainter painter(&pixmap);
            painter.setPen(QPen(Qt::red, 1));
            painter.setBrush(QBrush(Qt::red, Qt::SolidPattern));
            const int diameter = size / 3;
            const int start = size - size / 3 - size / 6;
            painter.drawEllipse(start, start, diameter, diameter);
        }
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return icon;
}

} // namespace

// Each icon is made once. A window or the tray given an icon asks it for
// its sizes, and the pixmaps it hands out stay in Qt's pixmap cache under
// that icon's own key: an icon made anew at every activation left a full
// set there each time, until the cache's ten megabytes were full of them.
QIcon appIcon()
{
    static const QIcon icon = makeAppIcon();
    return icon;
}

QIcon appIconWithBadge()
{
    static const QIcon icon = makeAppIconWithBadge();
    return icon;
}

} // namespace utils
