#pragma once

#include "standinservice.h"

#include <QList>
#include <QString>

namespace standin {

class ServiceState;

// What users sent through "/v1/user/feedback": every part of every form, in
// order, with the account whose token carried it. Kept as area data of
// ServiceState (lock it while reading).
struct FeedbackArea
{
    struct Entry
    {
        QString accountId;
        QList<RecordedPart> parts;
    };

    QList<Entry> entries;
};

// "/v1/user/feedback".
void registerFeedbackRoutes(StandinService& service, ServiceState& state);

} // namespace standin
