#include "Processors/ProcessorModules.h"

using namespace Quillet;

extern "C" __attribute__((visibility("default"))) const ProcessorModules::Table* quillet_module()
{
    static const ProcessorModules::Table table{
        .imageRun = &ImageProcessor::run,
        .imageDecodeAndEncode = &ImageProcessor::decodeAndEncode,
        .imageSource = &ImageProcessor::source,
        .imagePreview = &PreviewService::image,
    };
    return &table;
}
