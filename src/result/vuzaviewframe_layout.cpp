// The vuza view's layout: the tabs on show, the room the rendered result and
// the original picture take, the bar of remaining vuzas and the help pop-ups.

#include "vuzaviewframe.h"

#include "lastrequestinfo.h"
#include "logwriter.h"
#include "palette.h"
#include "screens.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "styles.h"
#include "ui_HelpTip.h"
#include "ui_ToolTip.h"
#include "usersetting.h"
#include "vuzascontroller.h"
#include "vuzaviewframe_p.h"
#include "vuzaviewrules.h"
#include "webviewwrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace vuzaviewframe;

namespace {

// The most the Data tab's rows take before they scroll.
constexpr int kDataFrameMaxHeight = 200;

} // namespace

void VuzaViewFrame::buildRemainingBar()
{
    remainingBar = new QFrame(this);
    remainingBar->setAttribute(Qt::WA_TranslucentBackground);
    remainingBar->setStyleSheet(QStringLiteral("QFrame {background: none; border: none;}"));
    remainingLabel = new QLabel(QStringLiteral("Vuzas remaining: 0"), remainingBar);
    remainingLabel->setStyleSheet(QStringLiteral("background: transparent;color: %1; font-size: 12px;")
                                      .arg(styles::BRAND_STATUS_TEXT.name()));
    upgradeButton = new QPushButton(QStringLiteral("Upgrade to Pro"), remainingBar);
    upgradeButton->setFocusPolicy(Qt::NoFocus);
    upgradeButton->setStyleSheet(
        QStringLiteral("QPushButton {border: none;background-color: %1;color: rgb(255, 255, 255);border-radius: "
                       "5px;font-size: 12px;padding: 0 5px;}QPushButton:hover {background-color: "
                       "%2;}QPushButton:pressed {background-color: %3;}")
            .arg(styles::BRAND_REGULAR.name(), styles::colorToCssRgba(styles::BRAND_REGULAR, 90),
                 styles::BRAND_ACTIVE.name()));
    auto* barLayout = new QHBoxLayout(remainingBar);
    barLayout->setSpacing(10);
    barLayout->setContentsMargins(0, 0, 0, 5);
    barLayout->addWidget(remainingLabel);
    barLayout->addWidget(upgradeButton);

    remainingSpacerV = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
    remainingSpacerH = new QSpacerItem(20, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // The bar stands in the tab header, right of the tabs: the spacer before
    // it takes the tabs' width and their height (fitTabHeader).
    tabHeaderSpacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addItem(tabHeaderSpacer);
    row->addWidget(remainingBar);
    row->addItem(remainingSpacerH);
    row->addItem(remainingSpacerV);
    row->addStretch();
    ui.gridLayout->addLayout(row, 1, 0, Qt::AlignTop);
    fitTabHeader();
}

void VuzaViewFrame::fitTabHeader()
{
    const QSize tabs = ui.tab_scanResult->tabBar()->sizeHint();
    tabHeaderSpacer->changeSize(tabs.width() + 20, tabs.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui.gridLayout->invalidate();
}

void VuzaViewFrame::buildNewVuzasDot()
{
    newVuzasDot = new QLabel(ui.but_last);
    newVuzasDot->setFixedSize(6, 6);
    newVuzasDot->setStyleSheet(
        QStringLiteral("background: %1; border: none; border-radius: 3px;").arg(styles::BRAND_REGULAR.name()));
    auto* outer = new QHBoxLayout(ui.but_last);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(newVuzasDot);
    inner->addStretch();
    outer->addLayout(inner);
    newVuzasDot->hide();
}

QString VuzaViewFrame::currentTabName() const
{
    QWidget* current = ui.tab_scanResult->currentWidget();
    if (current == ui.tab_result)
        return QStringLiteral("OCR");
    if (current == ui.tab_data)
        return QStringLiteral("Data");
    if (current == ui.tab_original)
        return QStringLiteral("Original");
    if (current == ui.tab_solver)
        return QStringLiteral("Solver");
    if (current == ui.tab_vuzachat)
        return QStringLiteral("VuzaChat");
    return QString();
}

void VuzaViewFrame::insertTabIfMissing(QWidget* tab, int index)
{
    if (ui.tab_scanResult->indexOf(tab) < 0)
        ui.tab_scanResult->insertTab(index, tab, tabTitles.value(tab));
}

void VuzaViewFrame::removeTabIfPresent(QWidget* tab)
{
    const int index = ui.tab_scanResult->indexOf(tab);
    if (index >= 0)
        ui.tab_scanResult->removeTab(index);
}

void VuzaViewFrame::updateTabs(bool hasImage, bool hasContent)
{
    QSignalBlocker blocker(ui.tab_scanResult);
    const int before = ui.tab_scanResult->currentIndex();
    QWidget* beforeWidget = ui.tab_scanResult->currentWidget();
    if (hasContent) {
        insertTabIfMissing(ui.tab_result, 0);
        insertTabIfMissing(ui.tab_data, 1);
    } else {
        removeTabIfPresent(ui.tab_result);
        removeTabIfPresent(ui.tab_data);
    }
    int originalIndex = ui.tab_scanResult->indexOf(ui.tab_original);
    if (hasImage) {
        if (originalIndex < 0) {
            originalIndex = hasContent ? 2 : 0;
            insertTabIfMissing(ui.tab_original, originalIndex);
        }
    } else {
        removeTabIfPresent(ui.tab_original);
    }
    updateExtraTabs(hasContent);
    fitTabHeader();
    blocker.unblock();
    Q_UNUSED(before);

    int target = -1;
    if (!hasContent) {
        target = ui.tab_scanResult->indexOf(ui.tab_original);
    } else {
        QString name = settings::kLastTabName.value();
        if (name.isEmpty())
            name = QStringLiteral("OCR");
        for (int i = 0; i < ui.tab_scanResult->count(); ++i) {
            if (ui.tab_scanResult->tabText(i) == name) {
                target = i;
                break;
            }
        }
        // A vuza without the tab last used ("Original" of a vuza without a
        // picture) opens on its result, never on whatever tab the removal
        // left at that index: the solver is asked only when the user opens it.
        if (target < 0)
            target = ui.tab_scanResult->indexOf(ui.tab_result);
    }
    if (target < 0) {
        // The tab on show may have changed under the insertions and removals.
        if (ui.tab_scanResult->currentWidget() != beforeWidget && ui.tab_scanResult->currentIndex() >= 0)
            onTabChanged(ui.tab_scanResult->currentIndex());
        return;
    }
    if (ui.tab_scanResult->currentIndex() == target)
        onTabChanged(target);
    else
        ui.tab_scanResult->setCurrentIndex(target);
}

void VuzaViewFrame::updateExtraTabs(bool hasContent)
{
    // A vuza with content offers the solver and the chat after the other
    // tabs; one without has neither.
    if (hasContent) {
        insertTabIfMissing(ui.tab_solver, ui.tab_scanResult->count());
        insertTabIfMissing(ui.tab_vuzachat, ui.tab_scanResult->count());
    } else {
        removeTabIfPresent(ui.tab_solver);
        removeTabIfPresent(ui.tab_vuzachat);
    }
}

void VuzaViewFrame::onTabChanged(int index)
{
    Q_UNUSED(index);
    const QString tab = currentTabName();
    ui.dataFrame->setFixedHeight(0);
    ui.conf_stack->setVisible(tab != QLatin1String("Solver"));
    const VelquorVuzaPtr vuza = storedShownVuza();
    const bool content = hasContent(vuza);
    const bool image = !shownVuza.imageUrl.isEmpty();
    if (tab == QLatin1String("OCR") && content) {
        ui.lb_originOCR->setFixedHeight(0);
        ui.line_13->hide();
        if (!image) {
            ui.lb_originOCR->hide();
            ui.showOriginal->hide();
        } else {
            ui.showOriginal->show();
        }
        // The render's size takes the rows as they stand into account: the
        // window is not grown for them besides.
        renderVuza(ocrView, vuza, measuresWidth(vuza));
        restoreRowSelection(0);
    } else if (tab == QLatin1String("Data") && content) {
        fitDataFrame();
        ui.lb_origindata->setFixedHeight(0);
        ui.line_10->hide();
        if (!image) {
            ui.lb_origindata->hide();
            ui.but_datashoworiginal->hide();
        } else {
            ui.but_datashoworiginal->show();
        }
        renderVuza(dataView, vuza, measuresWidth(vuza));
        restoreRowSelection(1);
    } else if (tab == QLatin1String("Solver") && content) {
        solveIfNeeded(vuza, false);
    } else if (tab == QLatin1String("Original") && image) {
        if (capturedPixmap.isNull()) {
            ui.lb_origin_image->setText(originalPlaceholder());
        } else {
            ui.lb_origin_image->setText(QString());
            ui.lb_origin_image->setPixmap(
                capturedPixmap.scaled(ui.lb_origin_image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        restoreRowSelection(2);
    }
}

bool VuzaViewFrame::awaitsResultSize() const
{
    return resizeAsked && isResultTab(currentTabName()) && hasContent(storedShownVuza());
}

void VuzaViewFrame::onTabBarClicked(int index)
{
    if (index >= 0)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::onResultApplied(ContentInfo info)
{
    QString tab;
    bool* flag = nullptr;
    if (sender() == ocrView) {
        tab = QStringLiteral("OCR");
        flag = &ocrSizePending;
    } else if (sender() == dataView) {
        tab = QStringLiteral("Data");
        flag = &dataSizePending;
    } else if (sender() == solverView) {
        tab = QStringLiteral("Solver");
        flag = &solutionSizePending;
    }
    if (flag && tab == currentTabName() && !*flag) {
        if (info.failed)
            qWarning().noquote() << kTag << "OnWebviewApplied failed";
        QSize oldSize;
        if (tab == QLatin1String("Solver")) {
            lastResultSize = vuzaview::resultSizing(info, fallbackViewWidth, screenRect.width()).size;
            ui.lb_origin_image->resize(ui.lb_origin_image->width(), lastResultSize.height());
            ui.frame_resultview->setFixedHeight(std::min(lastResultSize.height() + 10, 250));
            oldSize = ui.result_view->size();
        } else {
            oldSize = layOutResult(tab, info);
        }
        *flag = true;
        if (tab == QLatin1String("Solver"))
            *flag = false;
        emit UpdateSize(oldSize, lastResultSize, flag);
        if (tab == QLatin1String("OCR"))
            qDebug().noquote() << kTag << "Result shown, clock:" << LogWriter::clockMs();
    } else if (flag && tab == currentTabName()) {
        // The window still takes the size of an earlier render: this one is
        // fitted once it has.
        scheduleWindowFit();
    }
    if (sender() == ocrView || sender() == dataView)
        releaseRowsAhead();
    if (pendingVuza) {
        VelquorVuzaPtr next = pendingVuza;
        pendingVuza.reset();
        showVuza(next);
    }
}

// A window that waits unseen for its result takes the result's rows and
// size as soon as the page has given them, not after the wait before the
// result is applied: the web engine draws the page at a new size some
// 30-60 ms after the view has it, and until then a window that came up at
// once would show the view's previous picture (a result taller than the
// last one came up with its lower part blank, a structure or a table's
// rows a moment later). Applied, the result then finds the rows built and
// the view at its size already.
void VuzaViewFrame::onResultKnown(ContentInfo info, QJsonObject formats)
{
    const bool ocr = sender() == ocrView;
    const QString tab = ocr ? QStringLiteral("OCR") : QStringLiteral("Data");
    if ((!ocr && sender() != dataView) || tab != currentTabName() || (ocr ? ocrSizePending : dataSizePending))
        return;
    if (vuzaRenderedBy.value(sender()) != shownVuza.id || !window()->isVisible() ||
        !window()->testAttribute(Qt::WA_DontShowOnScreen))
        return;
    if (!rowsAheadOfResult) {
        rowsAheadOfResult = true;
        ++restoreHolds;
    }
    applyFormats(sender(), formats);
    const QSize oldSize = layOutResult(tab, info);
    emit ResultSizeKnown(oldSize, lastResultSize);
}

void VuzaViewFrame::releaseRowsAhead()
{
    if (!rowsAheadOfResult)
        return;
    rowsAheadOfResult = false;
    releaseRestoreHold();
}

void VuzaViewFrame::releaseRestoreHold()
{
    if (--restoreHolds == 0)
        restoreCurrentTabSelection();
}

QSize VuzaViewFrame::layOutResult(const QString& tab, const ContentInfo& info)
{
    const vuzaview::ResultSizing sizing = vuzaview::resultSizing(info, fallbackViewWidth, screenRect.width());
    lastResultSize = sizing.size;
    ui.lb_origin_image->resize(ui.lb_origin_image->width(), lastResultSize.height());
    const bool image = !shownVuza.imageUrl.isEmpty();
    const bool ocr = tab == QLatin1String("OCR");
    QLabel* label = ocr ? ui.lb_originOCR : ui.lb_origindata;
    QFrame* separator = ocr ? ui.line_13 : ui.line_10;
    QBoxLayout* layout = ocr ? static_cast<QBoxLayout*>(ui.horizontalLayout_12)
                             : static_cast<QBoxLayout*>(ui.horizontalLayout_5);
    if (image && settings::kOriginalShow.value())
        separator->show();
    label->setFixedHeight(std::min(utils::availableScreenGeometry(this).height() / 8, lastResultSize.height()));
    QMargins margins = layout->contentsMargins();
    margins.setTop(sizing.padding + 6);
    margins.setBottom(sizing.padding);
    layout->setContentsMargins(margins);
    if (image) {
        scaleOriginalInto(label);
        updateOriginalVisibility(tab);
    }
    // Measured with the original's label and the margins as they now are:
    // the label keeps its own room above the result.
    return resultAreaSize(tab);
}

QSize VuzaViewFrame::resultAreaSize(const QString& tab)
{
    const bool ocr = tab == QLatin1String("OCR");
    QWidget* view = ocr ? static_cast<QWidget*>(ui.web) : static_cast<QWidget*>(ui.data_result_view);
    QLayout* layout = ocr ? static_cast<QLayout*>(ui.horizontalLayout_12) : static_cast<QLayout*>(ui.horizontalLayout_5);
    // A layout change reaches the window's layout through the layouts
    // above it, one posted request each.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QMargins margins = layout->contentsMargins();
    return QSize(view->width(), view->height() + margins.top() + margins.bottom());
}

void VuzaViewFrame::fitDataFrame()
{
    if (currentTabName() != QLatin1String("Data"))
        return;
    int height = 0;
    int shown = 0;
    for (int i = 0; i < ui.scrollAreaLayout->count(); ++i) {
        // Sections just made are still waiting to be shown by the layout.
        QWidget* widget = ui.scrollAreaLayout->itemAt(i)->widget();
        if (!widget || (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        height += widget->sizeHint().height();
        ++shown;
    }
    if (shown > 0) {
        const QMargins margins = ui.scrollAreaLayout->contentsMargins();
        height += margins.top() + margins.bottom() + ui.scrollAreaLayout->spacing() * (shown - 1) +
                  2 * ui.scrollArea->frameWidth();
    }
    ui.dataFrame->setFixedHeight(std::min(height, kDataFrameMaxHeight));
}

void VuzaViewFrame::scheduleWindowFit()
{
    if (fitScheduled)
        return;
    fitScheduled = true;
    // Queued behind the size requests already on their way to the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitScheduled = false;
            fitWindowToResult();
        },
        Qt::QueuedConnection);
}

bool VuzaViewFrame::isResultTab(const QString& tab)
{
    return tab == QLatin1String("OCR") || tab == QLatin1String("Data");
}

bool VuzaViewFrame::renderSizesWindow(const QString& tab) const
{
    const bool ocr = tab == QLatin1String("OCR");
    WebViewWrapper* bridge = ocr ? ocrView : dataView;
    return (ocr ? ocrSizePending : dataSizePending) || bridge->isBusy();
}

bool VuzaViewFrame::fitWindowToResult()
{
    const QString tab = currentTabName();
    if (!isResultTab(tab))
        return false;
    if (renderSizesWindow(tab))
        return true;
    if (!isVisible() || !lastResultSize.isValid() || fitSizePending)
        return fitSizePending;
    const QSize area = resultAreaSize(tab);
    if (area.height() == lastResultSize.height())
        return false;
    fitSizePending = true;
    emit UpdateSize(area, lastResultSize, &fitSizePending);
    return true;
}

int VuzaViewFrame::windowHeightShortOfResult()
{
    const QString tab = currentTabName();
    if (!isResultTab(tab) || renderSizesWindow(tab) || !isVisible() || !lastResultSize.isValid() || fitSizePending)
        return 0;
    return lastResultSize.height() - resultAreaSize(tab).height();
}

void VuzaViewFrame::setOriginalPictures()
{
    for (QLabel* label : {ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata})
        scaleOriginalInto(label);
}

void VuzaViewFrame::scaleOriginalInto(QLabel* label)
{
    if (capturedPixmap.isNull() || label->width() <= 0 || label->height() <= 0)
        return;
    label->setPixmap(capturedPixmap.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void VuzaViewFrame::updateVuzasRemaining()
{
    const utils::UserSetting setting = utils::userSetting();
    remainingLabel->setText(QStringLiteral("Vuzas remaining: ") + QString::number(setting.remainingVuzas));
    const bool visible = setting.limited == 1;
    remainingBar->setVisible(visible);
    remainingSpacerV->changeSize(0, visible ? 20 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    remainingSpacerH->changeSize(visible ? 20 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void VuzaViewFrame::updateOriginalVisibility(const QString& tabName)
{
    const bool ocr = tabName == QLatin1String("OCR");
    if (!ocr && tabName != QLatin1String("Data"))
        return;
    QFrame* frame = ocr ? ui.ocrShowOriginalFrame : ui.dataShowOriginalFrame;
    QLabel* label = ocr ? ui.lb_originOCR : ui.lb_origindata;
    QFrame* separator = ocr ? ui.line_13 : ui.line_10;
    QPushButton* button = ocr ? ui.showOriginal : ui.but_datashoworiginal;
    frame->show();
    if (settings::kOriginalShow.value()) {
        label->show();
        separator->show();
        button->setIcon(QIcon(QStringLiteral(":/images/Hide.svg")));
        button->setText(QStringLiteral("Hide Original "));
    } else {
        label->hide();
        separator->hide();
        button->setIcon(QIcon(QStringLiteral(":/images/Show.svg")));
        button->setText(QStringLiteral("Show Original "));
    }
}

// The original takes room of its own: the window grows by it, or, where the
// screen ends, the result gives it up; hidden, it gives the room back to the
// result, and the window keeps what the result does not need.
void VuzaViewFrame::onShowOriginalToggled(const QString& tabName)
{
    settings::kOriginalShow.setValue(!settings::kOriginalShow.value());
    updateOriginalVisibility(tabName);
    scheduleWindowFit();
}

namespace {

// A small pop-up under `button` with an arrow at its top edge pointing at it.
QDialog* makePopup(QWidget* parent, const QSize& size, int arrowX)
{
    auto* popup = new QDialog(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedSize(size);
    QPolygon arrow;
    arrow << QPoint(arrowX, 0) << QPoint(arrowX + 4, 8) << QPoint(arrowX - 4, 8);
    QRegion mask(QRect(0, 8, size.width() - 3, size.height() - 8 - (size.height() > 75 ? 0 : 9)));
    mask = mask.united(QRegion(arrow));
    popup->setMask(mask);
    return popup;
}

} // namespace

void VuzaViewFrame::showToolTipPopup(QWidget* button, const QString& text, const QSize& size)
{
    const int arrowX = 136;
    auto* frame = new QFrame;
    Ui_ToolTip form;
    form.setupUi(frame);
    form.label->setText(text);
    // The given size is the least the pop-up takes: its text is shown whole.
    const QMargins margins = frame->layout()->contentsMargins();
    const QSize label = form.label->sizeHint();
    const QSize fitted(std::max(size.width(), margins.left() + label.width() + margins.right()),
                       std::max(size.height(), 8 + margins.top() + label.height() + margins.bottom()));
    QDialog* popup = makePopup(this, fitted, arrowX);
    frame->setParent(popup);
    frame->setGeometry(0, 8, fitted.width(), fitted.height() - 8);
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    popup->move(below.x() - 129, below.y());
    popup->show();
}

void VuzaViewFrame::showSolverHelp()
{
    const QSize size(410, 280);
    const int arrowX = size.width() / 2;
    QDialog* popup = makePopup(this, size, arrowX);
    auto* frame = new QFrame(popup);
    frame->setGeometry(0, 8, size.width(), size.height() - 8);
    Ui_HelpTip form;
    form.setupUi(frame);
    const QString link = styles::BRAND_ACCENT.name();
    for (QLabel* label : {form.label_2, form.label_3, form.label_4})
        label->setText(label->text().arg(link));
    frame->setStyleSheet(frame->styleSheet() + QStringLiteral("\nQFrame#HelpTip { background-color: rgb(245, 245, 245); }"));
    const QPoint below = ui.but_help->mapToGlobal(QPoint(ui.but_help->width() / 2, ui.but_help->height()));
    popup->move(below.x() - arrowX, below.y());
    popup->show();
}
