/*
 * Builds the controls that float over the canvas and cuts the widget's mask to the area they
 * cover. Changes to a control put the mask update off to the next pass of the event loop, when the
 * layout has had its turn, while a resize updates it directly. An error takes the mask away,
 * collapses an outline over the canvas and then lets the banner grow. The banner is shown and
 * hidden through its maximum height alone, so its widgets stay in the layout throughout.
 */
#include "handwriteoverlaywidget.h"

#include "animatedlabel.h"
#include "palette.h"
#include "styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const int kAnimationMs = 500;
const int kHintAnimationMs = 1000;
const int kBannerHeight = 100;

// The target owns the animation until it is added to a group, which then takes it over.
QPropertyAnimation* maximumHeightAnimation(QWidget* target, int from, int to)
{
    auto* animation = new QPropertyAnimation(target, "maximumHeight", target);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

// The reason is escaped because the label shows rich text: a "<" in it would otherwise be read as
// markup. A blank reason counts as none.
QString HandwriteOverlayWidget::errorBannerText(const QString& reason)
{
    const QString what =
        reason.trimmed().isEmpty()
            ? tr("Oops, something went wrong. Please check your network and try again. ")
            : tr("Oops, something went wrong. ") + reason.trimmed().toHtmlEscaped() + QLatin1Char(' ');
    // The placeholder is filled before the two parts are joined, so a "%1" inside the reason stays
    // as it is.
    return what + QStringLiteral("<a href=\"#feedback\" style=\"color: white;\">%1</a>")
                      .arg(tr("Contact us if you need support."));
}

HandwriteOverlayWidget::HandwriteOverlayWidget(QWidget* parent) : QWidget(parent)
{
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setTextFormat(Qt::RichText);
    m_errorLabel->setWordWrap(true);
    // With external links off, a click on "#feedback" arrives as linkActivated instead of being
    // opened.
    m_errorLabel->setOpenExternalLinks(false);
    m_errorLabel->setText(errorBannerText());
    m_errorLabel->setStyleSheet(QStringLiteral("QLabel {  color: white;  background-color: %1;  border: 1px solid %1;  "
                                               "font-size: 14px;  padding: 5px;  padding-left: 15px;}")
                                    .arg(styles::ERROR_REGULAR.name()));
    // A height limit of 0 folds the banner away while the widget itself still counts as visible.
    m_errorLabel->setMaximumHeight(0);
    connect(m_errorLabel, &QLabel::linkActivated, this, &HandwriteOverlayWidget::feedbackLinkActivated);

    m_errorCloseButton = new QPushButton(this);
    m_errorCloseButton->setObjectName(QStringLiteral("errorCloseButton"));
    m_errorCloseButton->setFocusPolicy(Qt::NoFocus);
    m_errorCloseButton->setFixedWidth(40);
    // A push button keeps a fixed height by default; expanding lets it fill the banner beside the
    // label.
    m_errorCloseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_errorCloseButton->setStyleSheet(
        QStringLiteral("QPushButton {  background-image: url(:/images/drawing/cross-mark.svg);  background-repeat: "
                       "no-repeat;  background-position: center center;  background-color: %1;  border: 1px solid %1;}")
            .arg(styles::ERROR_REGULAR.name()));
    m_errorCloseButton->setMaximumHeight(0);
    connect(m_errorCloseButton, &QPushButton::clicked, this, &HandwriteOverlayWidget::hideError);

    m_hint = new AnimatedLabel(tr("Handwrite your formula here."), this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setColor(styles::TEXT_GREY);
    m_hint->setBorderWidth(2);
    m_hint->setFontSize(16);

    m_scanButton = new QPushButton(tr("Scan"), this);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    m_scanButton->setStyleSheet(styles::filledButtonStyle(14, 30, 5, 8));
    m_scanButton->setMinimumHeight(40);
    m_scanButton->setMinimumWidth(120);
    connect(m_scanButton, &QPushButton::clicked, this, &HandwriteOverlayWidget::scanButtonClicked);

    // Lies over the canvas outside the layout; collapses from the canvas's
    // full height when an error comes in.
    m_outline = new QLabel(this);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_outline->setStyleSheet(QStringLiteral("QLabel {  border: 2px solid %1;}").arg(styles::BORDER_GREY.name()));
    // Mouse events pass through the outline, which covers everything while it collapses.
    m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_outline->setMaximumHeight(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(0);
    auto* banner = new QHBoxLayout;
    banner->setSpacing(0);
    banner->addWidget(m_errorLabel, 1);
    banner->addWidget(m_errorCloseButton);
    layout->addLayout(banner);
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch();
    hintRow->addWidget(m_hint);
    hintRow->addStretch();
    layout->addStretch();
    layout->addLayout(hintRow);
    layout->addStretch();
    auto* scanRow = new QHBoxLayout;
    scanRow->addStretch();
    scanRow->addWidget(m_scanButton);
    scanRow->addStretch();
    layout->addLayout(scanRow);

    // The values are placeholders: the overlay's height is known only when an error is shown, and
    // showErrorAnimated sets them then.
    m_outlineAnimation = maximumHeightAnimation(m_outline, 0, 0);

    m_hintAnimation = new QParallelAnimationGroup(this);
    auto* background = new QPropertyAnimation(m_hint, "backgroundColor", m_hintAnimation);
    background->setDuration(kHintAnimationMs);
    background->setStartValue(styles::BRAND_DISABLED);
    background->setEndValue(QColor(Qt::white));
    auto* border = new QPropertyAnimation(m_hint, "borderColor", m_hintAnimation);
    border->setDuration(kHintAnimationMs);
    border->setStartValue(styles::BRAND_HOVER);
    border->setEndValue(QColor(Qt::white));
    m_hintAnimation->addAnimation(background);
    m_hintAnimation->addAnimation(border);

    // The order is the outline first and the banner after it, 500 ms each, so
    // errorAnimationFinished comes about a second after the start.
    m_errorSequence = new QSequentialAnimationGroup(this);
    m_errorSequence->addAnimation(m_outlineAnimation);
    auto* bannerIn = new QParallelAnimationGroup;
    bannerIn->addAnimation(maximumHeightAnimation(m_errorLabel, 0, kBannerHeight));
    // Range and duration match the label's, so the two halves of the banner grow as one.
    bannerIn->addAnimation(maximumHeightAnimation(m_errorCloseButton, 0, kBannerHeight));
    m_errorSequence->addAnimation(bannerIn);
    connect(m_errorSequence, &QAbstractAnimation::finished, this, &HandwriteOverlayWidget::errorAnimationFinished);

    updateMask();
}

void HandwriteOverlayWidget::setScanning(bool scanning)
{
    m_scanButton->setText(scanning ? tr("Scanning...") : tr("Scan"));
    m_scanButton->setEnabled(!scanning);
    // The new text can change the button's width, and the mask has to follow.
    scheduleMaskUpdate();
}

bool HandwriteOverlayWidget::isScanning() const
{
    // The button's enabled state is the only record of a scan, so disabling it, or a parent of it,
    // for another reason would read as scanning.
    return !m_scanButton->isEnabled();
}

void HandwriteOverlayWidget::setHintVisible(bool visible)
{
    // isVisibleTo gives the hint's own state even while the overlay itself is hidden.
    if (m_hint->isVisibleTo(this) == visible)
        return;
    m_hint->setVisible(visible);
    scheduleMaskUpdate();
}

void HandwriteOverlayWidget::flashHint()
{
    // Starting a running animation does nothing, so it is stopped first and a second flash begins
    // from the full colour.
    m_hintAnimation->stop();
    m_hintAnimation->start();
}

void HandwriteOverlayWidget::showErrorAnimated(const QString& reason)
{
    m_errorLabel->setText(errorBannerText(reason));
    // The outline and the growing banner reach beyond the area the old mask left, which would cut
    // them off.
    clearMask();
    QRect rect = geometry();
    // Moving the top-left corner keeps the bottom-right one, so the rectangle grows here already.
    // An overlay of 800 x 600 at (0, 0) gives 802 x 602 and then 806 x 606, which puts the 2-pixel
    // border outside the overlay on all sides. As the height falls, the bottom edge comes into
    // view and travels up.
    rect.setTopLeft(QPoint(-2, -2));
    rect.setWidth(rect.width() + 4);
    rect.setHeight(rect.height() + 4);
    m_errorSequence->stop();
    // The limit is raised before the geometry is set, because the earlier limit of 0 would hold
    // the outline flat.
    m_outline->setMaximumHeight(rect.height());
    m_outline->setGeometry(rect);
    m_outline->raise();
    m_outlineAnimation->setStartValue(rect.height());
    m_outlineAnimation->setEndValue(0);
    m_errorSequence->start();
}

void HandwriteOverlayWidget::hideError()
{
    // The banner folds at once, without an animation.
    m_errorLabel->setMaximumHeight(0);
    m_errorCloseButton->setMaximumHeight(0);
    scheduleMaskUpdate();
}

void HandwriteOverlayWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void HandwriteOverlayWidget::updateMask()
{
    // A child widget's frame is its geometry, so what is left is the region
    // its visible children cover.
    QRegion region = QRegion(frameGeometry()) - QRegion(geometry());
    // Hidden children and those folded to no height add nothing, so the canvas gets their place
    // back.
    region += childrenRegion();
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1); // an empty mask would let the whole overlay take the pen
    setMask(region);
}

void HandwriteOverlayWidget::scheduleMaskUpdate()
{
    // The zero timer fires once control is back in the event loop, after the layout could move the
    // children; updating at once would use their old places. Naming this as the context drops the
    // call if the widget is destroyed first.
    QTimer::singleShot(0, this, &HandwriteOverlayWidget::updateMask);
}
