#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace standin {

// What the client reported to the stand-in service: the entries of every
// uploaded log batch (usage events and log lines) and the recognition
// feedback, each with the account whose token carried it. Kept as area
// data of ServiceState (lock it while reading).
struct ClientReports
{
    struct Entry
    {
        QString accountId;
        QJsonObject object;
    };

    QList<Entry> logEntries;  // "/v1/logs", one per entry of "logs", in arrival order
    int logBatches = 0;       // accepted uploads
    QList<Entry> ocrFeedback; // "/v1/user/ocr_feedback", one per report
    QList<Entry> events;      // "/v1/events", one per milestone event posted

    QList<QJsonObject> logEntriesOf(const QString& accountId) const
    {
        QList<QJsonObject> result;
        for (const Entry& entry : logEntries) {
            if (entry.accountId == accountId)
                result.append(entry.object);
        }
        return result;
    }
};

} // namespace standin
