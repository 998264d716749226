#pragma once

// The gallery's tile width in pixels, shared by the whole process: written
// by the gallery page on the GUI thread whenever it lays out tiles, read by
// the tiles and by the image downloader's thread, which scales the gallery
// copies of pictures to it. 0 until the gallery first lays out tiles.
class TileWidth
{
public:
    static int value();
    static void setValue(int width);
};
