/*
 * Holds vuza records in two indexes that share the same pointers: one ordered by creation time and
 * then id, for walking and saving, the other for lookup by id. Both have to be changed together.
 * Inserts, removals and clears also go into a change list while recording is on; takeChanges()
 * hands that list over, and apply() replays it on another container. loadFromFile() and
 * saveToFile() stream the same fields in the same order, oldest record first, while adopt() merges
 * a container that was filled separately.
 */
#include "vuzascontainer.h"

#include "fittedstring.h"
#include "privatefiles.h"
#include "vuzasimagecontroller.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <iterator>

namespace {

const char* const kTag = "[VuzasContainer]";

} // namespace

bool VuzasContainer::ByDate::operator()(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b) const
{
    // The id breaks ties: without it the set would take two records created at the same moment for
    // one and refuse the second. So (100, "a") comes before (100, "b"), and both before (101,
    // "a"). Neither field may change while a record is held.
    if (a->createdAt != b->createdAt)
        return a->createdAt < b->createdAt;
    return a->id < b->id;
}

bool VuzasContainer::ByDate::operator()(const VelquorVuzaPtr& a, const DateKey& b) const
{
    // This and the next overload have to order exactly as the first does, so that a lookup by key
    // finds the record's place in the set.
    if (a->createdAt != b.createdAt)
        return a->createdAt < b.createdAt;
    return a->id < b.id;
}

bool VuzasContainer::ByDate::operator()(const DateKey& a, const VelquorVuzaPtr& b) const
{
    if (a.createdAt != b->createdAt)
        return a.createdAt < b->createdAt;
    return a.id < b->id;
}

VuzasContainer::VuzasContainer(VuzasImageController* images)
    : m_images(images)
{
}

void VuzasContainer::insert(const VelquorVuzaPtr& vuza, bool requestImages, const QPixmap& local)
{
    if (!vuza)
        return;
    m_byDate.insert(vuza);
    m_byId.insert(vuza);
    record(Change{Change::Insert, vuza, QString(), 0});
    if (requestImages && m_images)
        m_images->requestImages(vuza, local);
}

void VuzasContainer::replace(const VelquorVuzaPtr& old, const VelquorVuzaPtr& fresh)
{
    // The old record leaves first, under its own creation time, because a set keeps the element it
    // has and would refuse a fresh one with the same key. Its images stay and are refreshed below.
    // With a null fresh record this is a plain removal.
    if (old)
        remove(old->id, old->createdAt, false);
    insert(fresh, false);
    if (m_images && fresh)
        m_images->refreshImages(fresh);
}

void VuzasContainer::remove(const QString& id, qint64 createdAt, bool removeImages)
{
    // An unknown id changes nothing and records nothing. For a known one, createdAt has to be the
    // held record's own, since the date index is searched by both values.
    const auto byId = m_byId.find(id);
    if (byId == m_byId.end())
        return;
    record(Change{Change::Remove, VelquorVuzaPtr(), id, createdAt});
    m_byId.erase(byId);
    const auto byDate = m_byDate.find(DateKey{createdAt, id});
    if (byDate == m_byDate.end())
        return;
    m_byDate.erase(byDate);
    if (removeImages && m_images)
        m_images->removeImages(id);
}

void VuzasContainer::clear()
{
    m_byDate.clear();
    m_byId.clear();
    // What came before no longer matters to a copy.
    m_changes.clear();
    // The list now starts with the clear, so replaying it empties the copy before any later
    // inserts.
    record(Change{Change::Clear, VelquorVuzaPtr(), QString(), 0});
}

void VuzasContainer::adopt(VuzasContainer&& read)
{
    // Records already held win over those read. With b held and a and b read, the result is a from
    // the read container and b as it was held. The swap leaves only the held records to be merged
    // one by one. Nothing is recorded and no images are requested here.
    DateSet held;
    held.swap(m_byDate);
    m_byId.clear();
    m_byDate.swap(read.m_byDate);
    m_byId.swap(read.m_byId);
    for (const VelquorVuzaPtr& vuza : held) {
        const auto same = m_byId.find(vuza->id);
        if (same != m_byId.end()) {
            // Looked up by the read record's own creation time, which may differ from that of the
            // held record with the same id.
            m_byDate.erase(findByDate(*same));
            m_byId.erase(same);
        }
        m_byDate.insert(vuza);
        m_byId.insert(vuza);
    }
}

void VuzasContainer::record(Change change)
{
    // Set even when recording is off, so unsaved changes are noticed without a change list.
    m_unsaved = true;
    if (m_recording)
        m_changes.push_back(std::move(change));
}

void VuzasContainer::setRecordingChanges(bool on)
{
    m_recording = on;
    if (!on)
        m_changes.clear();
}

VuzasContainer::Changes VuzasContainer::takeChanges()
{
    // Taking the changes counts as saving them: the flag falls here, before anything is written.
    m_unsaved = false;
    Changes taken;
    taken.swap(m_changes);
    return taken;
}

void VuzasContainer::apply(const Changes& changes)
{
    // Order matters, as a removal may refer to an earlier insert. Images are left alone
    // throughout.
    for (const Change& change : changes) {
        switch (change.kind) {
        case Change::Insert:
            insert(change.vuza, false);
            break;
        case Change::Remove:
            remove(change.id, change.createdAt, false);
            break;
        case Change::Clear:
            clear();
            break;
        }
    }
}

int VuzasContainer::size() const
{
    return int(m_byDate.size());
}

VelquorVuzaPtr VuzasContainer::find(const QString& id) const
{
    if (id.isEmpty())
        return VelquorVuzaPtr();
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? VelquorVuzaPtr() : *it;
}

VelquorVuzaPtr VuzasContainer::first() const
{
    return m_byDate.empty() ? VelquorVuzaPtr() : *m_byDate.begin();
}

VelquorVuzaPtr VuzasContainer::last() const
{
    return m_byDate.empty() ? VelquorVuzaPtr() : *m_byDate.rbegin();
}

VuzasContainer::DateSet::const_iterator VuzasContainer::findByDate(const VelquorVuzaPtr& vuza) const
{
    return m_byDate.find(DateKey{vuza->createdAt, vuza->id});
}

VelquorVuzaPtr VuzasContainer::next(const VelquorVuzaPtr& vuza) const
{
    if (m_byDate.empty())
        return VelquorVuzaPtr();
    if (!vuza)
        return first();
    // Searched by creation time and id, so an outdated copy of a record still finds its place. A
    // record not held, or the last one, comes back itself.
    auto it = findByDate(vuza);
    if (it == m_byDate.end())
        return vuza;
    ++it;
    return it == m_byDate.end() ? vuza : *it;
}

VelquorVuzaPtr VuzasContainer::previous(const VelquorVuzaPtr& vuza) const
{
    if (m_byDate.empty())
        return VelquorVuzaPtr();
    // Null yields the oldest record here too, as in next().
    if (!vuza)
        return first();
    auto it = findByDate(vuza);
    if (it == m_byDate.end() || it == m_byDate.begin())
        return vuza;
    --it;
    return *it;
}

QPair<int, int> VuzasContainer::position(const QString& id, qint64 createdAt) const
{
    const auto it = m_byDate.find(DateKey{createdAt, id});
    if (it == m_byDate.end())
        return qMakePair(0, size());
    // Walk from both ends at once: the nearer end decides the steps.
    auto forward = m_byDate.begin();
    auto backward = std::prev(m_byDate.end());
    int steps = 0;
    while (forward != it && backward != it) {
        ++forward;
        --backward;
        ++steps;
    }
    // Among 10 records, the one at index 7 is met from the back after 2 steps: 10 - 1 - 2 = 7.
    const int index = forward == it ? steps : size() - 1 - steps;
    return qMakePair(index, size());
}

QVector<VelquorVuzaPtr> VuzasContainer::vuzas() const
{
    QVector<VelquorVuzaPtr> result;
    result.reserve(size());
    for (const VelquorVuzaPtr& vuza : m_byDate)
        result.append(vuza);
    return result;
}

bool VuzasContainer::loadFromFile(const QString& path, const StopFlag& stop)
{
    // Failures below also leave the container empty, never half filled.
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << kTag << "Can't read vuzas list from disk."
                   << "Failed to open file for reading:" << path;
        return false;
    }
    QDataStream in(&file);
    qint32 version = 0;
    in >> version;
    if (version != kFileVersion) {
        qInfo() << kTag << "Vuzas list file version mismatch."
                << "File version:" << version << "." << "Current version:" << kFileVersion << "."
                << "Skipping file";
        return false;
    }
    // The file's size is taken once: QFile::atEnd() asks the system for it
    // at every call, a call per record.
    const qint64 size = file.size();
    for (int n = 1; file.pos() < size; ++n) {
        // Stopping is looked at once per 1024 records, first at the 1024th.
        if (n % 1024 == 0 && stop.isStopped()) {
            clear();
            return false;
        }
        auto vuza = std::make_shared<VelquorVuza>();
        qint64 modifiedAt = 0;
        qint64 createdAt = 0;
        in >> fitted(vuza->id) >> fitted(vuza->latex) >> fitted(vuza->text) >> vuza->confidence >>
            modifiedAt >> createdAt >> fitted(vuza->imageUrl) >> fitted(vuza->renderedImageUrl);
        // Both times pass through qint64 variables because saveToFile() writes them at that width.
        vuza->modifiedAt = modifiedAt;
        vuza->createdAt = createdAt;
        vuza->confidence = knownConfidence(vuza->confidence);
        if (in.status() != QDataStream::Ok) {
            qWarning() << kTag << "Can't read vuzas list from disk." << "The file is cut short or damaged:"
                       << path;
            clear();
            return false;
        }
        if (!vuza->isValid()) {
            clear();
            return false;
        }
        // One record per id, as the service has it: a file damaged or edited
        // so that an id comes twice keeps the newest copy, by modification.
        const auto [byId, added] = m_byId.insert(vuza);
        if (!added) {
            qWarning() << kTag << "The vuzas file holds the id" << vuza->id << "more than once; the newest is kept.";
            // A copy of the pointer, because remove() erases the entry byId refers to while it
            // still reads the id by reference.
            const VelquorVuzaPtr held = *byId;
            // On equal modification times the copy read first stays.
            if (held->modifiedAt >= vuza->modifiedAt)
                continue;
            remove(held->id, held->createdAt, false);
            // The first insert was refused because of the held copy, so the id is entered again
            // now that it is free.
            m_byId.insert(vuza);
        }
        // The file is written oldest first: each record goes at the end.
        m_byDate.insert(m_byDate.end(), vuza);
        record(Change{Change::Insert, vuza, QString(), 0});
        if (m_images)
            m_images->requestImages(vuza, QPixmap());
    }
    // The records are those of the file.
    m_unsaved = false;
    return true;
}

void VuzasContainer::saveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << kTag << "Can't write vuzas list to disk."
                   << "Failed to open file for writing:" << path;
        return;
    }
    QDataStream out(&file);
    out << kFileVersion;
    for (const VelquorVuzaPtr& vuza : m_byDate) {
        out << vuza->id << vuza->latex << vuza->text << vuza->confidence << qint64(vuza->modifiedAt)
            << qint64(vuza->createdAt) << vuza->imageUrl << vuza->renderedImageUrl;
    }
    // commit() is tried only if every write to the stream succeeded. Until it succeeds, a file
    // already at the path stays as it was.
    if (out.status() != QDataStream::Ok || !file.commit()) {
        file.cancelWriting();
        qWarning() << kTag << "Can't write vuzas list to disk." << "Writing failed:" << path << file.errorString();
        return;
    }
    utils::makePrivate(path);
}
