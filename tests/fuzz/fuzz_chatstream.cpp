// The chat answer stream: the server-sent events read from bytes cut into
// any pieces are the events read from the whole stream at once.
//
// Input: up to eight cut points (one byte each, 0 ends the list), then the
// stream.

#include "fuzzsupport.h"

#include "eventstreamreader.h"

#include <QList>

using VelquorAPI::EventStreamReader;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::InputReader input(data, size);
    QList<int> cuts;
    for (int i = 0; i < 8; ++i) {
        const int step = input.byte();
        if (step == 0)
            break;
        cuts.append(step);
    }
    const QByteArray stream = input.rest();

    EventStreamReader whole;
    QList<QByteArray> expected = whole.feed(stream);
    expected += whole.finish();

    EventStreamReader pieces;
    QList<QByteArray> events;
    int at = 0;
    for (int step : qAsConst(cuts)) {
        events += pieces.feed(stream.mid(at, step));
        at += step;
        if (at >= stream.size())
            break;
    }
    if (at < stream.size())
        events += pieces.feed(stream.mid(at));
    events += pieces.finish();
    FUZZ_CHECK(events == expected);
    for (const QByteArray& event : qAsConst(events))
        FUZZ_CHECK(event.size() <= stream.size());
    return 0;
}
