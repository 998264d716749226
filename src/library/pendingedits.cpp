/*
 * Turns a user's list of edits into a settings value, a list of maps with four named fields, and
 * back. A default-constructed object has an empty key, and then load() gives an empty list and
 * store() does nothing.
 */
#include "pendingedits.h"

#include <QVariantMap>

namespace {

// These names are part of the stored format: after a rename, edits saved earlier would load with
// that field empty.
const QString kId = QStringLiteral("id");
const QString kLatex = QStringLiteral("latex");
const QString kText = QStringLiteral("text");
const QString kChangedAt = QStringLiteral("changedAt");

} // namespace

PendingEdits::PendingEdits(const QString& userHex)
    : m_entry(QStringLiteral("EDITS2-") + userHex, QVariantList())
{
}

QList<LocalChange> PendingEdits::load() const
{
    QList<LocalChange> edits;
    if (!isSet())
        return edits;
    for (const QVariant& stored : m_entry.value()) {
        const QVariantMap fields = stored.toMap();
        // Stored as milliseconds since the epoch, so the instant survives a change of time zone
        // between two runs.
        LocalChange edit{fields.value(kId).toString(), fields.value(kLatex).toString(),
                         fields.value(kText).toString(),
                         QDateTime::fromMSecsSinceEpoch(fields.value(kChangedAt).toLongLong())};
        // An entry that is not a map, or lacks an id, comes out with an empty id and is skipped.
        if (!edit.id.isEmpty())
            edits.append(edit);
    }
    return edits;
}

void PendingEdits::store(const QList<LocalChange>& edits) const
{
    if (!isSet())
        return;
    // On disk at once, so that a crash right after the change still leaves
    // the edit to be sent.
    if (edits.isEmpty()) {
        m_entry.removeNow();
        return;
    }
    QVariantList list;
    for (const LocalChange& edit : edits) {
        list.append(QVariantMap{{kId, edit.id},
                                {kLatex, edit.latex},
                                {kText, edit.text},
                                {kChangedAt, edit.changedAt.toMSecsSinceEpoch()}});
    }
    m_entry.setValueNow(list);
}
