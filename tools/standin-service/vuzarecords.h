#pragma once

#include "servicestate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace standin {

// The vuzas the stand-in service holds, by id (lower case), each with its
// owner. Kept as area data of ServiceState (lock it while reading or
// changing): the recognition routes add vuzas, the chat routes keep each
// vuza's chat here, other areas may list, change or remove them.
struct VuzaRecords
{
    struct Entry
    {
        QString accountId;
        // The vuza as the service describes it ("id", "status", "latex",
        // "text", "confidence", "created_at", "modified_at", "images").
        QJsonObject vuza;
        // What it becomes once recognised: a vuza made from strokes answers
        // with status "processing" until it has been fetched this many more
        // times, then with this record.
        QJsonObject completed;
        int pendingFetches = 0;
        QString kind;            // which answer the recognition chose
        QByteArray image;        // the uploaded picture (JPEG), empty for strokes
        QList<QJsonObject> chat; // questions and answers, oldest first
    };

    QMap<QString, Entry> entries;
    // How many fetches a vuza made from strokes stays "processing".
    int strokesFetchesUntilCompleted = 2;
    // Whether each recognition answers with new content of its kind (a
    // variant of the kind's answer, see recognitionAnswer) instead of the
    // same answer every time; and how many have so far.
    bool answersVary = false;
    int answersGiven = 0;

    // The variant the next recognition answers with.
    int nextVariant() { return answersVary ? ++answersGiven : 0; }

    Entry* find(const QString& accountId, const QString& vuzaId)
    {
        auto it = entries.find(vuzaId.toLower());
        if (it == entries.end() || it->accountId != accountId)
            return nullptr;
        return &it.value();
    }
};

// Runs the action on the caller's vuza named by the path ("{id}"), under the
// state's lock; answers 401, or 404 "vuza_not_found", instead when there is
// none.
inline Reply withOwnVuza(ServiceState& state, const RecordedRequest& request,
                         const std::function<Reply(VuzaRecords::Entry&)>& action)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    auto guard = state.lock();
    VuzaRecords::Entry* entry =
        state.area<VuzaRecords>().find(auth.account.id, request.pathParams.value(QStringLiteral("id")));
    if (!entry)
        return Reply::errors(404, {QStringLiteral("vuza_not_found")});
    return action(*entry);
}

} // namespace standin
