#pragma once
// A heavy user's vuza store written on disk before the built program starts:
// the vuzas file and the pictures' index, each vuza with its gallery copy
// and original on disk, as after a full sync. The store's own classes write
// them, in the program's folders under the home given.
#include "imagefolder.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

namespace seededstore {

// Runs the body with this process's data folder and names those of the
// program in the home, so that the store's own classes write its files.
class AsTheProgram
{
public:
    explicit AsTheProgram(const QString& home)
        : m_data(qgetenv("XDG_DATA_HOME")), m_name(QCoreApplication::applicationName()),
          m_organization(QCoreApplication::organizationName()),
          m_testMode(QStandardPaths::isTestModeEnabled())
    {
        QStandardPaths::setTestModeEnabled(false);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        QCoreApplication::setApplicationName(QStringLiteral("Velquor Quarvint Tool"));
        QCoreApplication::setOrganizationName(QStringLiteral("Velquor"));
    }
    ~AsTheProgram()
    {
        qputenv("XDG_DATA_HOME", m_data);
        QCoreApplication::setApplicationName(m_name);
        QCoreApplication::setOrganizationName(m_organization);
        QStandardPaths::setTestModeEnabled(m_testMode);
    }

private:
    QByteArray m_data;
    QString m_name;
    QString m_organization;
    bool m_testMode;
};

// The pictures of each vuza: of this size and colour; the rendered result's
// picture too when asked.
struct Pictures
{
    QSize size{8, 8};
    QColor color{Qt::white};
    bool rendered = false;
};

// The vuzas file and the pictures' index of `count` vuzas of the user, made
// one a second (the newest has the highest index), each with its pictures
// on disk.
inline bool seedStore(const QString& home, const QString& user, int count, const Pictures& look = Pictures())
{
    const qint64 base = 1600000000;
    AsTheProgram as(home);
    VuzasContainer container(nullptr);
    VuzasImageController pictures;
    const QString folder = ImageFolder::path();
    if (folder.isEmpty())
        return false;
    QByteArray png;
    {
        QImage tile(look.size, QImage::Format_RGB32);
        tile.fill(look.color);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
    }
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        auto vuza = std::make_shared<VelquorVuza>(id, base + i, base + i / 3);
        vuza->latex = QStringLiteral("\\int_0^{%1} x^2 \\, dx = \\frac{%1^3}{3}").arg(i);
        vuza->text =
            QStringLiteral("The integral $\\int_0^{%1} x^2 \\, dx$ equals $\\frac{%1^3}{3}$.").arg(i);
        vuza->confidence = 0.97;
        vuza->imageUrl = QStringLiteral("https://images.example.org/%1/original.png").arg(id);
        vuza->renderedImageUrl = QStringLiteral("https://images.example.org/%1/rendered.png").arg(id);
        container.insert(vuza, false);
        pictures.requestImages(vuza, QPixmap());
        // The download gives the gallery copy and the original together.
        DownloadedImageInfoList files;
        for (const auto variant : {DownloadedImageInfo::ListCopy, DownloadedImageInfo::Original}) {
            DownloadedImageInfo info;
            info.size = look.size;
            info.variant = variant;
            info.path = folder + QStringLiteral("/%1-%2.png").arg(id).arg(int(variant));
            QFile file(info.path);
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
                return false;
            files << info;
        }
        pictures.onDownloadFinished(id, vuza->imageUrl, files);
        if (look.rendered) {
            DownloadedImageInfo info;
            info.size = look.size;
            info.path = folder + QStringLiteral("/%1-rendered.png").arg(id);
            QFile file(info.path);
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
                return false;
            pictures.onDownloadFinished(id, vuza->renderedImageUrl, {info});
        }
    }
    container.saveToFile(VuzasController::cacheFilePath(user));
    pictures.saveIndex();
    return QFile::exists(VuzasController::cacheFilePath(user)) &&
           QFile::exists(VuzasImageController::indexPath());
}

} // namespace seededstore
