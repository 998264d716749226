/*
 * Registers the Qt resources on the first call; later calls do nothing.
 */
#include "resourcesinit.h"

#include <QtGlobal>

// Stays at global scope: Q_INIT_RESOURCE can't be used inside a namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace resources {

void initialize()
{
    static const bool done = (initResources(), true);
    Q_UNUSED(done);
}

} // namespace resources
