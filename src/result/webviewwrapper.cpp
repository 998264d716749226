#include "webviewwrapper.h"

#include "apihandler.h"
#include "logwriter.h"
#include "pagecollector.h"
#include "rendererrecovery.h"
#include "renderreply.h"
#include "settingskeys.h"
#include "viewedgecover.h"

#include <QDebug>
#include <QEvent>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>

const QString WebViewWrapper::kReadyTitle = QStringLiteral("velquor-editor-ready");
const QString WebViewWrapper::kChemistryReadyTitle = QStringLiteral("velquor-editor-chemistry-ready");

namespace {

constexpr int kDefaultReadyTimeoutMs = 10000;
// How long a render's answer waits for the chemistry module at most.
constexpr int kChemistryTimeoutMs = 20000;
// How long a page is left alone before it says so (leftAlone).
constexpr int kQuietMs = 1000;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

WebViewWrapper::WebViewWrapper(QWebEngineView* view, const QUrl& page, int flags)
    : QObject(nullptr), view(view), flags(flags), collector(PageCollector::shared())
{
    qRegisterMetaType<ContentInfo>("ContentInfo");
    if (flags & CoverWhileBusy) {
        cover = new QWidget(view);
        cover->hide();
    }
    if (!(flags & PicturesOnly)) {
        edgeCovers[0] = new ViewEdgeCover(view, Qt::BottomEdge);
        edgeCovers[1] = new ViewEdgeCover(view, Qt::RightEdge);
    }
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, (flags & ScrollBars) != 0);
    view->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);

    readyTimer = new QTimer(this);
    readyTimer->setSingleShot(true);
    readyTimer->setInterval(kDefaultReadyTimeoutMs);
    connect(readyTimer, &QTimer::timeout, this, &WebViewWrapper::finishLoading);
    chemistryTimer = new QTimer(this);
    chemistryTimer->setSingleShot(true);
    chemistryTimer->setInterval(kChemistryTimeoutMs);
    connect(chemistryTimer, &QTimer::timeout, this, &WebViewWrapper::releaseHeldReply);
    quietTimer = new QTimer(this);
    quietTimer->setSingleShot(true);
    quietTimer->setInterval(kQuietMs);
    connect(quietTimer, &QTimer::timeout, this, &WebViewWrapper::onQuiet);

    const bool selectable = (flags & Selectable) != 0;
    connect(view, &QWebEngineView::loadFinished, this,
            [this, selectable](bool ok) { onLoadFinished(ok, selectable); });
    connect(view, &QWebEngineView::titleChanged, this, &WebViewWrapper::onTitleChanged);
    auto* recovery = new RendererRecovery(view->page(), this);
    connect(recovery, &RendererRecovery::rendererLost, this, &WebViewWrapper::reloadAfterRendererLoss);
    connect(recovery, &RendererRecovery::rendererCannotStart, this, &WebViewWrapper::pageUnavailable);
    pageUrl = page;
    // A view that is not on screen holds no page (nor its renderer's work)
    // until it shows; renders asked for meanwhile wait as during a load.
    if ((flags & LoadWhenShown) && !view->isVisible())
        view->installEventFilter(this);
    else if (!(flags & LoadWhenAsked))
        startLoading();

    // The web engine started: the start-up recovery need not step in.
    settings::kWebEngineInitPending.setValue(false);
    settings::kWebEngineCrashCount.setValue(0);
}

WebViewWrapper::~WebViewWrapper() = default;

void WebViewWrapper::startLoading()
{
    if (loadStarted || !view)
        return;
    loadStarted = true;
    view->removeEventFilter(this);
    qDebug().noquote() << "[WebViewWrapper] Page of" << viewName() << "loads, clock:" << LogWriter::clockMs();
    view->page()->load(pageUrl);
}

void WebViewWrapper::loadPage()
{
    startLoading();
}

void WebViewWrapper::reloadAfterRendererLoss()
{
    if (!loadStarted || !view)
        return;
    ++pageGeneration;
    readyTimer->stop();
    chemistryTimer->stop();
    heldReply.clear();
    drawingsAwaited = false;
    deferredReply.clear();
    formatsPending = false;
    knownPending = false;
    hideCover();
    // A newer render waiting goes first; otherwise the one on show, or the
    // one under way, whose answer (size and formats) a caller still awaits.
    if (queuedScript.isEmpty() && !shownScript.isEmpty()) {
        queuedScript = shownScript;
        queuedMeasureWidth = shownMeasureWidth;
        queuedRequest = renderingRequest;
    }
    busy = false;
    renderingScript.clear();
    pageLoaded = false;
    loaded = false;
    colorsPending = colorsGiven;
    qDebug().noquote() << "[WebViewWrapper] Page of" << viewName() << "loads again, clock:" << LogWriter::clockMs();
    view->page()->load(pageUrl);
    emit pageLost();
}

bool WebViewWrapper::isCurrent(const QPointer<WebViewWrapper>& self, int generation)
{
    return self && self->pageGeneration == generation;
}

bool WebViewWrapper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view && event->type() == QEvent::Show)
        startLoading();
    return QObject::eventFilter(watched, event);
}

void WebViewWrapper::send(const QString& script, const std::function<void(const QVariant&)>& callback)
{
    if (!view)
        return;
    if (callback)
        view->page()->runJavaScript(script, callback);
    else
        view->page()->runJavaScript(script);
}

QString WebViewWrapper::viewName() const
{
    if (!view)
        return QString();
    // The first of the program's own classes holding the view.
    const QObject* owner = view->parent();
    while (owner && QByteArray(owner->metaObject()->className()).startsWith('Q'))
        owner = owner->parent();
    const QString name = view->objectName().isEmpty() ? QStringLiteral("view") : view->objectName();
    return owner ? QString::fromLatin1(owner->metaObject()->className()) + QLatin1Char('.') + name : name;
}

void WebViewWrapper::setPageCollector(PageCollector* pageCollector)
{
    collector = pageCollector;
}

void WebViewWrapper::setReadyTimeout(int milliseconds)
{
    readyTimer->setInterval(milliseconds);
}

void WebViewWrapper::onLoadFinished(bool ok, bool selectable)
{
    // A view not yet asked for its page may report its empty one.
    if (pageLoaded || !loadStarted)
        return;
    if (!ok) {
        qWarning().noquote() << "[WebViewWrapper] Failed to load WebPage";
        APIHandler::sendLog(QStringLiteral("Failed to load WebPage"), QStringLiteral("warn"), QString());
        return;
    }
    pageLoaded = true;

    const QString bodyStyle = selectable ? QString()
                                         : QStringLiteral("-webkit-user-select: none !important; cursor:default;");
    send(
        QStringLiteral("var head = document.head;var node = document.createElement('style');"
                       "var textnode = document.createTextNode('body {")
        + bodyStyle
        + QStringLiteral("}#preview { display: flex; }');node.appendChild(textnode);head.appendChild(node);"));

    QPointer<WebViewWrapper> self(this);
    send(QStringLiteral("window.setFontSize(%1);").arg(fontSize), [self](const QVariant& reply) {
        if (!self)
            return;
        if (reply.type() != QVariant::Bool || !reply.toBool())
            qWarning().noquote() << "[WebViewWrapper] Failed set font, result: " + describeVariant(reply);
    });
    if (colorsPending)
        applyColors();

    if (view->title() == kReadyTitle)
        finishLoading();
    else
        readyTimer->start();
}

void WebViewWrapper::onTitleChanged(const QString& title)
{
    if (pageLoaded && !loaded && title == kReadyTitle)
        finishLoading();
    else if (title == kChemistryReadyTitle) {
        releaseHeldReply();
        drawingsDone = drawingsAwaited;
        tellStructuresDrawn();
    }
}

void WebViewWrapper::finishLoading()
{
    readyTimer->stop();
    if (loaded || !pageLoaded)
        return;
    loaded = true;
    qDebug().noquote() << "[WebViewWrapper] Page of" << viewName() << "ready, clock:" << LogWriter::clockMs();
    emit loadFinished();
    runQueuedScript();
    quietTimer->start();
}

void WebViewWrapper::setText(const QString& text, bool measureWidth, bool center, bool maxHeight)
{
    const QString script = QStringLiteral("window.turnOffMaxHeight();var v = window.setText(\"%1\", \"%2\", %3, %4); %5 v")
                               .arg(escapeJavaScriptString(text), center ? QStringLiteral("center") : QStringLiteral("left"),
                                    formatOptions(), copyButtonOptions(),
                                    maxHeight ? QStringLiteral("window.turnOnMaxHeight();") : QString());
    requestRender(script, measureWidth);
}

void WebViewWrapper::setLatex(const QString& latex, bool measureWidth)
{
    const QString script = QStringLiteral("window.turnOffMaxHeight();window.setText(\"\\\\[%1\\\\]\", \"center\", %2, %3)")
                               .arg(escapeJavaScriptString(latex), formatOptions(), copyButtonOptions());
    requestRender(script, measureWidth);
}

void WebViewWrapper::setPlainText(const QString& text, const QString& alignment)
{
    const QString script = QStringLiteral("window.turnOffMaxHeight();window.setText(\"%1\", \"%2\")")
                               .arg(escapeJavaScriptString(text), escapeJavaScriptString(alignment));
    requestRender(script, false);
}

void WebViewWrapper::setFontSize(int px)
{
    fontSize = px;
    renderingScript.clear();
    if (pageLoaded)
        send(QStringLiteral("window.setFontSize(%1);").arg(px));
}

void WebViewWrapper::setColors(const QColor& text, const QColor& background)
{
    pendingText = text;
    pendingBackground = background;
    for (ViewEdgeCover* edgeCover : edgeCovers) {
        if (edgeCover)
            edgeCover->setColor(background);
    }
    colorsPending = true;
    colorsGiven = true;
    renderingScript.clear();
    if (pageLoaded)
        applyColors();
}

void WebViewWrapper::applyColors()
{
    colorsPending = false;
    const QString script = QStringLiteral(
        "var style = document.createElement('style');var text = document.createTextNode('body { background-color: %1; "
        "color: %2; } #setText table tr, #preview-content table tr { background: none !important; } #tabular td { "
        "background: none !important; }');style.appendChild(text);document.head.appendChild(style);")
                               .arg(pendingBackground.name(), pendingText.name());
    send(script);
}

void WebViewWrapper::runJavaScript(const QString& script, const std::function<void(const QVariant&)>& callback)
{
    renderingScript.clear();
    send(script, callback);
}

bool WebViewWrapper::prepare(const QStringList& texts)
{
    if (!loaded || busy || texts.isEmpty())
        return false;
    warmUps = texts;
    warmUpRequests = renderRequests;
    qDebug().noquote() << "[WebViewWrapper] Page of" << viewName() << "prepared, clock:" << LogWriter::clockMs();
    warmUpNext();
    return true;
}

void WebViewWrapper::onQuiet()
{
    if (!loaded)
        return; // the page's next load starts the wait again
    if (busy) {
        quietTimer->start();
        return;
    }
    emit leftAlone();
}

// One text at a time, each once the page has answered the one before, and
// only while nothing was asked of the page meanwhile: a result asked for
// during the warm-up waits for one such render at most, and replaces it.
void WebViewWrapper::warmUpNext()
{
    const bool givenWay = !loaded || busy || renderRequests != warmUpRequests;
    if (warmUps.isEmpty() || givenWay) {
        warmUps.clear();
        if (!givenWay)
            emit warmedUp();
        return;
    }
    QString script = QStringLiteral("window.setText(\"%1\", \"left\", %2, %3);window.getFormats();")
                         .arg(escapeJavaScriptString(warmUps.takeFirst()), formatOptions(), copyButtonOptions());
    // What the next render replaces: an empty page.
    if (warmUps.isEmpty())
        script += QStringLiteral("window.setText(\"\", \"left\");");
    QPointer<WebViewWrapper> self(this);
    const int generation = pageGeneration;
    runJavaScript(script + QStringLiteral(" true"), [self, generation](const QVariant&) {
        if (isCurrent(self, generation))
            self->warmUpNext();
    });
}

QString WebViewWrapper::formatOptions() const
{
    return QStringLiteral("{include_mathml_word: %1, include_mathml: %2, include_asciimath: %3, include_latex: %4, "
                          "include_svg: %5, include_table_html: %6, include_tsv: %7, include_csv: %8, include_smiles: %9}")
        .arg(QLatin1String(boolText(settings::kShowMathmlWord.value())),
             QLatin1String(boolText(settings::kShowMathml.value())),
             QLatin1String(boolText(settings::kShowAsciiMath.value())), QLatin1String("false"),
             QLatin1String("true"), QLatin1String("true"), QLatin1String(boolText(settings::kShowTSV.value())),
             QLatin1String(boolText(settings::kShowCSV.value())), QLatin1String("true"));
}

QString WebViewWrapper::copyButtonOptions() const
{
    return QStringLiteral("{copyButtonEnabled: %1}").arg(QLatin1String(boolText(flags & CopyButton)));
}

void WebViewWrapper::requestRender(const QString& script, bool measureWidth)
{
    if (flags & LoadWhenAsked)
        startLoading();
    ++renderRequests;
    if (quietTimer->isActive())
        quietTimer->start();
    if (busy && script == renderingScript && measureWidth == renderingMeasureWidth) {
        // The page is rendering just this: that render's answer serves this
        // request too, and whatever waited would have been replaced by it;
        // so do its formats, when they were asked for already.
        if (formatsRequest == renderingRequest)
            formatsRequest = renderRequests;
        renderingRequest = renderRequests;
        queuedScript.clear();
        queuedMeasureWidth = false;
        return;
    }
    if (loaded && !busy) {
        // This runs at once: what waited for the load (asked for earlier, or
        // rendered again after a lost renderer) would come after it.
        queuedScript.clear();
        queuedMeasureWidth = false;
    }
    queuedRequest = renderRequests;
    runScript(script, measureWidth);
}

void WebViewWrapper::runScript(const QString& script, bool measureWidth)
{
    if (!loaded || busy) {
        queuedScript = script;
        queuedMeasureWidth = measureWidth;
        return;
    }
    busy = true;
    drawingsAwaited = false;
    renderingRequest = queuedRequest;
    renderingScript = script;
    renderingMeasureWidth = measureWidth;
    shownScript = script;
    shownMeasureWidth = measureWidth;
    showCover();
    if (!measureWidth) {
        sendRenderScript(script);
        return;
    }
    // The page runs scripts in the order they are sent: the content is laid
    // out at the width while the render measures it, with no round trip
    // between. A page gone fails the render's own reply.
    send(QStringLiteral("document.getElementById('content').style.width=screen.width / 2 - 20 + 'px';"));
    sendRenderScript(script);
    send(QStringLiteral("document.getElementById('content').style.removeProperty('width');"));
}

void WebViewWrapper::sendRenderScript(const QString& script)
{
    QPointer<WebViewWrapper> self(this);
    const int generation = pageGeneration;
    send(script, [self, generation](const QVariant& reply) {
        if (isCurrent(self, generation))
            self->onRenderReply(reply);
    });
}

void WebViewWrapper::onRenderReply(const QVariant& reply)
{
    if (!reply.isValid()) {
        handleInvalidReply();
        return;
    }
    // The render met a structure before the chemistry module was ready: its
    // answer (size, picture, formats) counts once the structure is drawn,
    // unless the caller takes it now and the drawing later.
    const bool drawingPending
        = reply.toList().value(1).toMap().value(QStringLiteral("chemistryPending")).toBool();
    if (drawingPending && view && view->title() != kChemistryReadyTitle) {
        if (flags & DrawingsLater) {
            drawingsAwaited = true;
            drawingsDone = false;
            drawingsRequest = renderingRequest;
        } else {
            heldReply = reply;
            heldClock.start();
            chemistryTimer->start();
            return;
        }
    }
    deliverReply(reply);
}

void WebViewWrapper::tellStructuresDrawn()
{
    // While busy, the answer is still to be handled, which tells then.
    if (!drawingsAwaited || !drawingsDone || busy)
        return;
    drawingsAwaited = false;
    drawingsDone = false;
    // A newer render asked for has its own answer, drawn.
    if (drawingsRequest != renderRequests)
        return;
    QPointer<WebViewWrapper> self(this);
    const int generation = pageGeneration;
    const int request = drawingsRequest;
    send(QStringLiteral("window.getFormats()"), [self, generation, request](const QVariant& reply) {
        if (!isCurrent(self, generation) || request != self->renderRequests || !reply.isValid())
            return;
        const QJsonDocument document = QJsonDocument::fromJson(reply.toString().toUtf8());
        if (document.isObject() && !document.isEmpty())
            emit self->structuresDrawn(document.object());
    });
}

void WebViewWrapper::releaseHeldReply()
{
    chemistryTimer->stop();
    if (!heldReply.isValid())
        return;
    const QVariant reply = heldReply;
    heldReply.clear();
    deliverReply(reply, int(heldClock.elapsed()));
}

void WebViewWrapper::deliverReply(const QVariant& reply, int heldMs)
{
    // Render replies come only from the loaded page of this generation.
    requestFormats();
    if (flags & DeferResult) {
        // Told with its formats once they come.
        knownInfo = RenderReply::read(reply).info;
        knownPending = true;
        const int generation = pageGeneration;
        // Counted from the page's answer: one held for the chemistry module
        // (the first structure of a run) has waited that long already.
        QTimer::singleShot(std::max(0, deferMs - heldMs), this, [this, generation, reply]() {
            if (generation != pageGeneration)
                return;
            // The size waits for formats the page is slow to give (a long
            // task of its own under way): they come first all the same.
            if (formatsPending)
                deferredReply = reply;
            else
                handleValidReply(reply);
        });
        return;
    }
    handleValidReply(reply);
}

void WebViewWrapper::handleValidReply(const QVariant& reply)
{
    busy = false;
    knownPending = false;

    const RenderReply read = RenderReply::read(reply);
    if (read.warning.isEmpty() && read.invalidLatex && !(flags & TypingPreview))
        qWarning().noquote() << "[WebViewWrapper] Invalid latex";
    if (!read.warning.isEmpty())
        qWarning().noquote() << "[WebViewWrapper] " + read.warning;
    hideCover();
    if (view && collector)
        collector->rendered(view->page());
    const QJsonObject formats = earlyFormats;
    earlyFormats = QJsonObject();
    sizeGiven = true;
    // Formats of a render a newer one replaces would be taken for its.
    if (!formats.isEmpty() && formatsRequest == renderRequests)
        emit getNonLatexFormats(formats);
    emit resultApplied(read.info);
    tellStructuresDrawn();
    runQueuedScript();
}

void WebViewWrapper::handleInvalidReply()
{
    hideCover();
    emit resultApplied(ContentInfo());
    busy = false;
    runQueuedScript();
}

void WebViewWrapper::runQueuedScript()
{
    if (queuedScript.isEmpty())
        return;
    const QString script = queuedScript;
    const bool measureWidth = queuedMeasureWidth;
    queuedScript.clear();
    queuedMeasureWidth = false;
    runScript(script, measureWidth);
}

void WebViewWrapper::requestFormats()
{
    QPointer<WebViewWrapper> self(this);
    const int ask = ++formatsAsked;
    const int generation = pageGeneration;
    formatsRequest = renderingRequest;
    sizeGiven = false;
    earlyFormats = QJsonObject();
    formatsPending = true;
    send(QStringLiteral("window.getFormats()"), [self, generation, ask](const QVariant& reply) {
        if (!isCurrent(self, generation) || ask != self->formatsAsked)
            return;
        self->formatsPending = false;
        self->onFormatsReply(reply);
        if (self->deferredReply.isValid()) {
            const QVariant deferred = self->deferredReply;
            self->deferredReply.clear();
            self->handleValidReply(deferred);
        } else if (self->knownPending) {
            self->knownPending = false;
            // Of a render a newer one replaces, neither counts.
            if (self->formatsRequest == self->renderRequests)
                emit self->resultKnown(self->knownInfo, self->earlyFormats);
        }
    });
}

void WebViewWrapper::onFormatsReply(const QVariant& reply)
{
    // Formats of a render a newer one replaces would be taken for its.
    if (formatsRequest != renderRequests || !reply.isValid() || reply.isNull())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toString().toUtf8());
    if (document.isNull() || document.isEmpty() || !document.isObject())
        return;
    if (sizeGiven) {
        emit getNonLatexFormats(document.object());
    } else {
        earlyFormats = document.object();
    }
}

void WebViewWrapper::showCover()
{
    if (!cover || !view)
        return;
    cover->setGeometry(QRect(QPoint(0, 0), view->size()));
    cover->show();
    cover->raise();
}

void WebViewWrapper::hideCover()
{
    if (cover)
        cover->hide();
}
