#pragma once

// The open files this process inherited from whatever started it, beyond
// the standard three (a launcher's lock, a terminal's descriptors), belong
// to that launcher: programs this process opens (the browser, the desktop's
// opener, the installer) do not get them, so none of them keeps the
// launcher waiting. An instance this process starts in its own place gets
// them back.
namespace inheritedfiles {

// Once, first thing at start: every inherited descriptor is closed on exec.
void keepFromChildren();
// Just before starting this program again in its own place: the descriptors
// kept from children are handed on again.
void passToNextInstance();

} // namespace inheritedfiles
