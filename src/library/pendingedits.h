#pragma once

#include "localchange.h"
#include "settingsentry.h"

#include <QList>
#include <QString>
#include <QVariantList>

// The edits of one user that the service has not yet taken, kept in the
// settings under "EDITS2-<user hex>" so that neither a quit nor a crash
// loses them. Oldest first, one entry per edit.
class PendingEdits
{
public:
    PendingEdits() = default;
    explicit PendingEdits(const QString& userHex);

    bool isSet() const { return !m_entry.key().isEmpty(); }
    QList<LocalChange> load() const;
    // Writes the list; an empty list removes the key.
    void store(const QList<LocalChange>& edits) const;

private:
    SettingsEntry<QVariantList> m_entry{QString(), QVariantList()};
};
