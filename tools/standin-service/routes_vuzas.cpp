// The user's vuza list: paging by modification time with tombstones of
// deleted vuzas, edits and deletions of single vuzas, deleting all, vuzas
// made from typed text, the search of the gallery, and the pictures the vuza
// records point to.
#include "routeinput.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "vuzalistarea.h"
#include "vuzarecords.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace standin {

namespace {

const QString kImages = QStringLiteral("images");
const QString kModifiedAt = QStringLiteral("modified_at");

// Cuts a time down to whole seconds, the unit in which the list sorts and pages: times ending in
// 05.100 and 05.900 count as equal. A missing or unreadable time gives 0 and so sorts as the
// oldest.
qint64 secondsOf(const QJsonValue& time)
{
    const QDateTime parsed = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

// The way back from secondsOf: whole seconds since the epoch, written as UTC in the service's own
// time format.
QString timeText(qint64 seconds)
{
    return serviceTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

QString baseOf(const RecordedRequest& request)
{
    return QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
}

// How far back the first vuza a test adds is stamped: far enough that a
// long run of them, a second apart, still ends before the present.
constexpr qint64 kSeedLeadSeconds = 24 * 3600;

// The latest modification time the account's list shows (items and
// tombstones), 0 for an empty list. Call while holding the lock.
qint64 latestModification(ServiceState& state, const QString& accountId)
{
    qint64 latest = 0;
    for (const VuzaRecords::Entry& entry : state.area<VuzaRecords>().entries) {
        if (entry.accountId == accountId)
            latest = std::max(latest, secondsOf(entry.vuza.value(kModifiedAt)));
    }
    // Tombstones count too, because a client that asked for deleted vuzas may already have paged
    // past their times.
    for (const VuzaListArea::Tombstone& tombstone : state.area<VuzaListArea>().tombstones) {
        if (tombstone.accountId == accountId)
            latest = std::max(latest, secondsOf(tombstone.modifiedAt));
    }
    return latest;
}

// A modification time later than every time the account's list shows, so a
// client that has seen the list up to its newest item never misses it.
// Call while holding the lock.
QString nextModification(ServiceState& state, const QString& accountId)
{
    VuzaListArea& area = state.area<VuzaListArea>();
    const qint64 latest = std::max(area.lastIssued, latestModification(state, accountId));
    // lastIssued is shared by all accounts, and each stamp is at least one second above it. With
    // the clock at 1000 and the latest at 1000 the result is 1001, and a second call gives 1002,
    // ahead of the clock. Once the clock reads 1010, the next stamp is 1010 again.
    area.lastIssued = std::max(QDateTime::currentSecsSinceEpoch(), latest + 1);
    return timeText(area.lastIssued);
}

// The modification time of a vuza a test adds: in the past, a second after
// the account's latest (and no earlier than its creation), so that vuzas
// added in a row keep their order without running ahead of the clock that
// stamps recognitions; a client that has seen the list up to its newest
// item still finds it. Call while holding the lock.
QString seedModification(ServiceState& state, const QString& accountId, const QJsonValue& createdAt)
{
    const qint64 earliest = QDateTime::currentSecsSinceEpoch() - kSeedLeadSeconds;
    // With the clock at 1000000 an empty list gives 913600 and the next vuza 913601. A later
    // creation time wins over both. A missing creation time counts as 0 and has no effect.
    return timeText(std::max({earliest, latestModification(state, accountId) + 1, secondsOf(createdAt)}));
}

// One row to be sorted: the keys are taken out of the JSON beforehand, so the comparisons need not
// parse times again.
struct ListItem
{
    // The modification time in listVuzas, the creation time in searchVuzas.
    qint64 seconds;
    QString id;
    QJsonObject json;
};

// Pages in two directions. With "modified_after" a client walks forward through changes, oldest
// first; otherwise it gets the newest and walks back with "modified_before". When both are given,
// both are checked but only "modified_after" selects the page.
Reply listVuzas(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const QUrlQuery query = request.query();
    const bool includeDeleted = query.queryItemValue(QStringLiteral("include_deleted")) == QLatin1String("true");
    // Presence is asked for separately from the value, so a parameter given without a value is
    // refused as an invalid time and not taken as absent.
    const bool hasAfter = query.hasQueryItem(QStringLiteral("modified_after"));
    const bool hasBefore = query.hasQueryItem(QStringLiteral("modified_before"));
    QDateTime after;
    QDateTime before;
    if (hasAfter) {
        after = QDateTime::fromString(query.queryItemValue(QStringLiteral("modified_after"), QUrl::FullyDecoded),
                                      Qt::ISODateWithMs);
        if (!after.isValid())
            return Reply::errors(400, {QStringLiteral("invalid_modified_after")});
    }
    if (hasBefore) {
        before = QDateTime::fromString(query.queryItemValue(QStringLiteral("modified_before"), QUrl::FullyDecoded),
                                       Qt::ISODateWithMs);
        if (!before.isValid())
            return Reply::errors(400, {QStringLiteral("invalid_modified_before")});
    }

    // Held until the page is built, so records and tombstones come from the same moment and the
    // reference to the area stays valid.
    auto guard = state.lock();
    std::vector<ListItem> items;
    for (const VuzaRecords::Entry& entry : state.area<VuzaRecords>().entries) {
        if (entry.accountId == auth.account.id)
            items.push_back({secondsOf(entry.vuza.value(kModifiedAt)), entry.vuza.value(QStringLiteral("id")).toString(),
                             entry.vuza});
    }
    const VuzaListArea& area = state.area<VuzaListArea>();
    if (includeDeleted) {
        for (auto it = area.tombstones.cbegin(); it != area.tombstones.cend(); ++it) {
            if (it->accountId != auth.account.id)
                continue;
            // A tombstone carries only the id, the time of deletion and the "deleted" mark, by
            // which a client tells it from a vuza.
            const QJsonObject tombstone{{QStringLiteral("id"), it.key()},
                                        {kModifiedAt, it->modifiedAt},
                                        {QStringLiteral("deleted"), true}};
            items.push_back({secondsOf(it->modifiedAt), it.key(), tombstone});
        }
    }
    // The id decides between equal seconds, so the order does not depend on the order in which the
    // rows were collected.
    std::sort(items.begin(), items.end(), [](const ListItem& a, const ListItem& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
    });

    const int size = int(items.size());
    // At least one item per page; a page size of 0 would give empty pages and a client could not
    // get ahead.
    const int pageSize = std::max(1, area.pageSize);
    QJsonArray page;
    if (hasAfter) {
        // The oldest items after the mark, oldest first.
        const qint64 mark = after.toSecsSinceEpoch();
        int begin = 0;
        // Strictly after the mark, in whole seconds: an item from the same second as the mark
        // counts as already seen.
        while (begin < size && items[begin].seconds <= mark)
            ++begin;
        int end = std::min(size, begin + pageSize);
        // A page must not end in the middle of a second, since the next request skips everything
        // at its mark. With the seconds 1, 2, 2, 2, 3 and a page size of 2, the page grows from
        // two items to four, and asking after 2 then gives the 3. The test of end against begin
        // keeps an empty page from looking at a neighbour.
        while (end > begin && end < size && items[end].seconds == items[end - 1].seconds)
            ++end;
        for (int i = begin; i < end; ++i)
            page.append(items[i].json);
    } else {
        // The newest items (before the mark, when there is one), newest first.
        int end = size;
        if (hasBefore) {
            const qint64 mark = before.toSecsSinceEpoch();
            end = 0;
            // Stops at the first item at or past the mark, so end is the number of items strictly
            // before it.
            while (end < size && items[end].seconds < mark)
                ++end;
        }
        int begin = std::max(0, end - pageSize);
        // The same rule in the other direction: for the seconds 1, 2, 2, 2, 3 and a page size of
        // 2, begin moves from 3 down to 1. The page holds 3, 2, 2, 2, and asking before 2 gives
        // the 1.
        while (begin > 0 && begin < end && items[begin - 1].seconds == items[begin].seconds)
            --begin;
        for (int i = end - 1; i >= begin; --i)
            page.append(items[i].json);
    }
    return Reply::json(QJsonObject{{QStringLiteral("vuzas"), page},
                                   {QStringLiteral("remaining_vuzas"), auth.account.remainingVuzas}});
}

// The rendered picture's address, when the vuza has one.
QString renderedUrlOf(const QJsonObject& vuza)
{
    // A missing or null level reads as an empty object, so the chain needs no checks and ends in
    // an empty string.
    return vuza.value(kImages)
        .toObject()
        .value(QStringLiteral("fullsize"))
        .toObject()
        .value(QStringLiteral("rendered"))
        .toObject()
        .value(QStringLiteral("url"))
        .toString();
}

// A vuza whose content changed gets a new rendering, at a new address.
void renderAgain(QJsonObject& vuza, const QString& base)
{
    // A vuza without a rendered picture stays without one; the edit does not invent an address.
    if (renderedUrlOf(vuza).isEmpty())
        return;
    // The nested objects are copies, so each changed one has to be put back into its parent below,
    // the innermost first.
    QJsonObject images = vuza.value(kImages).toObject();
    QJsonObject fullsize = images.value(QStringLiteral("fullsize")).toObject();
    const QString id = vuza.value(QStringLiteral("id")).toString();
    // Taken from the modification time, so the caller must set the new time before calling. A time
    // of 1700012345 seconds gives version 12345 and the name "rendered-12345.bmp".
    const int version = int(secondsOf(vuza.value(kModifiedAt)) % 100000);
    fullsize.insert(QStringLiteral("rendered"),
                    QJsonObject{{QStringLiteral("url"), renderedPictureUrl(base, id, version)}});
    images.insert(QStringLiteral("fullsize"), fullsize);
    vuza.insert(kImages, images);
}

Reply patchVuza(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    // Both fields are required, even when only one was edited, though either may be an empty
    // string.
    if (!body || !body->value(QStringLiteral("text")).isString() || !body->value(QStringLiteral("latex")).isString())
        return Reply::errors(400, {QStringLiteral("invalid_body")});
    auto guard = state.lock();
    // Points into the stored entries, so it may be used only while the lock is held and the entry
    // is not removed.
    VuzaRecords::Entry* entry = state.area<VuzaRecords>().find(auth.account.id, request.pathParams.value("id"));
    if (!entry)
        return Reply::errors(404, {QStringLiteral("vuza_not_found")});
    const QString modified = nextModification(state, auth.account.id);
    // Both copies are edited. For a vuza still processing, fetchVuza later replaces the visible
    // record with the completed one, and an edit made only to the first would be lost.
    for (QJsonObject* vuza : {&entry->vuza, &entry->completed}) {
        if (vuza->isEmpty())
            continue;
        vuza->insert(QStringLiteral("text"), body->value(QStringLiteral("text")));
        vuza->insert(QStringLiteral("latex"), body->value(QStringLiteral("latex")));
        // Must come before renderAgain, which derives the picture's new name from this time.
        vuza->insert(kModifiedAt, modified);
        renderAgain(*vuza, baseOf(request));
    }
    return Reply::json(entry->vuza);
}

// Call while holding the lock.
void bury(ServiceState& state, const QString& accountId, const QString& vuzaId)
{
    // The stamp is taken while the entry still exists, so it is later than the vuza's own time
    // even when that was the newest in the list. A client paging forward therefore meets the
    // tombstone after the vuza.
    const QString modified = nextModification(state, accountId);
    state.area<VuzaRecords>().entries.remove(vuzaId);
    state.area<VuzaListArea>().tombstones.insert(vuzaId, VuzaListArea::Tombstone{accountId, modified});
}

Reply deleteVuza(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    auto guard = state.lock();
    // bury removes by exact key, so the id is first brought to lower case, the form in which
    // addListedVuza stores it. The answer and the tombstone carry this form too.
    const QString id = request.pathParams.value("id").toLower();
    if (!state.area<VuzaRecords>().find(auth.account.id, id))
        return Reply::errors(404, {QStringLiteral("vuza_not_found")});
    bury(state, auth.account.id, id);
    return Reply::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
}

Reply deleteAllVuzas(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    auto guard = state.lock();
    // The ids are collected first because bury removes entries from the map, which would break the
    // loop over it.
    QStringList ids;
    const VuzaRecords& records = state.area<VuzaRecords>();
    for (auto it = records.entries.cbegin(); it != records.entries.cend(); ++it) {
        if (it->accountId == auth.account.id)
            ids.append(it.key());
    }
    // Each bury draws its own stamp, so the tombstones lie at least a second apart and can be
    // spread over several pages.
    for (const QString& id : qAsConst(ids))
        bury(state, auth.account.id, id);
    return Reply::json(QJsonObject{{QStringLiteral("deleted"), ids.size()}});
}

// Goes straight from checking to storing without touching the allowance: typed text uses up no
// recognition.
Reply createTextVuza(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body)
        return Reply::errors(400, {QStringLiteral("invalid_json")});
    // Missing metadata reads as an empty type, which the next check refuses.
    const QString inputType =
        body->value(QStringLiteral("metadata")).toObject().value(QStringLiteral("input_type")).toString();
    if (inputType != QLatin1String("text_markdown") && inputType != QLatin1String("text_latex"))
        return Reply::errors(400, {QStringLiteral("invalid_input_type")});
    if (!body->value(QStringLiteral("config")).toObject().value(QStringLiteral("vmd_version")).isString())
        return Reply::errors(400, {QStringLiteral("invalid_config")});
    const QString text = body->value(QStringLiteral("text")).toString();
    const QString latex = body->value(QStringLiteral("latex")).toString();
    const bool markdown = inputType == QLatin1String("text_markdown");
    // Only the field that matches the input type has to hold something; the other may be missing.
    // Blanks alone count as empty.
    if ((markdown ? text : latex).trimmed().isEmpty())
        return Reply::errors(400, {QStringLiteral("empty_text")});

    auto guard = state.lock();
    const QString id = newServiceId();
    // Used as creation and modification time alike, and later than anything in the account's list,
    // so a client paging forward finds the new vuza.
    const QString now = nextModification(state, auth.account.id);
    // For LaTeX input "x^2" the text becomes "\(x^2\)" and latex keeps "x^2"; Markdown input goes
    // into text and leaves latex empty.
    QJsonObject vuza{{QStringLiteral("id"), id},
                     {QStringLiteral("status"), QStringLiteral("completed")},
                     {QStringLiteral("latex"), markdown ? QString() : latex},
                     {QStringLiteral("text"), markdown ? text : QStringLiteral("\\(") + latex + QStringLiteral("\\)")},
                     {QStringLiteral("confidence"), 1.0},
                     {QStringLiteral("created_at"), now},
                     {kModifiedAt, now}};
    // Nothing was uploaded, so the record names a rendered picture and no original.
    const QJsonObject rendered{{QStringLiteral("url"), renderedPictureUrl(baseOf(request), id)}};
    vuza.insert(kImages, QJsonObject{{QStringLiteral("fullsize"), QJsonObject{{QStringLiteral("rendered"), rendered}}}});
    VuzaRecords::Entry entry;
    entry.accountId = auth.account.id;
    entry.vuza = vuza;
    // The same record as the visible one: there is no processing stage, and a later fetch has
    // nothing to swap in.
    entry.completed = vuza;
    entry.kind = inputType;
    state.area<VuzaRecords>().entries.insert(id, entry);

    Reply reply = Reply::json(vuza);
    // A new id for this request, unrelated to the id of the vuza.
    reply.headers.append(qMakePair(QByteArray("velquor-request-id"), newServiceId().toLatin1()));
    return reply;
}

// The caller's vuzas whose text or LaTeX holds the query, in any case,
// newest first, one page of them; pending vuzas are found as well.
Reply searchVuzas(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body || !body->value(QStringLiteral("query")).isString())
        return Reply::errors(400, {QStringLiteral("invalid_body")});
    const QString query = body->value(QStringLiteral("query")).toString();
    // toInt falls back to its default when the value is missing or not a whole number, so only
    // negative numbers are refused below. A size of 0 is allowed and returns the count without
    // hits.
    const int size = body->value(QStringLiteral("size")).toInt(50);
    const int from = body->value(QStringLiteral("from")).toInt(0);
    if (size < 0 || from < 0)
        return Reply::errors(400, {QStringLiteral("invalid_paging")});

    auto guard = state.lock();
    std::vector<ListItem> found;
    for (const VuzaRecords::Entry& entry : state.area<VuzaRecords>().entries) {
        if (entry.accountId != auth.account.id)
            continue;
        const QJsonObject& vuza = entry.vuza;
        // An empty query is contained in every string, so it finds all of the caller's vuzas.
        if (vuza.value(QStringLiteral("text")).toString().contains(query, Qt::CaseInsensitive)
            || vuza.value(QStringLiteral("latex")).toString().contains(query, Qt::CaseInsensitive))
            found.push_back({secondsOf(vuza.value(QStringLiteral("created_at"))),
                             vuza.value(QStringLiteral("id")).toString(), vuza});
    }
    // The reverse of the list's order, and by creation time: editing a vuza does not move it in
    // the search.
    std::sort(found.begin(), found.end(), [](const ListItem& a, const ListItem& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.id > b.id;
    });
    QJsonArray hits;
    // The sum is formed in 64 bits because from and size may each be as large as an int allows.
    // From 20 with size 10 gives the rows 20 to 29; a start past the end gives no hits.
    for (int i = from; i < int(found.size()) && i < qint64(from) + size; ++i)
        hits.append(QJsonObject{{QStringLiteral("_source"), found[i].json}});
    // "results" counts all matches, not just those on this page, so a client can tell whether more
    // follow.
    return Reply::json(QJsonObject{{QStringLiteral("hits"), hits}, {QStringLiteral("results"), int(found.size())}});
}

// Needs no sign-in, unlike the vuza routes. Scripted pictures come first, then the uploaded image,
// then bitmaps drawn on the spot; a name or id that fits none of these gives 404.
Reply picture(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    const VuzaListArea& area = state.area<VuzaListArea>();
    // Looked up by the whole path and before the records, so a test can replace any picture, or
    // serve one for an id that has no record.
    const auto scripted = area.pictures.constFind(request.path);
    if (scripted != area.pictures.constEnd())
        return Reply::raw(scripted->status, scripted->bytes, scripted->contentType);
    const QString id = request.pathParams.value("id");
    const QString name = request.pathParams.value("name");
    const auto entry = state.area<VuzaRecords>().entries.constFind(id);
    if (entry == state.area<VuzaRecords>().entries.constEnd())
        return Reply::errors(404, {QStringLiteral("not_found")});
    // Only entries that keep uploaded bytes are served here. Without them the same name falls
    // through to the plain bitmap below, which is sent as BMP in spite of its ".jpg" name.
    if (name == QLatin1String("original.jpg") && !entry->image.isEmpty())
        return Reply::raw(200, entry->image, "image/jpeg");
    if (name.startsWith(QLatin1String("original")))
        return Reply::raw(200, solidBitmap(320, 120, 0xE8E8EE), "image/bmp");
    // Matching the beginning covers "rendered.bmp" and the numbered names an edit produces. The
    // number is not checked, so older addresses of the picture keep working.
    if (name.startsWith(QLatin1String("rendered")))
        return Reply::raw(200, solidBitmap(240, 60, 0xABD3D1), "image/bmp");
    return Reply::errors(404, {QStringLiteral("not_found")});
}

// Appends the lowest size bytes of the value, least significant first, as BMP headers want them:
// 54 in four bytes is 36 00 00 00 in hexadecimal.
void putLE(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

// Ends in ".bmp", so picture answers it with the plain bitmap; uploaded bytes are served only
// under "original.jpg".
QString originalPictureUrl(const QString& base, const QString& vuzaId)
{
    return QStringLiteral("%1/images/%2/original.bmp").arg(base, vuzaId);
}

// Version 0 is the first rendering and has no number in its name; version 12 gives
// "rendered-12.bmp". picture accepts both forms.
QString renderedPictureUrl(const QString& base, const QString& vuzaId, int version)
{
    return version == 0 ? QStringLiteral("%1/images/%2/rendered.bmp").arg(base, vuzaId)
                        : QStringLiteral("%1/images/%2/rendered-%3.bmp").arg(base, vuzaId).arg(version);
}

QByteArray solidBitmap(int width, int height, quint32 rgb)
{
    // BMP rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and takes 8, a
    // width of 4 needs 12 and takes 12.
    const int rowSize = (width * 3 + 3) & ~3;
    const quint32 pixelBytes = quint32(rowSize * height);
    QByteArray bytes;
    bytes.reserve(54 + int(pixelBytes));
    // The file header of 14 bytes: the mark, the file's size, a reserved field and the offset of
    // the pixels. That offset is 54 because the 40 bytes of the next header follow. Order and
    // sizes are fixed by the format.
    bytes.append("BM");
    putLE(bytes, 54 + pixelBytes, 4);
    putLE(bytes, 0, 4);
    putLE(bytes, 54, 4);
    // The info header, which starts with its own length of 40. After width and height come one
    // plane, 24 bits per pixel, no compression, the size of the pixels, the resolution in pixels
    // per metre and two colour table fields left at 0.
    putLE(bytes, 40, 4);
    putLE(bytes, quint32(width), 4);
    putLE(bytes, quint32(height), 4);
    putLE(bytes, 1, 2);
    putLE(bytes, 24, 2);
    putLE(bytes, 0, 4);
    putLE(bytes, pixelBytes, 4);
    putLE(bytes, 2835, 4);
    putLE(bytes, 2835, 4);
    putLE(bytes, 0, 4);
    putLE(bytes, 0, 4);
    QByteArray row;
    for (int x = 0; x < width; ++x) {
        // BMP stores blue, green, red, so 0xABD3D1 is written as D1 D3 AB.
        row.append(char(rgb & 0xFF));
        row.append(char((rgb >> 8) & 0xFF));
        row.append(char((rgb >> 16) & 0xFF));
    }
    // Fills the row up to rowSize, two bytes for a width of 2. Without it the rows would not add
    // up to the size given in the headers.
    row.append(QByteArray(rowSize - width * 3, '\0'));
    // A positive height means the rows run from bottom to top, which makes no difference here as
    // they are all the same.
    for (int y = 0; y < height; ++y)
        bytes.append(row);
    return bytes;
}

// Fills in what the given record lacks and returns the record as stored. The vuza is passed by
// value, so the caller's object keeps its gaps and the id has to be read from the result.
QJsonObject addListedVuza(ServiceState& state, const QString& accountId, QJsonObject vuza)
{
    auto guard = state.lock();
    if (vuza.value(QStringLiteral("id")).toString().isEmpty())
        vuza.insert(QStringLiteral("id"), newServiceId());
    // Lower case, because deleteVuza looks ids up that way; it is written back so that the key and
    // the record agree.
    const QString id = vuza.value(QStringLiteral("id")).toString().toLower();
    vuza.insert(QStringLiteral("id"), id);
    if (!vuza.contains(QStringLiteral("status")))
        vuza.insert(QStringLiteral("status"), QStringLiteral("completed"));
    // Filled in before the creation time: seedModification looks at a given creation time, and a
    // missing one is then copied from the modification time. The other way round there would be
    // nothing to copy.
    if (!vuza.contains(kModifiedAt))
        vuza.insert(kModifiedAt, seedModification(state, accountId, vuza.value(QStringLiteral("created_at"))));
    if (!vuza.contains(QStringLiteral("created_at")))
        vuza.insert(QStringLiteral("created_at"), vuza.value(kModifiedAt));
    VuzaRecords::Entry entry;
    entry.accountId = accountId;
    entry.vuza = vuza;
    entry.completed = vuza;
    // An entry already stored under this id is replaced.
    state.area<VuzaRecords>().entries.insert(id, entry);
    // A vuza added again under a deleted id must not be listed as a tombstone as well.
    state.area<VuzaListArea>().tombstones.remove(id);
    return vuza;
}

namespace {

// The picture address on the stand-in at base, for an address of a
// stand-in's picture at another address of this machine; empty otherwise.
QString movedPictureUrl(const QString& url, const QUrl& base)
{
    const QUrl address(url);
    // Hosts are compared as text, so "localhost" and the numeric loopback address count as
    // different below, and an address may be moved from one to the other with the same port.
    const bool local = address.host() == QLatin1String("127.0.0.1") || address.host() == QLatin1String("localhost");
    if (address.scheme() != QLatin1String("http") || !local || !address.path().startsWith(QLatin1String("/images/")))
        return QString();
    // Already at the right place. The empty result means "nothing to change", the same as for an
    // address that is not a local picture.
    if (address.host() == base.host() && address.port() == base.port())
        return QString();
    // Scheme, host and port come from base, path and query from the old address: a picture on port
    // 5001 keeps its path and moves to the port of base.
    QUrl moved = base;
    moved.setPath(address.path());
    moved.setQuery(address.query());
    return moved.toString();
}

// Moves the picture addresses of one vuza record; true when one moved.
bool movePictures(QJsonObject& vuza, const QUrl& base)
{
    QJsonObject images = vuza.value(kImages).toObject();
    QJsonObject fullsize = images.value(QStringLiteral("fullsize")).toObject();
    bool moved = false;
    for (const QString& kind : {QStringLiteral("original"), QStringLiteral("rendered")}) {
        // A null original, as strokes have, reads as an empty object with no address and is
        // skipped, so the null stays in the record.
        QJsonObject picture = fullsize.value(kind).toObject();
        const QString url = movedPictureUrl(picture.value(QStringLiteral("url")).toString(), base);
        if (url.isEmpty())
            continue;
        picture.insert(QStringLiteral("url"), url);
        fullsize.insert(kind, picture);
        moved = true;
    }
    // The objects are copies, so the changes are written back, inner before outer; an untouched
    // record is left exactly as it was.
    if (moved) {
        images.insert(QStringLiteral("fullsize"), fullsize);
        vuza.insert(kImages, images);
    }
    return moved;
}

} // namespace

// Gives each changed vuza a new modification time, so clients that page by time pick up the new
// addresses. Returns the number of vuzas changed, not of pictures.
int movePictureAddresses(ServiceState& state, const QUrl& base)
{
    auto guard = state.lock();
    QMap<QString, QString> stamps; // one modification time per account
    int moved = 0;
    for (VuzaRecords::Entry& entry : state.area<VuzaRecords>().entries) {
        bool changed = false;
        // Visible and completed record are both moved, as a later fetch may replace the first by
        // the second. Neither is skipped because the other has changed.
        for (QJsonObject* vuza : {&entry.vuza, &entry.completed}) {
            if (!vuza->isEmpty() && movePictures(*vuza, base))
                changed = true;
        }
        if (!changed)
            continue;
        // Drawn at the account's first changed vuza and shared by the rest. listVuzas does not
        // split a second between pages, so the whole group arrives together.
        if (!stamps.contains(entry.accountId))
            stamps.insert(entry.accountId, nextModification(state, entry.accountId));
        for (QJsonObject* vuza : {&entry.vuza, &entry.completed}) {
            if (!vuza->isEmpty())
                vuza->insert(kModifiedAt, stamps.value(entry.accountId));
        }
        ++moved;
    }
    return moved;
}

// Finds the port that most of the stored picture addresses name, or 0 when no record has one.
quint16 keptPicturePort(ServiceState& state)
{
    auto guard = state.lock();
    QMap<int, int> counts;
    for (const VuzaRecords::Entry& entry : state.area<VuzaRecords>().entries) {
        const QJsonObject fullsize = entry.vuza.value(kImages).toObject().value(QStringLiteral("fullsize")).toObject();
        for (const QString& kind : {QStringLiteral("original"), QStringLiteral("rendered")}) {
            const QUrl address(fullsize.value(kind).toObject().value(QStringLiteral("url")).toString());
            // port() is -1 for an address without a port, which is left out. Original and rendered
            // pictures count separately, so one vuza can add two.
            if (address.host() == QLatin1String("127.0.0.1") && address.port() > 0)
                ++counts[address.port()];
        }
    }
    int port = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        // The map runs through the ports in ascending order and only a higher count replaces the
        // choice, so a tie goes to the lowest port: with four addresses each on 5001 and 6002 the
        // result is 5001.
        if (port == 0 || it.value() > counts.value(port))
            port = it.key();
    }
    return quint16(port);
}

void registerVuzaListRoutes(StandinService& service, ServiceState& state)
{
    // The handlers keep this pointer for as long as the routes exist, so the state has to outlive
    // the service's use of them.
    ServiceState* shared = &state;
    service.route(QStringLiteral("GET"), QStringLiteral("/v1/vuzas"),
                  [shared](const RecordedRequest& request) { return listVuzas(*shared, request); });
    service.route(QStringLiteral("PATCH"), QStringLiteral("/v1/vuzas/{id}"),
                  [shared](const RecordedRequest& request) { return patchVuza(*shared, request); });
    service.route(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas/{id}"),
                  [shared](const RecordedRequest& request) { return deleteVuza(*shared, request); });
    service.route(QStringLiteral("DELETE"), QStringLiteral("/v1/vuzas"),
                  [shared](const RecordedRequest& request) { return deleteAllVuzas(*shared, request); });
    service.route(QStringLiteral("POST"), QStringLiteral("/v1/vuzas/text"),
                  [shared](const RecordedRequest& request) { return createTextVuza(*shared, request); });
    service.route(QStringLiteral("POST"), QStringLiteral("/v1/search/vuzas"),
                  [shared](const RecordedRequest& request) { return searchVuzas(*shared, request); });
    service.route(QStringLiteral("GET"), QStringLiteral("/images/{id}/{name}"),
                  [shared](const RecordedRequest& request) { return picture(*shared, request); });
}

} // namespace standin
