/*
 * Builds the two style sheets of a line edit, which differ only in their border colours, and lays
 * a small picture over the left padding that both reserve.
 */
#include "lineeditstyle.h"

#include "palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace utils {

QString lineEditStyle()
{
    return QStringLiteral("QLineEdit { border-width: 1px; border-style: solid; border-color: rgba(125, 130, 156, 0.3); "
                          "border-radius: 5px; background-color: white; font-size: 14px;color: rgb(30, 32, 41); "
                          "padding-left: 35px; padding-right: 35px; }QLineEdit:focus { border-color: %1; }")
        .arg(styles::BRAND_REGULAR.name());
}

QString lineEditErrorStyle()
{
    return QStringLiteral("QLineEdit { border-width: 1px; border-style: solid; border-color: rgb(255, 54, 46); "
                          "border-radius: 5px; background-color: white; font-size: 14px;color: rgb(30, 32, 41); "
                          "padding-left: 35px; padding-right: 35px; }QLineEdit:focus { border-color: rgb(255, 54, 46); }");
}

void addLineEditIcon(QWidget* field, const QString& pixmapPath)
{
    if (!field)
        return;
    // Made with the field as parent, the layout becomes the field's own and is deleted with it, as
    // is the label. A widget holds one layout, so the field must not have one yet.
    auto* layout = new QHBoxLayout(field);
    layout->setSpacing(0);
    layout->addSpacing(3);
    auto* icon = new QLabel(field);
    icon->setFixedSize(16, 16);
    icon->setPixmap(QPixmap(pixmapPath));
    layout->addWidget(icon);
    // The stretch takes the remaining width and so holds the picture at the left.
    layout->addStretch();
}

} // namespace utils
