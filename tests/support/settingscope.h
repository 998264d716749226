#pragma once

#include "settingsentry.h"

// Gives a setting a value for a scope and puts the value it had back at the
// scope's end, also when the test fails.
template <typename T> class SettingScope
{
public:
    SettingScope(const SettingsEntry<T>& entry, const T& value) : m_entry(entry), m_previous(entry.value())
    {
        m_entry.setValue(value);
    }
    ~SettingScope() { m_entry.setValue(m_previous); }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;

private:
    const SettingsEntry<T>& m_entry;
    T m_previous;
};
