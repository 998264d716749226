/*
 * Maps service error ids to translated field messages, filters the local files of a drop and reads
 * text files whole. The functions share no state and report failure by an empty result, so a
 * caller of readTextFile cannot tell an unreadable file from an empty one.
 */
#include "textutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTextStream>
#include <QUrl>

namespace utils {

QString emailErrorText(const QString& errorId)
{
    if (errorId == QLatin1String("email_not_found") || errorId == QLatin1String("email_not_found_or_already_verified"))
        return QCoreApplication::translate("utils", "Email not found");
    if (errorId == QLatin1String("email_already_exists"))
        return QCoreApplication::translate("utils", "Already exists");
    if (errorId == QLatin1String("email_not_verified"))
        return QCoreApplication::translate("utils", "Email is not verified");
    if (errorId == QLatin1String("invalid_email"))
        return QCoreApplication::translate("utils", "Invalid email");
    return QString();
}

QString passwordErrorText(const QString& errorId)
{
    if (errorId == QLatin1String("invalid_password"))
        return QCoreApplication::translate("utils", "Invalid password");
    if (errorId == QLatin1String("incorrect_password"))
        return QCoreApplication::translate("utils", "Incorrect password");
    return QString();
}

QStringList localFilesFromMimeData(const QMimeData* data, const QStringList& extensions)
{
    QStringList files;
    // A null pointer or a drop without a URI list counts as a drop of no files.
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only the part after the last dot is compared: "A.TAR.GZ" is tested as ".gz", and a name
        // without a dot as ".". List entries must therefore be lower case and start with the dot.
        if (extensions.isEmpty() || extensions.contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower()))
            files << path;
    }
    return files;
}

QString readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8"); // not the locale's codec, which may be ASCII only
    return stream.readAll();
}

} // namespace utils
