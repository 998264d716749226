// One answer of the service's vuza list: whatever it holds, every vuza read
// is valid with a lower-case id and a usable confidence, and the time marks
// stay in order.
//
// Input: whether the marks start set (one byte), then the answer.

#include "fuzzsupport.h"

#include "vuzaslistpage.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::InputReader input(data, size);
    const bool marked = input.byte() & 1;
    QDateTime newest;
    QDateTime oldest;
    if (marked) {
        oldest = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        newest = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    }
    VuzasListPage page;
    bool empty = false;
    if (!readVuzasListPage(input.rest(), page, newest, oldest, &empty))
        return 0;
    FUZZ_CHECK(!empty || (page.vuzas.isEmpty() && page.deletedIds.isEmpty()));
    for (const VelquorVuzaPtr& vuza : qAsConst(page.vuzas)) {
        FUZZ_CHECK(vuza && vuza->isValid());
        FUZZ_CHECK(vuza->id == vuza->id.toLower());
        FUZZ_CHECK(std::isfinite(vuza->confidence) || vuza->confidence == kUnknownConfidence);
    }
    FUZZ_CHECK(newest.isValid() == oldest.isValid());
    if (newest.isValid())
        FUZZ_CHECK(oldest <= newest);
    if (marked)
        FUZZ_CHECK(newest.isValid());
    return 0;
}
