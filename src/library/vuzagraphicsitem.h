#pragma once

#include "tileimage.h"

#include <QGraphicsItem>
#include <QPointF>
#include <QString>

#include <functional>

class VuzasImageController;

// One vuza in the gallery: a rounded card with the vuza's age, a confidence
// bar, buttons to open it in the web application and to delete it, and
// below them its list-size picture, its rendered result or both. Pictures
// come from the image cache while painting; missing ones are asked from
// the image controller. GUI thread only.
class VuzaGraphicsItem : public QGraphicsItem
{
public:
    using Callback = std::function<void(VuzaGraphicsItem*)>;

    VuzaGraphicsItem(VuzasImageController* images, Callback onClick, Callback onOpenInWeb, Callback onDelete,
                     const QString& vuzaId);
    ~VuzaGraphicsItem() override;

    // The gallery's tile width, shared with the image downloader's thread.
    static int tileWidth();
    static void setTileWidth(int width);
    // The image cache's loaded callback.
    static void setRedrawCallback(std::function<void(const QString&)> callback);
    // Renders the placeholder and the web icon that every tile paints, so
    // that the first paint does not (GUI thread only).
    static void prepareSharedPictures();
    // The clock of the age text, in Unix seconds; an empty function restores
    // the system clock.
    static void setClock(std::function<qint64()> clock);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString vuzaId() const { return id; }
    qint64 createdAt() const { return created; }
    void setCreatedAt(qint64 createdAt);
    double confidence() const { return confidenceValue; }
    void setConfidence(double confidence);
    int viewMode() const { return mode; }
    void setViewMode(int viewMode);

    const TileImage& renderedImage() const { return rendered; }
    void setRenderedImage(const TileImage& image);
    // The image index the tile asks for its missing pictures: that of the
    // store the gallery currently shows.
    void setImageController(VuzasImageController* controller) { images = controller; }
    VuzasImageController* imageController() const { return images; }
    const TileImage& listImage() const { return list; }
    void setListImage(const TileImage& image);

    QPointF targetPos() const { return target; }
    void setTargetPos(const QPointF& pos);
    bool isLoaded() const { return loaded; }
    void setLoaded(bool isLoaded) { loaded = isLoaded; }

    // The shared tile width changed: the tile's size follows.
    void updateGeometry();
    // Drops both decoded images and their cache entries.
    void releaseImages();
    // Asks for the pictures the view mode shows, as a paint would: the image
    // cache starts decoding what it lacks, the image controller downloads
    // what is not on disk. The page calls it when the tile enters the scene,
    // so pictures are ready by the time the tile is scrolled into view.
    void loadPictures();

    bool isHovered() const { return hovered; }
    bool isDeleteHovered() const { return deleteHovered; }
    bool isWebHovered() const { return webHovered; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void paintPictures(QPainter* painter, const QRect& bounds);
    void paintPart(QPainter* painter, const QRect& area, const TileImage& picture, bool framed);

    QString id;
    qint64 created = 0;
    double confidenceValue = 0.0;
    bool hovered = false;
    bool deleteHovered = false;
    bool webHovered = false;
    bool pressed = false;
    Callback onClick;
    Callback onDelete;
    Callback onOpenInWeb;
    TileImage rendered;
    TileImage list;
    VuzasImageController* images;
    QPointF target;
    bool loaded = false;
    bool picturesAsked = false; // of the cache, since the pictures were last released
    int mode = 2;
};
