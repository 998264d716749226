#pragma once

#include "contentinfo.h"
#include "imagerenderjob.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QUrl>

#include <future>

class QWebEngineView;
class QWidget;
class WebViewWrapper;

// Renders a result (one LaTeX expression or a Markdown text) into a picture
// with an export preset, on its own web view in a window never put on
// screen: the page is copied in tiles of at most 1000 x 1000 pixels,
// then trimmed, recoloured, framed and stamped with the preset's resolution.
class ImageCreator : public QObject
{
    Q_OBJECT

public:
    // The view is a window of its own, owned here; `parent` gives the
    // screen the pictures are drawn for.
    ImageCreator(const QUrl& page, QWidget* parent);
    ~ImageCreator() override;

    // False for an empty text (nothing happens); otherwise the job starts,
    // or waits for the running render's next step, replacing a waiting one.
    bool createImage(ImageRenderJob job);
    // Loads the page the pictures are drawn in; it loads at the first
    // picture otherwise.
    void loadPage();
    // Starts the picture a copy is expected to ask for soon, while nothing
    // else is drawn: a createImage() of the same job then takes it over, or
    // takes the finished picture at once. Until then nothing is signalled;
    // any other job, or a cancel, drops it. Nothing happens while a render
    // runs.
    void prepareImage(const ImageRenderJob& job);
    // The render in progress ends at its next step with a null image.
    void cancel();
    bool isCancelled() const { return cancelled; }
    // False once no renderer can start for the page: no job is taken then
    // (createImage is false), and the one running ended with a null image.
    bool canDraw() const { return !pageGone; }
    // A picture is being drawn, asked for or ahead of its ask.
    bool isDrawing() const { return !currentJob.isEmpty(); }

    WebViewWrapper* bridge() const { return wrapper; }
    QWebEngineView* pictureView() const { return view; }

    // The picture as PNG bytes: for the last picture drawn those encoded
    // after it, off the GUI thread (perhaps not done yet); for any other
    // image encoded now.
    std::shared_future<QByteArray> pngBytes(const QImage& picture) const;

    // The copied canvas trimmed, recoloured for a transparent background
    // (the page drawn in `page`), framed unless `noMargin`, and stamped with
    // the preset's resolution; a null image when memory ran out. The canvas
    // is left as it is.
    static QImage finishedPicture(const QImage& drawn, const Preset& preset, bool noMargin, const QColor& page);

signals:
    // Once for every render that ends: the picture, or a null image when the
    // render failed, ran out of memory or was cancelled.
    void imageReady(QImage image);

private:
    void startJob(const ImageRenderJob& job);
    void onPageLoaded();
    void onPageLost();
    void onPageUnavailable();
    void onResultApplied(ContentInfo info);
    bool interrupted();
    void positionPage();
    void renderTile();
    void renderTileOfMove(int serial);
    bool frameShowsTile() const;
    static QColor markColor(int serial);
    void finishImage();
    static QByteArray encodedPng(const QImage& picture);
    void encodeAfter(const QImage& picture);
    void endRender(const QImage& image);
    void dropAhead();
    QColor pageBackground(const Preset& preset) const;

    QWebEngineView* view = nullptr;
    WebViewWrapper* wrapper = nullptr;
    ImageRenderJob currentJob;
    ImageRenderJob queuedJob;
    // The job drawn ahead of its ask (prepareImage), whether it has been
    // asked for since, and its picture once drawn while not asked for yet.
    ImageRenderJob aheadJob;
    bool aheadAsked = false;
    QImage aheadPicture;
    // The last picture drawn (its cache key) and its PNG bytes.
    qint64 drawnKey = 0;
    std::shared_future<QByteArray> drawnPng;
    bool cancelled = false;
    // The running job starts once the page is there (its first load, or a
    // load after its renderer was lost).
    bool waitingForPage = false;
    // The running job's tiles are all copied: its picture is being finished.
    bool finishing = false;
    // No renderer can start for the page any more.
    bool pageGone = false;
    QImage canvas;
    QSize canvasSize;
    QRect tile;
    QRect screenRect;
    int markSerial = 0;
    QElapsedTimer frameWait;
};
