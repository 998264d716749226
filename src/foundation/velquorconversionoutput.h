#pragma once

#include <QByteArray>

#include <memory>

class VelquorConversionOutput;
using VelquorConversionOutputPtr = std::shared_ptr<VelquorConversionOutput>;

// The body of one downloaded conversion result.
class VelquorConversionOutput
{
public:
    // Filled once data is set: an empty but non-null body counts.
    bool isValid() const { return !data.isNull(); }

    QByteArray data;
};
