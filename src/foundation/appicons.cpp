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

} // namespace

QIcon appIcon()
{
    const QPixmap logo(kLogoPath);
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(scaledLogo(logo, size), QIcon::Normal, QIcon::Off);
    return icon;
}

QIcon appIconWithBadge()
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

} // namespace utils
