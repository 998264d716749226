#pragma once

#include "settingsstore.h"

#include <QSettings>

#include <QString>
#include <QVariant>

#include <type_traits>

// One persistent setting: a key and a typed default. Every call goes through
// the settings store: a write is seen by the next read anywhere in the
// process and reaches the file shortly after (see SettingsStore).
template <typename T> class SettingsEntry
{
public:
    SettingsEntry(const QString& key, const T& defaultValue) : m_key(key), m_defaultValue(defaultValue) {}

    const QString& key() const { return m_key; }
    const T& defaultValue() const { return m_defaultValue; }

    // The stored value converted to T; the default when the key is absent;
    // the zero value of T when the stored value cannot be converted.
    T value() const { return read(m_defaultValue); }

    // As value(), with the fallback in place of the default (int entries only).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, int>::value>>
    int value(int fallback) const
    {
        return read(fallback);
    }

    void setValue(const T& value) const { SettingsStore::instance().setValue(m_key, QVariant::fromValue(value)); }

    // As setValue, and on disk when it returns: for a mark that must outlive
    // a crash of what follows.
    void setValueNow(const T& value) const
    {
        setValue(value);
        SettingsStore::instance().writeNow();
    }

    bool contains() const { return SettingsStore::instance().contains(m_key); }

    void remove() const { SettingsStore::instance().remove(m_key); }

    // As remove, and gone from the disk when it returns.
    void removeNow() const
    {
        remove();
        SettingsStore::instance().writeNow();
    }

private:
    T read(const T& fallback) const
    {
        QVariant stored = SettingsStore::instance().value(m_key, QVariant::fromValue(fallback));
        const int type = qMetaTypeId<T>();
        if (stored.userType() == type)
            return stored.value<T>();
        if (stored.convert(type))
            return stored.value<T>();
        return T();
    }

    QString m_key;
    T m_defaultValue;
};

// A QVariant entry hands out the stored variant as it is; the caller converts
// it to the value type it expects. A variant holding a variant is unwrapped.
template <> inline QVariant SettingsEntry<QVariant>::read(const QVariant& fallback) const
{
    QVariant stored = SettingsStore::instance().value(m_key, fallback);
    if (stored.userType() == QMetaType::QVariant)
        stored = stored.value<QVariant>();
    return stored;
}

// The value of type T that a stored variant holds or converts to; fallback
// when it holds nothing of the kind.
template <typename T> T storedValueOr(QVariant stored, const T& fallback)
{
    const int type = qMetaTypeId<T>();
    if (stored.userType() == type)
        return stored.value<T>();
    if (stored.isValid() && stored.convert(type))
        return stored.value<T>();
    return fallback;
}
