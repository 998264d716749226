#pragma once

#include "stopflag.h"
#include "velquorvuza.h"

#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <set>
#include <vector>

class VuzasImageController;

// The vuzas of one store in memory: in creation order (creation time, then
// id) for display and by id for look-ups, both sets holding the same
// records; and the per-user vuzas file that caches them. The image index is
// told which vuzas arrive, are replaced and leave. One thread only (the
// GUI's for a store; the file writer's for the copy it writes from).
class VuzasContainer
{
public:
    static constexpr qint32 kFileVersion = 2;

    explicit VuzasContainer(VuzasImageController* images);

    // Adds the record to each set that has no element with its key; with
    // requestImages the image index is offered the vuza (new or not).
    void insert(const VelquorVuzaPtr& vuza, bool requestImages, const QPixmap& local = QPixmap());
    // Puts the fresh copy in the place of the old one.
    void replace(const VelquorVuzaPtr& old, const VelquorVuzaPtr& fresh);
    // Nothing happens unless the id is held.
    void remove(const QString& id, qint64 createdAt, bool removeImages);
    // Empties both sets; the image index is not told.
    void clear();
    // Takes in records read from the vuzas file while this container was in
    // use: each one whose id is not held (a vuza held already came later).
    // The read sets are taken over whole and the few held records put into
    // them, so that a large file costs the GUI thread next to nothing; the
    // image index is not offered the file's records (the store does that
    // in steps). Not recorded as changes: the copy the file is written from
    // was read from the file too.
    void adopt(VuzasContainer&& read);

    int size() const;
    bool isEmpty() const { return m_byDate.empty(); }
    VelquorVuzaPtr find(const QString& id) const;
    VelquorVuzaPtr first() const;
    VelquorVuzaPtr last() const;
    // Neighbours in creation order; the argument itself at either end or
    // when it is not held; the oldest vuza for a null argument.
    VelquorVuzaPtr next(const VelquorVuzaPtr& vuza) const;
    VelquorVuzaPtr previous(const VelquorVuzaPtr& vuza) const;
    // {records before it in creation order (0 when not held), count}.
    QPair<int, int> position(const QString& id, qint64 createdAt) const;
    QVector<VelquorVuzaPtr> vuzas() const;
    // Calls visit with each record, newest first, until it returns false;
    // the records are not copied.
    template <typename Visit> void forEachNewestFirst(Visit visit) const
    {
        for (auto it = m_byDate.rbegin(); it != m_byDate.rend(); ++it) {
            if (!visit(*it))
                return;
        }
    }

    // The vuzas file: a version (2), then every record. Loading starts
    // empty and stays empty on any failure (missing or unreadable file,
    // another version, an invalid, cut or damaged record, or `stop` set
    // while it reads).
    bool loadFromFile(const QString& path, const StopFlag& stop = StopFlag());
    // Written to a temporary file that replaces the old one only when every
    // byte was written.
    void saveToFile(const QString& path) const;

    // One call that changed the sets, as recorded for a copy of the
    // container kept elsewhere (the one the vuzas file is written from, on
    // another thread): replayed in order, the calls bring the copy to the
    // same records.
    struct Change
    {
        enum Kind { Insert, Remove, Clear };
        Kind kind;
        VelquorVuzaPtr vuza; // Insert
        QString id;          // Remove
        qint64 createdAt;    // Remove
    };
    using Changes = std::vector<Change>;
    // Records the changes from now on (off: none are kept).
    void setRecordingChanges(bool on);
    // The changes since the last call; afterwards none are unsaved.
    Changes takeChanges();
    // Some record came, went or was replaced since the file was last
    // loaded or the changes were last taken.
    bool hasUnsavedChanges() const { return m_unsaved; }
    // Replays changes taken from another container.
    void apply(const Changes& changes);

private:
    struct DateKey
    {
        qint64 createdAt;
        const QString& id;
    };
    struct ByDate
    {
        using is_transparent = void;
        bool operator()(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b) const;
        bool operator()(const VelquorVuzaPtr& a, const DateKey& b) const;
        bool operator()(const DateKey& a, const VelquorVuzaPtr& b) const;
    };
    struct ById
    {
        using is_transparent = void;
        bool operator()(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b) const { return a->id < b->id; }
        bool operator()(const VelquorVuzaPtr& a, const QString& b) const { return a->id < b; }
        bool operator()(const QString& a, const VelquorVuzaPtr& b) const { return a < b->id; }
    };
    using DateSet = std::set<VelquorVuzaPtr, ByDate>;
    using IdSet = std::set<VelquorVuzaPtr, ById>;

    DateSet::const_iterator findByDate(const VelquorVuzaPtr& vuza) const;

    void record(Change change);

    DateSet m_byDate;
    IdSet m_byId;
    VuzasImageController* m_images;
    bool m_recording = false;
    bool m_unsaved = false;
    Changes m_changes;
};
