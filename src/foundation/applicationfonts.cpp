/*
 * Registers the bundled fonts before choosing the default, so that the family name can resolve to
 * the bundled file on systems without it.
 */
#include "applicationfonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace utils {

void loadApplicationFonts()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Inconsolata-VariableFont.ttf"));
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

} // namespace utils
