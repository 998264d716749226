#pragma once

#include "velquorvuza.h"

#include <QStringList>

// The ids of vuzas in the order given, for comparing lists in one line.
template <typename Vuzas>
QStringList vuzaIds(const Vuzas& vuzas)
{
    QStringList result;
    for (const VelquorVuzaPtr& vuza : vuzas)
        result.append(vuza->id);
    return result;
}
