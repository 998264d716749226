#pragma once

#include <QLabel>
#include <QString>

// The line over the gallery that says the history could not be brought up
// to date (while its tiles stay as they were), shown once from the first
// failed sync and gone with the next one that succeeds.
class GallerySyncNote : public QLabel
{
    Q_OBJECT

public:
    explicit GallerySyncNote(QWidget* parent = nullptr);

signals:
    // It came or went: the gallery's view has another height.
    void shownChanged();

public slots:
    // A sync of the history ended; an empty failure is a success.
    void onSyncFinished(QString failure);
};
