#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the addresses the desktop services are asked to open, so that no
// browser or other program starts in a test.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

    void install(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                               QStringLiteral("file")})
    {
        m_schemes = schemes;
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    void uninstall()
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        m_schemes.clear();
    }

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList m_schemes;
};
