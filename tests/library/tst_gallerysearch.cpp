// The gallery's search against the stand-in: the request, the paging
// buttons and labels, replies that are no longer wanted, a new text at its
// first page, leaving search mode, and failures shown on the status page.
#include "gallerytestkit.h"
#include "testmain.h"
#include "tilegeometry.h"

#include <QScopeGuard>

#include <QJsonArray>

using gallerytestkit::Gallery;

class TestGallerySearch : public QObject
{
    Q_OBJECT

private:
    Gallery g;

    // The body of that search request, once the service has it.
    QJsonObject body(int index) const
    {
        if (!QTest::qWaitFor([&] { return searches() > index; }, 5000))
            return QJsonObject{{"missing", index}};
        return QJsonDocument::fromJson(g.service.requests("POST", "/v1/search/vuzas").at(index).body).object();
    }

    int searches() const { return g.count("POST", "/v1/search/vuzas"); }

    // Search replies the page has been handed (wanted or not).
    int answered = 0;
    QMetaObject::Connection answers;

    // Waits for the hits of a search to be shown.
    bool shown(int tiles)
    {
        const bool done = QTest::qWaitFor(
            [&] {
                return g.controllers->isSearchMode() && g.page->tiles().size() == tiles && !g.page->isAnimating()
                    && g.ui()->stackedView->currentIndex() == 0;
            },
            30000); // a fade of many tiles on a busy machine
        if (!done)
            qWarning() << "search mode" << g.controllers->isSearchMode() << "tiles" << g.page->tiles().size()
                       << "animating" << g.page->isAnimating() << "status" << g.ui()->stackedView->currentIndex()
                       << g.ui()->label->text() << "store" << g.searchStore->vuzasCount();
        if (!done) {
            QStringList ids;
            for (const auto& v : g.searchStore->vuzas())
                ids << v->id;
            qWarning() << ids;
        }
        return done;
    }

    QString pageLabel() const { return g.ui()->pageLabel->text(); }
    QString resultText() const { return g.ui()->resultText->text(); }

    // Typed as a person types: the box searches once typing pauses.
    void type(const QString& text)
    {
        const int before = searches();
        QTest::keyClicks(g.ui()->searchBox, text);
        QTRY_COMPARE(searches(), before + 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(g.start());
        g.newUser();
        // No picture arriving rebuilds the page while a test watches it.
        g.pictures = false;
        // 120 vuzas hold "x", 3 hold "y" (one of them still pending); the
        // history loads them 50 at a time.
        for (int i = 0; i < 120; ++i)
            g.seed(QStringLiteral("x%1").arg(i, 3, 10, QChar('0')), i * 10, QStringLiteral("x number %1").arg(i));
        for (int i = 0; i < 3; ++i)
            g.seed(QStringLiteral("y%1").arg(i), 5000 + i, QStringLiteral("y %1").arg(i));
        {
            auto guard = g.state.lock();
            g.state.area<standin::VuzaRecords>().entries["y2"].vuza.insert("status", "pending");
            g.state.area<standin::VuzaListArea>().pageSize = 50;
        }
    }

    void init()
    {
        g.service.clearFaults();
        QVERIFY(g.signIn(50));
        QVERIFY(g.open(QSize(1020, 800)));
        // The first page fills the view; an older page may still come.
        QTRY_VERIFY(!g.history->downloader()->isFetchingOlder());
        QTRY_COMPARE(g.page->tiles().size(), g.history->vuzasCount());
        QTRY_VERIFY(!g.page->isAnimating());
        g.service.clearRequests();
        answered = 0;
        answers = QObject::connect(&g.network, &QNetworkAccessManager::finished, [this](QNetworkReply* reply) {
            if (reply->url().path() == QLatin1String("/v1/search/vuzas"))
                ++answered;
        });
    }

    void cleanup()
    {
        QObject::disconnect(answers);
        g.close();
    }
    void cleanupTestCase() { g.close(); }

    void emptyQuerySendsNothing()
    {
        g.page->search(QString(), false);
        g.page->setSearchText(QString());
        QTest::keyClick(g.ui()->searchBox, Qt::Key_Return); // Return on the empty box
        // A search shows its status page at once.
        QVERIFY(!g.controllers->isSearchMode());
        QCOMPARE(g.ui()->stackedView->currentIndex(), 0);
        // Text typed afterwards is the first search the service sees.
        type("y");
        QCOMPARE(body(0).value("query").toString(), QStringLiteral("y"));
        QVERIFY(shown(2));
    }

    void pagingThroughResults()
    {
        standin::Fault slow;
        slow.delayMs = 300;
        slow.times = 1;
        g.service.setFault("POST", "/v1/search/vuzas", slow);
        type("x");
        QCOMPARE(g.ui()->label->text(), QStringLiteral("Searching your Vuzas..."));
        QCOMPARE(g.ui()->stackedView->currentIndex(), 1);
        QVERIFY(!g.ui()->deleteAllVuzasButton->isEnabled());
        QVERIFY(shown(50));
        QCOMPARE(body(0), (QJsonObject{{"query", "x"}, {"size", 50}, {"from", 0}}));
        QCOMPARE(g.service.requests("POST", "/v1/search/vuzas").at(0).header("authorization"),
                 "Bearer " + g.token.toUtf8());
        QCOMPARE(g.page->searchPageCount(), 3);
        QCOMPARE(pageLabel(), QStringLiteral("1 / 3"));
        QCOMPARE(resultText(), QStringLiteral("Showed 1-50 of 120 vuzas"));
        QVERIFY(g.ui()->pageFrame->isVisible());
        QVERIFY(g.page->tiles().contains("x119") && g.page->tiles().contains("x070"));

        // Backwards from the first page: nothing.
        QTest::mouseClick(g.ui()->prevButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->firstButton, Qt::LeftButton);
        QCOMPARE(g.ui()->stackedView->currentIndex(), 0); // a search would show its status page at once

        QTest::mouseClick(g.ui()->lastButton, Qt::LeftButton);
        QCOMPARE(body(1).value("from").toInt(), 100);
        QCOMPARE(pageLabel(), QStringLiteral("1 / 3")); // until the reply
        QVERIFY(shown(20));
        QCOMPARE(searches(), 2); // the last page's was the only one since
        QCOMPARE(pageLabel(), QStringLiteral("3 / 3"));
        QCOMPARE(resultText(), QStringLiteral("Showed 101-120 of 120 vuzas"));
        QVERIFY(g.page->tiles().contains("x019") && g.page->tiles().contains("x000"));

        // Forwards from the last page: nothing.
        QTest::mouseClick(g.ui()->nextButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->lastButton, Qt::LeftButton);
        QCOMPARE(g.ui()->stackedView->currentIndex(), 0);

        QTest::mouseClick(g.ui()->prevButton, Qt::LeftButton);
        QCOMPARE(body(2).value("from").toInt(), 50);
        QVERIFY(shown(50));
        QCOMPARE(searches(), 3);
        QCOMPARE(pageLabel(), QStringLiteral("2 / 3"));
        QTest::mouseClick(g.ui()->firstButton, Qt::LeftButton);
        QCOMPARE(body(3).value("from").toInt(), 0);
        QVERIFY(shown(50));

        // The main window showing the gallery again refreshes the page.
        QTest::mouseClick(g.ui()->nextButton, Qt::LeftButton);
        QVERIFY(shown(50));
        g.page->refreshSearch();
        QCOMPARE(g.ui()->label->text(), QStringLiteral("Updating search results..."));
        QCOMPARE(body(5).value("from").toInt(), 50);
        QVERIFY(shown(50));
        QCOMPARE(pageLabel(), QStringLiteral("2 / 3"));
    }

    void nextTwiceShowsOnePage()
    {
        type("x");
        QVERIFY(shown(50));
        standin::Fault slow;
        slow.delayMs = 300;
        slow.times = 1;
        g.service.setFault("POST", "/v1/search/vuzas", slow);
        QTest::mouseClick(g.ui()->nextButton, Qt::LeftButton);
        QTest::mouseClick(g.ui()->nextButton, Qt::LeftButton); // the labels still say 1 / 3
        // In either order: the service may take the slow one last.
        QCOMPARE(body(1).value("from").toInt() + body(2).value("from").toInt(), 150);
        QTRY_COMPARE(pageLabel(), QStringLiteral("3 / 3"));
        QVERIFY(shown(20));
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 10000); // the slow first reply has come and gone
        QCOMPARE(pageLabel(), QStringLiteral("3 / 3"));
        QCOMPARE(g.page->tiles().size(), 20);
        QCOMPARE(g.searchStore->vuzasCount(), 20);
    }

    void staleTextIsDropped()
    {
        standin::Fault slow;
        slow.delayMs = 300;
        slow.times = 1;
        g.service.setFault("POST", "/v1/search/vuzas", slow);
        g.page->setSearchText("x");
        g.page->setSearchText("y");
        QVERIFY(shown(2)); // the pending "y" hit is not shown
        QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 10000); // the slow "x" reply too
        QCOMPARE(g.searchStore->vuzasCount(), 2);
        QCOMPARE(g.page->tiles().size(), 2);
        QVERIFY(g.page->tiles().contains("y0") && g.page->tiles().contains("y1"));
        QCOMPARE(g.page->searchTotalResults(), 3); // counted all the same
    }

    void newTextStartsAtTheFirstPage()
    {
        type("x");
        QVERIFY(shown(50));
        QTest::mouseClick(g.ui()->lastButton, Qt::LeftButton);
        QVERIFY(shown(20));
        g.page->setSearchText("y");
        QCOMPARE(body(2), (QJsonObject{{"query", "y"}, {"size", 50}, {"from", 0}}));
        QVERIFY(shown(2));
        QCOMPARE(pageLabel(), QStringLiteral("1 / 1"));
        QCOMPARE(resultText(), QStringLiteral("Showed 1-3 of 3 vuzas"));
    }

    void noHits()
    {
        g.page->setSearchText("nothing like it");
        QTRY_COMPARE(g.ui()->label->text(), QStringLiteral("No search results found."));
        QVERIFY(g.controllers->isSearchMode());
        QCOMPARE(g.ui()->stackedView->currentIndex(), 1);
        QVERIFY(!g.ui()->pageFrame->isVisible());
        QCOMPARE(pageLabel(), QStringLiteral("1 / 0"));
        QCOMPARE(resultText(), QStringLiteral("Showed 1-0 of 0 vuzas"));
        QVERIFY(g.page->tiles().isEmpty());
    }

    void clearingTheBoxReturnsToTheHistory()
    {
        type("y");
        QVERIFY(shown(2));
        const int lists = g.count("GET", "/v1/vuzas");
        g.ui()->searchBox->clear(); // as its clear button does
        QVERIFY(!g.controllers->isSearchMode());
        QVERIFY(g.ui()->deleteAllVuzasButton->isEnabled());
        QCOMPARE(g.page->lastSearchQuery(), QString());
        QTRY_COMPARE(g.count("GET", "/v1/vuzas"), lists + 1);
        QTRY_VERIFY(!g.page->isAnimating());
        QTRY_COMPARE(g.page->tiles().size(), g.history->vuzasCount());
        QVERIFY(g.page->tiles().contains("y2")); // the history's newest
        QVERIFY(!g.ui()->pageFrame->isVisible());
        QCOMPARE(g.ui()->stackedView->currentIndex(), 0);
    }

    void clearingDuringASearchDropsItsReply()
    {
        standin::Fault slow;
        slow.delayMs = 300;
        slow.times = 1;
        g.service.setFault("POST", "/v1/search/vuzas", slow);
        type("x");
        g.page->setSearchText(QString());
        QVERIFY(!g.controllers->isSearchMode());
        QTRY_COMPARE_WITH_TIMEOUT(answered, 1, 10000); // the slow reply has come
        QVERIFY(!g.controllers->isSearchMode());
        QCOMPARE(g.page->tiles().size(), g.history->vuzasCount());
    }

    // A hit's tile made while the search was shown, kept when the search
    // ends because the history has the vuza too, asks the history for its
    // pictures: the search's image index is emptied with the next search.
    void tileOfAHitServesTheHistoryAfterTheSearch()
    {
        g.page->setSearchText("x number 0");
        QTRY_VERIFY(g.page->tiles().contains("x000"));
        QCOMPARE(g.page->tiles().value("x000")->imageController(), g.searchStore->imageController());
        QVERIFY(!g.history->findVuza("x000"));
        g.history->addVuza(g.searchStore->findVuza("x000"), true);
        g.page->setSearchText(QString());
        QTRY_VERIFY(!g.controllers->isSearchMode());
        // The history's rebuild follows the search's fade.
        QTRY_VERIFY_WITH_TIMEOUT(g.page->tiles().contains("x000")
                                     && g.page->tiles().value("x000")->imageController() == g.history->imageController(),
                                 20000);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // What failed, in words a user reads: the service's own message
        // when it sent one, never an error id or Qt's transfer text.
        QTest::newRow("401") << 401 << QByteArray("denied")
                             << "The search failed. The service did not accept the sign-in (HTTP 401). Please sign "
                                "in again.";
        QTest::newRow("500 with the service's message")
            << 500 << QByteArray() << "The search failed. Refused.";
        QTest::newRow("500 without a message")
            << 500 << QByteArray("oops")
            << "The search failed. The service ran into an error (HTTP 500). Please try again later.";
        QTest::newRow("error on a 200")
            << 200 << QByteArray(R"({"errors":[{"id":"search_down","message":"Search is resting"}]})")
            << "The search failed. Search is resting";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "The search failed. " + APIHandler::kGenericErrorText;
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        g.page->setSearchText("y");
        QVERIFY(this->shown(2));
        standin::Fault fault;
        fault.status = status;
        fault.errorIds = QStringList{"refused"};
        fault.body = reply;
        fault.exactBody = !reply.isEmpty();
        g.service.setFault("POST", "/v1/search/vuzas", fault);
        const int narrowest = g.page->minimumSizeHint().width();
        g.page->refreshSearch();
        QTRY_VERIFY2_WITH_TIMEOUT(g.ui()->label->text().startsWith("The search failed. "),
                                  qPrintable(g.ui()->label->text()), 10000);
        QCOMPARE(g.ui()->label->text(), shown);
        // The message wraps within the page: the window need not widen.
        QVERIFY2(g.page->minimumSizeHint().width() <= narrowest,
                 qPrintable(QString("%1 > %2").arg(g.page->minimumSizeHint().width()).arg(narrowest)));
        QCOMPARE(g.ui()->stackedView->currentIndex(), 1);
        // A rebuild meanwhile (a picture, a change of the history) leaves
        // the error shown: the empty store is no answer.
        g.page->onVuzasChanged();
        QCOMPARE(g.ui()->label->text(), shown);
        QCOMPARE(g.ui()->stackedView->currentIndex(), 1);
        // Nothing else changes.
        QVERIFY(g.controllers->isSearchMode());
        QVERIFY(!g.ui()->deleteAllVuzasButton->isEnabled());
        QCOMPARE(g.page->lastSearchQuery(), QStringLiteral("y"));
    }

    // A hit deleted by its tile's cross leaves the counts under the hits as
    // well (the pending third "y" is counted, not shown).
    void deletedHitLeavesTheCounts()
    {
        auto restore = qScopeGuard([&] { g.seed("y1", 5001, "y 1"); });
        type("y");
        QVERIFY(shown(2));
        QCOMPARE(resultText(), QStringLiteral("Showed 1-3 of 3 vuzas"));
        QGraphicsView* view = g.ui()->vuzasView;
        VuzaGraphicsItem* tile = g.page->tiles().value("y1");
        QVERIFY(tile);
        const int asked = g.confirmations.size();
        const QPoint cross =
            view->mapFromScene(tile->mapToScene(QRectF(tilegeometry::deleteButtonRect(tile->boundingRect().toRect())).center()));
        QTest::mouseMove(view->viewport(), cross);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cross);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cross);
        QCOMPARE(g.confirmations.size(), asked + 1);
        QTRY_VERIFY(!g.page->tiles().contains("y1"));
        QCOMPARE(resultText(), QStringLiteral("Showed 1-2 of 2 vuzas"));
        QCOMPARE(pageLabel(), QStringLiteral("1 / 1"));
        QTRY_COMPARE(g.count("DELETE", "/v1/vuzas/{id}"), 1);
    }
};

VELQUOR_TEST_MAIN(TestGallerySearch)
#include "tst_gallerysearch.moc"
