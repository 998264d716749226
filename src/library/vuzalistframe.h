#pragma once

#include "velquorvuza.h"

#include <QFrame>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class Animation;
class GallerySyncNote;
class QAction;
class QGraphicsScene;
class QLabel;
class QMenu;
class QTimer;
class VuzaControllerSwitch;
class VuzaGraphicsItem;
class VuzasController;
class VuzasImageController;

namespace Ui {
class VuzaListFrame;
}

// The gallery page of the main window: the vuzas of the current store as
// tiles in columns that follow the view's width, with the capture and page
// buttons, the search box and its result pages, the grid and tile-content
// switches and the free-vuzas bar. Only tiles near the visible area are in
// the scene; tiles of removed vuzas fade out; scrolling to the end of the
// history loads older vuzas. GUI thread only.
class VuzaListFrame : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kDefaultUnloadIntervalMs = 1000;
    static constexpr int kDefaultRepaintIntervalMs = 60000;
    static constexpr int kAnimationTicks = 60;
    static constexpr int kAnimationIntervalMs = 10;
    static constexpr int kSearchPageSize = 50;
    // Tiles made by one rebuild pass, newest first: a gallery opened with
    // more vuzas than that has its first screen at once and the rest in the
    // passes that follow.
    static constexpr int kDefaultTilesMadePerPass = 500;
    // The wait before the next of those passes: what the last one asked of
    // the scene and the view is done, and the event loop comes to rest.
    static constexpr int kNextPassDelayMs = 16;
    static constexpr int kTilesDeletedPerSlice = 2000;

    // Asks the user to confirm a deletion: the box's text and the text of
    // its Yes button; true for Yes.
    using ConfirmAsker = std::function<bool(QWidget* parent, const QString& text, const QString& yesText)>;
    // Runs the grid menu at a global position; the chosen action triggers.
    using MenuAsker = std::function<void(QMenu* menu, const QPoint& globalPos)>;

    VuzaListFrame(QWidget* parent, VuzaControllerSwitch* controllers);
    ~VuzaListFrame() override;

    void setShortcutHint(QString shortcut);
    void updateRemainingVuzas();
    void setSearchText(QString text);
    void refreshSearch();

    // Seams for tests: the intervals of the unload pass and of the repaint
    // of the age texts, and the boxes and menu that ask the user.
    void setUnloadInterval(int milliseconds);
    void setRepaintInterval(int milliseconds);
    void setConfirmAsker(ConfirmAsker asker);
    void setMenuAsker(MenuAsker asker);
    void setTilesMadePerPass(int tiles) { tilesMadePerPass = tiles; }

    // State, for tests and benchmarks.
    Ui::VuzaListFrame* form() const { return ui; }
    QGraphicsScene* graphicsScene() const { return scene; }
    const QHash<QString, VuzaGraphicsItem*>& tiles() const { return items; }
    bool isAnimating() const { return animationTimerId != 0; }
    int rebuildCount() const { return rebuilds; }
    // Passes that brought changed tiles up to date without a rebuild.
    int tileUpdateCount() const { return tileUpdates; }
    // Tiles brought up to date from their vuza, one at a time, so far.
    int tileRefreshCount() const { return tileRefreshes; }
    // Tiles given their place by a rebuild pass, one at a time, so far.
    int tilePlacementCount() const { return tilePlacements; }
    int searchPage() const { return page; }
    int searchPageCount() const { return pageCount; }
    int searchTotalResults() const { return totalResults; }
    QString lastSearchQuery() const { return lastQuery; }
    int columns() const { return gridColumns; }
    int tileViewMode() const { return viewMode; }
    // The line that says the history could not be brought up to date.
    QLabel* syncFailureNote() const;

    void search(QString query, bool update);

signals:
    void showVuza(QString vuzaId);
    void showContextMenu(QPoint pos);
    void makeScreenshot();
    void uploadVuza();
    void createVuza();
    void convertPDF();
    void handwriteVuza();
    void upgradeClicked();

public slots:
    void redrawItem(QString vuzaId);
    void onSearchBoxTextChanged(QString text);
    void onNextButtonClicked();
    void onPrevButtonClicked();
    void onFirstButtonClicked();
    void onLastButtonClicked();
    void onSettingsButtonClicked();
    void onHomeButtonClicked();
    void onDeleteAllButtonClicked();
    void onDeleteItem(VuzaGraphicsItem* item);
    void onOpenItemInQuillonWeb(VuzaGraphicsItem* item);
    void onImageForListDownloaded(const QString& vuzaId);
    void onVuzasChanged();
    void scrollPositionChangedHandler();
    void unloadNotVisibleItems();
    void updateVuzasView();
    void upgradeToPro();
    void onVuzaViewButtonClicked();
    void switchToSmallGridView();
    void switchToLargeGridView();
    void listViewModeSelected(bool checked);
    void updateVuzaCountLabel();
    void onStackedViewCurrentIndexChanged(int index);

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The tiles near the visible area enter the scene as soon as the page
    // shows, not at the next unload pass.
    void showEvent(QShowEvent* event) override;
    // Hidden, the page's unload pass and repaint tick rest.
    void hideEvent(QHideEvent* event) override;

private:
    void onItemClicked(VuzaGraphicsItem* item);
    void removeItem(VuzaGraphicsItem* item);
    void requestRedrawItem(const QString& vuzaId);
    void updateSceneRect();
    void updatePagingLabels();
    // One pending rebuild 1 ms (or the delay given) from now, however often
    // it is asked for.
    void scheduleRebuild(bool repaint = false, int delayMs = 1);
    // The search store changed: a rebuild while it is the one shown.
    void onSearchStoreChanged();
    // Vuzas came or went: a rebuild now, or when the page shows.
    void onStoreCountChanged();
    // A vuza changed: its tile is brought up to date on the next turn of
    // the event loop, together with the others changed meanwhile (while the
    // page is hidden, when it shows).
    void onVuzaUpdated(const QString& vuzaId);
    // The image index knows the pictures of the vuzas read from the file:
    // the tiles in the scene look theirs up again (the others do when they
    // enter it).
    void onPicturesKnown();
    void updateChangedTiles();
    // The tile's time, confidence and pictures from the vuza as the store
    // holds it; `request` asks for pictures not downloaded yet.
    void refreshTile(VuzaGraphicsItem* item, const VelquorVuza& vuza, VuzasImageController* images, bool request);
    VuzaGraphicsItem* makeTile(const VelquorVuza& vuza, VuzasImageController* images, bool request);
    // The tiles of vuzas no longer in the store, found the long way: every
    // tile's id looked up among the store's.
    QVector<VuzaGraphicsItem*> tilesOfVuzasGone(const QVector<VelquorVuzaPtr>& vuzas) const;
    // Drops the tiles deleted since from the lists that name tiles.
    void forgetRemovedTiles();
    // After a rebuild of the history: when the tiles do not fill the view,
    // no scroll can reach its end, so older vuzas are asked for now.
    void loadOlderWhileViewIsNotFilled();
    void deleteAllTiles();
    // Deletes at most `most` of the tiles that left with the store's vuzas.
    void deleteTilesGoing(int most);
    // Loads a tile into the scene or takes it out, releasing its pictures.
    void loadTile(VuzaGraphicsItem* item);
    void unloadTile(VuzaGraphicsItem* item);
    // The tiles sorted by the top of their target position, so that an
    // unload pass looks only at the tiles near the visible area and at those
    // in the scene; rebuilt after the layout or the set of tiles changed.
    void sortTilesByTop();
    void onSearchReply(int serial, const QString& sentText, const QJsonDocument& reply);
    void onSearchFailure(int serial, const QJsonObject& error);
    void onSearchHitRemoved();
    VuzasController* history() const;

    Ui::VuzaListFrame* ui;
    QLabel* emptyHintLabel = nullptr;
    QLabel* emptyArrowLabel = nullptr;
    QString shortcutHint; // the empty gallery's invitation to a first capture
    GallerySyncNote* syncNote = nullptr;
    QString lastQuery;
    QGraphicsScene* scene = nullptr;
    QHash<QString, VuzaGraphicsItem*> items;
    VuzaControllerSwitch* controllers;
    bool resized = true;
    std::vector<Animation*> animations;
    int animationTimerId = 0;
    int animationTick = 0;
    bool changesPending = false;
    int page = 0;
    int pageCount = 0;
    int totalResults = 0;
    int gridColumns = 2;
    int viewMode = 0;

    QTimer* unloadTimer = nullptr;
    QTimer* repaintTimer = nullptr;
    ConfirmAsker confirmAsker;
    MenuAsker menuAsker;
    bool rebuildScheduled = false;
    int rebuildsAsked = 0;    // requests for a rebuild so far
    int rebuildsAnswered = 0; // of those, the ones a rebuild that ran since has met
    bool repaintAfterRebuild = false;
    int searchSerial = 0;
    bool searchFailed = false; // the latest search request failed
    int rebuilds = 0;
    std::vector<VuzaGraphicsItem*> tilesByTop;
    int tallestTile = 0;
    bool tilesByTopStale = true;
    QSet<VuzaGraphicsItem*> loadedTiles; // the tiles in the scene
    QSet<QString> changedIds;            // vuzas changed since their tiles were brought up to date
    bool tileUpdateScheduled = false;
    bool rebuildWhenShown = false;       // a rebuild was asked for while the page was hidden
    int tileUpdates = 0;
    int tileRefreshes = 0;
    int tilesMadePerPass = kDefaultTilesMadePerPass;
    // The tiles the last rebuild pass placed, newest first, with the record
    // each was brought up to date from: the next pass goes over them in step
    // with the store and looks up and refreshes only the tiles whose vuza
    // came, changed or went.
    QVector<VelquorVuzaPtr> shownRecords;
    QVector<VuzaGraphicsItem*> shownTiles;
    VuzasController* shownStore = nullptr;
    bool shownSearchMode = false;
    QRectF placedExtent;                      // the placed tiles' rectangles united
    // Where the last pass's layout ended: how many tiles it placed, at which
    // tile width, columns and view mode, the columns' heights, the placed
    // tiles' extent and the tallest tile.
    struct Layout
    {
        int tiles = 0;
        int width = 0;
        int columns = 0;
        int viewMode = 0;
        QVector<int> heights;
        QRectF extent;
        int tallest = 0;
    };
    Layout layout;
    int tilePlacements = 0;
    QVector<VuzaGraphicsItem*> fadingTiles;   // tiles of removed vuzas fading out
    QSet<VuzaGraphicsItem*> removedTiles;     // deleted, still to be dropped from the lists
    std::vector<QHash<QString, VuzaGraphicsItem*>> tilesGoing; // out of the scene, still to be deleted
};
