// "images.dat", the index of a store's pictures: whatever it holds, loading
// it keeps the entries before any damage, the sweep of the picture folder
// copes with what they name, and what is saved loads back as the same index.
//
// Input: the file.

#include "fuzzsupport.h"

#include "vuzasimagecontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    // One controller for the process: each has a downloader thread.
    static VuzasImageController* images = new VuzasImageController;
    const QString path = VuzasImageController::indexPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    images->loadIndex();
    const int count = images->size();
    // Start-up's sweep of the picture folder with this index.
    images->removeUnreferencedFiles();
    images->saveIndex();
    images->loadIndex();
    FUZZ_CHECK(images->size() == count);
    images->clear();
    return 0;
}
