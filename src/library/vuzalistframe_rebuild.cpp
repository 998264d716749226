// The gallery's rebuild: the tiles brought in step with the current store
// and laid out in columns, newest first.
#include "vuzalistframe.h"

#include "ui_vuzalistframe.h"

#include "deletionanimation.h"
#include "scenerectanimation.h"
#include "vuzacontrollerswitch.h"
#include "vuzagraphicsitem.h"
#include "vuzascontroller.h"

#include <QDebug>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The creation order of the store: creation time, then id.
bool createdAfter(const VelquorVuza& a, const VelquorVuza& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id > b.id;
}

bool samePlace(const VelquorVuza& a, const VelquorVuza& b)
{
    return a.createdAt == b.createdAt && a.id == b.id;
}

int tileTop(VuzaGraphicsItem* item)
{
    return item->targetPos().toPoint().y();
}

} // namespace

void VuzaListFrame::onVuzasChanged()
{
    updateRemainingVuzas();
    updateVuzaCountLabel();
    if (animationTimerId != 0) {
        changesPending = true;
        return;
    }
    changesPending = false;
    rebuildWhenShown = false;
    ++rebuilds;
    rebuildsAnswered = rebuildsAsked;
    forgetRemovedTiles();

    ui->stackedView->setCurrentIndex(0);

    VuzasController* store = controllers->current();
    const bool searchMode = controllers->isSearchMode();
    const int count = store->vuzasCount();

    if (searchMode && count == 0) {
        // After a failed search the store is empty because nothing came:
        // the error stays on the status page.
        if (!searchFailed)
            ui->label->setText(QStringLiteral("No search results found."));
        ui->pageFrame->hide();
        ui->stackedView->setCurrentIndex(1);
    } else {
        ui->pageFrame->setVisible(searchMode);
        ui->stackedView->setCurrentIndex(0);
        // While the store is still coming, no first capture is asked for.
        const bool coming = !searchMode && store->isReadingFile();
        emptyHintLabel->setText(coming ? tr("Loading your Vuzas...") : shortcutHint);
        emptyHintLabel->setVisible(count == 0);
        emptyArrowLabel->setVisible(count == 0 && !coming);
    }
    if (count == 0) {
        deleteAllTiles();
        changedIds.clear();
        updateSceneRect();
        return;
    }

    // The store's vuzas, newest first, in step with the tiles of the last
    // pass: a tile whose vuza is the same record as then is up to date
    // unless its vuza was named as changed; the others are looked up, made
    // or brought up to date. Tiles made for the other store, or with
    // pictures asked for otherwise, are all brought up to date.
    VuzasImageController* images = store->imageController();
    const bool refreshAll = store != shownStore || searchMode != shownSearchMode;
    const QSet<QString> changed = std::exchange(changedIds, QSet<QString>());
    QVector<VelquorVuzaPtr> records;
    QVector<VuzaGraphicsItem*> placed;
    records.reserve(count);
    placed.reserve(count);
    QVector<VuzaGraphicsItem*> passedOver; // tiles of the last pass whose vuza went, moved or changed
    int shown = 0;
    int made = 0;
    bool complete = true;
    // The records of the last pass are held there, so an equal pointer is
    // the same record; they move on into this pass's list untouched.
    store->forEachVuzaNewestFirst([&](const VelquorVuzaPtr& vuza) {
        VuzaGraphicsItem* item = nullptr;
        if (!refreshAll) {
            if (shown < shownRecords.size() && shownRecords.at(shown) != vuza) {
                while (shown < shownRecords.size() && createdAfter(*shownRecords.at(shown), *vuza))
                    passedOver.append(shownTiles.at(shown++));
            }
            if (shown < shownRecords.size() && shownRecords.at(shown) == vuza && shownTiles.at(shown)) {
                item = shownTiles.at(shown);
                records.append(std::move(shownRecords[shown]));
                placed.append(item);
                ++shown;
                if (!changed.isEmpty() && changed.contains(vuza->id))
                    refreshTile(item, *vuza, images, searchMode);
                return true;
            }
            if (shown < shownRecords.size() && samePlace(*shownRecords.at(shown), *vuza))
                passedOver.append(shownTiles.at(shown++));
        }
        item = items.value(vuza->id);
        if (!item) {
            if (made == tilesMadePerPass) {
                complete = false;
                return false;
            }
            item = makeTile(*vuza, images, searchMode);
            ++made;
        } else {
            refreshTile(item, *vuza, images, searchMode);
        }
        records.append(vuza);
        placed.append(item);
        return true;
    });
    if (!complete) {
        // The older tiles follow in the next pass; what changed meanwhile
        // is looked at then.
        changedIds.unite(changed);
        scheduleRebuild(false, kNextPassDelayMs);
    }

    // The tiles of vuzas no longer in the store: among those passed over,
    // unless the count says otherwise. Not looked for while older tiles are
    // still to be made.
    QVector<VuzaGraphicsItem*> gone;
    if (complete && items.size() != placed.size()) {
        if (!refreshAll) {
            passedOver += shownTiles.mid(shown);
            for (VuzaGraphicsItem* item : qAsConst(passedOver)) {
                if (item && !store->findVuza(item->vuzaId()))
                    gone.append(item);
            }
        }
        if (refreshAll || items.size() != placed.size() + gone.size())
            gone = tilesOfVuzasGone(store->vuzas());
    }
    shownRecords = std::move(records);
    const QVector<VuzaGraphicsItem*> lastPlaced = std::exchange(shownTiles, placed);
    shownStore = store;
    shownSearchMode = searchMode;

    const int margin = ui->horizontalLayout_2->contentsMargins().left();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int width =
        std::max(1, (ui->vuzasView->width() - margin - scrollBar - 20 * (gridColumns - 1)) / gridColumns);
    if (width != VuzaGraphicsItem::tileWidth()) {
        VuzaGraphicsItem::setTileWidth(width);
        for (VuzaGraphicsItem* item : qAsConst(items))
            item->updateGeometry();
    }

    // Newest first, each tile in the first column that is lower than the
    // first one: with tiles of one height, rows filled left to right. The
    // tiles come out by the top of their place, as the unload pass wants
    // them; the tiles fading out join them there.
    // When the tiles the last pass laid out lead this pass's, in the same
    // order and of the same size (a pass that goes on making older tiles),
    // they stay where they are and the layout goes on from where it ended:
    // a large store's later passes would otherwise place every tile again.
    const bool goesOn = !refreshAll && layout.tiles > 0 && layout.tiles == lastPlaced.size()
                        && layout.tiles <= placed.size() && layout.width == width
                        && layout.columns == gridColumns && layout.viewMode == viewMode
                        && std::equal(lastPlaced.cbegin(), lastPlaced.cend(), placed.cbegin());
    const int kept = goesOn ? layout.tiles : 0;
    QVector<int> heights = kept ? layout.heights : QVector<int>(gridColumns, 0);
    placedExtent = kept ? layout.extent : QRectF();
    tallestTile = kept ? layout.tallest : 0;
    tilesByTop.assign(placed.cbegin(), placed.cend());
    tilesByTop.reserve(placed.size() + gone.size());
    for (int i = kept; i < placed.size(); ++i) {
        VuzaGraphicsItem* item = placed.at(i);
        int column = 0;
        for (int c = 1; c < gridColumns; ++c) {
            if (heights[c] < heights[0]) {
                column = c;
                break;
            }
        }
        const QPointF target((width + 20) * column, heights[column]);
        item->setTargetPos(target);
        const QRectF bounds = item->boundingRect();
        placedExtent |= bounds.translated(target);
        heights[column] = int(bounds.height() + heights[column] + 20.0);
        tallestTile = std::max(tallestTile, bounds.toRect().height());
    }
    layout = {int(placed.size()), width, gridColumns, viewMode, heights, placedExtent, tallestTile};
    tilePlacements += int(placed.size()) - kept;
    if (!complete && !placed.isEmpty()) {
        // The scene has room for the tiles still to be made, below those
        // placed, so that the view and its scroll bar stay as they are
        // while the passes go on.
        const int rows = (count - placed.size() + gridColumns - 1) / gridColumns;
        const qreal pitch = placed.last()->boundingRect().height() + 20.0;
        placedExtent.setBottom(*std::max_element(heights.begin(), heights.end()) + rows * pitch);
    }
    for (VuzaGraphicsItem* item : qAsConst(gone)) {
        tallestTile = std::max(tallestTile, item->boundingRect().toRect().height());
        tilesByTop.insert(std::upper_bound(tilesByTop.begin(), tilesByTop.end(), tileTop(item),
                                           [](int top, VuzaGraphicsItem* tile) { return top < tileTop(tile); }),
                          item);
    }
    tilesByTopStale = !std::is_sorted(tilesByTop.begin(), tilesByTop.end(),
                                      [](VuzaGraphicsItem* a, VuzaGraphicsItem* b) { return tileTop(a) < tileTop(b); });

    fadingTiles.clear();
    if (resized) {
        for (Animation* animation : animations)
            delete animation;
        animations.clear();
        // Tiles of vuzas that left the store meanwhile go without a fade.
        for (VuzaGraphicsItem* item : qAsConst(gone))
            removeItem(item);
        resized = false;
    } else {
        for (VuzaGraphicsItem* item : qAsConst(gone)) {
            animations.push_back(new DeletionAnimation([this](VuzaGraphicsItem* tile) { removeItem(tile); }, item));
            fadingTiles.append(item);
        }
        if (!animations.empty()) {
            animations.push_back(new SceneRectAnimation([this] { updateSceneRect(); }));
            animationTick = 0;
            animationTimerId = startTimer(kAnimationIntervalMs, Qt::CoarseTimer);
        }
    }
    updateSceneRect();
    unloadNotVisibleItems();
    if (!searchMode && complete)
        QTimer::singleShot(0, this, &VuzaListFrame::loadOlderWhileViewIsNotFilled);
}

QVector<VuzaGraphicsItem*> VuzaListFrame::tilesOfVuzasGone(const QVector<VelquorVuzaPtr>& vuzas) const
{
    QSet<QString> present;
    present.reserve(vuzas.size());
    for (const VelquorVuzaPtr& vuza : vuzas)
        present.insert(vuza->id);
    QVector<VuzaGraphicsItem*> gone;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (!present.contains(it.key()))
            gone.append(it.value());
    }
    return gone;
}
