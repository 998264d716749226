#pragma once

#include <QByteArray>
#include <QList>

namespace VelquorAPI {

// Reads a server-sent event stream as it arrives, in chunks of any size:
// lines end in LF, CR LF or a bare CR; a blank line ends an event; the data
// of an event is its "data:" lines (with or without a blank after the
// colon) joined by newlines; comments and other fields are skipped.
class EventStreamReader
{
public:
    // The data of every event the bytes complete, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    // When the stream has ended: the data of an event still open (its last
    // line may lack its line end), if it holds any.
    QList<QByteArray> finish();

private:
    void takeLine(const QByteArray& line, QList<QByteArray>& events);

    QByteArray m_line;          // the line read so far
    bool m_skipLineFeed = false; // the last line ended in CR: a LF right after it belongs to it
    QByteArray m_data;
    bool m_hasData = false;
};

} // namespace VelquorAPI
