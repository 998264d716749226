#pragma once

#include <QFrame>
#include <QStringList>

// A framed area that takes files dragged onto it or picked in a file dialog
// after a click, and reports the accepted local files.
class QDropZone : public QFrame
{
    Q_OBJECT

public:
    explicit QDropZone(QWidget* parent = nullptr);

    // The browse dialog's name filter, and the extensions (".png", lower
    // case with the dot) that dropped files must have; an empty list takes
    // every local file.
    void setFilters(const QString& nameFilter, const QStringList& extensions);

    QString nameFilter() const { return m_nameFilter; }
    QStringList extensions() const { return m_extensions; }

signals:
    // Never empty.
    void filesAdded(const QStringList& filePaths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void browseFiles();

    QString m_nameFilter;
    QStringList m_extensions;
};
