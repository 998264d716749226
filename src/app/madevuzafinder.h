#pragma once

#include "velquorvuza.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class VuzasController;

// Finds the vuza the service made for a picture whose answer was cut after
// the whole picture had gone out: the service may have done the work, and
// the list sync brings the vuzas made since. A vuza made since the picture
// was sent (by the service's clock, taken as this machine's), not held by
// the store then, and that no answer (a capture's, a scan's, a text's)
// brought, is taken as the picture's.
class MadeVuzaFinder : public QObject
{
    Q_OBJECT
public:
    // The store's view of the moment a picture is sent.
    struct Mark
    {
        qint64 sentAt = 0;  // seconds since 1970, this machine's clock
        QSet<QString> held; // ids of the store's vuzas made in that second or later
    };

    explicit MadeVuzaFinder(VuzasController* store, QObject* parent = nullptr);

    Mark mark() const;
    // A vuza that came by its own answer.
    void noteAnswered(const QString& id) { m_answered.insert(id); }
    // Syncs the store and calls `done` once, with the picture's vuza or
    // null: after the first sync started from now on has been merged, or
    // when none has been within 15 seconds.
    void find(const Mark& mark, std::function<void(VelquorVuzaPtr)> done);

private:
    VelquorVuzaPtr take(const Mark& mark);

    VuzasController* m_store;
    QSet<QString> m_answered;
};
