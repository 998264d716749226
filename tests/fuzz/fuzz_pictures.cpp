// Pictures downloaded from the service: whatever the body holds, a picture
// that decodes gives a gallery copy within the tile that can be saved as
// PNG, as the downloader saves both.
//
// Input: the tile width (two bytes), then the body.

#include "fuzzsupport.h"

#include "imagedownloader.h"

#include <QBuffer>

namespace {

bool savesAsPng(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::InputReader input(data, size);
    const int width = input.word() % 2000 + 1;
    QImage picture;
    QImage listCopy;
    if (!ImageDownloader::decodePicture(input.rest(), width, &picture, &listCopy))
        return 0;
    FUZZ_CHECK(!listCopy.isNull());
    FUZZ_CHECK(listCopy.width() <= width + 1);
    FUZZ_CHECK(listCopy.height() <= ImageDownloader::kListHeight + 1);
    FUZZ_CHECK(savesAsPng(listCopy));
    return 0;
}
