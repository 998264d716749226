#pragma once

#include "imagerecord.h"

#include <QString>

// The pictures of one vuza in the image index, with the addresses they were
// downloaded from. The request flags, the widths copies were asked again for
// and the given-up flags live for one run only: they keep an address from
// being asked for twice (at one tile width), tell a picture that will not
// come in this run, and are not written to the index file.
struct VuzaImageEntry
{
    ImageRecord rendered; // the rendered result
    ImageRecord list;     // the gallery copy of the original
    ImageRecord original; // the original picture at full size
    QString imageUrl;     // what list and original were made from
    QString renderedUrl;  // what rendered was made from
    bool imageRequested = false;
    bool renderedRequested = false;
    // The downloader gave the address up for this run (the service does not
    // have the picture, or it could not be used).
    bool imageGivenUp = false;
    bool renderedGivenUp = false;
    // The tile width a narrower copy was last asked again for (0: none).
    int listRemadeFor = 0;
    int renderedRemadeFor = 0;
};
