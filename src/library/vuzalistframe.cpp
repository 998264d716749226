/*
 * Shows the vuzas of the current store as picture tiles, either the history or the hits of a
 * search, and turns button presses into signals, store calls and service requests. Store signals
 * first collect in a set of changed ids. updateChangedTiles then refreshes tiles in place and asks
 * for a rebuild when a tile appears, goes or changes its date. Tiles are kept by vuza id, but
 * those away from the visible area leave the scene and release their pictures. While the page is
 * hidden the work is noted down and caught up in showEvent. Searches carry a serial number so that
 * late answers can be told from the current one.
 */
#include "vuzalistframe.h"

#include "ui_vuzalistframe.h"

#include "apihandler.h"
#include "deletionanimation.h"
#include "gallerysyncnote.h"
#include "scenerectanimation.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "styles.h"
#include "usersetting.h"
#include "velquorvuza.h"
#include "vuzacontrollerswitch.h"
#include "vuzagraphicsitem.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString kGrey = QStringLiteral("#83838B");
const QString kSmallGridIcon = QStringLiteral(":/images/small-grid.svg");
const QString kLargeGridIcon = QStringLiteral(":/images/large-grid.svg");

// The page whose tiles the image cache's loaded callback repaints.
VuzaListFrame* redrawPage = nullptr;

// Blocks in a nested event loop until the box closes, so stores and tiles may change before it
// returns. Cancelling or closing the box counts as no.
bool askWithBox(QWidget* parent, const QString& text, const QString& yesText)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Yes)->setText(yesText);
    return box.exec() == QMessageBox::Yes;
}

// Returns once the menu has closed, which lets the caller keep the menu on its stack.
void runMenu(QMenu* menu, const QPoint& globalPos)
{
    menu->exec(globalPos);
}

// Equal in the fuzzy sense of floating-point comparison.
bool fuzzyEqual(double a, double b)
{
    // The allowed difference is relative to the smaller value. For 0.9 and 0.9000001 the left side
    // is about 100000, far above 0.9, so they differ; a gap of 1e-13 gives 0.1 and counts as
    // equal. Zero equals nothing but zero, because the right side is then 0.
    return std::abs(a - b) * 1000000000000.0 <= std::min(std::abs(a), std::abs(b));
}

double tileConfidence(const VelquorVuza& vuza)
{
    // The value -1 marks a vuza without content, which keeps it apart from one with content and a
    // confidence of 0.
    return vuza.hasContent() ? vuza.confidence : -1.0;
}

// The tile's picture record as the image controller knows it now.
TileImage freshImage(const QString& url, const ImageRecord& record)
{
    // Path and size are taken together or not at all: a record with a file but an empty size
    // yields a tile image that has just its address.
    if (!record.path.isEmpty() && !record.size.isEmpty())
        return TileImage(url, record.size, record.path);
    return TileImage(url, QSize(), QString());
}

} // namespace

VuzaListFrame::VuzaListFrame(QWidget* parent, VuzaControllerSwitch* controllers)
    : QFrame(parent)
    , ui(new Ui::VuzaListFrame)
    , controllers(controllers)
    , confirmAsker(askWithBox)
    , menuAsker(runMenu)
{
    // Both stores are used right below, so a null switch has to stop construction here. The page
    // keeps the pointer without owning it; the destructor leaves it alone.
    if (!controllers)
        throw std::runtime_error("VuzaListFrame: no vuza stores");
    VuzasController* main = controllers->mainController();
    VuzasController* searchStore = controllers->searchController();
    // A sync page may change many vuzas at once: their tiles are brought up
    // to date together, without laying the gallery out again, and nothing is
    // rebuilt while the page is hidden.
    connect(main, &VuzasController::vuzasCountChanged, this, &VuzaListFrame::onStoreCountChanged);
    connect(main, &VuzasController::vuzaUpdated, this, &VuzaListFrame::onVuzaUpdated);
    connect(main, &VuzasController::remainingVuzasUpdated, this, &VuzaListFrame::updateRemainingVuzas);
    connect(main, &VuzasController::picturesKnown, this, &VuzaListFrame::onPicturesKnown);
    // Tiles may come from either store, and each store has its own image controller, so both
    // report their finished downloads to the same slot.
    connect(main->imageController(), &VuzasImageController::imageForListDownloaded, this,
            &VuzaListFrame::onImageForListDownloaded);
    connect(searchStore->imageController(), &VuzasImageController::imageForListDownloaded, this,
            &VuzaListFrame::onImageForListDownloaded);
    // Deletions and updates of search hits show while the hits are shown.
    connect(searchStore, &VuzasController::vuzasCountChanged, this, &VuzaListFrame::onSearchStoreChanged);
    connect(searchStore, &VuzasController::vuzaUpdated, this, &VuzaListFrame::onVuzaUpdated);
    connect(searchStore, &VuzasController::vuzaRemoved, this, &VuzaListFrame::onSearchHitRemoved);

    ui->setupUi(this);
    styles::applyBrandColors(this);
    syncNote = new GallerySyncNote(this);
    // Inserting at the index of the stacked view puts the note directly above it.
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->stackedView), syncNote);
    connect(main, &VuzasController::syncFinished, syncNote, &GallerySyncNote::onSyncFinished);
    // The view's height changes with the note: laid out again as after a resize.
    connect(syncNote, &GallerySyncNote::shownChanged, this, [this] {
        resized = true;
        scheduleRebuild(true);
    });
    // The buttons are cast to their common base because an initializer list needs a single element
    // type.
    for (QWidget* button : {static_cast<QWidget*>(ui->createVuzaButton), static_cast<QWidget*>(ui->handwriteVuzaButton),
                            static_cast<QWidget*>(ui->showListButton), static_cast<QWidget*>(ui->showPdfConverterButton),
                            static_cast<QWidget*>(ui->settingsButton), static_cast<QWidget*>(ui->homeButton),
                            static_cast<QWidget*>(ui->deleteAllVuzasButton), static_cast<QWidget*>(ui->takeVuzaButton),
                            static_cast<QWidget*>(ui->uploadVuzaButton), static_cast<QWidget*>(ui->vuzaViewButton)})
        button->setStyleSheet(styles::toolButtonStyle());
    ui->originalRadioButton->setStyleSheet(styles::segmentedRadioStyle(0, 8));
    ui->renderedRadioButton->setStyleSheet(styles::segmentedRadioStyle(1, 4));
    ui->bothRadioButton->setStyleSheet(styles::segmentedRadioStyle(2, 14));

    connect(ui->searchBox, &QSearchInput::DoSearch, this, &VuzaListFrame::search);
    connect(ui->searchBox, &QLineEdit::textChanged, this, &VuzaListFrame::onSearchBoxTextChanged);
    connect(ui->nextButton, &QPushButton::clicked, this, &VuzaListFrame::onNextButtonClicked);
    connect(ui->prevButton, &QPushButton::clicked, this, &VuzaListFrame::onPrevButtonClicked);
    connect(ui->firstButton, &QPushButton::clicked, this, &VuzaListFrame::onFirstButtonClicked);
    connect(ui->lastButton, &QPushButton::clicked, this, &VuzaListFrame::onLastButtonClicked);
    connect(ui->settingsButton, &QPushButton::clicked, this, &VuzaListFrame::onSettingsButtonClicked);
    connect(ui->takeVuzaButton, &QPushButton::clicked, this, &VuzaListFrame::makeScreenshot);
    connect(ui->uploadVuzaButton, &QPushButton::clicked, this, &VuzaListFrame::uploadVuza);
    connect(ui->createVuzaButton, &QPushButton::clicked, this, &VuzaListFrame::createVuza);
    connect(ui->showPdfConverterButton, &QPushButton::clicked, this, &VuzaListFrame::convertPDF);
    connect(ui->handwriteVuzaButton, &QPushButton::clicked, this, &VuzaListFrame::handwriteVuza);
    connect(ui->deleteAllVuzasButton, &QPushButton::clicked, this, &VuzaListFrame::onDeleteAllButtonClicked);
    connect(ui->homeButton, &QPushButton::clicked, this, &VuzaListFrame::onHomeButtonClicked);
    connect(ui->vuzasView, &VuzasView::PositionChanged, this, &VuzaListFrame::scrollPositionChangedHandler);
    connect(ui->upgradeButton, &QPushButton::clicked, this, &VuzaListFrame::upgradeToPro);
    connect(ui->vuzaViewButton, &QToolButton::clicked, this, &VuzaListFrame::onVuzaViewButtonClicked);
    // The clicked signal is used because setChecked does not emit it. Restoring the stored mode
    // further down therefore does not run listViewModeSelected, which would write the setting and
    // rebuild the page before it has a scene.
    for (QRadioButton* radio : {ui->originalRadioButton, ui->renderedRadioButton, ui->bothRadioButton})
        connect(radio, &QRadioButton::clicked, this, &VuzaListFrame::listViewModeSelected);
    connect(ui->stackedView, &QStackedWidget::currentChanged, this, &VuzaListFrame::onStackedViewCurrentIndexChanged);

    // A stored value other than 2 falls back to three columns, so the rest of the code can treat
    // the column count as a choice between 2 and 3.
    gridColumns = settings::kVuzaListGridSize.value() == 2 ? 2 : 3;
    ui->vuzaViewButton->setIcon(QIcon(gridColumns == 2 ? kSmallGridIcon : kLargeGridIcon));

    // The modes are 0 for the original picture, 1 for the rendered one and 2 for both;
    // listViewModeSelected writes the same numbers.
    viewMode = settings::kVuzaListViewMode.value();
    if (viewMode == 0)
        ui->originalRadioButton->setChecked(true);
    else if (viewMode == 1)
        ui->renderedRadioButton->setChecked(true);
    else if (viewMode == 2)
        ui->bothRadioButton->setChecked(true);

    ui->searchBox->setStyleSheet(QStringLiteral("border-radius: 4px;border: 1px solid %1;").arg(kGrey));
    ui->label->setStyleSheet(QStringLiteral("color: %1;font-size: 16px;").arg(kGrey));
    // A long service error wraps within the page instead of widening it.
    ui->label->setWordWrap(true);

    scene = new QGraphicsScene(this);
    // Tiles enter and leave the scene as the user scrolls. Without an index the scene has no
    // search tree to maintain on each change, and the number of items stays small because distant
    // tiles are taken out.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    ui->vuzasView->setScene(scene);
    // Without tracking, a scroll bar reports its new value when the slider is released and not at
    // each step of the drag.
    ui->vuzasView->verticalScrollBar()->setTracking(false);
    ui->vuzasView->horizontalScrollBar()->setTracking(false);

    emptyArrowLabel = new QLabel(ui->vuzasView);
    emptyArrowLabel->setFixedSize(58, 90);
    emptyArrowLabel->setPixmap(QPixmap(QStringLiteral(":/images/new_design/arrow_make_vuza.png")));
    emptyHintLabel = new QLabel(ui->vuzasView);
    emptyHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    emptyHintLabel->setStyleSheet(QStringLiteral("font-size: 21px;color: %1;").arg(kGrey));
    auto* arrowRow = new QHBoxLayout;
    arrowRow->addWidget(emptyArrowLabel);
    arrowRow->addStretch();
    auto* hintRow = new QHBoxLayout;
    hintRow->addSpacing(40);
    hintRow->addWidget(emptyHintLabel);
    auto* emptyLayout = new QVBoxLayout;
    emptyLayout->addLayout(arrowRow);
    emptyLayout->addLayout(hintRow);
    emptyLayout->addStretch();
    ui->vuzasView->setLayout(emptyLayout);
    // Needs emptyHintLabel, so it has to come after the label is created.
    setShortcutHint(QString());

    VuzaGraphicsItem::prepareSharedPictures();
    // This first layout runs before the two timers below are created, so nothing reached from it
    // may use them.
    onVuzasChanged();

    redrawPage = this;
    // The callback is shared by the tile class and captures this page, so it must not outlive it.
    // The destructor takes it back.
    VuzaGraphicsItem::setRedrawCallback([this](const QString& vuzaId) { requestRedrawItem(vuzaId); });

    unloadTimer = new QTimer(this);
    unloadTimer->setInterval(kDefaultUnloadIntervalMs);
    connect(unloadTimer, &QTimer::timeout, this, &VuzaListFrame::unloadNotVisibleItems);
    unloadTimer->start();
    repaintTimer = new QTimer(this);
    repaintTimer->setInterval(kDefaultRepaintIntervalMs);
    connect(repaintTimer, &QTimer::timeout, this, &VuzaListFrame::updateVuzasView);
    repaintTimer->start();

    updateRemainingVuzas();
}

VuzaListFrame::~VuzaListFrame()
{
    // A page created later may have installed its own callback. The comparison keeps this
    // destructor from removing that one.
    if (redrawPage == this) {
        VuzaGraphicsItem::setRedrawCallback(std::function<void(const QString&)>());
        redrawPage = nullptr;
    }
    if (animationTimerId)
        killTimer(animationTimerId);
    // Animations are deleted without calling finish, because finishing may rebuild the gallery
    // while it is being torn down.
    for (Animation* animation : animations)
        delete animation;
    animations.clear();
    deleteAllTiles();
    // With no limit the batches are emptied in this one call, so no further slice is scheduled.
    // The slice that deleteAllTiles may just have queued has this page as its context and is
    // dropped along with it.
    deleteTilesGoing(std::numeric_limits<int>::max());
    delete ui;
}

// Deletes at most the given number of tiles, oldest batch first, and queues another slice while
// tiles remain. The count runs across batches: with a limit of 100 and batches of 30 and 200, one
// call deletes the 30 and then 70 of the second, leaving 130.
void VuzaListFrame::deleteTilesGoing(int most)
{
    for (int deleted = 0; !tilesGoing.empty() && deleted < most;) {
        QHash<QString, VuzaGraphicsItem*>& going = tilesGoing.front();
        for (auto it = going.begin(); it != going.end() && deleted < most; ++deleted) {
            delete it.value();
            it = going.erase(it);
        }
        // Erasing the batch invalidates the reference to it, so the outer loop fetches the front
        // again on its next round. Batches that are already empty go the same way.
        if (going.isEmpty())
            tilesGoing.erase(tilesGoing.begin());
    }
    if (!tilesGoing.empty())
        QTimer::singleShot(0, this, [this] { deleteTilesGoing(kTilesDeletedPerSlice); });
}

VuzasController* VuzaListFrame::history() const
{
    return controllers->mainController();
}

void VuzaListFrame::setUnloadInterval(int milliseconds)
{
    unloadTimer->setInterval(milliseconds);
}

void VuzaListFrame::setRepaintInterval(int milliseconds)
{
    repaintTimer->setInterval(milliseconds);
}

// An empty function brings the standard box back, so confirmAsker can be called without a check.
void VuzaListFrame::setConfirmAsker(ConfirmAsker asker)
{
    confirmAsker = asker ? std::move(asker) : ConfirmAsker(askWithBox);
}

// As with the confirm asker, an empty function restores the default. The function must be finished
// with the menu when it returns, since the menu passed to it is a local object of the caller.
void VuzaListFrame::setMenuAsker(MenuAsker asker)
{
    menuAsker = asker ? std::move(asker) : MenuAsker(runMenu);
}

// Outside calls

void VuzaListFrame::setShortcutHint(QString shortcut)
{
    QString text = tr("           Click here to take a vuza!");
    if (!shortcut.isEmpty())
        text += tr("\r\nOr enter %1 on your keyboard.").arg(shortcut);
    shortcutHint = text;
    // While the history is still reading its file the label is left as it is and the text is just
    // stored.
    if (!history()->isReadingFile())
        emptyHintLabel->setText(text);
}

void VuzaListFrame::updateRemainingVuzas()
{
    const utils::UserSetting setting = utils::userSetting();
    ui->remainingLabel->setText(QStringLiteral("Free Vuzas remaining: ") + QString::number(setting.remainingVuzas));
    ui->statusFrame->setVisible(setting.limited == 1);
}

// Tiles

void VuzaListFrame::redrawItem(QString vuzaId)
{
    // An unknown id gives a null pointer, and a tile outside the scene has nothing on screen to
    // repaint.
    VuzaGraphicsItem* item = items.value(vuzaId);
    if (item && item->scene())
        item->update();
}

void VuzaListFrame::requestRedrawItem(const QString& vuzaId)
{
    // From the GUI thread this calls redrawItem directly; from another thread the call is queued
    // with its own copy of the id. Passing the id instead of a tile pointer matters then, because
    // the tile may be gone when the call arrives. The slot is found by its name as text, so
    // renaming it breaks this line without a compile error.
    QMetaObject::invokeMethod(this, "redrawItem", Qt::AutoConnection, Q_ARG(QString, vuzaId));
}

void VuzaListFrame::onItemClicked(VuzaGraphicsItem* item)
{
    emit showVuza(item->vuzaId());
}

// Deletes a tile that is registered in the map under its id; a different tile with the same id is
// refused. The tile's address stays in tilesByTop, fadingTiles and shownTiles for the moment, so
// forgetRemovedTiles has to run before those lists are followed.
void VuzaListFrame::removeItem(VuzaGraphicsItem* item)
{
    const auto found = items.find(item->vuzaId());
    if (found == items.end() || found.value() != item) {
        qCritical() << "Invalid item id";
        return;
    }
    if (item->scene())
        item->scene()->removeItem(item);
    loadedTiles.remove(item);
    // Dropped from the lists that name it in one go, before they are used.
    removedTiles.insert(item);
    items.erase(found);
    delete item;
}

// Cleans the lists in one pass for however many tiles were removed, instead of searching each list
// once per tile. The removed pointers are compared by address and not followed, since the tiles no
// longer exist.
void VuzaListFrame::forgetRemovedTiles()
{
    if (removedTiles.isEmpty())
        return;
    auto removed = [this](VuzaGraphicsItem* item) { return removedTiles.contains(item); };
    tilesByTop.erase(std::remove_if(tilesByTop.begin(), tilesByTop.end(), removed), tilesByTop.end());
    fadingTiles.erase(std::remove_if(fadingTiles.begin(), fadingTiles.end(), removed), fadingTiles.end());
    // Slots in shownTiles are set to null and not erased, so the remaining entries keep their
    // positions.
    for (VuzaGraphicsItem*& item : shownTiles) {
        if (item && removedTiles.contains(item))
            item = nullptr;
    }
    removedTiles.clear();
}

void VuzaListFrame::deleteAllTiles()
{
    // The tiles leave the scene now and are deleted a slice at a time: a
    // large gallery emptied at once (a sign-out) would hold the GUI thread
    // for half a second.
    for (VuzaGraphicsItem* item : qAsConst(items)) {
        if (item->scene())
            item->scene()->removeItem(item);
    }
    if (!items.isEmpty()) {
        // The exchange leaves the map empty at once, so new tiles can be made under the same ids
        // while the old ones still wait to be deleted.
        tilesGoing.push_back(std::exchange(items, QHash<QString, VuzaGraphicsItem*>()));
        // A slice is queued just for the first batch. If other batches were waiting, a slice is
        // already on its way and goes on until the list is empty.
        if (tilesGoing.size() == 1)
            QTimer::singleShot(0, this, [this] { deleteTilesGoing(kTilesDeletedPerSlice); });
    }
    loadedTiles.clear();
    tilesByTop.clear();
    tilesByTopStale = true;
    shownRecords.clear();
    shownTiles.clear();
    fadingTiles.clear();
    removedTiles.clear();
    placedExtent = QRectF();
}

void VuzaListFrame::updateSceneRect()
{
    // With no tiles the scene is the view: no scroll bar over blank space.
    forgetRemovedTiles();
    // The viewport is the smallest scene. With a viewport of 800 by 600 and tiles reaching down to
    // 2400 the scene becomes 2400 high and scrolls; with tiles ending at 300 it stays at 600.
    QRectF rect(QPointF(0, 0), QSizeF(ui->vuzasView->viewport()->size()));
    if (!items.isEmpty()) {
        rect |= placedExtent;
        // Tiles that are fading count as well, so the scene does not shrink beneath them during
        // the animation.
        for (VuzaGraphicsItem* item : qAsConst(fadingTiles))
            rect |= item->boundingRect().translated(item->targetPos());
    }
    ui->vuzasView->setSceneRect(rect);
}

void VuzaListFrame::updateVuzasView()
{
    ui->vuzasView->viewport()->update();
}

void VuzaListFrame::onImageForListDownloaded(const QString& vuzaId)
{
    // A picture changes its tile only: the layout stays.
    onVuzaUpdated(vuzaId);
}

// Refreshes the tiles that are in the scene now. The others look their pictures up in loadTile, so
// nothing is lost by leaving them out or by returning early on a hidden page.
void VuzaListFrame::onPicturesKnown()
{
    if (!isVisible())
        return;
    VuzasController* store = controllers->current();
    const bool searchMode = controllers->isSearchMode();
    for (VuzaGraphicsItem* item : qAsConst(loadedTiles)) {
        if (const VelquorVuzaPtr vuza = store->findVuza(item->vuzaId()))
            refreshTile(item, *vuza, store->imageController(), searchMode);
    }
}

void VuzaListFrame::onSearchStoreChanged()
{
    if (controllers->isSearchMode())
        onStoreCountChanged();
}

void VuzaListFrame::onStoreCountChanged()
{
    if (isVisible()) {
        onVuzasChanged();
        return;
    }
    updateRemainingVuzas();
    updateVuzaCountLabel();
    // The labels are cheap and stay current on a hidden page; the layout waits for showEvent.
    rebuildWhenShown = true;
}

void VuzaListFrame::onVuzaUpdated(const QString& vuzaId)
{
    // The id is recorded before the checks, so an update to a hidden page is kept for showEvent.
    // Several updates in one turn of the event loop lead to a single pass, and a vuza reported
    // twice is handled once.
    changedIds.insert(vuzaId);
    if (tileUpdateScheduled || !isVisible())
        return;
    tileUpdateScheduled = true;
    QTimer::singleShot(0, this, &VuzaListFrame::updateChangedTiles);
}

void VuzaListFrame::updateChangedTiles()
{
    tileUpdateScheduled = false;
    if (!isVisible() || changedIds.isEmpty())
        return;
    // The ids are taken out before the work begins. One that is reported during the pass lands in
    // the fresh set and is not wiped out with the old ones.
    const QSet<QString> ids = std::exchange(changedIds, QSet<QString>());
    VuzasController* store = controllers->current();
    VuzasImageController* images = store->imageController();
    const bool searchMode = controllers->isSearchMode();
    bool placesChanged = false;
    for (const QString& id : ids) {
        VuzaGraphicsItem* item = items.value(id);
        const VelquorVuzaPtr vuza = store->findVuza(id);
        // Updates come from both stores, so an id may belong to a vuza that has neither a tile nor
        // an entry in the store being shown.
        if (!item && !vuza)
            continue;
        // A tile to make or to drop, or one whose place moves: the layout
        // changes.
        if (!item || !vuza || item->createdAt() != vuza->createdAt) {
            placesChanged = true;
            continue;
        }
        refreshTile(item, *vuza, images, searchMode);
    }
    ++tileUpdates;
    if (!placesChanged)
        return;
    // A rebuild during an animation would move tiles that are still in motion. The request is
    // remembered, and timerEvent makes it when the animation ends.
    if (animationTimerId == 0)
        scheduleRebuild();
    else
        changesPending = true;
}

// Folds requests into one rebuild. While one is pending, further calls add to the count and may
// add a repaint, but their delay is ignored. The wish to repaint is kept until a run fulfils it.
void VuzaListFrame::scheduleRebuild(bool repaint, int delayMs)
{
    repaintAfterRebuild = repaintAfterRebuild || repaint;
    ++rebuildsAsked;
    if (rebuildScheduled)
        return;
    rebuildScheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        rebuildScheduled = false;
        if (rebuildsAnswered == rebuildsAsked) {
            // A rebuild since the request (the page shown meanwhile) did it.
            if (std::exchange(repaintAfterRebuild, false))
                updateVuzasView();
            return;
        }
        // The repaint flag stays set on this path, so the next run on a visible page still honours
        // it.
        if (!isVisible()) {
            // Hidden: the rebuild waits until the page shows.
            rebuildWhenShown = true;
            return;
        }
        const bool repaintNow = repaintAfterRebuild;
        repaintAfterRebuild = false;
        onVuzasChanged();
        if (repaintNow)
            updateVuzasView();
    });
}

void VuzaListFrame::updateVuzaCountLabel()
{
    // The count comes from the history also while search hits are shown.
    const int count = history()->vuzasCount();
    ui->vuzasCountLabel->setText(QStringLiteral("%1 Vuzas").arg(count));
    ui->secondToolbarFrame->setVisible(count > 0);
}

void VuzaListFrame::onStackedViewCurrentIndexChanged(int index)
{
    ui->vuzasCountLabel->setVisible(index == 0);
}

// Brings an existing tile up to date without moving it, setting just the values that differ. The
// flag is passed on to the picture lookups; the callers set it in search mode and leave it unset
// for the history.
void VuzaListFrame::refreshTile(VuzaGraphicsItem* item, const VelquorVuza& vuza, VuzasImageController* images,
                                bool request)
{
    ++tileRefreshes;
    // A tile made while the other store was shown asks this one.
    item->setImageController(images);
    if (item->createdAt() != vuza.createdAt)
        item->setCreatedAt(vuza.createdAt);
    if (!fuzzyEqual(item->confidence(), tileConfidence(vuza)))
        item->setConfidence(tileConfidence(vuza));
    bool newPicture = false;
    const ImageRecord rendered = images->renderedImage(vuza.id, vuza.renderedImageUrl, request);
    // The address is compared as well as the path: a vuza whose picture address changed must drop
    // the old picture even if no new file has arrived.
    if (item->renderedImage().url != vuza.renderedImageUrl || item->renderedImage().path != rendered.path) {
        item->setRenderedImage(freshImage(vuza.renderedImageUrl, rendered));
        newPicture = true;
    }
    const ImageRecord list = images->listImage(vuza.id, vuza.imageUrl, request);
    if (item->listImage().url != vuza.imageUrl || item->listImage().path != list.path) {
        item->setListImage(freshImage(vuza.imageUrl, list));
        newPicture = true;
    }
    // A tile in the scene decodes a newly arrived picture right away, as it
    // did the others when it entered.
    if (newPicture && item->isLoaded())
        item->loadPictures();
}

// Creates the tile and registers it under the vuza's id, but does not add it to the scene;
// loadTile does that when the tile comes near the view. Unlike a refresh, it passes on a recorded
// size even when there is no file path yet.
VuzaGraphicsItem* VuzaListFrame::makeTile(const VelquorVuza& vuza, VuzasImageController* images, bool request)
{
    auto* item = new VuzaGraphicsItem(
        images, [this](VuzaGraphicsItem* tile) { onItemClicked(tile); },
        [this](VuzaGraphicsItem* tile) { onOpenItemInQuillonWeb(tile); },
        [this](VuzaGraphicsItem* tile) { onDeleteItem(tile); }, vuza.id);
    const ImageRecord rendered = images->renderedImage(vuza.id, vuza.renderedImageUrl, request);
    item->setRenderedImage(TileImage(vuza.renderedImageUrl, rendered.size, rendered.path));
    const ImageRecord list = images->listImage(vuza.id, vuza.imageUrl, request);
    item->setListImage(TileImage(vuza.imageUrl, list.size, list.path));
    item->setConfidence(tileConfidence(vuza));
    item->setCreatedAt(vuza.createdAt);
    item->setViewMode(viewMode);
    items.insert(vuza.id, item);
    return item;
}

// When the tiles do not fill the view there is no scrolling, so scrolling cannot bring up older
// vuzas. A scroll range of 0 is the sign for that. During an animation the range is not final, and
// timerEvent calls this again afterwards.
void VuzaListFrame::loadOlderWhileViewIsNotFilled()
{
    if (!isVisible() || controllers->isSearchMode() || items.isEmpty() || animationTimerId != 0)
        return;
    if (ui->vuzasView->verticalScrollBar()->maximum() == 0)
        history()->loadOlderVuzas();
}

void VuzaListFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != animationTimerId || animationTimerId == 0) {
        QFrame::timerEvent(event);
        return;
    }
    // The last progress set here stays below 1: with 10 ticks it would be 9/10. The final state is
    // left to finish.
    const qreal progress = animationTick / qreal(kAnimationTicks);
    for (Animation* animation : animations)
        animation->setProgress(progress);
    ++animationTick;
    if (animationTick < kAnimationTicks)
        return;
    killTimer(animationTimerId);
    // Cleared before the animations finish, because other methods read a nonzero id as an
    // animation still running and would hold back their rebuilds.
    animationTimerId = 0;
    // Finishing may rebuild or delete tiles: work on a list of our own.
    std::vector<Animation*> finished;
    finished.swap(animations);
    for (Animation* animation : finished)
        animation->finish();
    // A separate loop, so that each animation still exists while the others finish.
    for (Animation* animation : finished)
        delete animation;
    if (changesPending)
        scheduleRebuild();
    // The fade may have left too few tiles to scroll: the view then asks for
    // older vuzas as it does after a rebuild.
    if (!controllers->isSearchMode())
        QTimer::singleShot(0, this, &VuzaListFrame::loadOlderWhileViewIsNotFilled);
}

void VuzaListFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    resized = true;
    // Dragging the window edge sends many resize events; they share one pending rebuild.
    scheduleRebuild(true);
}

void VuzaListFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // What changed while the page was hidden.
    if (rebuildWhenShown)
        onVuzasChanged();
    else
        updateChangedTiles();
    unloadNotVisibleItems();
    unloadTimer->start();
    repaintTimer->start();
}

void VuzaListFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    unloadTimer->stop();
    repaintTimer->stop();
}

void VuzaListFrame::loadTile(VuzaGraphicsItem* item)
{
    if (item->isLoaded())
        return;
    scene->addItem(item);
    // The loaded state is set before refreshTile, which checks it to decide whether a new picture
    // is decoded at once.
    item->setLoaded(true);
    item->setTargetPos(item->targetPos());
    loadedTiles.insert(item);
    // A tile made before the image index knew its pictures looks them up.
    VuzasController* store = controllers->current();
    if (const VelquorVuzaPtr vuza = store->findVuza(item->vuzaId()))
        refreshTile(item, *vuza, store->imageController(), controllers->isSearchMode());
    // Decoding starts now, while the tile may still be below the view.
    item->loadPictures();
}

// Takes the tile out of the scene and frees its images, but keeps it in the map with its place and
// picture records, so loadTile can bring it back without a new layout.
void VuzaListFrame::unloadTile(VuzaGraphicsItem* item)
{
    if (!item->isLoaded())
        return;
    scene->removeItem(item);
    item->setLoaded(false);
    item->releaseImages();
    loadedTiles.remove(item);
}

// Sorts by the rounded top edge, the same value the binary search in unloadNotVisibleItems
// compares. The tallest height is measured afresh because that search relies on it as an upper
// bound.
void VuzaListFrame::sortTilesByTop()
{
    tilesByTop.clear();
    tilesByTop.reserve(items.size());
    tallestTile = 0;
    for (VuzaGraphicsItem* item : qAsConst(items)) {
        tilesByTop.push_back(item);
        tallestTile = std::max(tallestTile, item->boundingRect().toRect().height());
    }
    std::stable_sort(tilesByTop.begin(), tilesByTop.end(), [](VuzaGraphicsItem* a, VuzaGraphicsItem* b) {
        return a->targetPos().toPoint().y() < b->targetPos().toPoint().y();
    });
    tilesByTopStale = false;
}

void VuzaListFrame::unloadNotVisibleItems()
{
    if (!isVisible() || items.isEmpty())
        return;
    QGraphicsView* view = ui->vuzasView;
    const int h = view->horizontalScrollBar()->value();
    const int v = view->verticalScrollBar()->value();
    const QPoint corner = view->viewport()->rect().bottomRight();
    // The scroll values are in view coordinates, so the inverse transform is needed to get scene
    // coordinates. Unscaled, with a viewport of 800 by 600 scrolled down by 500, the area runs
    // from (0, 500) to (799, 1099).
    const QRect visible =
        view->transform().inverted().mapRect(QRect(QPoint(h, v), QPoint(corner.x() + h, corner.y() + v)));
    const int w = visible.width();
    const int hgt = visible.height();
    // A tile is near when it meets the visible area or lies within one
    // visible height (and width) of it.
    auto isNear = [&](VuzaGraphicsItem* item) {
        const QRect tile = item->boundingRect().toRect().translated(item->targetPos().toPoint());
        if (tile.intersects(visible))
            return true;
        const QRect united = visible.united(tile);
        // Subtracting both heights from the united one leaves the gap between them. For an area
        // from 2000 to 2799 and a tile of height 200 at 3000, the union is 1200 high and the gap
        // is 1200 - 800 - 200 = 200, which is near. An axis on which they overlap gives a negative
        // number and does not count.
        const int dy = united.height() - hgt - tile.height();
        const int dx = united.width() - w - tile.width();
        return std::max(dx, dy) <= hgt;
    };

    forgetRemovedTiles();
    if (tilesByTopStale)
        sortTilesByTop();
    // Only a tile whose top lies within these bounds can be near: one above
    // them ends more than a visible height above the area, one below starts
    // more than a visible height below it.
    const int from = visible.top() - hgt - tallestTile - 1;
    const int to = visible.bottom() + hgt + 1;
    auto first = std::lower_bound(tilesByTop.begin(), tilesByTop.end(), from, [](VuzaGraphicsItem* item, int y) {
        return item->targetPos().toPoint().y() < y;
    });
    QSet<VuzaGraphicsItem*> keep;
    for (auto it = first; it != tilesByTop.end() && (*it)->targetPos().toPoint().y() <= to; ++it) {
        if (isNear(*it)) {
            keep.insert(*it);
            loadTile(*it);
        }
    }
    // Works on a copy, since unloadTile removes entries from loadedTiles during the loop.
    const QList<VuzaGraphicsItem*> loaded = loadedTiles.values();
    for (VuzaGraphicsItem* item : loaded) {
        if (!keep.contains(item))
            unloadTile(item);
    }
}

void VuzaListFrame::scrollPositionChangedHandler()
{
    unloadNotVisibleItems();
    QScrollBar* bar = ui->vuzasView->verticalScrollBar();
    // Reaching the lower end asks the history for older vuzas. Search results are paged with
    // buttons instead and are left out.
    if (bar && bar->value() == bar->maximum() && !controllers->isSearchMode())
        history()->loadOlderVuzas();
}

// Buttons

void VuzaListFrame::onSettingsButtonClicked()
{
    const QPoint at(ui->settingsButton->x(), ui->settingsButton->y() + ui->settingsButton->height() + 2);
    // The button's position is relative to its parent, so it is mapped from the parent to this
    // page and then to the screen.
    const QPoint global = mapToGlobal(ui->settingsButton->parentWidget()->mapTo(this, at));
    emit showContextMenu(global);
    ui->settingsButton->setFocus();
}

void VuzaListFrame::onHomeButtonClicked()
{
    QDesktopServices::openUrl(QUrl(utils::addExpectedEmail(utils::webAppUrl() + QStringLiteral("/home"))));
}

void VuzaListFrame::onOpenItemInQuillonWeb(VuzaGraphicsItem* item)
{
    const VelquorVuzaPtr vuza = controllers->current()->findVuza(item->vuzaId());
    if (!vuza)
        return;
    QDesktopServices::openUrl(QUrl(utils::addExpectedEmail(vuza->webUrl().toString())));
}

void VuzaListFrame::onDeleteItem(VuzaGraphicsItem* item)
{
    // The id is copied before the question is asked. The tile may be deleted while the box is
    // open, so it must not be touched afterwards.
    const QString id = item->vuzaId();
    const bool yes = confirmAsker(this,
                                  QStringLiteral("<p>Are you sure you want to delete your Dize?</p><p>This action is "
                                                 "not reversible. You won't be able to restore it.</p>"),
                                  QStringLiteral("Delete Dize"));
    if (!yes)
        return;
    if (!controllers->isSearchMode()) {
        controllers->current()->removeVuza(id);
        return;
    }
    // The history store keeps the deletion until the service confirms it,
    // also across restarts; the search store only lets the hit go.
    history()->queueRemoval(id);
    controllers->searchController()->forgetVuza(id);
}

void VuzaListFrame::onDeleteAllButtonClicked()
{
    const bool yes = confirmAsker(this,
                                  QStringLiteral("<p>Are you sure you want to delete all of your Vuzas?</p><p>This "
                                                 "action is not reversible. You won't be able to restore your "
                                                 "vuzas.</p>"),
                                  QStringLiteral("Delete All Vuzas"));
    if (yes)
        controllers->current()->removeAllVuzas();
}

void VuzaListFrame::upgradeToPro()
{
    emit upgradeClicked();
}

void VuzaListFrame::onVuzaViewButtonClicked()
{
    ui->vuzaViewButton->setFocus();
    QMenu menu(this);
    QAction* small = menu.addAction(QIcon(QStringLiteral(":/images/small-grid-menu-item.svg")), tr("Small grid"));
    QAction* large = menu.addAction(QIcon(QStringLiteral(":/images/large-grid-menu-item.svg")), tr("Large grid"));
    connect(small, &QAction::triggered, this, &VuzaListFrame::switchToSmallGridView);
    connect(large, &QAction::triggered, this, &VuzaListFrame::switchToLargeGridView);
    QAction* current = gridColumns == 2 ? small : large;
    QFont font = current->font();
    font.setBold(true);
    font.setUnderline(true);
    current->setFont(font);
    const QPoint at(ui->vuzaViewButton->x(), ui->vuzaViewButton->y() + ui->vuzaViewButton->height() + 36);
    const QPoint global = mapToGlobal(ui->vuzaViewButton->parentWidget()->mapTo(this, at));
    // The menu lives on the stack, so the choice has to be made before this call returns; the
    // connected slot then switches the grid.
    menuAsker(&menu, global);
}

void VuzaListFrame::switchToSmallGridView()
{
    gridColumns = 2;
    ui->vuzaViewButton->setIcon(QIcon(kSmallGridIcon));
    settings::kVuzaListGridSize.setValue(2);
    onVuzasChanged();
    update();
}

void VuzaListFrame::switchToLargeGridView()
{
    gridColumns = 3;
    ui->vuzaViewButton->setIcon(QIcon(kLargeGridIcon));
    settings::kVuzaListGridSize.setValue(3);
    onVuzasChanged();
    update();
}

void VuzaListFrame::listViewModeSelected(bool)
{
    // The mode is read from the button that sent the signal. Called directly, without a sender,
    // this would select mode 2.
    if (sender() == ui->originalRadioButton)
        viewMode = 0;
    else if (sender() == ui->renderedRadioButton)
        viewMode = 1;
    else
        viewMode = 2;
    settings::kVuzaListViewMode.setValue(viewMode);
    // Tiles outside the scene are switched too, because the layout needs their new heights.
    for (VuzaGraphicsItem* item : qAsConst(items))
        item->setViewMode(viewMode);
    tilesByTopStale = true; // the tiles' heights changed
    onVuzasChanged();
    update();
}

// Search

void VuzaListFrame::search(QString query, bool update)
{
    // The empty check also makes refreshSearch harmless when no search is active, since lastQuery
    // is empty then.
    if (query.isEmpty())
        return;
    // A new text starts at its first page; paging and refreshing keep it.
    if (query != lastQuery)
        page = 0;
    lastQuery = query;
    // Deleting everything acts on the store currently shown, which becomes the search store once
    // hits arrive. The button stays disabled until the search box is emptied.
    ui->deleteAllVuzasButton->setEnabled(false);
    ui->stackedView->setCurrentIndex(1);
    ui->label->setText(update ? QStringLiteral("Updating search results...") : QStringLiteral("Searching your Vuzas..."));
    controllers->searchController()->clear();

    QJsonObject body;
    body.insert(QStringLiteral("query"), lastQuery);
    body.insert(QStringLiteral("size"), kSearchPageSize);
    // The service is given an offset in hits, not a page number. With 20 hits to a page, page 2,
    // the third one, would start at 40.
    body.insert(QStringLiteral("from"), page * kSearchPageSize);
    const int serial = ++searchSerial;
    const QString sent = lastQuery;
    // The answer may come after this page is deleted; the guarded pointer is null then and the
    // callbacks do nothing.
    QPointer<VuzaListFrame> self(this);
    APIHandler::send(
        QStringLiteral("/v1/search/vuzas"), QStringLiteral("POST"), body,
        [self, serial, sent](QJsonDocument reply) {
            if (self)
                self->onSearchReply(serial, sent, reply);
        },
        [self, serial](QJsonObject error) {
            if (self)
                self->onSearchFailure(serial, error);
        });
}

void VuzaListFrame::onSearchReply(int serial, const QString& sentText, const QJsonDocument& reply)
{
    // Only the answer to the latest request counts: an earlier one would
    // mix another page (or another text) into the hits.
    if (serial != searchSerial || ui->searchBox->text() != sentText)
        return;
    const QJsonObject object = reply.object();
    const QJsonValue results = object.value(QStringLiteral("results"));
    searchFailed = false;
    // Only a whole number is accepted as the count: 41 is used as it is, while 41.5, a text or a
    // missing value gives 0.
    totalResults = results.isDouble() && results.toDouble() == std::floor(results.toDouble()) ? results.toInt() : 0;
    // Rounded up so that a partly filled last page counts: 41 hits at 20 to a page make 3 pages.
    pageCount = int(std::ceil(totalResults / double(kSearchPageSize)));
    updatePagingLabels();
    VuzasController* store = controllers->searchController();
    for (const QJsonValue& hit : object.value(QStringLiteral("hits")).toArray()) {
        // Hits that cannot be read or are still pending get no tile but stay in the total, so a
        // page may show fewer tiles than its label says.
        const VelquorVuzaPtr vuza = VelquorVuza::fromSearchHit(hit.toObject());
        if (!vuza || vuza->status == QLatin1String("pending"))
            continue;
        store->addVuza(vuza, false, QPixmap());
    }
    // Switched after the hits are in the store. On a first search, adding them one by one does not
    // rebuild the page, because onSearchStoreChanged ignores the store until this mode is on.
    controllers->setSearchMode(true);
    scheduleRebuild();
}

void VuzaListFrame::onSearchFailure(int serial, const QJsonObject& error)
{
    // Emptying the search box raises the serial as well, so a failure that comes in afterwards
    // does not bring the error page up over the gallery.
    if (serial != searchSerial)
        return;
    searchFailed = true;
    // The failure's message is written for the user (the service's own
    // words, or what went wrong with the call); its id only goes to the log.
    const QString message = error.value(QStringLiteral("message")).toVariant().toString().trimmed();
    qWarning().noquote() << "[VuzaListFrame] Search failed:" << error.value(QStringLiteral("id")).toVariant().toString()
                         << message;
    ui->label->setText(QStringLiteral("The search failed. %1")
                           .arg(message.isEmpty() ? APIHandler::kGenericErrorText : message));
    ui->stackedView->setCurrentIndex(1);
}

QLabel* VuzaListFrame::syncFailureNote() const
{
    return syncNote;
}

void VuzaListFrame::onSearchHitRemoved()
{
    // A deleted hit leaves the service's count of hits as well.
    if (!controllers->isSearchMode() || totalResults <= 0)
        return;
    --totalResults;
    // Removing a hit can drop a page: with 20 to a page, going from 21 hits to 20 leaves one page
    // instead of two.
    pageCount = int(std::ceil(totalResults / double(kSearchPageSize)));
    updatePagingLabels();
}

void VuzaListFrame::updatePagingLabels()
{
    // Pages are counted from 0 inside and from 1 on screen. With 20 to a page, page 1 of 35 hits
    // reads "2 / 2" and "Showed 21-35 of 35 vuzas"; the minimum keeps the upper end from reading
    // 40.
    ui->pageLabel->setText(QStringLiteral("%1 / %2").arg(page + 1).arg(pageCount));
    ui->resultText->setText(QStringLiteral("Showed %1-%2 of %3 vuzas")
                                .arg(page * kSearchPageSize + 1)
                                .arg(std::min((page + 1) * kSearchPageSize, totalResults))
                                .arg(totalResults));
}

void VuzaListFrame::setSearchText(QString text)
{
    // Setting the text emits textChanged when it differs from the old one. An empty text thus ends
    // the search through onSearchBoxTextChanged, and one with content is searched for below.
    ui->searchBox->setText(text);
    if (!text.isEmpty())
        search(text, false);
}

void VuzaListFrame::refreshSearch()
{
    search(lastQuery, true);
}

// Typing does not start a search; this handler acts when the box becomes empty and leads back to
// the history.
void VuzaListFrame::onSearchBoxTextChanged(QString text)
{
    if (!text.isEmpty())
        return;
    // With the last query cleared, the next search counts as a new text and starts at page 0, even
    // if the same words are entered again.
    lastQuery.clear();
    searchFailed = false;
    ++searchSerial; // an answer still on its way is no longer wanted
    ui->deleteAllVuzasButton->setEnabled(true);
    // The mode has to change before the rebuild, which lays out the store that is current at that
    // time.
    controllers->setSearchMode(false);
    history()->sync();
    ui->stackedView->setCurrentIndex(0);
    scheduleRebuild();
}

void VuzaListFrame::onFirstButtonClicked()
{
    if (page == 0)
        return;
    page = 0;
    // The paging buttons pass lastQuery back unchanged, so search takes it as the same text and
    // keeps the page set here.
    search(lastQuery, false);
}

void VuzaListFrame::onPrevButtonClicked()
{
    if (page == 0)
        return;
    page = std::max(page - 1, 0);
    search(lastQuery, false);
}

void VuzaListFrame::onNextButtonClicked()
{
    // Also covers an empty result: with a page count of 0 the comparison is 0 >= -1, so the page
    // cannot become negative. The last-page button relies on the same check.
    if (page >= pageCount - 1)
        return;
    page = std::min(page + 1, pageCount - 1);
    search(lastQuery, false);
}

void VuzaListFrame::onLastButtonClicked()
{
    if (page >= pageCount - 1)
        return;
    page = pageCount - 1;
    search(lastQuery, false);
}
