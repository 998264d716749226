#include "vuzachatitemframe.h"

#include "imageutils.h"
#include "palette.h"
#include "styles.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>

VuzaChatItemFrame::VuzaChatItemFrame(QWidget* parent) : QFrame(parent)
{
    ui.setupUi(this);
    ui.velquorWidget->setStyleSheet(ui.velquorWidget->styleSheet().arg(styles::SEPARATOR.name()));
    ui.copyBtn->setStyleSheet(styles::whiteFlatButtonStyle());
    connect(ui.copyBtn, &QPushButton::clicked, this, &VuzaChatItemFrame::copyResponseData);
}

VuzaChatItemFrame::~VuzaChatItemFrame() = default;

VuzaChatItemFrame* VuzaChatItemFrame::createPromptItem(QWidget* parent, const QString& text)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->ui.promptWidget->show();
    item->ui.prompt->setMaximumWidth(16777214);
    item->ui.prompt->setText(text);
    item->ui.velquorWidget->hide();
    return item;
}

VuzaChatItemFrame* VuzaChatItemFrame::createResponseItem(QWidget* parent, const QString& text)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->showResponse();
    item->ui.response->setText(text);
    return item;
}

VuzaChatItemFrame* VuzaChatItemFrame::createImageItem(QWidget* parent, const QPixmap& picture)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->setImage(picture);
    return item;
}

void VuzaChatItemFrame::showResponse()
{
    ui.promptWidget->hide();
    ui.velquorWidget->show();
    ui.vuzaImageWidget->hide();
    ui.responseWidget->show();
}

void VuzaChatItemFrame::setResponseText(const QString& text)
{
    showResponse();
    ui.response->setText(text);
}

void VuzaChatItemFrame::setErrorText(const QString& text)
{
    setResponseText(text);
    ui.response->setStyleSheet(QStringLiteral("QLabel{ padding: 0 0 5px 5px; color:red; }"));
    ui.response->repaint();
}

void VuzaChatItemFrame::setCopyButtonVisible(bool visible)
{
    ui.copyBtn->setVisible(visible);
}

QSize VuzaChatItemFrame::shownImageSize(const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QSize();
    if (size.width() > size.height())
        return QSize(500, size.height() * 500 / size.width());
    return QSize(size.width() * 500 / size.height(), 500);
}

void VuzaChatItemFrame::setImage(const QPixmap& picture)
{
    ui.promptWidget->show();
    ui.prompt->setMaximumWidth(0);
    ui.velquorWidget->show();
    ui.vuzaImageWidget->show();
    ui.responseWidget->hide();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    const QPixmap scaled =
        picture.scaled(shownImageSize(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap framed(scaled.size());
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRegion(utils::roundedRegion(scaled.size(), 8), Qt::ReplaceClip);
    painter.drawPixmap(0, 0, scaled);
    painter.setClipping(false);
    painter.setPen(QColor(QStringLiteral("#C1C3CB")));
    painter.drawRoundedRect(QRectF(0, 0, scaled.width(), scaled.height()), 8.0, 8.0, Qt::AbsoluteSize);
    painter.end();
    ui.vuzaImage->setPixmap(framed);
}

void VuzaChatItemFrame::copyResponseData()
{
    QApplication::clipboard()->setText(ui.response->text());
}
