/*
 * Empty constructor and destructor of the abstract hotkey filter.
 */
#include "shortcutseventfilter.h"

ShortcutsEventFilter::ShortcutsEventFilter(QObject* parent) : QObject(parent) {}

ShortcutsEventFilter::~ShortcutsEventFilter() = default;
