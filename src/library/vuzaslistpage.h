#pragma once

#include "velquorvuza.h"

#include <QByteArray>
#include <QDateTime>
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
    QString failure;             // why the page could not be had, for the user; empty when it came
};

// Reads one answer of the vuza list into `page` (appending): the vuzas and
// the ids marked deleted, and "remaining_vuzas". When every entry could be
// read, `newest` and `oldest` move out to the page's latest and earliest
// modification times. False when the body is not a JSON object; `empty`
// tells an answer without vuzas.
bool readVuzasListPage(const QByteArray& body, VuzasListPage& page, QDateTime& newest, QDateTime& oldest,
                       bool* empty);

// Registers the page for queued signals; calling it again does no harm.
void registerVuzasListPageType();

Q_DECLARE_METATYPE(VuzasListPage)
