#pragma once

#include <QDateTime>
#include <QString>

// One edit of a vuza made on this machine: what it sets and when it was made.
struct LocalChange
{
    QString id;
    QString latex;
    QString text;
    QDateTime changedAt;
};
