/*
 * Turns the service's state into one JSON object and back, and keeps that object in a file. Saving
 * runs from saveStateFile through stateToJson, which holds the state's lock while the per-area
 * helpers copy accounts, tokens, backup codes, vuzas and documents. Loading goes the other way
 * through stateFromJson, which checks the format tag before it changes anything. The helpers take
 * no lock of their own and rely on those two callers for it. Each writer is paired with a reader
 * by its literal key names, so a key must change in both.
 */
#include "statefile.h"

#include "documentarea.h"
#include "loginarea.h"
#include "servicestate.h"
#include "vuzalistarea.h"
#include "vuzarecords.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace standin {

namespace {

// Written into each saved state and compared for exact equality on load. Changing it makes files
// saved under the former tag be refused as a whole.
const QString kFormat = QStringLiteral("velquor-standin-state-1");

// JSON strings hold Unicode text, so arbitrary bytes would not survive as they are; base64 keeps
// them exact at four characters for every three bytes. The two bytes 00 FF become "AP8=".
QString bytesToText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Reverses bytesToText. A missing or non-string value reads as an empty string and so gives an
// empty array, not an error.
QByteArray textToBytes(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QJsonObject stringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject intMap(const QMap<QString, int>& map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// An array, not an object, because the order of the list has to survive the round trip.
QJsonArray objects(const QList<QJsonObject>& list)
{
    QJsonArray array;
    for (const QJsonObject& object : list)
        array.append(object);
    return array;
}

QJsonObject accountToJson(const Account& a)
{
    return QJsonObject{{"id", a.id},
                       {"email", a.email},
                       {"password", a.password},
                       {"username", a.username},
                       {"settings", a.settings},
                       {"remaining_vuzas", a.remainingVuzas},
                       {"mfa_method", a.mfaMethod},
                       {"verified", a.verified},
                       {"organisation", a.organisation},
                       {"pro", a.pro},
                       {"recognitions_per_minute", a.recognitionsPerMinute}};
}

// Reads what accountToJson wrote. A missing key gives an empty string, 0 or false, which replaces
// any default Account itself sets, so a field added later needs a fallback here if that value is
// wrong for it.
Account accountFromJson(const QJsonObject& o)
{
    Account a;
    a.id = o["id"].toString();
    a.email = o["email"].toString();
    a.password = o["password"].toString();
    a.username = o["username"].toString();
    a.settings = o["settings"].toObject();
    a.remainingVuzas = o["remaining_vuzas"].toInt();
    a.mfaMethod = o["mfa_method"].toString();
    a.verified = o["verified"].toBool();
    a.organisation = o["organisation"].toBool();
    a.pro = o["pro"].toBool();
    a.recognitionsPerMinute = o["recognitions_per_minute"].toInt();
    return a;
}

// Packs two areas into one object, with the map keys as JSON keys. Images and picture bytes go
// through base64, while the content type stays readable, since Latin-1 maps each byte to one
// character and back.
QJsonObject vuzasToJson(const VuzaRecords& records, const VuzaListArea& list)
{
    QJsonObject entries;
    for (auto it = records.entries.constBegin(); it != records.entries.constEnd(); ++it) {
        const VuzaRecords::Entry& e = it.value();
        entries.insert(it.key(), QJsonObject{{"account", e.accountId},
                                             {"vuza", e.vuza},
                                             {"completed", e.completed},
                                             {"pending_fetches", e.pendingFetches},
                                             {"kind", e.kind},
                                             {"image", bytesToText(e.image)},
                                             {"chat", objects(e.chat)}});
    }
    QJsonObject tombstones;
    for (auto it = list.tombstones.constBegin(); it != list.tombstones.constEnd(); ++it)
        tombstones.insert(it.key(), QJsonObject{{"account", it->accountId}, {"modified_at", it->modifiedAt}});
    QJsonObject pictures;
    for (auto it = list.pictures.constBegin(); it != list.pictures.constEnd(); ++it)
        pictures.insert(it.key(), QJsonObject{{"status", it->status},
                                              {"bytes", bytesToText(it->bytes)},
                                              {"content_type", QString::fromLatin1(it->contentType)}});
    // JSON numbers are doubles, hence the cast. Whole numbers come back exact up to 2^53
    // (9007199254740992); beyond that neighbouring values can merge.
    return QJsonObject{{"entries", entries},
                       {"tombstones", tombstones},
                       {"pictures", pictures},
                       {"last_issued", double(list.lastIssued)}};
}

// Inserts into the two areas without clearing them: an entry under a saved key is replaced, one
// under another key stays. The last issued value is overwritten in either case, with 0 when the
// key is missing.
void vuzasFromJson(const QJsonObject& saved, VuzaRecords& records, VuzaListArea& list)
{
    // Held in a named object because toObject() returns a new one on each call, and both loop
    // iterators must belong to the same object.
    const QJsonObject entries = saved["entries"].toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        VuzaRecords::Entry e;
        e.accountId = o["account"].toString();
        e.vuza = o["vuza"].toObject();
        e.completed = o["completed"].toObject();
        e.pendingFetches = o["pending_fetches"].toInt();
        e.kind = o["kind"].toString();
        e.image = textToBytes(o["image"]);
        for (const QJsonValue& message : o["chat"].toArray())
            e.chat.append(message.toObject());
        records.entries.insert(it.key(), e);
    }
    const QJsonObject tombstones = saved["tombstones"].toObject();
    for (auto it = tombstones.constBegin(); it != tombstones.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        // Filled by position, so the order here must follow the order of the struct's fields. Both
        // are strings here, so swapping them would still compile.
        list.tombstones.insert(it.key(), VuzaListArea::Tombstone{o["account"].toString(), o["modified_at"].toString()});
    }
    const QJsonObject pictures = saved["pictures"].toObject();
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        list.pictures.insert(it.key(), VuzaListArea::Picture{o["status"].toInt(), textToBytes(o["bytes"]),
                                                             o["content_type"].toString().toLatin1()});
    }
    list.lastIssued = qint64(saved["last_issued"].toDouble());
}

// PDFs and conversions are written as arrays whose elements carry their own id; exports hold no id
// in their value, so they are keyed by it in an object. PDFs marked deleted are written too, with
// their flag.
QJsonObject documentsToJson(const DocumentArea& area)
{
    QJsonArray pdfs;
    for (const StoredPdf& p : area.pdfs)
        pdfs.append(QJsonObject{{"id", p.id},
                                {"account", p.accountId},
                                {"input_file", p.inputFile},
                                {"data", bytesToText(p.data)},
                                {"options", p.options},
                                {"status", p.status},
                                {"polls", p.polls},
                                {"deleted", p.deleted},
                                {"sequence", double(p.sequence)}});
    QJsonArray conversions;
    for (const StoredConversion& c : area.conversions)
        conversions.append(QJsonObject{{"id", c.id},
                                       {"account", c.accountId},
                                       {"pdf", c.pdfId},
                                       {"filename", c.filename},
                                       {"vmd", c.vmd},
                                       {"status", stringMap(c.status)},
                                       {"polls", intMap(c.polls)}});
    QJsonObject exports;
    for (auto it = area.exports.constBegin(); it != area.exports.constEnd(); ++it)
        exports.insert(it.key(), QJsonObject{{"data", bytesToText(it->data)}, {"query", it->query}});
    return QJsonObject{{"pdfs", pdfs},
                       {"conversions", conversions},
                       {"exports", exports},
                       {"next_sequence", double(area.nextSequence)}};
}

// Rebuilds the containers, taking the key of each PDF and conversion from its saved "id". The
// position in the array plays no part in the lookup.
void documentsFromJson(const QJsonObject& saved, DocumentArea& area)
{
    for (const QJsonValue& value : saved["pdfs"].toArray()) {
        const QJsonObject o = value.toObject();
        StoredPdf p;
        p.id = o["id"].toString();
        p.accountId = o["account"].toString();
        p.inputFile = o["input_file"].toString();
        p.data = textToBytes(o["data"]);
        p.options = o["options"].toObject();
        p.status = o["status"].toString();
        p.polls = o["polls"].toInt();
        p.deleted = o["deleted"].toBool();
        p.sequence = qint64(o["sequence"].toDouble());
        area.pdfs.insert(p.id, p);
    }
    for (const QJsonValue& value : saved["conversions"].toArray()) {
        const QJsonObject o = value.toObject();
        StoredConversion c;
        c.id = o["id"].toString();
        c.accountId = o["account"].toString();
        c.pdfId = o["pdf"].toString();
        c.filename = o["filename"].toString();
        c.vmd = o["vmd"].toString();
        // The status and poll maps share the shape {key: value}, but one holds strings and the
        // other whole numbers, so each is read with its own conversion.
        const QJsonObject status = o["status"].toObject();
        for (auto it = status.constBegin(); it != status.constEnd(); ++it)
            c.status.insert(it.key(), it.value().toString());
        const QJsonObject polls = o["polls"].toObject();
        for (auto it = polls.constBegin(); it != polls.constEnd(); ++it)
            c.polls.insert(it.key(), it.value().toInt());
        area.conversions.insert(c.id, c);
    }
    const QJsonObject exports = saved["exports"].toObject();
    for (auto it = exports.constBegin(); it != exports.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        area.exports.insert(it.key(), StoredExport{textToBytes(o["data"]), o["query"].toString()});
    }
    // Keeps the counter at 1 or above: a missing or zero value gives 1, a saved 8 stays 8.
    area.nextSequence = qMax<qint64>(1, qint64(saved["next_sequence"].toDouble()));
}

} // namespace

// Builds the whole snapshot under one lock, so the sections agree with each other: a request
// cannot change the documents after the accounts have been copied. The lock is let go on return.
QJsonObject stateToJson(ServiceState& state)
{
    auto guard = state.lock();
    QJsonArray accounts;
    for (const Account& account : state.accounts())
        accounts.append(accountToJson(account));
    QJsonArray tokens;
    for (const Session& session : state.sessions())
        tokens.append(QJsonObject{{"token", session.token}, {"account", session.accountId}, {"scope", session.scope}});
    QJsonObject backupCodes;
    // A reference, so the map is read in place; that is sound only while the guard above is alive.
    const QMap<QString, QStringList>& codes = state.area<LoginArea>().backupCodes;
    for (auto it = codes.constBegin(); it != codes.constEnd(); ++it)
        backupCodes.insert(it.key(), QJsonArray::fromStringList(it.value()));
    return QJsonObject{{"format", kFormat},
                       {"accounts", accounts},
                       {"tokens", tokens},
                       {"backup_codes", backupCodes},
                       {"vuzas", vuzasToJson(state.area<VuzaRecords>(), state.area<VuzaListArea>())},
                       {"documents", documentsToJson(state.area<DocumentArea>())}};
}

// Returns false only for a wrong or missing format tag. Past that check nothing is validated: a
// missing section reads as empty and the load still succeeds.
bool stateFromJson(ServiceState& state, const QJsonObject& saved)
{
    // Comes before the lock and the first change, so a refused object leaves the state as it was.
    if (saved["format"].toString() != kFormat)
        return false;
    // Held to the end, so that whoever takes the same lock sees the state before the load or after
    // it, not half restored.
    auto guard = state.lock();
    for (const QJsonValue& value : saved["accounts"].toArray())
        state.restoreAccount(accountFromJson(value.toObject()));
    for (const QJsonValue& value : saved["tokens"].toArray()) {
        const QJsonObject o = value.toObject();
        state.addToken(o["token"].toString(), o["account"].toString(), o["scope"].toString());
    }
    const QJsonObject backupCodes = saved["backup_codes"].toObject();
    for (auto it = backupCodes.constBegin(); it != backupCodes.constEnd(); ++it) {
        QStringList codes;
        for (const QJsonValue& code : it.value().toArray())
            codes << code.toString();
        state.area<LoginArea>().backupCodes.insert(it.key(), codes);
    }
    vuzasFromJson(saved["vuzas"].toObject(), state.area<VuzaRecords>(), state.area<VuzaListArea>());
    documentsFromJson(saved["documents"].toObject(), state.area<DocumentArea>());
    return true;
}

// Returns false with the reason in error, which may be null, when the file cannot be opened,
// written in full or committed.
bool saveStateFile(ServiceState& state, const QString& path, QString* error)
{
    // The lock is taken and released inside stateToJson, so slow disk work does not hold up the
    // service.
    const QByteArray bytes = QJsonDocument(stateToJson(state)).toJson(QJsonDocument::Compact);
    // QSaveFile writes to a temporary file and puts it in place of the target on commit(), so a
    // failed save leaves an earlier file intact.
    QSaveFile file(path);
    // The order matters: each step runs only if the one before it succeeded. A short write, or -1
    // for an error, differs from the size and stops before commit().
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Reads and parses the whole file before touching the state, so an unreadable file or broken JSON
// changes nothing. The error pointer may be null here too.
bool loadStateFile(ServiceState& state, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parse.errorString();
        return false;
    }
    // The file is valid JSON at this point, so a failure here means its format tag did not match.
    if (!stateFromJson(state, document.object())) {
        if (error)
            *error = QStringLiteral("not a saved state of the stand-in");
        return false;
    }
    return true;
}

} // namespace standin
