/*
 * Paints one gallery card and turns mouse events into three callbacks. The card's rectangles are
 * worked out anew from the shared tile width and the view mode, so painting and hit tests agree.
 * Painting first calls loadPictures(), which asks the image cache for a picture with a file path
 * and the image controller for one without; until an image is there, a placeholder is drawn. Hover
 * events set the flags that both painting and the mouse release read. The tile drops its images
 * and evicts them from the cache when a picture's path changes, on release and on destruction.
 */
#include "vuzagraphicsitem.h"

#include "imagecache.h"
#include "imageloader.h"
#include "imageutils.h"
#include "tilegeometry.h"
#include "tilewidth.h"
#include "vuzasimagecontroller.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QPainter>

namespace {

const QColor kButtonHover("#F3F2F7");
const QColor kCross("#83838B");
const QColor kBorderHovered("#065F5C");
const QColor kBorder("#E8E8EE");
const QColor kFrameFill("#F6F6F8");

// Shared by all tiles; while it is empty, nowSeconds() reads the system clock.
std::function<qint64()> clockSource;

qint64 nowSeconds()
{
    return clockSource ? clockSource() : QDateTime::currentSecsSinceEpoch();
}

// The placeholder and the web icon are rendered once, on first use on the
// GUI thread (or when the page prepares them), already at the size they are
// painted at and in a format painted without conversion.
constexpr int kPlaceholderSide = 134;

const QImage& placeholder()
{
    // Fitted into 100 x 100 with its proportions kept, then stretched to exactly 134 x 134,
    // because paintPart() centres it by that constant and not by the image's own size.
    static const QImage image = ImageLoader::paintReady(
        QImage(QStringLiteral(":/images/new_design/no_image.svg"))
            .scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .scaled(kPlaceholderSide, kPlaceholderSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return image;
}

const QImage& webIcon()
{
    static const QImage image =
        ImageLoader::paintReady(QImage(QStringLiteral(":/images/new_design/view_menu_open_16x16.svg"))
                                    .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return image;
}

// The rounded clip of a picture part, by size: every tile of a layout has
// the same two sizes, so the region is made once rather than per paint.
const QRegion& roundedClip(const QSize& size)
{
    static QHash<quint64, QRegion> regions;
    // Width in the upper 32 bits, height in the lower. The casts through quint32 keep a negative
    // height from spreading its sign bits over the width.
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    auto found = regions.constFind(key);
    if (found != regions.constEnd())
        return *found;
    // Resizing the gallery brings new sizes, so the table is emptied once it holds more than 16.
    // The reference returned is therefore to be used at once: a later call may clear or rehash the
    // table.
    if (regions.size() > 16)
        regions.clear();
    return *regions.insert(key, utils::roundedRegion(size, 6));
}

bool hasFile(const TileImage& picture)
{
    return !picture.size.isEmpty() && !picture.path.isEmpty();
}

} // namespace

// The three callbacks have one type, so swapping two arguments still compiles: the order is click,
// open in web, delete.
VuzaGraphicsItem::VuzaGraphicsItem(VuzasImageController* images, Callback onClick, Callback onOpenInWeb,
                                   Callback onDelete, const QString& vuzaId)
    : id(vuzaId)
    , onClick(std::move(onClick))
    , onDelete(std::move(onDelete))
    , onOpenInWeb(std::move(onOpenInWeb))
    , images(images)
{
    // Graphics items get no hover events by default, and without them the button flags would stay
    // false and mouseReleaseEvent() would never run the delete or web callback.
    setAcceptHoverEvents(true);
}

VuzaGraphicsItem::~VuzaGraphicsItem()
{
    // Only a tile that asked the cache for its pictures has any there: a
    // large gallery's tiles mostly never did.
    if (picturesAsked)
        releaseImages();
}

int VuzaGraphicsItem::tileWidth()
{
    return TileWidth::value();
}

void VuzaGraphicsItem::setTileWidth(int width)
{
    TileWidth::setValue(width);
}

void VuzaGraphicsItem::setRedrawCallback(std::function<void(const QString&)> callback)
{
    ImageCache::instance().setLoadedCallback(std::move(callback));
}

void VuzaGraphicsItem::prepareSharedPictures()
{
    placeholder();
    webIcon();
}

void VuzaGraphicsItem::setClock(std::function<qint64()> clock)
{
    clockSource = std::move(clock);
}

QRectF VuzaGraphicsItem::boundingRect() const
{
    return tilegeometry::boundingRect(tileWidth(), mode);
}

void VuzaGraphicsItem::setCreatedAt(qint64 createdAt)
{
    created = createdAt;
    update();
}

void VuzaGraphicsItem::setConfidence(double confidence)
{
    confidenceValue = confidence;
    update();
}

void VuzaGraphicsItem::setViewMode(int viewMode)
{
    // Has to come before `mode` changes: the scene indexes the item by boundingRect(), which
    // depends on the mode.
    if (viewMode != mode)
        prepareGeometryChange();
    mode = viewMode;
    update();
}

void VuzaGraphicsItem::setRenderedImage(const TileImage& image)
{
    prepareGeometryChange();
    if (rendered.path != image.path && !rendered.path.isEmpty()) {
        rendered.image = QImage(); // the cache then holds the last copy, freed off this thread
        ImageCache::instance().evict(rendered.path);
    }
    // The decoded image is replaced as well, even when the path is the same; if `image` carries
    // none, the next loadPictures() asks the cache again.
    rendered = image;
}

void VuzaGraphicsItem::setListImage(const TileImage& image)
{
    prepareGeometryChange();
    if (list.path != image.path && !list.path.isEmpty()) {
        list.image = QImage(); // the cache then holds the last copy, freed off this thread
        ImageCache::instance().evict(list.path);
    }
    list = image;
}

void VuzaGraphicsItem::setTargetPos(const QPointF& pos)
{
    // Until the tile is marked loaded only the target is noted. setLoaded() does not move the
    // tile, so whoever calls it has to place it.
    target = pos;
    if (loaded)
        setPos(pos);
}

void VuzaGraphicsItem::updateGeometry()
{
    prepareGeometryChange();
    update();
}

void VuzaGraphicsItem::releaseImages()
{
    // Cleared so that the destructor does not evict again what is released here, unless pictures
    // are asked for in between.
    picturesAsked = false;
    rendered.image = QImage();
    list.image = QImage();
    if (!rendered.path.isEmpty())
        ImageCache::instance().evict(rendered.path);
    if (!list.path.isEmpty())
        ImageCache::instance().evict(list.path);
}

// Runs on each paint, so what is still missing is asked for again every time. Mode 0 skips the
// rendered picture and mode 1 the list picture; other modes take both.
void VuzaGraphicsItem::loadPictures()
{
    // Copies made while the tiles were narrower would be drawn enlarged.
    const int width = tileWidth();
    // Only a picture the mode shows can trigger this, and one request is made for the tile even
    // when both are too narrow.
    if (images
        && ((mode != 1 && VuzasImageController::isNarrowCopy(list.size, width))
            || (mode != 0 && VuzasImageController::isNarrowCopy(rendered.size, width))))
        images->remakeNarrowCopies(id, width);
    if (mode != 0 && rendered.image.isNull()) {
        if (rendered.path.isEmpty()) {
            if (images)
                images->requestRenderedImage(id);
        } else {
            // Tells the destructor that the cache may hold pictures of this tile.
            picturesAsked = true;
            rendered.image = ImageCache::instance().get(rendered.path, id);
        }
    }
    if (mode != 1 && list.image.isNull()) {
        if (list.path.isEmpty()) {
            if (images)
                images->requestOriginalImage(id);
        } else {
            picturesAsked = true;
            list.image = ImageCache::instance().get(list.path, id);
        }
    }
}

void VuzaGraphicsItem::paintPart(QPainter* painter, const QRect& area, const TileImage& picture, bool framed)
{
    // An 8 pixel margin on each side, and one more inside a frame so that the picture does not
    // cover its line: a 300 x 150 area leaves 284 x 134, or 282 x 132 when framed.
    QRect inner = area.adjusted(8, 8, -8, -8);
    if (framed) {
        painter->setPen(kBorder);
        painter->setBrush(kFrameFill);
        painter->drawRoundedRect(inner, 6, 6);
        inner = inner.adjusted(1, 1, -1, -1);
    }
    if (hasFile(picture) && !picture.image.isNull()) {
        painter->setClipRegion(roundedClip(inner.size()).translated(inner.topLeft()));
        // The proportions come from the decoded image, not from the recorded `picture.size`.
        painter->drawImage(tilegeometry::fittedRect(QRect(QPoint(), picture.image.size()), inner), picture.image);
    } else {
        // The centred placeholder keeps clear of the rounded corners: a
        // plain clip is enough, and cheap for the many tiles still waiting.
        painter->setClipRect(inner);
        // The offset may be negative, with the clip trimming the excess: in an inner height of 132
        // the placeholder starts at (132 - 134) / 2 = -1.
        painter->drawImage(QPoint(inner.x() + (inner.width() - kPlaceholderSide) / 2,
                                  inner.y() + (inner.height() - kPlaceholderSide) / 2),
                           placeholder());
    }
    // The clip would otherwise also cut off the other part, the buttons and the border painted
    // next.
    painter->setClipping(false);
}

void VuzaGraphicsItem::paintPictures(QPainter* painter, const QRect& bounds)
{
    // Each part shows its picture or, until that is decoded, the placeholder.
    loadPictures();
    if (mode != 1)
        paintPart(painter, tilegeometry::listRect(bounds, mode), list, true);
    if (mode != 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::NoBrush);
        paintPart(painter, tilegeometry::renderedRect(bounds, mode), rendered, false);
    }
}

void VuzaGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect bounds = boundingRect().toRect();

    // Pictures go first, so that the border and the header's contents are drawn over them.
    paintPictures(painter, bounds);

    // Delete button.
    const QRect deleteRect = tilegeometry::deleteButtonRect(bounds);
    painter->setPen(deleteHovered ? QPen(kButtonHover) : QPen(Qt::NoPen));
    painter->setBrush(deleteHovered ? QBrush(kButtonHover) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(deleteRect, 3, 3);
    painter->setPen(QPen(kCross, 1.3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The uneven margins centre the cross, because QRect's right and bottom are the last pixel
    // inside: in a 20 pixel button it runs from 4 to 16, around 10.
    const QRect cross = deleteRect.adjusted(4, 4, -3, -3);
    painter->drawLine(cross.topLeft(), cross.bottomRight());
    painter->drawLine(cross.topRight(), cross.bottomLeft());

    // Open-in-web button.
    const QRect webRect = tilegeometry::webButtonRect(bounds);
    painter->setPen(webHovered ? QPen(kButtonHover) : QPen(Qt::NoPen));
    painter->setBrush(webHovered ? QBrush(kButtonHover) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(webRect, 3, 3);
    const QRect iconRect = webRect.adjusted(2, 2, -2, -2);
    const QImage& icon = webIcon();
    const QSize iconSize = icon.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
    const QRect iconTarget(iconRect.topLeft() + QPoint((iconRect.width() - iconSize.width()) / 2,
                                                       (iconRect.height() - iconSize.height()) / 2),
                           iconSize);
    // The 20 pixel button less 2 on each side leaves 16, the size webIcon() was fitted to, so the
    // icon is normally drawn without scaling.
    if (iconTarget.size() == icon.size())
        painter->drawImage(iconTarget.topLeft(), icon);
    else
        painter->drawImage(iconTarget, icon);

    // Border.
    painter->setPen(hovered ? kBorderHovered : kBorder);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(bounds, 12, 12);

    // Age.
    QFont font = QApplication::font();
    font.setPixelSize(16);
    painter->setFont(font);
    const int lineHeight = QFontMetrics(font).height();
    const tilegeometry::AgeText age = tilegeometry::ageText(created, nowSeconds());
    // An unknown creation time gives an invalid colour, and no text is drawn.
    if (age.color.isValid()) {
        painter->setPen(age.color);
        // The point is the left end of the text's baseline, not its top corner.
        painter->drawText(QPoint(10, lineHeight + 5), age.text);
    }

    // Confidence.
    if (confidenceValue >= 0) {
        const QRect bar = tilegeometry::confidenceBar(bounds, lineHeight);
        painter->fillRect(bar, kBorder);
        painter->fillRect(tilegeometry::confidenceFill(bar, confidenceValue), utils::confidenceColor(confidenceValue));
        // Rounds the bar's ends by painting over its square corners, so it must follow both fills.
        // The 6 pixel line runs 3 pixels outside the bar, and its inner edge just touches the
        // bar's sides.
        painter->setPen(QPen(Qt::white, 6));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(bar.adjusted(-3, -3, 3, 3), 6, 6);
    }
    painter->restore();
}

void VuzaGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    hovered = true;
    update();
}

void VuzaGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QRect bounds = boundingRect().toRect();
    const bool deleteHit = QRectF(tilegeometry::deleteButtonRect(bounds)).contains(event->pos());
    const bool webHit = QRectF(tilegeometry::webButtonRect(bounds)).contains(event->pos());
    // Moves come in a steady stream; the tooltip and a repaint are needed only when the pointer
    // enters or leaves a button.
    if (deleteHit != deleteHovered || webHit != webHovered) {
        deleteHovered = deleteHit;
        webHovered = webHit;
        setToolTip(deleteHit ? QStringLiteral("Delete vuza") : webHit ? QStringLiteral("Open in Quillon Web") : QString());
        update();
    }
    QGraphicsItem::hoverMoveEvent(event);
}

void VuzaGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    // The pointer can leave the tile straight from a button, with no further move to clear that
    // button's flag.
    hovered = false;
    deleteHovered = false;
    webHovered = false;
    update();
}

void VuzaGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt sends the release only to an item that accepted the press.
    event->accept();
    pressed = true;
}

void VuzaGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (!pressed)
        return;
    pressed = false;
    const QRect bounds = boundingRect().toRect();
    // Dragging off the tile before letting go cancels the click.
    if (!QRectF(bounds).contains(event->pos()))
        return;
    // The position tells where the button was released, the hover flags where the pointer was
    // before the press, as Qt sends no hover moves while the tile holds the mouse. Both must
    // agree: a press on the card released over the delete button does nothing, and neither does a
    // press on that button released over the card.
    if (QRectF(tilegeometry::deleteButtonRect(bounds)).contains(event->pos())) {
        if (deleteHovered && onDelete)
            onDelete(this);
    } else if (QRectF(tilegeometry::webButtonRect(bounds)).contains(event->pos())) {
        if (webHovered && onOpenInWeb)
            onOpenInWeb(this);
    } else if (!deleteHovered && !webHovered && onClick) {
        onClick(this);
    }
}
