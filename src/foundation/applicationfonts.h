#pragma once

// The two fonts of the resources and the application's default font.
namespace utils {

// Adds IBM Plex Sans and Inconsolata from the resources to the font
// database and makes IBM Plex Sans at 14 pixels the application font.
void loadApplicationFonts();

} // namespace utils
