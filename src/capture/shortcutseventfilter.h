#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace utils {
namespace shortcuts {
struct Shortcut;
}
} // namespace utils

// The four system-wide hotkeys: capture a region, open the window, open
// the Markdown editor, open the LaTeX editor. Installed as a native event
// filter of the application.
class ShortcutsEventFilter : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit ShortcutsEventFilter(QObject* parent = nullptr);
    ~ShortcutsEventFilter() override;

    // Each replaces the hotkey's registration; true when it is registered.
    virtual bool setLatexShortcut(const utils::shortcuts::Shortcut& shortcut) = 0;
    virtual bool setReloadShortcut(const utils::shortcuts::Shortcut& shortcut) = 0;
    virtual bool setMarkdownEditShortcut(const utils::shortcuts::Shortcut& shortcut) = 0;
    virtual bool setLatexEditShortcut(const utils::shortcuts::Shortcut& shortcut) = 0;
    virtual void unregisterAll() = 0;

signals:
    void LatexActivated();
    void ReloadActivated();
    void MarkdownEditActivated();
    void LatexEditActivated();
};
