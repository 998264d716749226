// The gallery page against the stand-in service: columns and placement,
// the empty state, the stored grid and tile settings, keeping only tiles
// near the visible area in the scene, fading removed tiles, rebuilds during
// a fade and after a resize, loading older vuzas at the end of the scroll
// and while the first page does not fill the view, deleting tiles in the
// history and in a search, and the buttons that leave the page.
#include "gallerysyncnote.h"
#include "gallerytestkit.h"
#include "imagecache.h"
#include "settingskeys.h"
#include "usersetting.h"
#include "testmain.h"
#include "vuzaslistdownloader.h"
#include "repliesontheirway.h"
#include "timerwait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGraphicsScene>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>

#include <algorithm>
#include <functional>

using gallerytestkit::Gallery;

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Runs `read` on the history's list downloader's own thread and waits for
// it: anything queued there before (an ask for older vuzas) has run by then.
template <class T> T onDownloaderThread(VuzasController* store, const std::function<T()>& read)
{
    T value{};
    QMetaObject::invokeMethod(store->downloader(), [&] { value = read(); }, Qt::BlockingQueuedConnection);
    return value;
}

class TestVuzaListFrame : public QObject
{
    Q_OBJECT

private:
    Gallery g;
    UrlCatcher catcher;

    // Every tile of the store's vuzas, newest first, as the page shows it,
    // and the tiles and scene the page holds.
    static QString tileSheet(const VuzaListFrame& page, const VuzasController& store)
    {
        QStringList lines;
        QVector<VelquorVuzaPtr> vuzas = store.vuzas();
        std::reverse(vuzas.begin(), vuzas.end());
        for (const VelquorVuzaPtr& vuza : qAsConst(vuzas)) {
            const VuzaGraphicsItem* tile = page.tiles().value(vuza->id);
            if (!tile) {
                lines.append(vuza->id + " without a tile");
                continue;
            }
            const QPoint at = tile->targetPos().toPoint();
            lines.append(QStringLiteral("%1 at %2,%3 made %4 confidence %5 mode %6 rendered %7 %8 list %9 %10")
                             .arg(vuza->id)
                             .arg(at.x())
                             .arg(at.y())
                             .arg(tile->createdAt())
                             .arg(tile->confidence())
                             .arg(tile->viewMode())
                             .arg(tile->renderedImage().url, tile->renderedImage().path, tile->listImage().url,
                                  tile->listImage().path));
        }
        const QRectF scene = page.form()->vuzasView->sceneRect();
        lines.append(QStringLiteral("%1 tiles, scene %2 x %3").arg(page.tiles().size()).arg(scene.width()).arg(scene.height()));
        return lines.join('\n');
    }

    void seedMany(int count, qint64 first = 0)
    {
        for (int i = 0; i < count; ++i)
            g.seed(QStringLiteral("v%1").arg(i, 3, 10, QChar('0')), first + i * 10);
    }

    // A vuza as a capture adds it to the store, naming pictures nobody serves.
    static VelquorVuzaPtr localVuza(const QString& id, qint64 created, double confidence)
    {
        auto made = std::make_shared<VelquorVuza>(id, gallerytestkit::kBase + created,
                                                  gallerytestkit::kBase + created);
        made->latex = "c";
        made->text = "c";
        made->confidence = confidence;
        made->imageUrl = "http://pictures.example/o/" + id;
        made->renderedImageUrl = "http://pictures.example/r/" + id;
        return made;
    }

    QStringList inScene() const
    {
        QStringList ids;
        for (auto it = g.page->tiles().cbegin(); it != g.page->tiles().cend(); ++it) {
            if (it.value()->scene())
                ids.append(it.key());
        }
        ids.sort();
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(g.start());
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
    }

    void cleanupTestCase()
    {
        g.close();
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }

    void init()
    {
        settings::kVuzaListGridSize.setValue(3);
        settings::kVuzaListViewMode.setValue(2);
        g.newUser();
        catcher.urls.clear();
        g.confirmations.clear();
        g.answerYes = true;
    }

    void cleanup()
    {
        g.close();
        // A test that failed offline leaves the next one online.
        setNetworkAvailabilityCheck([] { return true; });
    }

    void placement_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("tileWidth");
        QTest::addColumn<QStringList>("order"); // newest first: row by row, left to right
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::newRow("3 columns") << 3 << 309 << QStringList{"v006", "v005", "v004", "v003", "v002", "v001", "v000"}
                                   << QList<QPoint>{{0, 0},     {329, 0},   {658, 0}, {0, 368},
                                                    {329, 368}, {658, 368}, {0, 736}};
        QTest::newRow("2 columns") << 2 << 474 << QStringList{"v006", "v005", "v004", "v003", "v002", "v001", "v000"}
                                   << QList<QPoint>{{0, 0},      {494, 0}, {0, 534},  {494, 534},
                                                    {0, 1068},   {494, 1068}, {0, 1602}};
    }

    void placement()
    {
        QFETCH(int, grid);
        QFETCH(int, tileWidth);
        QFETCH(QStringList, order);
        QFETCH(QList<QPoint>, positions);
        settings::kVuzaListGridSize.setValue(grid);
        seedMany(7);
        QVERIFY(g.signIn(7));
        QVERIFY(g.open(QSize(1020, 800)));
        QCOMPARE(g.ui()->vuzasView->width(), 1000);
        QCOMPARE(g.ui()->horizontalLayout_2->contentsMargins().left(), 15);
        QCOMPARE(g.page->columns(), grid);
        QCOMPARE(VuzaGraphicsItem::tileWidth(), tileWidth);
        QCOMPARE(g.page->tiles().size(), 7);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(g.tile(order[i])->targetPos().toPoint(), positions[i]);
        QVERIFY(!g.page->isAnimating()); // the first layout fades nothing
        QCOMPARE(g.ui()->vuzasCountLabel->text(), QStringLiteral("7 Vuzas"));
        QVERIFY(g.ui()->secondToolbarFrame->isVisible());
        QVERIFY(!g.ui()->pageFrame->isVisible());
    }

    void emptyState()
    {
        QVERIFY(g.signIn(0));
        QVERIFY(g.open());
        QVERIFY(g.page->tiles().isEmpty());
        QVERIFY(!g.ui()->secondToolbarFrame->isVisible());
        const auto labels = g.ui()->vuzasView->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 2);
        const bool arrowFirst = !labels[0]->pixmap(Qt::ReturnByValue).isNull();
        QLabel* hint = arrowFirst ? labels[1] : labels[0];
        QLabel* arrow = arrowFirst ? labels[0] : labels[1];
        QVERIFY(hint->isVisible() && arrow->isVisible());
        QCOMPARE(arrow->size(), QSize(58, 90));
        QVERIFY(!arrow->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(hint->text(), QStringLiteral("           Click here to take a vuza!"));
        g.page->setShortcutHint("Ctrl+Alt+M");
        QCOMPARE(hint->text(),
                 QStringLiteral("           Click here to take a vuza!\r\nOr enter Ctrl+Alt+M on your keyboard."));
        g.page->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("gallery-empty.png"));

        // Vuzas arriving hide it; losing them all shows it again.
        g.seed("a", 10);
        g.history->sync();
        QTRY_COMPARE(g.page->tiles().size(), 1);
        QVERIFY(!hint->isVisible());
        QTRY_VERIFY(!g.page->isAnimating());
        g.removeOnService({"a"});
        g.history->sync();
        QTRY_VERIFY(g.page->tiles().isEmpty());
        QVERIFY(hint->isVisible());
    }

    // At a start with a large store the vuzas file takes a while: until its
    // vuzas are in, the empty gallery says they are on their way instead of
    // asking for a first capture.
    void storeStillComingIsSaid()
    {
        g.seed("a", 10);
        QVERIFY(g.signIn(1));
        g.history->saveState();
        g.history->waitForSaved();
        g.close();

        auto gate = std::make_shared<QSemaphore>();
        auto letGo = qScopeGuard([gate] { gate->release(100); });
        g.history = std::make_unique<VuzasController>(nullptr, &g.network);
        g.searchStore = std::make_unique<VuzasController>(nullptr, &g.network);
        g.history->setSyncInterval(3600000);
        g.searchStore->setSyncInterval(3600000);
        g.history->setBeforeEachFileJob([gate] { gate->tryAcquire(1, 30000); });
        g.controllers = std::make_unique<VuzaControllerSwitch>(g.history.get(), g.searchStore.get(), false);
        g.history->setUser(g.email, g.token);
        g.searchStore->setUser(g.email, g.token);
        QVERIFY(g.history->isReadingFile());
        QVERIFY(g.open());
        const auto labels = g.ui()->vuzasView->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 2);
        const bool arrowFirst = !labels[0]->pixmap(Qt::ReturnByValue).isNull();
        QLabel* hint = arrowFirst ? labels[1] : labels[0];
        QLabel* arrow = arrowFirst ? labels[0] : labels[1];
        QVERIFY(hint->isVisible());
        QVERIFY(!arrow->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("Loading your Vuzas..."));
        g.page->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("gallery-coming.png"));

        gate->release(100);
        QTRY_COMPARE(g.page->tiles().size(), 1);
        QVERIFY(!hint->isVisible());
        g.page->setShortcutHint("Ctrl+Alt+M");
        QCOMPARE(hint->text(),
                 QStringLiteral("           Click here to take a vuza!\r\nOr enter Ctrl+Alt+M on your keyboard."));
    }

    void storedSettings_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("checked");
        QTest::newRow("2 and original") << 2 << 0 << 2 << "originalRadioButton";
        QTest::newRow("3 and rendered") << 3 << 1 << 3 << "renderedRadioButton";
        QTest::newRow("5 and both") << 5 << 2 << 3 << "bothRadioButton";
        QTest::newRow("7 checks none") << 2 << 7 << 2 << QString();
    }

    void storedSettings()
    {
        QFETCH(int, grid);
        QFETCH(int, mode);
        QFETCH(int, columns);
        QFETCH(QString, checked);
        settings::kVuzaListGridSize.setValue(grid);
        settings::kVuzaListViewMode.setValue(mode);
        seedMany(2);
        QVERIFY(g.signIn(2));
        QVERIFY(g.open());
        QCOMPARE(g.page->columns(), columns);
        QCOMPARE(g.page->tileViewMode(), mode);
        QCOMPARE(g.tile("v000")->viewMode(), mode);
        for (QRadioButton* radio : {g.ui()->originalRadioButton, g.ui()->renderedRadioButton, g.ui()->bothRadioButton})
            QCOMPARE(radio->isChecked(), radio->objectName() == checked);
    }

    void tileModeAndGridFromTheControls()
    {
        seedMany(4);
        QVERIFY(g.signIn(4));
        QVERIFY(g.open());
        const int tallBefore = int(g.tile("v000")->boundingRect().height());
        QTest::mouseClick(g.ui()->originalRadioButton, Qt::LeftButton);
        QCOMPARE(g.page->tileViewMode(), 0);
        QCOMPARE(settings::kVuzaListViewMode.value(), 0);
        QCOMPARE(g.tile("v000")->viewMode(), 0);
        QVERIFY(g.tile("v000")->boundingRect().height() < tallBefore);

        QPoint menuAt;
        QStringList entries;
        QString bold;
        g.page->setMenuAsker([&](QMenu* menu, const QPoint& pos) {
            menuAt = pos;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->font().bold() && action->font().underline())
                    bold = action->text();
            }
            menu->actions().at(0)->trigger(); // "Small grid"
        });
        QTest::mouseClick(g.ui()->vuzaViewButton, Qt::LeftButton);
        QCOMPARE(entries, (QStringList{"Small grid", "Large grid"}));
        QCOMPARE(bold, QStringLiteral("Large grid"));
        const QPoint expected =
            g.page->mapToGlobal(g.ui()->vuzaViewButton->parentWidget()->mapTo(
                g.page.get(), g.ui()->vuzaViewButton->pos() + QPoint(0, g.ui()->vuzaViewButton->height() + 36)));
        QCOMPARE(menuAt, expected);
        QCOMPARE(g.page->columns(), 2);
        QCOMPARE(settings::kVuzaListGridSize.value(), 2);
        QCOMPARE(VuzaGraphicsItem::tileWidth(), (1000 - 15 - 17 - 20) / 2);
        QCOMPARE(g.tile("v002")->targetPos().toPoint(), QPoint(VuzaGraphicsItem::tileWidth() + 20, 0));
        QCOMPARE(g.tile("v001")->targetPos().y(), g.tile("v000")->targetPos().y());
    }

    // With a view of fixed size, tiles far below leave the scene and their
    // pictures the cache; scrolling brings them back.
    void unloadKeepsTheSceneSmall()
    {
        seedMany(30);
        QVERIFY(g.signIn(30));
        QVERIFY(g.open(QSize(1020, 800)));
        g.page->setUnloadInterval(50);
        // In the scene: the tiles that meet the view or lie less than one
        // view height below it.
        const int height = g.ui()->vuzasView->viewport()->height();
        const QStringList top = inScene();
        for (VuzaGraphicsItem* tile : g.page->tiles()) {
            const bool near = tile->targetPos().y() - height <= height;
            QCOMPARE(bool(tile->scene()), near);
        }
        QVERIFY(top.size() < 30 && top.contains("v029"));
        // The visible tiles get their pictures.
        VuzaGraphicsItem* first = g.tile("v029");
        QTRY_VERIFY_WITH_TIMEOUT(!first->listImage().path.isEmpty() && !first->renderedImage().path.isEmpty(), 10000);
        QTRY_VERIFY(ImageCache::instance().paths().contains(first->listImage().path));
        const QString firstList = first->listImage().path;

        QScrollBar* bar = g.ui()->vuzasView->verticalScrollBar();
        bar->setValue(bar->maximum());
        const QStringList bottom = inScene();
        QVERIFY(bottom.contains("v000"));
        QVERIFY(!bottom.contains("v029"));
        QVERIFY(!first->isLoaded());
        QVERIFY(!ImageCache::instance().paths().contains(firstList));
        QVERIFY(first->listImage().image.isNull());
        QCOMPARE(first->listImage().path, firstList); // the record stays

        bar->setValue(0);
        QCOMPARE(inScene(), top);
        QCOMPARE(first->pos(), first->targetPos());
    }

    // While hidden nothing enters or leaves the scene and no timer of the
    // page ticks; showing the page runs the unload pass at once, without
    // waiting for its timer, and its timers again.
    void hiddenPageKeepsTheScene()
    {
        seedMany(30);
        QVERIFY(g.signIn(30));
        QVERIFY(g.open(QSize(1020, 800)));
        g.page->setUnloadInterval(3600000);
        const QStringList top = inScene();
        const auto ticking = [this] {
            int count = 0;
            for (QTimer* timer : g.page->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
                count += timer->isActive() && !timer->isSingleShot();
            return count;
        };
        QCOMPARE(ticking(), 2);
        g.page->hide();
        QCOMPARE(ticking(), 0);
        QScrollBar* bar = g.ui()->vuzasView->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(inScene(), top);
        g.page->show();
        QVERIFY(inScene().contains("v000"));
        QVERIFY(!inScene().contains("v029"));
        QCOMPARE(ticking(), 2);
    }

    // The scene holds exactly the tiles within one visible height of the
    // visible area wherever the view is scrolled, also after the tiles
    // changed height or some were removed.
    void sceneHoldsTheNearTiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("grid");
        QTest::addColumn<bool>("removeSome");
        QTest::newRow("both, 3 columns") << 2 << 3 << false;
        QTest::newRow("original, 2 columns") << 0 << 2 << false;
        QTest::newRow("mode changed on the page") << -1 << 3 << false;
        QTest::newRow("after removals") << 2 << 3 << true;
    }

    void sceneHoldsTheNearTiles()
    {
        QFETCH(int, mode);
        QFETCH(int, grid);
        QFETCH(bool, removeSome);
        g.pictures = false;
        settings::kVuzaListGridSize.setValue(grid);
        settings::kVuzaListViewMode.setValue(std::max(mode, 0));
        seedMany(45);
        QVERIFY(g.signIn(45));
        QVERIFY(g.open(QSize(1020, 800)));
        g.page->setUnloadInterval(3600000);
        if (mode < 0)
            g.ui()->originalRadioButton->click(); // the tiles get shorter, the layout follows
        if (removeSome) {
            g.removeOnService({"v010", "v031", "v032", "v044"});
            g.history->sync();
            QTRY_VERIFY(!g.page->tiles().contains("v031"));
            QTRY_VERIFY(!g.page->isAnimating());
        }
        QGraphicsView* view = g.ui()->vuzasView;
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        for (int value : {0, bar->maximum() / 3, bar->maximum() / 2, bar->maximum(), bar->maximum() / 5, 0}) {
            bar->setValue(value);
            const QRect visible(QPoint(0, bar->value()), view->viewport()->size());
            QStringList expected;
            for (VuzaGraphicsItem* tile : g.page->tiles()) {
                const QRect rect = tile->boundingRect().toRect().translated(tile->targetPos().toPoint());
                const int gap = std::max(rect.top() - visible.bottom() - 1, visible.top() - rect.bottom() - 1);
                if (gap <= visible.height())
                    expected.append(tile->vuzaId());
                QCOMPARE(tile->isLoaded(), bool(tile->scene()));
            }
            expected.sort();
            QCOMPARE(inScene(), expected);
        }
    }

    // A tile entering the scene below the view has its pictures decoded
    // before it is painted, so they are there when it is scrolled into view.
    void tilesEnteringTheSceneDecodeAhead()
    {
        seedMany(30);
        QVERIFY(g.signIn(30));
        QVERIFY(g.open(QSize(1020, 800)));
        g.page->setUnloadInterval(3600000);
        QGraphicsView* view = g.ui()->vuzasView;
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        VuzaGraphicsItem* below = nullptr;
        for (VuzaGraphicsItem* tile : g.page->tiles()) {
            if (tile->scene() && !tile->sceneBoundingRect().intersects(visible))
                below = tile;
        }
        QVERIFY(below);
        QTRY_VERIFY_WITH_TIMEOUT(!below->listImage().path.isEmpty() && !below->renderedImage().path.isEmpty(), 10000);
        // The records arrive with a rebuild; the tile was in the scene before
        // and after it, and asked the cache on entering.
        const QString list = below->listImage().path;
        const QString rendered = below->renderedImage().path;
        QTRY_VERIFY(ImageCache::instance().paths().contains(list) && ImageCache::instance().paths().contains(rendered));
        QTRY_VERIFY(!ImageCache::instance().isPending(list) && !ImageCache::instance().isPending(rendered));
        QVERIFY(!below->sceneBoundingRect().intersects(visible));
    }

    // Gallery copies are scaled to the tile width of the moment they are
    // made; a tile wider than its copies gets copies of its own width
    // instead of drawing them enlarged: after the page grew, and for copies
    // made (as the result view asks for the original) while the width of
    // an earlier layout was still set.
    void copiesFollowTheTileWidth_data()
    {
        QTest::addColumn<QSize>("firstSize"); // the page before it grows; empty: not shown
        QTest::addColumn<int>("staleWidth");  // the width set when the copies are made; 0: the page's
        QTest::newRow("the page grew") << QSize(600, 800) << 0;
        QTest::newRow("made before the layout") << QSize() << 183;
    }

    void copiesFollowTheTileWidth()
    {
        QFETCH(QSize, firstSize);
        QFETCH(int, staleWidth);
        g.seed("v000", 0);
        QVERIFY(g.signIn(1));
        const VelquorVuzaPtr vuza = g.history->vuzas().value(0);
        VuzasImageController* images = g.history->imageController();
        if (firstSize.isEmpty()) {
            VuzaGraphicsItem::setTileWidth(staleWidth);
            images->originalImage("v000", vuza->imageUrl, true);
            images->requestRenderedImage("v000");
            QTRY_VERIFY_WITH_TIMEOUT(!images->entry("v000").list.isEmpty() && !images->entry("v000").rendered.isEmpty(),
                                     10000);
            QVERIFY(g.open(QSize(1020, 800)));
        } else {
            QVERIFY(g.open(firstSize));
            staleWidth = VuzaGraphicsItem::tileWidth();
            QVERIFY(staleWidth < 309);
            QTRY_VERIFY_WITH_TIMEOUT(!images->entry("v000").list.isEmpty() && !images->entry("v000").rendered.isEmpty(),
                                     10000);
            g.page->resize(1020, 800);
        }
        QCOMPARE(images->entry("v000").list.size.width(), staleWidth);
        QCOMPARE(images->entry("v000").rendered.size.width(), staleWidth);
        QTRY_COMPARE(VuzaGraphicsItem::tileWidth(), 309);

        VuzaGraphicsItem* tile = g.tile("v000");
        QTRY_COMPARE_WITH_TIMEOUT(tile->listImage().image.width(), 309, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tile->renderedImage().image.width(), 309, 10000);
        QCOMPARE(tile->listImage().size.width(), 309);
        QCOMPARE(tile->renderedImage().size.width(), 309);
        // Copies of the tile's width are asked for nothing more.
        QSignalSpy asked(images, &VuzasImageController::downloadImage);
        QImage canvas(1000, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        g.page->graphicsScene()->render(&painter);
        QCOMPARE(asked.count(), 0);
    }

    void removalsFadeTogether()
    {
        g.pictures = false; // no picture arrives to rebuild the page
        seedMany(7);
        QVERIFY(g.signIn(7));
        QVERIFY(g.open(QSize(1020, 800)));
        const QRectF tall = g.ui()->vuzasView->sceneRect();
        VuzaGraphicsItem* a = g.tile("v000");
        VuzaGraphicsItem* b = g.tile("v004");
        const int rebuilds = g.page->rebuildCount();
        g.removeOnService({"v000", "v004"});
        QSignalSpy counted(g.history.get(), &VuzasController::vuzasCountChanged);
        g.history->sync();
        QVERIFY(counted.wait());
        QCOMPARE(g.page->rebuildCount(), rebuilds + 1);
        QVERIFY(g.page->isAnimating());
        // The others take their new places at once; the fading ones stay
        // where they were, so the scene keeps its size until they are gone.
        QCOMPARE(g.tile("v003")->targetPos().toPoint(), QPoint(658, 0));
        QCOMPARE(g.tile("v001")->targetPos().toPoint(), QPoint(329, 368));
        QCOMPARE(a->targetPos().toPoint(), QPoint(0, 736));
        QTRY_VERIFY(a->opacity() < 0.9);
        QCOMPARE(a->opacity(), b->opacity());
        QCOMPARE(g.ui()->vuzasView->sceneRect(), tall);
        // A picture arriving and a change of the store during the fade: one
        // rebuild after it.
        emit g.history->imageController()->imageForListDownloaded("v005");
        emit g.history->vuzasCountChanged();
        emit g.history->vuzaUpdated("v003");
        QCOMPARE(g.page->rebuildCount(), rebuilds + 1);
        QTRY_VERIFY(!g.page->isAnimating());
        QVERIFY(!g.page->tiles().contains("v000") && !g.page->tiles().contains("v004"));
        QCOMPARE(g.page->tiles().size(), 5);
        QVERIFY(g.ui()->vuzasView->sceneRect().height() < tall.height());
        QTRY_COMPARE(g.page->rebuildCount(), rebuilds + 2);
        // A further rebuild, scheduled 1 ms ahead, would have run by now.
        QVERIFY(timerOfLengthFired(1));
        QCOMPARE(g.page->rebuildCount(), rebuilds + 2);
    }

    // A sync page of changed vuzas brings their tiles up to date in one
    // pass, without laying the gallery out again; hidden, the page does
    // nothing until it shows. A page that also brings a new vuza lays the
    // gallery out once. Either way the tiles come newest first.
    void changedPagesKeepTilesInOrder_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("newVuza");
        QTest::newRow("shown, changes") << true << false;
        QTest::newRow("shown, changes and a new vuza") << true << true;
        QTest::newRow("hidden, changes") << false << false;
        QTest::newRow("hidden, changes and a new vuza") << false << true;
    }

    void changedPagesKeepTilesInOrder()
    {
        QFETCH(bool, shown);
        QFETCH(bool, newVuza);
        g.pictures = false; // no picture arrives to rebuild the page
        seedMany(7);
        QVERIFY(g.signIn(7));
        QVERIFY(g.open(QSize(1020, 800)));
        const int rebuilds = g.page->rebuildCount();
        const int updates = g.page->tileUpdateCount();
        if (!shown)
            g.page->hide();
        const QStringList changed{"v001", "v003", "v006"};
        for (const QString& id : changed) {
            const qint64 created = id.mid(1).toInt() * 10;
            standin::addListedVuza(g.state, g.account,
                                   QJsonObject{{"id", id},
                                               {"latex", "b^2"},
                                               {"text", "changed"},
                                               {"confidence", 0.5},
                                               {"created_at", gallerytestkit::at(created)},
                                               {"modified_at", gallerytestkit::at(1000 + created)}});
        }
        if (newVuza)
            g.seed("v007", 70);
        QSignalSpy merged(g.history.get(), &VuzasController::remainingVuzasUpdated);
        g.history->sync();
        QVERIFY(merged.wait());
        QVERIFY(timerOfLengthFired(1));
        if (!shown) {
            QCOMPARE(g.page->rebuildCount(), rebuilds);
            QCOMPARE(g.page->tileUpdateCount(), updates);
            QCOMPARE(g.tile("v003")->confidence(), 0.9);
            g.page->show();
        }
        QTRY_COMPARE(g.tile("v003")->confidence(), 0.5);
        QCOMPARE(g.page->rebuildCount(), rebuilds + (newVuza ? 1 : 0));
        QCOMPARE(g.page->tileUpdateCount(), updates + (newVuza ? 0 : 1));
        for (const QString& id : changed)
            QCOMPARE(g.tile(id)->confidence(), 0.5);
        QCOMPARE(g.tile("v002")->confidence(), 0.9);

        QStringList expected{"v006", "v005", "v004", "v003", "v002", "v001", "v000"};
        if (newVuza)
            expected.prepend("v007");
        QList<VuzaGraphicsItem*> tiles = g.page->tiles().values();
        std::sort(tiles.begin(), tiles.end(), [](VuzaGraphicsItem* a, VuzaGraphicsItem* b) {
            const QPoint pa = a->targetPos().toPoint();
            const QPoint pb = b->targetPos().toPoint();
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList order;
        for (VuzaGraphicsItem* tile : tiles)
            order.append(tile->vuzaId());
        QCOMPARE(order, expected);
        QCOMPARE(g.tile(expected.first())->targetPos().toPoint(), QPoint(0, 0));
        QVERIFY(inScene().contains("v003"));
        QCOMPARE(g.tile("v003")->pos(), g.tile("v003")->targetPos());
    }

    // Vuzas that come, change, go or get a picture update their tiles and
    // move the others, a few tiles made per pass: the page ends as one built
    // afresh from the store shows it, every tile in its place with its
    // time, confidence and pictures.
    void updatesInStepEqualAFreshPage_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("hidden");
        for (const char* change : {"capture", "many new", "newest deleted", "middle deleted", "changed",
                                   "picture", "new, changed and deleted"})
            QTest::newRow(change) << QString::fromLatin1(change) << false;
        // Back to the gallery after a capture, with a picture that came
        // while another page was shown.
        QTest::newRow("hidden: picture and capture") << QStringLiteral("picture and capture") << true;
    }

    void updatesInStepEqualAFreshPage()
    {
        QFETCH(QString, change);
        QFETCH(bool, hidden);
        g.pictures = false; // the pictures that come are the test's
        seedMany(40);
        QVERIFY(g.signIn(40));
        QVERIFY(g.open(QSize(1020, 800)));
        g.page->setTilesMadePerPass(5);
        QString picturePath;
        VuzasController& store = *g.history;
        const auto vuza = &TestVuzaListFrame::localVuza;
        auto changed = [&](const QString& id) {
            auto copy = std::make_shared<VelquorVuza>(*store.findVuza(id));
            copy->confidence = 0.25;
            copy->renderedImageUrl = "http://pictures.example/r2/" + id;
            store.addVuza(copy, true);
        };
        if (change == "capture") {
            store.addVuza(vuza("new", 1000, 0.7), true);
        } else if (change == "many new") {
            for (int i = 0; i < 23; ++i)
                store.addVuza(vuza(QStringLiteral("n%1").arg(i, 2, 10, QChar('0')), 1000 + i * 10, 0.7), false);
            emit store.vuzasCountChanged();
        } else if (change == "newest deleted") {
            store.forgetVuza("v039");
        } else if (change == "middle deleted") {
            store.forgetVuza("v017");
        } else if (change == "changed") {
            changed("v031");
        } else if (change.startsWith("picture")) {
            picturePath = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                              .filePath("updatesInStep.png");
            QImage picture(60, 40, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(QDir().mkpath(QFileInfo(picturePath).absolutePath()) && picture.save(picturePath));
            store.addVuza(vuza("v003", 30, 0.9), false); // with the picture addresses
            QTRY_COMPARE(g.tile("v003")->listImage().url, QStringLiteral("http://pictures.example/o/v003"));
            // A rebuild (another vuza came) has seen the vuza as it is now.
            g.page->onVuzasChanged();
            if (hidden)
                g.page->hide();
            store.imageController()->onDownloadFinished(
                "v003", "http://pictures.example/o/v003",
                {DownloadedImageInfo{picture.size(), DownloadedImageInfo::ListCopy, picturePath}});
            if (change.endsWith("capture"))
                store.addVuza(vuza("new", 1000, 0.7), true);
        } else {
            store.addVuza(vuza("new", 1000, 0.7), true);
            changed("v020");
            store.forgetVuza("v005");
            store.forgetVuza("v039");
        }

        VuzaListFrame fresh(nullptr, g.controllers.get());
        fresh.resize(g.page->size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QTRY_VERIFY(fresh.rebuildCount() >= 2);
        QCOMPARE(fresh.tiles().size(), store.vuzasCount());
        if (hidden)
            g.page->show();
        QTRY_COMPARE(tileSheet(*g.page, store), tileSheet(fresh, store));
        QVERIFY(!g.page->isAnimating());
        if (!picturePath.isEmpty())
            QCOMPARE(g.tile("v003")->listImage().path, picturePath);
    }

    // One vuza that comes: the pass that follows makes its tile and moves
    // the others, the same tiles, none of them brought up to date again.
    void aNewVuzaTouchesOnlyItsTile_data()
    {
        QTest::addColumn<qint64>("created");
        QTest::newRow("newest") << qint64(1000);
        QTest::newRow("among the others") << qint64(205);
        QTest::newRow("oldest") << qint64(-5);
    }

    void aNewVuzaTouchesOnlyItsTile()
    {
        QFETCH(qint64, created);
        g.pictures = false;
        seedMany(40);
        QVERIFY(g.signIn(40));
        QVERIFY(g.open(QSize(1020, 800)));
        const QHash<QString, VuzaGraphicsItem*> before = g.page->tiles();
        const int rebuilds = g.page->rebuildCount();
        const int refreshes = g.page->tileRefreshCount();
        g.history->addVuza(localVuza("new", created, 0.7), true);
        QCOMPARE(g.page->rebuildCount(), rebuilds + 1);
        QVERIFY(g.tile("new"));
        QCOMPARE(g.page->tiles().size(), before.size() + 1);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(g.tile(it.key()), it.value());
        // The new tile, once in the scene, looks its own pictures up; none
        // of the others is brought up to date.
        QCOMPARE(g.page->tileRefreshCount(), refreshes + (g.tile("new")->isLoaded() ? 1 : 0));
    }

    // A gallery shown for the first time with more vuzas than one pass
    // makes (as after the vuzas file was read while it was hidden): the
    // first pass makes the newest tiles and yields, the passes that follow
    // make the older ones.
    void firstShowMakesOnePassOfTilesBeforeItYields()
    {
        g.pictures = false;
        seedMany(1);
        QVERIFY(g.signIn(1));
        QVERIFY(g.open(QSize(1020, 800), false));
        const int count = VuzaListFrame::kDefaultTilesMadePerPass + 20;
        const auto id = [](int i) { return QStringLiteral("m%1").arg(i, 3, 10, QChar('0')); };
        for (int i = 1; i < count; ++i)
            g.history->addVuza(localVuza(id(i), i * 10, 0.7), false);
        emit g.history->vuzasCountChanged();
        const int rebuilds = g.page->rebuildCount();
        const int tilesBefore = g.page->tiles().size();
        g.page->show();
        QCOMPARE(g.page->rebuildCount(), rebuilds + 1);
        QCOMPARE(g.page->tiles().size() - tilesBefore, VuzaListFrame::kDefaultTilesMadePerPass);
        // The newest are m519 down to m020.
        QVERIFY(g.tile(id(count - 1)) && g.tile(id(count - VuzaListFrame::kDefaultTilesMadePerPass)));
        QVERIFY(!g.tile(id(count - VuzaListFrame::kDefaultTilesMadePerPass - 1)));
        QTRY_COMPARE(g.page->tiles().size(), count);
        QVERIFY(g.page->rebuildCount() >= 2);
    }

    // The passes that go on making older tiles leave the tiles placed
    // before where they are: each tile is placed once, and the page ends as
    // one built afresh shows it.
    void passesThatGoOnPlaceOnlyTheirOwnTiles()
    {
        g.pictures = false;
        seedMany(1);
        QVERIFY(g.signIn(1));
        QVERIFY(g.open(QSize(1020, 800), false));
        g.page->setTilesMadePerPass(10);
        const int count = 47;
        for (int i = 1; i < count; ++i)
            g.history->addVuza(localVuza(QStringLiteral("p%1").arg(i, 2, 10, QChar('0')), i * 10, 0.7), false);
        emit g.history->vuzasCountChanged();
        const int placements = g.page->tilePlacementCount();
        const int rebuilds = g.page->rebuildCount();
        g.page->show();
        QTRY_COMPARE(g.page->tiles().size(), count);
        QTRY_VERIFY(g.page->rebuildCount() >= rebuilds + 5);
        QCOMPARE(g.page->tilePlacementCount() - placements, count);

        VuzaListFrame fresh(nullptr, g.controllers.get());
        fresh.resize(g.page->size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QTRY_COMPARE(fresh.tiles().size(), count);
        QTRY_COMPARE(tileSheet(*g.page, *g.history), tileSheet(fresh, *g.history));
    }

    void rebuildWithoutRemovalsStartsNoFade()
    {
        seedMany(3);
        QVERIFY(g.signIn(3));
        QVERIFY(g.open());
        g.page->onVuzasChanged();
        QVERIFY(!g.page->isAnimating());
    }

    // A vuza removed during a fade and a resize meanwhile: the rebuild after
    // the fade places the tiles without a fade and drops that tile at once.
    void resizeDropsRemovedTiles()
    {
        g.pictures = false;
        seedMany(7);
        QVERIFY(g.signIn(7));
        QVERIFY(g.open(QSize(1020, 800)));
        g.history->removeVuza("v006");
        QVERIFY(g.page->isAnimating());
        g.history->removeVuza("v000");
        g.page->resize(800, 700);
        QTRY_VERIFY(!g.page->isAnimating());
        QTRY_VERIFY(!g.page->tiles().contains("v000"));
        QVERIFY(!g.page->isAnimating());
        QCOMPARE(g.page->tiles().size(), 5);
        QCOMPARE(VuzaGraphicsItem::tileWidth(), (780 - 15 - 17 - 40) / 3);
        QCOMPARE(g.tile("v005")->targetPos().toPoint(), QPoint(0, 0));
        QCOMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 2);
    }

    void scrollEndLoadsOlderInTheHistoryOnly()
    {
        g.newUser(15);
        seedMany(40);
        QVERIFY(g.signIn(15));
        QVERIFY(g.open(QSize(1020, 800)));
        QTRY_VERIFY(!g.history->downloader()->isFetchingOlder());
        const int pages = g.olderPages();
        const int held = g.history->vuzasCount();
        QVERIFY(held < 40);
        QScrollBar* bar = g.ui()->vuzasView->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(g.olderPages(), pages + 1);
        QTRY_COMPARE(g.history->vuzasCount(), held + 15);

        // In a search, the end of the scroll asks for nothing.
        QTRY_VERIFY(!g.page->isAnimating());
        g.controllers->setSearchMode(true);
        g.searchStore->clear();
        for (const VelquorVuzaPtr& vuza : g.history->vuzas())
            g.searchStore->addVuza(vuza, false);
        g.page->onVuzasChanged();
        const int asked = g.count("GET", "/v1/vuzas");
        bar->setValue(0);
        bar->setValue(bar->maximum());
        // An ask for older vuzas would have reached the downloader by now:
        // it fetches nothing.
        VuzasListDownloader* downloader = g.history->downloader();
        QVERIFY(!onDownloaderThread<bool>(g.history.get(), [downloader] { return downloader->isFetchingOlder(); }));
        QCOMPARE(g.count("GET", "/v1/vuzas"), asked);
    }

    void firstPageThatFitsLoadsUntilNoneRemain()
    {
        g.newUser(3);
        seedMany(8);
        QVERIFY(g.signIn(3));
        QVERIFY(g.open(QSize(1020, 1600)));
        QTRY_COMPARE_WITH_TIMEOUT(g.history->vuzasCount(), 8, 10000);
        QTRY_COMPARE(g.page->tiles().size(), 8);
        // After the newest 3: older pages of 3 and 2, then an empty one
        // that ends the chain.
        QTRY_COMPARE(g.olderPages(), 3);
        QTRY_VERIFY(!g.history->downloader()->isFetchingOlder()); // the empty page has been read
        // and no fourth request follows it: the downloader knows it has all.
        VuzasListDownloader* downloader = g.history->downloader();
        QVERIFY(onDownloaderThread<bool>(g.history.get(), [downloader] { return downloader->allOlderLoaded(); }));
        QVERIFY(!onDownloaderThread<bool>(g.history.get(), [downloader] { return downloader->isFetchingOlder(); }));
        QCOMPARE(g.olderPages(), 3);
    }

    void deleteATileInTheHistory()
    {
        seedMany(3);
        QVERIFY(g.signIn(3));
        QVERIFY(g.open());
        g.answerYes = false;
        g.page->onDeleteItem(g.tile("v001"));
        QCOMPARE(g.confirmations.size(), 1);
        QVERIFY(g.confirmations[0].contains("Are you sure you want to delete your Dize?"));
        QCOMPARE(g.history->vuzasCount(), 3);
        g.answerYes = true;
        g.page->onDeleteItem(g.tile("v001"));
        QCOMPARE(g.history->vuzasCount(), 2);
        QTRY_COMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 1);
        QCOMPARE(g.service.requests("DELETE", "/v1/vuzas/{id}").first().path, QStringLiteral("/v1/vuzas/v001"));
        QTRY_VERIFY(!g.page->tiles().contains("v001"));
    }

    // A hit deleted while a search is shown leaves the gallery, and the
    // history keeps the deletion (written at once, sent once) even offline,
    // also when the run then ends without saving.
    void deleteATileInASearch_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("inHistory");
        QTest::newRow("online, loaded in the history") << true << true;
        QTest::newRow("online, older than the history") << true << false;
        QTest::newRow("offline, loaded in the history") << false << true;
        QTest::newRow("offline, older than the history") << false << false;
    }

    void deleteATileInASearch()
    {
        QFETCH(bool, online);
        QFETCH(bool, inHistory);
        g.newUser(inHistory ? 50 : 2);
        seedMany(4);
        QVERIFY(g.signIn(inHistory ? 4 : 2));
        QVERIFY(g.open(QSize(1020, 300)));
        g.controllers->setSearchMode(true);
        for (const QString id : {"v000", "v003"}) {
            auto vuza = VelquorVuza::fromJson(g.seed(id, id == "v000" ? 0 : 30, "found " + id), QString(), 0, 0);
            g.searchStore->addVuza(vuza, false);
        }
        g.page->onVuzasChanged();
        QTRY_VERIFY(!g.page->isAnimating());
        QCOMPARE(g.page->tiles().size(), 2);
        if (!online)
            setNetworkAvailabilityCheck([] { return false; });
        g.page->onDeleteItem(g.tile("v000"));
        QTRY_VERIFY(!g.page->tiles().contains("v000"));
        QVERIFY(!g.searchStore->findVuza("v000"));
        QVERIFY(!g.history->findVuza("v000"));
        QCOMPARE(g.history->pendingRemovals().contains("v000"), !online || g.count("DELETE", "/v1/vuzas/{id}") == 0);
        if (online) {
            QTRY_COMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 1);
            QTRY_VERIFY(g.history->pendingRemovals().isEmpty());
        } else {
            QCOMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 0);
            setNetworkAvailabilityCheck([] { return true; });
            // At the next start the deletion is still on its way.
            g.close();
            QVERIFY(g.signIn(inHistory ? 3 : 2));
            g.history->setSyncInterval(50);
            QTRY_COMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 1);
            QVERIFY(!g.history->findVuza("v000"));
        }
        // The deletion is not sent a second time: none is left to send, a
        // sync tick due by now has come, and no DELETE is on its way.
        QTRY_VERIFY(g.history->pendingRemovals().isEmpty());
        QVERIFY(timerOfLengthFired(50));
        QTRY_COMPARE(repliesOnTheirWay(&g.network, "/v1/vuzas/"), 0);
        QCOMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 1);
    }

    // Deletions whose fade leaves too few tiles to scroll ask for older
    // vuzas once the fade is over.
    void deletionsThatEndTheScrollLoadOlder()
    {
        g.newUser(6);
        g.pictures = false; // no picture arriving rebuilds the page meanwhile
        seedMany(30);
        QVERIFY(g.signIn(6));
        QVERIFY(g.open(QSize(1020, 800)));
        // Every older page asked for so far has been merged, and the tiles
        // fill the view.
        QTRY_VERIFY(!g.history->downloader()->isFetchingOlder()
                    && g.history->vuzasCount() == 6 * (g.olderPages() + 1));
        QTRY_COMPARE(g.page->tiles().size(), g.history->vuzasCount());
        QTRY_VERIFY(!g.page->isAnimating());
        QScrollBar* bar = g.ui()->vuzasView->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int pages = g.olderPages();
        // All but one row of tiles go.
        const QVector<VelquorVuzaPtr> held = g.history->vuzas();
        for (int i = 3; i < held.size(); ++i)
            g.page->onDeleteItem(g.tile(held.at(i)->id));
        QTRY_VERIFY(!g.page->isAnimating());
        QTRY_COMPARE(g.olderPages(), pages + 1);
    }

    // A sync of the history that fails leaves the tiles as they were and
    // says so in one line over them, which stays while syncs keep failing
    // and goes with the first one that succeeds.
    void failedSyncIsSaid_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << "refused" << "the service could not be reached";
        QTest::newRow("500") << "500" << "the service answered with error 500";
        QTest::newRow("stalled") << "stalled" << "the service did not answer in time";
        QTest::newRow("cut") << "cut" << "the connection to the service was lost";
        QTest::newRow("malformed") << "malformed" << "the service's answer could not be read";
        QTest::newRow("compressed") << "compressed"
                                    << "the service's answer could not be used";
    }

    void failedSyncIsSaid()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        seedMany(3);
        QVERIFY(g.signIn(3));
        QVERIFY(g.open());
        QLabel* note = g.page->syncFailureNote();
        QVERIFY(note && note->isHidden());
        const quint16 port = quint16(g.service.url().port());
        auto restart = qScopeGuard([&] { g.service.start(port); });
        standin::Fault broken;
        if (fault == "refused") {
            g.service.stop();
        } else if (fault == "500") {
            broken.status = 500;
        } else if (fault == "stalled") {
            g.history->downloader()->setTransferTimeout(500);
            broken.delayMs = 3000;
        } else if (fault == "cut") {
            broken.dropConnection = true;
        } else if (fault == "compressed") {
            broken.fillerBytes = 64 * 1024;
            broken.fillerGzip = true;
        } else {
            broken.status = 200;
            broken.body = "{\"vuzas\": [";
            broken.exactBody = true;
        }
        if (fault != "refused")
            g.service.setFault("GET", "/v1/vuzas", broken);
        QSignalSpy synced(g.history.get(), &VuzasController::syncFinished);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            g.history->sync();
            QTRY_COMPARE_WITH_TIMEOUT(synced.count(), attempt, 10000);
            QVERIFY(!note->isHidden());
            QVERIFY2(note->text().contains(reason), qPrintable(note->text()));
            QVERIFY(note->text().startsWith("Your Vuzas could not be brought up to date"));
            QCOMPARE(g.page->findChildren<GallerySyncNote*>().size(), 1);
            QCOMPARE(g.page->tiles().size(), 3);
            // The view laid out again at its new height: nothing to scroll.
            QTRY_COMPARE(g.ui()->vuzasView->verticalScrollBar()->maximum(), 0);
        }
        QVERIFY(g.service.start(port));
        g.service.clearFaults();
        g.history->downloader()->setTransferTimeout(VuzasListDownloader::kDefaultTransferTimeoutMs);
        g.history->sync();
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 3, 10000);
        QCOMPARE(synced.last().first().toString(), QString());
        QVERIFY(note->isHidden());
        QCOMPARE(g.page->tiles().size(), 3);
    }

    void deleteAllAsks()
    {
        seedMany(12);
        QVERIFY(g.signIn(12));
        QVERIFY(g.open());
        QScrollBar* bar = g.ui()->vuzasView->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        g.answerYes = false;
        QTest::mouseClick(g.ui()->deleteAllVuzasButton, Qt::LeftButton);
        QCOMPARE(g.confirmations.size(), 1);
        QVERIFY(g.confirmations[0].contains("delete all of your Vuzas"));
        QCOMPARE(g.count("DELETE", "/v1/vuzas"), 0);
        g.answerYes = true;
        QTest::mouseClick(g.ui()->deleteAllVuzasButton, Qt::LeftButton);
        QTRY_COMPARE(g.count("DELETE", "/v1/vuzas"), 1);
        QTRY_VERIFY(g.page->tiles().isEmpty());
        // The empty gallery scrolls no blank space.
        QTRY_COMPARE(bar->maximum(), 0);
    }

    void buttonsThatLeaveThePage()
    {
        seedMany(1);
        QVERIFY(g.signIn(1));
        QVERIFY(g.open());
        QSignalSpy screenshot(g.page.get(), &VuzaListFrame::makeScreenshot);
        QSignalSpy upload(g.page.get(), &VuzaListFrame::uploadVuza);
        QSignalSpy create(g.page.get(), &VuzaListFrame::createVuza);
        QSignalSpy pdf(g.page.get(), &VuzaListFrame::convertPDF);
        QSignalSpy draw(g.page.get(), &VuzaListFrame::handwriteVuza);
        QSignalSpy upgrade(g.page.get(), &VuzaListFrame::upgradeClicked);
        QSignalSpy menu(g.page.get(), &VuzaListFrame::showContextMenu);
        QSignalSpy show(g.page.get(), &VuzaListFrame::showVuza);
        QTest::mouseClick(g.ui()->takeVuzaButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->uploadVuzaButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->createVuzaButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->showPdfConverterButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->handwriteVuzaButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->upgradeButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->settingsButton, Qt::LeftButton);
        for (QSignalSpy* spy : {&screenshot, &upload, &create, &pdf, &draw, &upgrade, &menu})
            QCOMPARE(spy->count(), 1);
        QPushButton* settingsButton = g.ui()->settingsButton;
        QCOMPARE(menu.first().at(0).toPoint(),
                 g.page->mapToGlobal(settingsButton->parentWidget()->mapTo(
                     g.page.get(), settingsButton->pos() + QPoint(0, settingsButton->height() + 2))));

        // A click on a tile's body shows the vuza.
        QGraphicsView* view = g.ui()->vuzasView;
        VuzaGraphicsItem* tile = g.tile("v000");
        const QPoint body = view->mapFromScene(tile->pos() + QPointF(100, 150));
        QTest::mouseMove(view->viewport(), body);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, body);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, body);
        QCOMPARE(show.count(), 1);
        QCOMPARE(show.first().at(0).toString(), QStringLiteral("v000"));

        settings::kUserName.setValue("someone");
        QTest::mouseClick(g.ui()->homeButton, Qt::LeftButton);
        g.page->onOpenItemInQuillonWeb(tile);
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls[0].path(), QStringLiteral("/home"));
        QVERIFY(catcher.urls[0].query().contains("expected_email="));
        QVERIFY(catcher.urls[1].path().endsWith("/someone/vuzas/v000"));
        QVERIFY(catcher.urls[1].query().contains("expected_email="));
    }

    void remainingVuzasBar()
    {
        QVERIFY(g.signIn(0));
        QVERIFY(g.open());
        utils::setUserSetting({1, 7});
        g.page->updateRemainingVuzas();
        QCOMPARE(g.ui()->remainingLabel->text(), QStringLiteral("Free Vuzas remaining: 7"));
        QVERIFY(g.ui()->statusFrame->isVisible());
        utils::setUserSetting({0, 0});
        g.page->updateRemainingVuzas();
        QVERIFY(!g.ui()->statusFrame->isVisible());
    }

    void screenshot()
    {
        seedMany(8);
        QVERIFY(g.signIn(8));
        QVERIFY(g.open(QSize(1020, 800)));
        VuzaGraphicsItem* tile = g.tile("v007");
        QTRY_VERIFY_WITH_TIMEOUT(!tile->listImage().path.isEmpty() && !tile->renderedImage().path.isEmpty(), 10000);
        QTRY_VERIFY(!ImageCache::instance().get(tile->listImage().path, "v007").isNull());
        QCoreApplication::processEvents(); // the pending repaints and layouts
        g.page->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("gallery-tiles.png"));
    }
};

VELQUOR_TEST_MAIN(TestVuzaListFrame)
#include "tst_vuzalistframe.moc"
