/*
 * Answers from the replacement check when one is set, otherwise from X11. The check lives in a
 * function-local static, shared by the setter and the query.
 */
#include "desktopcompositing.h"

#include <QX11Info>

namespace desktop {

namespace {

std::function<bool()>& overriddenCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

bool hasCompositingManager()
{
    if (overriddenCheck())
        return overriddenCheck()();
    // The owner of the screen's _NET_WM_CM_Sn selection.
    return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning();
}

void setCompositingManagerCheck(std::function<bool()> check)
{
    overriddenCheck() = std::move(check);
}

} // namespace desktop
