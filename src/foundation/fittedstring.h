#pragma once

#include <QDataStream>
#include <QString>

// A string read from a data stream on a file into memory of just its size.
// The stream's own reading leaves the string room to grow, up to as much
// again, and a store that reads many strings once and keeps them would pay
// for that room. The same form as the stream's own (a null string stays
// null); a length the file cannot hold sets the stream's status and leaves
// the string empty.
//   in >> fitted(vuza->id) >> fitted(vuza->latex);
struct FittedString
{
    QString& text;
};

inline FittedString fitted(QString& text)
{
    return FittedString{text};
}

QDataStream& operator>>(QDataStream& in, FittedString target);
