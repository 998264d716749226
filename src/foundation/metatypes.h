#pragma once

#include <QMetaType>

// Registration of the value types that settings and queued signals carry,
// each with its stream operators and under the name that is part of the
// stored settings format. Start-up calls registerValueTypes() once, before
// the first settings access.
namespace metatypes {

// Registers T under name, with T's QDataStream operators.
template <typename T> int registerStreamableType(const char* name)
{
    const int id = qRegisterMetaType<T>(name);
    qRegisterMetaTypeStreamOperators<T>(name);
    return id;
}

using Registration = void (*)();

// Layers above the foundation add the registration of their own value types
// here (for example the vuza library's downloaded-image list); it runs with
// registerValueTypes(), or at once when that has already run.
void addRegistration(Registration registration);

// Registers every foundation value type, then every added registration.
// Calling it again does nothing more.
void registerValueTypes();

} // namespace metatypes
