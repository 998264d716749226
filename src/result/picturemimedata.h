#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QStringList>

#include <future>

// A picture on the clipboard as PNG bytes ("PNG", and "image/png", the type
// the programs of an X11 desktop ask for when they paste a picture), given
// once a program asks: they are still being encoded when the picture is
// copied, off the GUI thread, and a paste that comes before they are done
// waits for them.
class PictureMimeData : public QMimeData
{
public:
    explicit PictureMimeData(std::shared_future<QByteArray> png) : png(std::move(png)) {}

    QStringList formats() const override { return {QStringLiteral("PNG"), QStringLiteral("image/png")}; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QVariant::Type preferred) const override
    {
        Q_UNUSED(preferred)
        if (!hasFormat(type) || !png.valid())
            return QVariant();
        return png.get();
    }

private:
    std::shared_future<QByteArray> png;
};
