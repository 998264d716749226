/*
 * Stores the feedback map as one settings value, a variant map from result id to a byte array.
 * Both functions must stream the vote as a qint32 first and the flag second.
 */
#include "feedbackentry.h"

#include "settingskeys.h"

#include <QDataStream>

namespace utils {

QMap<QString, FeedBackEntry> feedBackList()
{
    QMap<QString, FeedBackEntry> list;
    const QVariantMap stored = settings::kFeedBackList.value();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QDataStream in(it.value().toByteArray());
        FeedBackEntry entry;
        qint32 vote = 0;
        bool reported = false;
        in >> vote;
        // Each field is checked by itself: a stream cut after four bytes still gives its vote, and
        // an empty one keeps -1 and false but stays in the list.
        if (in.status() == QDataStream::Ok)
            entry.vote = vote;
        in >> reported;
        if (in.status() == QDataStream::Ok)
            entry.reported = reported;
        list.insert(it.key(), entry);
    }
    return list;
}

void setFeedBackList(const QMap<QString, FeedBackEntry>& list)
{
    QVariantMap stored;
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(it.value().vote) << it.value().reported;
        stored.insert(it.key(), bytes);
    }
    // The list replaces the stored one whole; the same list writes nothing.
    settings::kFeedBackList.setValue(stored);
}

} // namespace utils
