// The document tasks' own work timed in one process, without a job's start-up, syncing and
// publishing: built and run by Bench/document-comparison (with the flags of the job driver).
//   document-timing compare OLD NEW   prints the seconds of reading and comparing the two texts
//   document-timing pdf TEXT          prints the seconds of laying TEXT out, and its page count
//   document-timing qr COUNT FOLDER   makes COUNT codes as the task does (each read back from its own
//                                     PNG), writes them to FOLDER as code-NNN.png, reads each file
//                                     again and prints the seconds of both passes
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"
#include "Processors/PDFDocument.h"

namespace {

using namespace Quillet;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string number(int i)
{
    const std::string digits = std::to_string(i);
    return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

std::string message(int i)
{
    return "https://example.com/item/" + number(i) + "?ref=bench";
}

int run(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "compare" && argc == 4) {
        const auto start = Clock::now();
        const auto oldLines = DocumentTasks::lines(DocumentProcessor::readText(argv[2]));
        const auto newLines = DocumentTasks::lines(DocumentProcessor::readText(argv[3]));
        const auto comparison = DocumentTasks::compared("old.txt", oldLines, "new.txt", newLines, {});
        std::printf("%.4f %lld\n", seconds(start), static_cast<long long>(comparison.changes));
        return 0;
    }
    if (mode == "pdf" && argc == 3) {
        const auto start = Clock::now();
        const auto bytes = DocumentProcessor::render(DocumentProcessor::readText(argv[2]), false);
        const double elapsed = seconds(start);
        std::printf("%.4f %lld\n", elapsed, static_cast<long long>(PDFProcessor::open(bytes).pageCount()));
        return 0;
    }
    if (mode == "qr" && argc == 4) {
        const int count = std::stoi(argv[2]);
        const std::string folder = argv[3];
        auto start = Clock::now();
        for (int i = 1; i <= count; ++i) {
            const auto png = DocumentTasks::qrCode(message(i));
            std::ofstream(folder + "/code-" + number(i) + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        const double made = seconds(start);
        start = Clock::now();
        int read = 0;
        for (int i = 1; i <= count; ++i) {
            const auto data
                = FileSafety::read(folder + "/code-" + number(i) + ".png", DocumentProcessor::maximumImageBytes);
            const auto messages = DocumentProcessor::readQR(ImageProcessor::decode(data, DocumentProcessor::imageEdge));
            read += messages.size() == 1 && messages.front() == message(i) ? 1 : 0;
        }
        std::printf("%.4f %.4f %d\n", made, seconds(start), read);
        return 0;
    }
    std::cerr << "usage: document-timing compare OLD NEW | pdf TEXT | qr COUNT FOLDER\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const QuilletError& error) {
        std::cerr << "document-timing: " << error.description() << " (" << error.detail() << ")\n";
        return 1;
    }
}
