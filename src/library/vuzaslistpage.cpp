/*
 * Turns the JSON body of one list answer into page entries and widened time marks. An entry that
 * cannot be read is skipped while the others are kept. The marks are worked out on copies and
 * handed back only when no entry was skipped, so the caller's marks do not move past something it
 * never received.
 */
#include "vuzaslistpage.h"

#include "vuzaskeys.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kTag = "[VuzasListDownloader]";

} // namespace

bool readVuzasListPage(const QByteArray& body, VuzasListPage& page, QDateTime& newest, QDateTime& oldest,
                       bool* empty)
{
    *empty = false;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        qWarning() << kTag << "Failed to parse json: " << body;
        return false;
    }
    const QJsonObject object = document.object();
    const QJsonValue remaining = object.value(vuzakeys::kRemainingVuzas);
    // A real 0 stays distinct from a missing or non-numeric value, which gives -1.
    page.remainingVuzas = remaining.isDouble() ? remaining.toInt() : -1;

    const QJsonValue list = object.value(vuzakeys::kVuzas);
    const QJsonArray array = list.toArray();
    if (!list.isArray() || array.isEmpty()) {
        *empty = true;
        return true;
    }

    // The copies start from the caller's marks, so a page can only widen the range; an invalid
    // mark takes the first valid time it meets.
    QDateTime pageNewest = newest;
    QDateTime pageOldest = oldest;
    int processed = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        const QJsonValue id = item.value(vuzakeys::kId);
        const QJsonValue modified = item.value(vuzakeys::kModifiedAt);
        if (!id.isString() || !modified.isString())
            continue;
        const QDateTime modifiedAt = QDateTime::fromString(modified.toString(), Qt::ISODateWithMs);
        if (!modifiedAt.isValid())
            continue;
        if (!pageNewest.isValid() || pageNewest < modifiedAt)
            pageNewest = modifiedAt;
        if (!pageOldest.isValid() || pageOldest > modifiedAt)
            pageOldest = modifiedAt;
        const QString vuzaId = id.toString().toLower();
        // A deletion needs only its id and time. It counts as processed: 3 vuzas and 1 deletion
        // make 4 of 4, and the marks move.
        if (item.value(vuzakeys::kDeleted).toBool(false)) {
            page.deletedIds.append(vuzaId);
            ++processed;
            continue;
        }
        const VelquorVuzaPtr vuza = VelquorVuza::fromJson(item, vuzaId, modifiedAt.toSecsSinceEpoch(), 0);
        if (vuza) {
            page.vuzas.append(vuza);
            ++processed;
        }
    }

    // With 3 of 4 read, the marks stay put, yet the answer is still true and the 3 entries remain
    // in the page.
    if (processed == array.size()) {
        newest = pageNewest;
        oldest = pageOldest;
    } else {
        qWarning().noquote() << kTag
                             << QStringLiteral("Failed to parse some vuzas (processed %1 of %2).")
                                    .arg(processed)
                                    .arg(array.size())
                             << "Content: " << body;
    }
    return true;
}

void registerVuzasListPageType()
{
    qRegisterMetaType<VuzasListPage>("VuzasListPage");
}
