#pragma once

#include <QString>
#include <QStringList>

namespace VelquorAPI {

// What the user writes in the feedback dialog, with files to attach.
struct FeedbackData
{
    QString text;
    QString supportType;
    QString category;
    QStringList files; // local paths, in the order given
};

} // namespace VelquorAPI
