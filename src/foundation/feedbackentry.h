#pragma once

#include <QMap>
#include <QString>

namespace utils {

// The feedback given on one result: the index of the pressed feedback button
// (-1 none) and whether a report was sent.
struct FeedBackEntry
{
    int vote = -1;
    bool reported = false;

    bool operator==(const FeedBackEntry& other) const
    {
        return vote == other.vote && reported == other.reported;
    }
};

// "FeedBackList": result id to entry, each kept as a five-byte stream.
QMap<QString, FeedBackEntry> feedBackList();
// Replaces the whole stored map.
void setFeedBackList(const QMap<QString, FeedBackEntry>& list);

} // namespace utils
