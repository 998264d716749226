#include "imagecreator.h"

#include "imagerendergeometry.h"
#include "imageutils.h"
#include "screens.h"
#include "webviewwrapper.h"

#include <QTimer>
#include <QWebEngineView>

#include <new>

namespace {

constexpr int kTileSettleMs = 200;
constexpr int kMargin = 10;
constexpr int kTransparentBackground = 2;

} // namespace

ImageCreator::ImageCreator(const QUrl& page, QWidget* parent) : QObject(nullptr)
{
    view = new QWebEngineView(parent);
    view->setGeometry(5000, 0, 100, 100);
    // Shown with its parent, also when the parent is already on screen.
    view->show();
    wrapper = new WebViewWrapper(view, page, 0);
    wrapper->setParent(this);
    connect(wrapper, &WebViewWrapper::resultApplied, this, &ImageCreator::onResultApplied);
    screenRect = utils::screenGeometry(parent);
}

ImageCreator::~ImageCreator() = default;

QColor ImageCreator::pageBackground(const Preset& preset) const
{
    if (preset.backgroundMode == kTransparentBackground)
        return utils::contrastColor(preset.textColor());
    return preset.backgroundColor();
}

bool ImageCreator::createImage(ImageRenderJob job)
{
    if (job.text.isEmpty())
        return false;
    cancelled = false;
    if (!currentJob.isEmpty()) {
        queuedJob = job;
        return true;
    }
    startJob(job);
    return true;
}

void ImageCreator::cancel()
{
    cancelled = true;
}

void ImageCreator::startJob(const ImageRenderJob& job)
{
    currentJob = job;
    tile = QRect();
    const double fontPixels = ImageRenderGeometry::fontPixels(job.preset.dpi, job.preset.fontSize);
    const double scale = ImageRenderGeometry::scale(fontPixels);
    if (view)
        view->resize(ImageRenderGeometry::viewWidth(screenRect.width(), scale), 50);

    // A render that was cut short leaves the page moved and widened.
    wrapper->runJavaScript(QStringLiteral("var s = document.body.style;s.removeProperty('margin-left');"
                                          "s.removeProperty('margin-top');s.removeProperty('min-width');"),
                           nullptr);
    wrapper->setColors(job.preset.textColor(), pageBackground(job.preset));
    wrapper->setFontSize(static_cast<int>(fontPixels));
    if (job.markdown)
        wrapper->setText(job.text, false, false, false);
    else
        wrapper->setLatex(job.text, false);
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
        canvas = QPixmap();
        startJob(next);
        return true;
    }
    return false;
}

void ImageCreator::onResultApplied(ContentInfo info)
{
    if (currentJob.isEmpty())
        return; // a render this renderer did not ask for
    if (interrupted())
        return;
    if (info.failed) {
        endRender(QImage());
        return;
    }
    canvasSize = ImageRenderGeometry::canvasSize(info.size);
    tile = ImageRenderGeometry::nextTileRect(QRect(), canvasSize);
    canvasSize = ImageRenderGeometry::fitToColumns(canvasSize, tile);
    try {
        canvas = QPixmap(canvasSize);
    } catch (const std::bad_alloc&) {
        canvas = QPixmap();
    }
    if (canvas.isNull()) {
        endRender(QImage());
        return;
    }
    canvas.fill(pageBackground(currentJob.preset));
    if (view)
        view->resize(tile.size());
    positionPage();
}

void ImageCreator::positionPage()
{
    const QString style = QStringLiteral("document.getElementsByTagName('body')[0].style");
    const QString script = QStringLiteral("%1.marginLeft='-%2px';%1.marginTop='-%3px';%1.minWidth='%4px';")
                               .arg(style, QString::number(tile.left()), QString::number(tile.top()),
                                    QString::number(canvasSize.width()));
    QPointer<ImageCreator> self(this);
    wrapper->runJavaScript(script, [self](const QVariant&) {
        if (self)
            QTimer::singleShot(kTileSettleMs, self.data(), [self]() { self->renderTile(); });
    });
}

void ImageCreator::renderTile()
{
    if (currentJob.isEmpty() || interrupted())
        return;
    if (!view) {
        endRender(QImage());
        return;
    }
    try {
        view->render(&canvas, tile.topLeft(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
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

void ImageCreator::finishImage()
{
    wrapper->setColors(Qt::black, Qt::white);
    wrapper->setFontSize(12);

    const Preset& preset = currentJob.preset;
    const bool transparent = preset.backgroundMode == kTransparentBackground;
    const QColor fill = transparent ? QColor(Qt::transparent) : preset.backgroundColor();
    QImage image;
    try {
        image = canvas.toImage();
        if (transparent) {
            image = utils::trimImageBorders(image, QColor());
            image = utils::recolorImage(image, preset.textColor(), pageBackground(preset), fill);
        } else {
            image = utils::trimImageBorders(image, preset.backgroundColor());
        }
        if (!currentJob.noMargin)
            image = utils::addImageMargins(image, kMargin, fill);
    } catch (const std::bad_alloc&) {
        image = QImage();
    }
    if (!image.isNull()) {
        const int dpm = ImageRenderGeometry::dotsPerMeter(preset.dpi);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    endRender(image);
}

void ImageCreator::endRender(const QImage& image)
{
    currentJob = ImageRenderJob();
    canvas = QPixmap();
    tile = QRect();
    emit imageReady(image);
}
