#include "imagecreator.h"

#include "imagerendergeometry.h"
#include "imageutils.h"
#include "screens.h"
#include "webviewwrapper.h"

#include <QBuffer>
#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <memory>
#include <new>
#include <utility>

namespace {

// The web engine paints on its own schedule, so a tile is copied only once
// the view shows the frame with the page in its new place: a strip below the
// tile carries a colour that changes with every move, drawn in the same frame.
// The view is looked at from the page's reply on, every few milliseconds (a
// look at the strip costs a fifth of one or so), so a picture of several
// tiles takes about a frame for each, not a fixed wait.
constexpr int kMarkRows = 4;
constexpr int kFrameRetryMs = 3;
constexpr int kFrameWaitMs = 20000;
const char kMarkId[] = "velquor-tile-mark";
constexpr int kMargin = 10;
constexpr int kTransparentBackground = 2;

} // namespace

ImageCreator::ImageCreator(const QUrl& page, QWidget* parent) : QObject(nullptr)
{
    // A window of its own, shown but never put on screen: a view inside the
    // parent's window gives no frames while that is hidden (another page
    // shown, the window closed to the tray or not popped up after a
    // capture), and the picture could not be drawn then. It has no parent:
    // a window shown as a child would have the parent's native window made
    // at once, before the parent ever shows.
    view = new QWebEngineView;
    view->setObjectName(QStringLiteral("imageCreator"));
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->resize(100, 100);
    view->show();
    // Its page loads once the result view's page is ready and warm, not
    // beside it: the two share one renderer, and the first result after a
    // start would wait for this page's load.
    wrapper = new WebViewWrapper(view, page, WebViewWrapper::LoadWhenAsked | WebViewWrapper::PicturesOnly);
    wrapper->setParent(this);
    connect(wrapper, &WebViewWrapper::resultApplied, this, &ImageCreator::onResultApplied);
    connect(wrapper, &WebViewWrapper::loadFinished, this, &ImageCreator::onPageLoaded);
    connect(wrapper, &WebViewWrapper::pageLost, this, &ImageCreator::onPageLost);
    connect(wrapper, &WebViewWrapper::pageUnavailable, this, &ImageCreator::onPageUnavailable);
    screenRect = utils::screenGeometry(parent);
}

ImageCreator::~ImageCreator()
{
    // The bridge drives the view: it goes first.
    delete wrapper;
    delete view;
}

void ImageCreator::loadPage()
{
    wrapper->loadPage();
}

QColor ImageCreator::pageBackground(const Preset& preset) const
{
    if (preset.backgroundMode == kTransparentBackground)
        return utils::contrastColor(preset.textColor());
    return preset.backgroundColor();
}

bool ImageCreator::createImage(ImageRenderJob job)
{
    if (job.text.isEmpty() || pageGone)
        return false;
    cancelled = false;
    if (!aheadJob.isEmpty() && job == aheadJob) {
        if (!currentJob.isEmpty()) {
            aheadAsked = true;
            return true;
        }
        if (!aheadPicture.isNull()) {
            const QImage picture = aheadPicture;
            dropAhead();
            // Signalled as a render's end is: after this call has returned.
            QMetaObject::invokeMethod(this, [this, picture] { emit imageReady(picture); }, Qt::QueuedConnection);
            return true;
        }
    }
    dropAhead();
    if (!currentJob.isEmpty()) {
        queuedJob = job;
        return true;
    }
    startJob(job);
    return true;
}

void ImageCreator::prepareImage(const ImageRenderJob& job)
{
    if (job.isEmpty() || !currentJob.isEmpty() || pageGone)
        return;
    dropAhead();
    aheadJob = job;
    cancelled = false;
    startJob(job);
}

void ImageCreator::dropAhead()
{
    aheadJob = ImageRenderJob();
    aheadAsked = false;
    aheadPicture = QImage();
}

void ImageCreator::cancel()
{
    cancelled = true;
    // One still drawn ends at its next step.
    if (currentJob.isEmpty())
        dropAhead();
}

void ImageCreator::startJob(const ImageRenderJob& job)
{
    currentJob = job;
    tile = QRect();
    canvas = QImage();
    finishing = false;
    // The page's reply to an earlier job's move is not taken for this job's.
    ++markSerial;
    // Nothing is asked of a page that is not there: a script sent while it
    // loads goes to the document the load replaces, and is lost.
    waitingForPage = !wrapper->isLoaded();
    if (waitingForPage) {
        wrapper->loadPage();
        return;
    }
    const double fontPixels = ImageRenderGeometry::fontPixels(job.preset.dpi, job.preset.fontSize);
    const double scale = ImageRenderGeometry::scale(fontPixels);
    const int width = ImageRenderGeometry::viewWidth(screenRect.width(), scale);
    view->resize(width, 50);

    // A render that was cut short leaves the page moved and widened. The
    // page does not always lay the render out at the view's new width: one
    // loaded while the window was hidden (in the tray) keeps the width the
    // view had before, 100 pixels, for the first job, which shrank a
    // structure's drawing and wrapped text to it. The body is given the
    // view's width itself, as the page lays it out.
    wrapper->runJavaScript(QStringLiteral("var s = document.body.style;s.removeProperty('margin-left');"
                                          "s.removeProperty('margin-top');s.removeProperty('min-width');"
                                          "var c = getComputedStyle(document.body);"
                                          "s.width = (%2 - parseFloat(c.marginLeft) - parseFloat(c.marginRight)) + 'px';"
                                          "var m = document.getElementById('%1');if (m) m.remove();")
                               .arg(QLatin1String(kMarkId))
                               .arg(width),
                           nullptr);
    wrapper->setColors(job.preset.textColor(), pageBackground(job.preset));
    wrapper->setFontSize(static_cast<int>(fontPixels));
    if (job.markdown)
        wrapper->setText(job.text, false, false, false);
    else
        wrapper->setLatex(job.text, false);
}

void ImageCreator::onPageLoaded()
{
    if (!waitingForPage)
        return;
    waitingForPage = false;
    // A cancel, or a newer job, asked for meanwhile counts first.
    if (currentJob.isEmpty() || interrupted())
        return;
    startJob(currentJob);
}

// The page's renderer has gone, and with it every answer the job was waiting
// for (its render, a move of the page, a frame): the job is drawn again, from
// its start, on the page loaded anew, and whoever waits for its picture, or
// behind it, gets it as usual. A picture whose tiles are all copied needs the
// page no more.
void ImageCreator::onPageLost()
{
    if (currentJob.isEmpty() || finishing)
        return;
    startJob(currentJob);
}

// No renderer can start for the page any more: the job that waits for it
// ends now, with a null image, and with it the one waiting behind it; none
// is taken from now on.
void ImageCreator::onPageUnavailable()
{
    pageGone = true;
    queuedJob = ImageRenderJob();
    if (currentJob.isEmpty() || finishing)
        return;
    ++markSerial;
    endRender(QImage());
}

bool ImageCreator::interrupted()
{
    if (cancelled) {
        currentJob = ImageRenderJob();
        queuedJob = ImageRenderJob();
        endRender(QImage());
        return true;
    }
    if (!queuedJob.isEmpty()) {
        const ImageRenderJob next = queuedJob;
        queuedJob = ImageRenderJob();
        currentJob = ImageRenderJob();
        canvas = QImage();
        startJob(next);
        return true;
    }
    return false;
}

void ImageCreator::onResultApplied(ContentInfo info)
{
    if (currentJob.isEmpty() || waitingForPage)
        return; // a render this renderer did not ask for
    if (interrupted())
        return;
    if (info.failed) {
        endRender(QImage());
        return;
    }
    // Below where anything is drawn the page is blank, and the picture is
    // trimmed to what is drawn: the canvas ends there, and a structure's
    // picture often takes a row of tiles less.
    QSize content = info.size;
    if (info.drawnHeight > 0) {
        // The trim looks at every second row from the bottom up: shortened
        // by an even number of rows, the canvas has it find the same edge,
        // and the picture comes out as from the whole page.
        content.setHeight(content.height() - (content.height() - info.drawnHeight) / 2 * 2);
    }
    canvasSize = ImageRenderGeometry::canvasSize(content);
    tile = ImageRenderGeometry::nextTileRect(QRect(), canvasSize);
    canvasSize = ImageRenderGeometry::fitToColumns(canvasSize, tile);
    if (!ImageRenderGeometry::canvasFits(canvasSize)) {
        endRender(QImage());
        return;
    }
    view->resize(tile.size() + QSize(0, kMarkRows));
    // The page is moved first, and the canvas made while the renderer lays
    // out and paints the first tile: a large canvas's fresh memory takes
    // tens of milliseconds to fill.
    positionPage();
    const QColor page = pageBackground(currentJob.preset);
    try {
        canvas = QImage(canvasSize, page.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    } catch (const std::bad_alloc&) {
        canvas = QImage();
    }
    if (canvas.isNull()) {
        endRender(QImage());
        return;
    }
    canvas.fill(page);
    // The view's first look at its new size makes its own picture anew,
    // some ten milliseconds for a large tile: taken now, while the page
    // moves, not once it has.
    frameShowsTile();
}

QColor ImageCreator::markColor(int serial)
{
    // Neighbouring moves differ in every channel; never black or white.
    return QColor(40 + (serial * 53) % 170, 40 + (serial * 97 + 60) % 170, 40 + (serial * 31 + 120) % 170);
}

void ImageCreator::positionPage()
{
    ++markSerial;
    const QColor mark = markColor(markSerial);
    const QString style = QStringLiteral("document.getElementsByTagName('body')[0].style");
    // The body is as wide as the canvas now (its width for the render's
    // layout given up), moved to show the tile.
    QString script = QStringLiteral("%1.width='';%1.marginLeft='-%2px';%1.marginTop='-%3px';%1.minWidth='%4px';")
                         .arg(style, QString::number(tile.left()), QString::number(tile.top()),
                              QString::number(canvasSize.width()));
    script += QStringLiteral("var m = document.getElementById('%1');"
                             "if (!m) { m = document.createElement('div'); m.id = '%1';"
                             "m.style.cssText = 'position:fixed;left:0;right:0;bottom:0;height:%2px;"
                             "z-index:2147483647;pointer-events:none';"
                             "document.documentElement.appendChild(m); }"
                             "m.style.background = 'rgb(%3,%4,%5)';")
                  .arg(QLatin1String(kMarkId), QString::number(kMarkRows), QString::number(mark.red()),
                       QString::number(mark.green()), QString::number(mark.blue()));
    QPointer<ImageCreator> self(this);
    wrapper->runJavaScript(script, [self, serial = markSerial](const QVariant&) {
        // Only the reply to the latest move goes on: not one to a move of a
        // job that ended meanwhile (its canvas could not be made) while
        // another has started.
        if (!self || serial != self->markSerial)
            return;
        self->frameWait.start();
        self->renderTileOfMove(serial);
    });
}

// A look at the frame that belongs to the move `serial`: one of a move
// since replaced (the job started again) is dropped.
void ImageCreator::renderTileOfMove(int serial)
{
    if (serial == markSerial)
        renderTile();
}

bool ImageCreator::frameShowsTile() const
{
    const int markTop = view->height() - kMarkRows;
    const QImage strip = view->grab(QRect(0, markTop, 8, kMarkRows)).toImage();
    if (strip.isNull())
        return false;
    const QColor seen = strip.pixelColor(strip.width() / 2, strip.height() / 2);
    const QColor expected = markColor(markSerial);
    return qAbs(seen.red() - expected.red()) <= 2 && qAbs(seen.green() - expected.green()) <= 2
           && qAbs(seen.blue() - expected.blue()) <= 2;
}

void ImageCreator::renderTile()
{
    if (currentJob.isEmpty() || interrupted())
        return;
    if (!frameShowsTile()) {
        if (frameWait.elapsed() < kFrameWaitMs) {
            QTimer::singleShot(kFrameRetryMs, this, [this, serial = markSerial] { renderTileOfMove(serial); });
            return;
        }
        qWarning() << "The web view did not paint the page at its tile" << tile << "within" << kFrameWaitMs << "ms";
        endRender(QImage());
        return;
    }
    try {
        // A painter reaches no further than 32,767 pixels from its device's
        // corner: the tile is painted into an image of its own part of the
        // canvas's memory, from that image's corner, however far down or
        // across the canvas it lies.
        const QRect part = tile & canvas.rect();
        QImage target(canvas.bits() + part.top() * canvas.bytesPerLine() + part.left() * (canvas.depth() / 8),
                      part.width(), part.height(), canvas.bytesPerLine(), canvas.format());
        const QRegion source(0, 0, view->width(), view->height() - kMarkRows);
        view->render(&target, QPoint(), source, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    } catch (const std::bad_alloc&) {
        endRender(QImage());
        return;
    }
    tile = ImageRenderGeometry::nextTileRect(tile, canvasSize);
    if (!tile.isNull()) {
        positionPage();
        return;
    }
    finishImage();
}

QImage ImageCreator::finishedPicture(const QImage& drawn, const Preset& preset, bool noMargin, const QColor& page)
{
    const bool transparent = preset.backgroundMode == kTransparentBackground;
    const QColor fill = transparent ? QColor(Qt::transparent) : preset.backgroundColor();
    QImage image;
    try {
        // For a transparent background the frame is laid on the page's
        // colour and recoloured with the picture, to the fill as the page
        // is, in the frame's own memory: a picture of some megapixels takes
        // one new buffer, whose fresh memory costs more than the work done
        // in it.
        image = utils::trimImageBorders(drawn, transparent ? QColor() : preset.backgroundColor());
        if (!noMargin)
            image = utils::addImageMargins(image, kMargin, transparent ? page : fill);
        if (transparent && !image.isNull())
            image = utils::recolorImage(std::move(image), preset.textColor(), page, fill);
    } catch (const std::bad_alloc&) {
        image = QImage();
    }
    if (!image.isNull()) {
        const int dpm = ImageRenderGeometry::dotsPerMeter(preset.dpi);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    return image;
}

QByteArray ImageCreator::encodedPng(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

// The PNG the clipboard takes (some 40 ms for a structure's picture) is
// encoded on a thread of its own once the picture is handed out: the copy
// does not wait for it, only a paste that comes before it is done.
void ImageCreator::encodeAfter(const QImage& picture)
{
    if (picture.isNull())
        return;
    auto promise = std::make_shared<std::promise<QByteArray>>();
    drawnKey = picture.cacheKey();
    drawnPng = promise->get_future().share();
    QThread* encoding = QThread::create([promise, picture] { promise->set_value(encodedPng(picture)); });
    connect(encoding, &QThread::finished, encoding, &QObject::deleteLater);
    encoding->start();
}

std::shared_future<QByteArray> ImageCreator::pngBytes(const QImage& picture) const
{
    if (!picture.isNull() && picture.cacheKey() == drawnKey && drawnPng.valid())
        return drawnPng;
    std::promise<QByteArray> now;
    now.set_value(encodedPng(picture));
    return now.get_future().share();
}

void ImageCreator::finishImage()
{
    finishing = true;
    wrapper->runJavaScript(
        QStringLiteral("var m = document.getElementById('%1');if (m) m.remove();").arg(QLatin1String(kMarkId)),
        nullptr);
    wrapper->setColors(Qt::black, Qt::white);
    wrapper->setFontSize(12);

    const QImage drawn = std::move(canvas);
    canvas = QImage();
    // Tens of milliseconds for a large picture: done on a thread of its own,
    // while the GUI thread shows the result the picture is drawn for. The
    // job stays the running one until the picture is back; the thread ends
    // and goes by itself, also when the renderer has gone meanwhile.
    auto picture = std::make_shared<QImage>();
    QThread* finishing = QThread::create(
        [picture, drawn, preset = currentJob.preset, noMargin = currentJob.noMargin,
         page = pageBackground(currentJob.preset)] { *picture = finishedPicture(drawn, preset, noMargin, page); });
    connect(finishing, &QThread::finished, finishing, &QObject::deleteLater);
    connect(finishing, &QThread::finished, this, [this, picture] {
        if (interrupted())
            return;
        encodeAfter(*picture);
        endRender(*picture);
    });
    finishing->start();
}

void ImageCreator::endRender(const QImage& image)
{
    // While a job drawn ahead is known, no other one runs.
    const bool unasked = !aheadJob.isEmpty() && !aheadAsked;
    currentJob = ImageRenderJob();
    canvas = QImage();
    tile = QRect();
    finishing = false;
    waitingForPage = false;
    if (unasked) {
        // Kept for the ask that is expected; a failed or cancelled one is
        // drawn again when asked for.
        aheadPicture = image;
        if (image.isNull())
            dropAhead();
        return;
    }
    dropAhead();
    emit imageReady(image);
}
