/*
 * Finds or creates the picture folder, picks unused file names in it and writes the PNG files.
 * `saveNewPng` joins the steps: `newFilePath` asks `path` for the folder, then `savePng` writes
 * the file. An empty string carries a failure up this chain.
 */
#include "imagefolder.h"

#include "privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

QString ImageFolder::path()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    if (locations.isEmpty() || locations.first().isEmpty()) {
        qCritical() << "Path for data not found";
        return QString();
    }
    const QString folder = locations.first() + QStringLiteral("/images");
    QDir dir(folder);
    if (!dir.exists() && !utils::makePrivateFolder(folder)) {
        qCritical() << "Failed to create path for images";
        return QString();
    }
    if (!dir.exists()) {
        qCritical() << "Folder for images not found";
        return QString();
    }
    return dir.absolutePath();
}

QString ImageFolder::newFilePath()
{
    const QString folder = path();
    if (folder.isEmpty())
        return QString();
    QString file;
    do {
        QString name = QUuid::createUuid().toString();
        // The UUID text has 38 characters; without two braces and four dashes 32 hex digits
        // remain.
        name.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    } while (QFile::exists(file));
    return file;
}

QString ImageFolder::saveNewPng(const QImage& image)
{
    const QString file = newFilePath();
    if (file.isEmpty())
        return QString();
    return savePng(image, file) ? file : QString();
}

bool ImageFolder::savePng(const QImage& image, const QString& file)
{
    QSaveFile out(file);
    // The order matters: a null image stops before anything is opened, and only `commit` puts the
    // data under the final name, so an earlier failure leaves a file already there untouched.
    if (image.isNull() || !out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
        out.cancelWriting();
        qCritical("Failed to save image to file: %s", qPrintable(file));
        return false;
    }
    utils::makePrivate(file);
    return true;
}
