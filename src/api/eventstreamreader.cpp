/*
 * Cuts a byte stream into lines and gathers their data into events. feed and finish pass lines to
 * takeLine, which completes an event at an empty line. The open line, the data and the flags
 * persist between calls, so a chunk may end anywhere, even between CR and LF.
 */
#include "eventstreamreader.h"

namespace VelquorAPI {

QList<QByteArray> EventStreamReader::feed(const QByteArray& bytes)
{
    QList<QByteArray> events;
    for (const char c : bytes) {
        if (m_skipLineFeed) {
            m_skipLineFeed = false;
            if (c == '\n')
                continue;
        }
        if (c == '\r' || c == '\n') {
            // Without this flag the LF of a CR LF pair would count as an empty line and end the
            // event after its first line.
            m_skipLineFeed = c == '\r';
            takeLine(m_line, events);
            m_line.clear();
        } else {
            m_line.append(c);
        }
    }
    return events;
}

QList<QByteArray> EventStreamReader::finish()
{
    QList<QByteArray> events;
    if (!m_line.isEmpty())
        takeLine(m_line, events);
    m_line.clear();
    // An empty line closes the event still open and resets its data, so the reader can start on
    // another stream.
    takeLine(QByteArray(), events);
    m_skipLineFeed = false;
    return events;
}

void EventStreamReader::takeLine(const QByteArray& line, QList<QByteArray>& events)
{
    if (line.isEmpty()) {
        // The flag decides, not the length: a lone "data:" line gives an event with empty data,
        // while repeated blank lines give none.
        if (m_hasData)
            events.append(m_data);
        m_data.clear();
        m_hasData = false;
        return;
    }
    if (line.startsWith(':'))
        return; // a comment
    const int colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    if (field != "data")
        return;
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    // One blank at most is removed; a second one belongs to the data.
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (m_hasData)
        m_data.append('\n');
    m_data.append(value);
    m_hasData = true;
}

} // namespace VelquorAPI
