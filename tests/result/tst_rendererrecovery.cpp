// The editor-page bridge when the renderer process its pages share ends
// under it (killed here by its process id, as the system kills it for its
// memory): every page loads again and renders again what it showed, a
// render under way is answered (size and formats), a render asked for
// meanwhile comes instead, and one line in the log tells of it. When the
// web engine's processes are all killed, none can start again: the user is
// told once, and the pages are not loaded again and again.
#include "testmain.h"

#include "childprocess.h"
#include "fakeeditorpage.h"
#include "processtree.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QStringList renderedTexts(QWebEngineView* view)
{
    QStringList texts;
    for (const QVariant& call : calls(view, QStringLiteral("setText")))
        texts << call.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

bool render(Fixture& page, const QString& text)
{
    QSignalSpy applied(page.bridge.get(), &WebViewWrapper::resultApplied);
    page.bridge->setText(text, false, false, false);
    return applied.wait(10000);
}

qint64 rendererOf(const Fixture& page)
{
    return page.view->page()->renderProcessPid();
}

// The log lines of a scope that tell of a lost renderer.
class RendererLines
{
public:
    RendererLines() { s_previous = qInstallMessageHandler(&RendererLines::handle); }
    ~RendererLines()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("renderer")) && message.contains(QLatin1String("load again")))
            s_lines << message;
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

bool killRenderer(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

QList<QMessageBox*> cannotStartNotices()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("rendererCannotStart") && widget->isVisible())
            boxes << qobject_cast<QMessageBox*>(widget);
    return boxes;
}

} // namespace

// Every process of the web engine killed at once (the renderer, and the
// processes that start renderers): two pages ask for a render each.
VELQUOR_CHILD_CASE(engineProcessesKilled)
{
    Fixture first(WebViewWrapper::DeferResult), second(0);
    CHILD_VERIFY(first.waitLoaded() && second.waitLoaded());
    CHILD_VERIFY(render(first, QStringLiteral("before")));
    QSignalSpy loads(first.view.get(), &QWebEngineView::loadStarted);
    // Each page is told that no renderer can start (the engine names no
    // status of its own for that); once both have been, and what that set
    // off has run, nothing more comes of it.
    QSet<QWebEnginePage*> told;
    bool settled = false;
    for (Fixture* page : {&first, &second}) {
        QWebEnginePage* webPage = page->view->page();
        QObject::connect(webPage, &QWebEnginePage::renderProcessTerminated, webPage,
                         [&, webPage](QWebEnginePage::RenderProcessTerminationStatus status) {
                             if (status <= QWebEnginePage::KilledTerminationStatus && status >= 0)
                                 return;
                             told.insert(webPage);
                             // After the recovery's own steps, taken from the
                             // event loop as this one is.
                             if (told.size() == 2 && !settled)
                                 QTimer::singleShot(0, webPage, [&] { settled = true; });
                         });
    }
    const QList<qint64> engine = processtree::processTree(getpid()).mid(1);
    CHILD_VERIFY(!engine.isEmpty());
    for (qint64 process : engine)
        ::kill(pid_t(process), SIGKILL);
    first.bridge->setText(QStringLiteral("after"), false, false, false);
    second.bridge->setText(QStringLiteral("after"), false, false, false);
    CHILD_VERIFY(QTest::qWaitFor([&] { return settled; }, 20000));
    // Once for both pages, and no endless loading.
    CHILD_COMPARE(cannotStartNotices().size(), 1);
    CHILD_VERIFY(loads.count() <= 1);
    const QString text = cannotStartNotices().first()->text();
    CHILD_VERIFY(text.contains(QLatin1String("start it again")));
    // Return (or Escape) closes it.
    QTest::keyClick(cannotStartNotices().first(), Qt::Key_Return);
    CHILD_VERIFY(QTest::qWaitFor([] { return cannotStartNotices().isEmpty(); }, 5000));
    return 0;
}

class TestRendererRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As in the program: one renderer process serves every page.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --renderer-process-limit=1");
    }

    // Both pages come back with what they showed, the vuza view's kind too
    // (its answers deferred, a cover while busy): the size and the formats
    // of that render come again. A caller that renders as soon as the page
    // is back has its render alone.
    void pagesComeBackWithWhatTheyShowed()
    {
        const int viewFlags = WebViewWrapper::Selectable | WebViewWrapper::ScrollBars | WebViewWrapper::DeferResult
                              | WebViewWrapper::CoverWhileBusy | WebViewWrapper::CopyButton;
        Fixture result(viewFlags), preview(WebViewWrapper::ScrollBars), listened(0);
        QVERIFY(result.waitLoaded());
        QVERIFY(preview.waitLoaded());
        QVERIFY(listened.waitLoaded());
        QVERIFY(render(result, QStringLiteral("the result")));
        QVERIFY(render(preview, QStringLiteral("the preview")));
        QVERIFY(render(listened, QStringLiteral("before")));
        QVERIFY(rendererOf(result) > 0);
        QCOMPARE(rendererOf(preview), rendererOf(result));
        QCOMPARE(rendererOf(listened), rendererOf(result));
        connect(listened.bridge.get(), &WebViewWrapper::loadFinished, listened.bridge.get(),
                [&] { listened.bridge->setText(QStringLiteral("after"), false, false, false); });

        RendererLines log;
        QSignalSpy resultApplied(result.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy resultFormats(result.bridge.get(), &WebViewWrapper::getNonLatexFormats);
        QSignalSpy previewApplied(preview.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy listenedApplied(listened.bridge.get(), &WebViewWrapper::resultApplied);
        const qint64 lost = rendererOf(result);
        QVERIFY(killRenderer(lost));

        QTRY_COMPARE_WITH_TIMEOUT(resultApplied.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(previewApplied.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listenedApplied.count(), 1, 20000);
        QCOMPARE(resultApplied.first().first().value<ContentInfo>().size, QSize(120, 40));
        QVERIFY(!resultApplied.first().first().value<ContentInfo>().failed);
        QTRY_COMPARE(resultFormats.count(), 1);
        QVERIFY(rendererOf(result) > 0);
        QVERIFY(rendererOf(result) != lost);
        QCOMPARE(renderedTexts(result.view.get()), QStringList{QStringLiteral("the result")});
        QCOMPARE(renderedTexts(preview.view.get()), QStringList{QStringLiteral("the preview")});
        QCOMPARE(renderedTexts(listened.view.get()), QStringList{QStringLiteral("after")});
        QVERIFY(!result.bridge->isBusy());

        // One line for the three pages.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().contains(QLatin1String("3 result page(s)")), qPrintable(log.lines().first()));

        // The pages go on as before.
        QVERIFY(render(result, QStringLiteral("next")));
        QCOMPARE(renderedTexts(result.view.get()), QStringList({QStringLiteral("the result"), QStringLiteral("next")}));
    }

    // The renderer goes while the page renders: the render is answered by
    // the page loaded again. One asked for meanwhile comes instead.
    void renderUnderWayIsAnswered_data()
    {
        QTest::addColumn<bool>("askedMeanwhile");
        QTest::newRow("the one under way") << false;
        QTest::newRow("a newer one") << true;
    }

    void renderUnderWayIsAnswered()
    {
        QFETCH(bool, askedMeanwhile);
        Fixture page(WebViewWrapper::DeferResult | WebViewWrapper::CoverWhileBusy);
        QVERIFY(page.waitLoaded());
        QVERIFY(evaluate(page.view.get(), QStringLiteral("window.nextReply = 'hang'; true")).toBool());
        QSignalSpy applied(page.bridge.get(), &WebViewWrapper::resultApplied);
        QSignalSpy formats(page.bridge.get(), &WebViewWrapper::getNonLatexFormats);
        page.bridge->setText(QStringLiteral("under way"), false, false, false);
        QVERIFY(page.bridge->isBusy());
        QVERIFY(killRenderer(rendererOf(page)));
        if (askedMeanwhile)
            page.bridge->setText(QStringLiteral("newer"), false, false, false);

        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 20000);
        QVERIFY(!applied.first().first().value<ContentInfo>().failed);
        QTRY_COMPARE(formats.count(), 1);
        QCOMPARE(renderedTexts(page.view.get()),
                 QStringList{askedMeanwhile ? QStringLiteral("newer") : QStringLiteral("under way")});
        QVERIFY(!page.bridge->isBusy());
    }

    // The engine names a renderer's end "normal" when it could not learn
    // how it ended: the page shows nothing all the same and loads again.
    void endNamedNormalIsALoss()
    {
        Fixture page(0);
        QVERIFY(page.waitLoaded());
        QVERIFY(render(page, QStringLiteral("shown")));
        QSignalSpy loaded(page.bridge.get(), &WebViewWrapper::loadFinished);
        emit page.view->page()->renderProcessTerminated(QWebEnginePage::NormalTerminationStatus, 0);
        QVERIFY(loaded.wait(15000));
        QTRY_COMPARE(renderedTexts(page.view.get()), QStringList{QStringLiteral("shown")});
    }

    // No renderer can start again: the user is told once, in a notice that
    // says to start the program again.
    void engineProcessesKilled()
    {
        const ChildResult child = ChildProcess::run(QStringLiteral("engineProcessesKilled"));
        QVERIFY2(!child.crashed && child.exitCode == 0, child.output.constData());
        QVERIFY2(child.output.contains("cannot start its renderer again"), child.output.constData());
    }
};

VELQUOR_TEST_MAIN(TestRendererRecovery)
#include "tst_rendererrecovery.moc"
