#pragma once

namespace resources {

// The resources live in a static library; whoever needs them at run time
// calls this once so that the linker keeps them and Qt registers them.
void initialize();

} // namespace resources
