#pragma once

#include "velquorvuza.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

// One page of the service's vuza list as the list downloader parsed it. It
// travels by value inside the downloader's queued signal, so the store never
// reads lists that the worker thread may be changing.
struct VuzasListPage
{
    QList<VelquorVuzaPtr> vuzas; // in page order
    QStringList deletedIds;      // ids the page marks deleted
    int remainingVuzas = -1;     // "remaining_vuzas"; -1 when absent
};

// Registers the page for queued signals; calling it again does no harm.
void registerVuzasListPageType();

Q_DECLARE_METATYPE(VuzasListPage)
