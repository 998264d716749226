#pragma once

#include <QByteArray>

// The web engine's switches for the program's own pages, added to those the
// environment gives in "QTWEBENGINE_CHROMIUM_FLAGS". Where the environment
// already sets the same thing, its value stands.
namespace startup {

// `flags` with the program's switches added:
// - one renderer process serves every view;
// - the pages' script sources are kept as read, not compressed while idle;
// - the pages may ask the script engine for a full collection, the only
//   one it makes while they are idle;
// - WebAssembly keeps the code of its first compile, not optimised again.
QByteArray withOwnPageFlags(QByteArray flags);

} // namespace startup
