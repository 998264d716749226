/*
 * Registers the value types by name with Qt's meta-type system and keeps a list of further
 * registration functions supplied by other code. One mutex guards the list and the done flag, so a
 * function added before, during or after the main run is called exactly once.
 */
#include "metatypes.h"

#include "preset.h"
#include "resultformat.h"
#include "rowmemory.h"
#include "shortcut.h"
#include "usersetting.h"
#include "velquorvuza.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace metatypes {

namespace {

struct RegistrationState
{
    QMutex mutex;
    QVector<Registration> added;
    bool done = false;
};

RegistrationState& state()
{
    // Created on first use, so a registration added from a static initialiser finds it ready.
    static RegistrationState instance;
    return instance;
}

void registerFoundationTypes()
{
    registerStreamableType<VelquorVuza>("VelquorVuza");
    registerStreamableType<utils::shortcuts::Shortcut>("utils::shortcuts::Shortcut");
    registerStreamableType<utils::ResultFormat>("utils::ResultFormat");
    registerStreamableType<Preset>("Preset");
    // A second name of the same type, with the same stream operators.
    registerStreamableType<Preset>("utils::PRESETS");
    registerStreamableType<utils::UserSetting>("utils::UserSetting");
    registerStreamableType<utils::ROW_MEMORY>("utils::ROW_MEMORY");
}

} // namespace

void addRegistration(Registration registration)
{
    if (!registration)
        return;
    RegistrationState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.added.contains(registration))
        return;
    s.added.append(registration);
    if (s.done)
        registration();
}

void registerValueTypes()
{
    RegistrationState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.done)
        return;
    registerFoundationTypes();
    // The functions run with the mutex held, and it is not recursive: a registration must not call
    // addRegistration() or registerValueTypes().
    for (Registration registration : qAsConst(s.added))
        registration();
    s.done = true;
}

} // namespace metatypes
