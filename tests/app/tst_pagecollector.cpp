#include "testmain.h"
#include "timerwait.h"

#include "pagecollector.h"
#include "pagescript.h"
#include "webengineflags.h"
#include "webviewwrapper.h"

#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

// What the result pages' renders replace is collected once renders have been
// quiet for a while, and at least every so often while they keep coming: one
// collection in each renderer process, where the process's memory has grown
// since its last one (the collectors here but the last collect every time). The pages here run with the
// program's own engine switches, and a stand-in for the engine's collector
// counts the collections each page is asked for.
namespace {

const QUrl kEditorPage(QStringLiteral("qrc:/html/velquor_quarvint_editor.html"));
constexpr int kQuietMs = 300;
constexpr int kAtLeastEveryMs = 2000;

struct ResultPage
{
    std::unique_ptr<QWebEngineView> view{new QWebEngineView};
    std::unique_ptr<WebViewWrapper> bridge;

    explicit ResultPage(PageCollector* collector)
    {
        view->resize(600, 400);
        bridge.reset(new WebViewWrapper(view.get(), kEditorPage, 0));
        bridge->setPageCollector(collector);
    }

    bool loadWithCountedCollections()
    {
        if (!bridge->isLoaded()) {
            QSignalSpy loaded(bridge.get(), &WebViewWrapper::loadFinished);
            if (!loaded.wait(30000))
                return false;
        }
        return evaluate(view.get(), QStringLiteral("typeof gc")).toString() == QLatin1String("function")
               && evaluate(view.get(), QStringLiteral("window.collections = 0; window.gc = () => { "
                                                      "window.collections++; }; true"))
                      .toBool();
    }

    int collections() { return evaluate(view.get(), QStringLiteral("window.collections")).toInt(); }

    bool render(int n)
    {
        QSignalSpy applied(bridge.get(), &WebViewWrapper::resultApplied);
        bridge->setText(QStringLiteral("$x_{%1}$ and some text").arg(n), false, false, false);
        return !applied.isEmpty() || applied.wait(10000);
    }
};

} // namespace

class TestPageCollector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before the engine starts: its switches are read once.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", startup::withOwnPageFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    }

    // Both views render; once they have been quiet, one page is asked, since
    // both live in the one renderer process.
    void oneCollectionAfterQuietRenders()
    {
        PageCollector collector(kQuietMs, kAtLeastEveryMs, 0);
        ResultPage first(&collector), second(&collector);
        QVERIFY(first.loadWithCountedCollections());
        QVERIFY(second.loadWithCountedCollections());
        QCOMPARE(first.view->page()->renderProcessPid(), second.view->page()->renderProcessPid());

        QSignalSpy collected(&collector, &PageCollector::collected);
        QVERIFY(first.render(1));
        QVERIFY(second.render(2));
        QVERIFY(first.render(3));
        QCOMPARE(collected.count(), 0);
        QVERIFY(collected.wait(5000));
        QCOMPARE(collected.at(0).at(0).toInt(), 1);
        QTRY_COMPARE(first.collections() + second.collections(), 1);

        // Nothing rendered since: nothing more is collected. A collection
        // asked for by a render before now would be due by the time a quiet
        // spell started now is over.
        QVERIFY(timerOfLengthFired(kQuietMs));
        QCOMPARE(collected.count(), 1);
        QCOMPARE(first.collections() + second.collections(), 1);
    }

    // A render every 100 ms never leaves the renders quiet: the collection
    // comes anyway, while they go on.
    void collectionWhileRendersKeepComing()
    {
        PageCollector collector(kQuietMs, kAtLeastEveryMs, 0);
        ResultPage page(&collector);
        QVERIFY(page.loadWithCountedCollections());
        QSignalSpy collected(&collector, &PageCollector::collected);
        int rendered = 0;
        QTimer again;
        connect(&again, &QTimer::timeout, page.bridge.get(), [&] {
            page.bridge->setText(QStringLiteral("$y_{%1}$").arg(++rendered), false, false, false);
        });
        again.start(100);
        QVERIFY(collected.wait(kAtLeastEveryMs * 3));
        QVERIFY(again.isActive());
        again.stop();
        QTRY_VERIFY(page.collections() >= 1);
    }

    // A page closed after its render is not asked.
    void pageGoneBeforeTheCollection()
    {
        PageCollector collector(kQuietMs, kAtLeastEveryMs, 0);
        auto page = std::make_unique<ResultPage>(&collector);
        QVERIFY(page->loadWithCountedCollections());
        QSignalSpy collected(&collector, &PageCollector::collected);
        QVERIFY(page->render(1));
        page.reset();
        QVERIFY(collected.wait(5000));
        QCOMPARE(collected.at(0).at(0).toInt(), 0);
    }

    // Results that leave the renderer's memory as it was cost no collection;
    // once it has grown by the collector's measure since it was first seen,
    // the next quiet spell collects, and from then on the growth is counted
    // from that collection.
    void collectionOnlyOnceMemoryGrew()
    {
        constexpr int kGrowthMb = 8;
        PageCollector collector(kQuietMs, kAtLeastEveryMs, qint64(kGrowthMb) * 1024 * 1024);
        ResultPage page(&collector);
        QVERIFY(page.loadWithCountedCollections());
        QSignalSpy collected(&collector, &PageCollector::collected);
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(page.render(n));
            QVERIFY(collected.wait(5000));
            QCOMPARE(collected.takeFirst().at(0).toInt(), 0);
        }
        QCOMPARE(page.collections(), 0);

        // The page holds on to twice that much, written so that it is resident.
        QVERIFY(evaluate(page.view.get(), QStringLiteral("window.held = new Uint8Array(%1).fill(1); true")
                                              .arg(2 * kGrowthMb * 1024 * 1024))
                    .toBool());
        QVERIFY(page.render(4));
        QVERIFY(collected.wait(5000));
        QCOMPARE(collected.takeFirst().at(0).toInt(), 1);
        QTRY_COMPARE(page.collections(), 1);

        QVERIFY(page.render(5));
        QVERIFY(collected.wait(5000));
        QCOMPARE(collected.takeFirst().at(0).toInt(), 0);
        QCOMPARE(page.collections(), 1);
    }
};

VELQUOR_TEST_MAIN(TestPageCollector)
#include "tst_pagecollector.moc"
