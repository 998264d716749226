#pragma once

#include "contentinfo.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class PageCollector;
class QTimer;
class QWebEngineView;
class QWidget;
class ViewEdgeCover;

// Drives one web view that shows the result editor page: loads it, injects
// the styles, turns render requests into calls on the page (keeping at most
// one waiting while the page loads or is busy) and turns the page's answers
// into signals. When the page's renderer process ends abnormally, the page
// is loaded again and renders again what it showed or was rendering.
class WebViewWrapper : public QObject
{
    Q_OBJECT

public:
    enum Flag
    {
        Selectable = 1,     // text in the page can be selected
        ScrollBars = 2,     // the view shows scroll bars
        DeferResult = 4,    // a render answer is handled 200 ms after it arrives
        CoverWhileBusy = 8, // a cover widget lies over the view while a render runs
        CopyButton = 16,    // the page shows its copy button
        LoadWhenShown = 32, // the page loads when the view first shows, not before
        // The preview of text being typed: LaTeX that does not render yet is
        // the draft's, not logged as invalid at every key.
        TypingPreview = 64,
        // The page loads when loadPage() is called or a render is first
        // asked for, not before.
        LoadWhenAsked = 128,
        // The view is never seen: pictures are taken of it. Its edges are
        // left as the page draws them (see ViewEdgeCover), as whatever lies
        // over the view is in the pictures.
        PicturesOnly = 256,
        // A render that meets a structure before the chemistry module is
        // ready (the first of a run) is answered at once, the structure's
        // place shown being drawn, and structuresDrawn follows once it is.
        // Without it that answer is held until the structure is drawn, so
        // that a picture taken on it is whole.
        DrawingsLater = 512,
    };

    // The page's document title once it can render; it becomes the second
    // once the chemistry module, read only when a structure is first shown,
    // is ready (or known to be unusable) and that structure is drawn.
    static const QString kReadyTitle;
    static const QString kChemistryReadyTitle;

    WebViewWrapper(QWebEngineView* view, const QUrl& page, int flags);
    ~WebViewWrapper() override;

    // Markdown text; with measureWidth the page lays the content out at half
    // the screen width less 20 pixels.
    void setText(const QString& text, bool measureWidth, bool center, bool maxHeight);
    // One LaTeX expression as centred display mathematics.
    void setLatex(const QString& latex, bool measureWidth);
    // Text with the caller's alignment word and no format options.
    void setPlainText(const QString& text, const QString& alignment);

    void setFontSize(int px);
    // Applied at once when the page has loaded, otherwise kept and applied
    // when it loads.
    void setColors(const QColor& text, const QColor& background);

    // Hands the script to the page as it is.
    void runJavaScript(const QString& script, const std::function<void(const QVariant&)>& callback);

    // Has the loaded page, idle, render each text with its formats once and
    // then show nothing, so that the first result it renders finds the
    // page's script compiled and its tables built; warmedUp() follows. A
    // render asked for meanwhile ends the warm-up, without that signal.
    // False (and nothing done) while the page is not loaded or renders.
    bool prepare(const QStringList& texts);

    // Starts loading the page (of a view made with LoadWhenAsked); once only.
    void loadPage();

    bool isBusy() const { return busy; }
    bool isLoaded() const { return loaded; }

    // How long the bridge waits for the page to report that it is ready
    // before it treats the page as loaded anyway.
    void setReadyTimeout(int milliseconds);
    // How long DeferResult holds a render's answer (200 ms unless set).
    void setResultDeferral(int milliseconds) { deferMs = milliseconds; }

    // Where the renders this bridge applies are reported, so that what they
    // replaced is collected; the shared one unless a test gives its own.
    void setPageCollector(PageCollector* collector);

    static int defaultFontSize() { return 16; }

    // The page was asked for (at once, or when the view first showed).
    bool isLoadStarted() const { return loadStarted; }

signals:
    void loadFinished();
    void getNonLatexFormats(QJsonObject formats);
    void resultApplied(ContentInfo info);
    // With DeferResult, before the wait is over: the page has given the
    // render's size and then its formats (empty when it gave none), which
    // getNonLatexFormats and resultApplied give again once it is.
    void resultKnown(ContentInfo info, QJsonObject formats);
    // With DrawingsLater: the structures of the render on show, answered
    // while the chemistry module was still to come, are drawn; `formats`
    // are that render's formats again, with the module's own (MOL, InChI).
    // Not given when a newer render was asked for meanwhile.
    void structuresDrawn(QJsonObject formats);
    // The warm-up (prepare) rendered all its texts; a warm-up that a result
    // cut short ends without it.
    void warmedUp();
    // The loaded page has had no render asked of it for a second: once
    // after each load, put off by every render asked meanwhile.
    void leftAlone();
    // The page's renderer has gone: no script sent to the page before is
    // answered. The page loads again (isLoaded() is false until
    // loadFinished), and renders again what it showed or was rendering.
    void pageLost();
    // No renderer can start for the page any more: nothing asked of it is
    // answered until the program starts anew (the user has been told).
    void pageUnavailable();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLoading();
    // The renderer of the page has gone: nothing the page was asked will be
    // answered. Loads it again, to render what it showed once it is back.
    void reloadAfterRendererLoss();
    // Whether a reply to a script sent while the page was `generation`
    // still counts: the bridge is there and the page was not loaded anew.
    static bool isCurrent(const QPointer<WebViewWrapper>& self, int generation);
    // The view's object name (its parent's when it has none), for the log.
    QString viewName() const;
    void onLoadFinished(bool ok, bool selectable);
    void onTitleChanged(const QString& title);
    void finishLoading();
    // A render asked for by a caller: counted, then run or queued.
    void requestRender(const QString& script, bool measureWidth);
    void runScript(const QString& script, bool measureWidth);
    void sendRenderScript(const QString& script);
    void onRenderReply(const QVariant& reply);
    // `heldMs`: how long the answer was held since the page gave it.
    void deliverReply(const QVariant& reply, int heldMs = 0);
    void releaseHeldReply();
    // Gives structuresDrawn for the render answered before its structures
    // were drawn, once they are and its answer has been handled.
    void tellStructuresDrawn();
    void handleValidReply(const QVariant& reply);
    void handleInvalidReply();
    void warmUpNext();
    void onQuiet();
    void runQueuedScript();
    void requestFormats();
    void onFormatsReply(const QVariant& reply);
    void applyColors();
    void showCover();
    void hideCover();
    QString formatOptions() const;
    QString copyButtonOptions() const;

    // Hands a script to the page while the view exists.
    void send(const QString& script, const std::function<void(const QVariant&)>& callback = nullptr);

    QPointer<QWebEngineView> view; // not owned; may go before the bridge
    int flags;
    QUrl pageUrl;
    bool loadStarted = false;
    bool pageLoaded = false; // the document is there (styles and fonts can be applied)
    bool loaded = false;     // the page is ready for renders
    bool busy = false;
    int pageGeneration = 0; // counts the loads after a lost renderer
    int fontSize = defaultFontSize();
    QString queuedScript;
    bool queuedMeasureWidth = false;
    // The render the page is busy with; cleared once anything else reaches
    // the page meanwhile (fonts, colours, a caller's script).
    QString renderingScript;
    bool renderingMeasureWidth = false;
    // The last render script sent to the page: what it shows, or is busy
    // with.
    QString shownScript;
    bool shownMeasureWidth = false;
    // Renders asked for so far, and which of them the page is busy with and
    // which one waits: the formats of a render are given only while no newer
    // render was asked for.
    int renderRequests = 0;
    // The warm-up's texts still to render, and the render requests made
    // when it began.
    QStringList warmUps;
    int warmUpRequests = 0;
    QTimer* quietTimer = nullptr; // the second the page is left alone (leftAlone)
    int renderingRequest = 0;
    int queuedRequest = 0;
    // The formats of a deferred render are asked for with its answer and
    // given just before its size, so that what they add to the view (rows,
    // buttons) is there when the view takes its size: the render they were
    // asked for, whether its size was given, and formats held till then.
    int formatsRequest = 0;
    // The formats asked for last: an answer to an earlier ask is dropped.
    int formatsAsked = 0;
    bool sizeGiven = true;
    QJsonObject earlyFormats;
    // The formats asked for have not come yet; a deferred answer whose
    // time came meanwhile waits for them.
    bool formatsPending = false;
    QVariant deferredReply;
    int deferMs = 200;
    // The size of a deferred answer, given with its formats as soon as they
    // come, while the answer still waits.
    ContentInfo knownInfo;
    bool knownPending = false;
    QPointer<QWidget> cover;
    // The view's last device row and column, which its drawing may leave
    // unwritten at a fractional scale (see viewedgecover.h).
    QPointer<ViewEdgeCover> edgeCovers[2];
    bool colorsPending = false;
    bool colorsGiven = false;
    QColor pendingText;
    QColor pendingBackground;
    QTimer* readyTimer = nullptr;
    QVariant heldReply;               // a render's answer waiting for the chemistry module
    QElapsedTimer heldClock;          // since it came
    QTimer* chemistryTimer = nullptr; // the longest it waits
    // With DrawingsLater: the render on show was answered before its
    // structures were drawn (the request it answered), and they are drawn.
    bool drawingsAwaited = false;
    bool drawingsDone = false;
    int drawingsRequest = 0;
    QPointer<PageCollector> collector;
};
