#include "madevuzafinder.h"

#include "vuzascontroller.h"
#include "vuzaslistdownloader.h"

#include <QDateTime>
#include <QTimer>

#include <memory>

namespace {

// How long a search waits for its sync.
constexpr int kBoundMs = 15000;

// Made since the picture was sent. The service's clock is taken as this
// machine's: one behind it only costs the picture a repeat, as before; a
// margin would take vuzas made just before the send (another device's, or
// ones the store had not synced yet) for the picture's own.
bool madeSince(const VelquorVuzaPtr& vuza, qint64 sentAt)
{
    return vuza->createdAt >= sentAt;
}

} // namespace

MadeVuzaFinder::MadeVuzaFinder(VuzasController* store, QObject* parent) : QObject(parent), m_store(store)
{
    // A text's vuza comes by its own answer, through the store.
    connect(store, &VuzasController::showCreatedVuza, this, [this](const QString& id) { noteAnswered(id); });
}

MadeVuzaFinder::Mark MadeVuzaFinder::mark() const
{
    Mark mark;
    mark.sentAt = QDateTime::currentSecsSinceEpoch();
    m_store->forEachVuzaNewestFirst([&mark](const VelquorVuzaPtr& vuza) {
        if (!madeSince(vuza, mark.sentAt))
            return false;
        mark.held.insert(vuza->id);
        return true;
    });
    return mark;
}

void MadeVuzaFinder::find(const Mark& mark, std::function<void(VelquorVuzaPtr)> done)
{
    auto* search = new QObject(this);
    const auto over = std::make_shared<bool>(false);
    const auto end = [this, search, over, mark, done] {
        if (*over)
            return;
        *over = true;
        search->deleteLater();
        done(take(mark));
    };
    if (!m_store->downloader()) {
        QTimer::singleShot(0, search, end);
        return;
    }
    // A page asked for before now may have been read before the vuza was
    // made: then the next one.
    const auto merges = std::make_shared<int>(m_store->downloader()->isFetchingNewer() ? 2 : 1);
    // Queued: the page's vuzas are merged after the signal.
    connect(
        m_store, &VuzasController::syncFinished, search,
        [this, merges, end] {
            if (--*merges > 0) {
                m_store->sync();
                return;
            }
            end();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kBoundMs, search, end);
    m_store->sync();
}

VelquorVuzaPtr MadeVuzaFinder::take(const Mark& mark)
{
    // The earliest made of those that qualify.
    VelquorVuzaPtr found;
    m_store->forEachVuzaNewestFirst([&](const VelquorVuzaPtr& vuza) {
        if (!madeSince(vuza, mark.sentAt))
            return false;
        if (!mark.held.contains(vuza->id) && !m_answered.contains(vuza->id))
            found = vuza;
        return true;
    });
    if (found)
        m_answered.insert(found->id);
    return found;
}
