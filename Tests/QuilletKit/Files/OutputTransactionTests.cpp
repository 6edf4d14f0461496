#include "Files/OutputTransaction.h"
#include "Files/SHA256.h"
#include "Platform/ExtendedAttributes.h"

#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

using Quillet::OutputTransaction;
using Quillet::QuilletError;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

constexpr const char* stagingID = "0f8e2a3b-1c4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* stagingName = ".quillet-0F8E2A3B-1C4D-4E5F-8A9B-0C1D2E3F4A5B";
const std::string prefix = "Quillet \u2014 ";

fs::perms modeOf(const fs::path& path)
{
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

class OutputTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(destination());
        writeFile(destination() / "keep.txt", "existing");
        fs::create_directory(outside());
        writeFile(outside() / "canary.txt", "canary");
        writeFile(outside() / "a.txt", "canary named like an output");
    }

    fs::path destination() const { return m_temporary.path() / "dest"; }
    fs::path outside() const { return m_temporary.path() / "outside"; }
    fs::path staging() const { return destination() / stagingName; }

    std::unique_ptr<OutputTransaction> open(
        OutputTransaction::WriteFunction writer = OutputTransaction::defaultWriteFunction(),
        OutputTransaction::Durability durability = OutputTransaction::Durability::durable)
    {
        return std::make_unique<OutputTransaction>(destination(), stagingID, std::move(writer), nullptr, durability);
    }

    // The destination and the outside folder are exactly as SetUp left them.
    void expectUntouched()
    {
        EXPECT_EQ(entries(destination()), (std::vector<std::string>{"keep.txt"}));
        EXPECT_EQ(readFile(destination() / "keep.txt"), "existing");
        EXPECT_EQ(entries(outside()), (std::vector<std::string>{"a.txt", "canary.txt"}));
        EXPECT_EQ(readFile(outside() / "canary.txt"), "canary");
        EXPECT_EQ(readFile(outside() / "a.txt"), "canary named like an output");
    }

    // Replaces the staged folder `relative` by a link to the outside folder, keeping the real one
    // aside so that the transaction's open descriptors stay valid.
    void swapForLink(const std::string& relative)
    {
        fs::rename(staging() / relative, m_temporary.path() / "aside");
        fs::create_directory_symlink(outside(), staging() / relative);
    }

    TemporaryDirectory m_temporary;
};

TEST_F(OutputTransactionTest, stagesOwnerOnlyAndPublishesInCreationOrder)
{
    auto transaction = open();
    EXPECT_EQ(transaction->stagingName(), stagingName);
    EXPECT_EQ(modeOf(staging()), fs::perms::owner_all);

    transaction->write(bytesOf("second"), "b.txt");
    transaction->write(bytesOf("first"), "Item 001/a.txt");
    EXPECT_EQ(modeOf(staging() / "b.txt"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(staging() / "Item 001"), fs::perms::owner_all);
    // Nothing is visible under a final name before publishing.
    EXPECT_EQ(entries(destination()), (std::vector<std::string>{stagingName, "keep.txt"}));

    const auto publication = transaction->publish("Report", false);
    const fs::path folder = destination() / (prefix + "Report");
    EXPECT_EQ(publication.folder, folder);
    EXPECT_EQ(publication.outputs, (std::vector<fs::path>{folder / "b.txt", folder / "Item 001/a.txt"}));
    transaction.reset();
    EXPECT_EQ(entries(destination()), (std::vector<std::string>{prefix + "Report", "keep.txt"}));
    EXPECT_EQ(readFile(folder / "Item 001" / "a.txt"), "first");
}

// A scratch transaction skips only the flushes: the same private staging, the same folder, and the same
// refusal of a folder swapped in before publishing.
TEST_F(OutputTransactionTest, aScratchTransactionKeepsEveryCheck)
{
    {
        auto transaction = open(OutputTransaction::defaultWriteFunction(), OutputTransaction::Durability::scratch);
        EXPECT_EQ(modeOf(staging()), fs::perms::owner_all);
        transaction->write(bytesOf("second"), "b.txt");
        transaction->write(bytesOf("first"), "Item 001/a.txt");
        EXPECT_EQ(modeOf(staging() / "b.txt"), fs::perms::owner_read | fs::perms::owner_write);
        const auto publication = transaction->publish("Report", false);
        const fs::path folder = destination() / (prefix + "Report");
        EXPECT_EQ(publication.outputs, (std::vector<fs::path>{folder / "b.txt", folder / "Item 001/a.txt"}));
        EXPECT_EQ(readFile(folder / "Item 001" / "a.txt"), "first");
    }
    auto transaction = open(OutputTransaction::defaultWriteFunction(), OutputTransaction::Durability::scratch);
    transaction->write(bytesOf("x"), "sub/x.txt");
    fs::rename(staging() / "sub", m_temporary.path() / "aside");
    fs::create_directory(staging() / "sub", outside());
    EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Again", false));
}

// The exclusive rename publishes the result. A flush failing before it fails the run and publishes
// nothing; the destination's flush after it changes nothing: a failed job beside a real result would
// be run again and make a second copy.
struct FlushFaultCase
{
    const char* name;
    std::function<fs::path(const fs::path& destination)> failing;
    int error;
    std::optional<QuilletError::Code> failure; // nothing: published

    friend void PrintTo(const FlushFaultCase& row, std::ostream* out) { *out << row.name; }
};

class FlushFaultTest : public OutputTransactionTest, public ::testing::WithParamInterface<FlushFaultCase>
{
};

TEST_P(FlushFaultTest, failsOnlyBeforeTheRename)
{
    const auto& row = GetParam();
    {
        OutputTransaction transaction(destination(), stagingID, OutputTransaction::defaultWriteFunction(), nullptr,
            OutputTransaction::Durability::durable, failingFlushOf(row.failing(destination()), row.error));
        transaction.write(bytesOf("first"), "Item 001/a.txt");
        const auto publish = [&] { transaction.publish("Report", true); };
        if (row.failure) {
            EXPECT_EQ(unlessThrows(*row.failure, publish), "");
        } else {
            publish();
        }
    }
    if (row.failure) {
        expectUntouched();
    } else {
        EXPECT_EQ(entries(destination()), (std::vector<std::string>{prefix + "Report", "keep.txt"}));
        EXPECT_EQ(readFile(destination() / (prefix + "Report") / "Item 001" / "a.txt"), "first");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
    FlushFaultTest,
    ::testing::Values(FlushFaultCase{"destinationIOErrorAfterTheRename",
                          [](const fs::path& destination) { return destination; }, EIO, std::nullopt},
        FlushFaultCase{"destinationFullAfterTheRename", [](const fs::path& destination) { return destination; }, ENOSPC,
            std::nullopt},
        FlushFaultCase{"stagingFolderFull", [](const fs::path& destination) { return destination / stagingName; },
            ENOSPC, QuilletError::Code::insufficientSpace},
        FlushFaultCase{"subFolderIOError",
            [](const fs::path& destination) { return destination / stagingName / "Item 001"; }, EIO,
            QuilletError::Code::outputFailed},
        // Each file is flushed before the rename, not the whole file system.
        FlushFaultCase{"fileIOError",
            [](const fs::path& destination) { return destination / stagingName / "Item 001" / "a.txt"; }, EIO,
            QuilletError::Code::outputFailed},
        FlushFaultCase{"fileFull",
            [](const fs::path& destination) { return destination / stagingName / "Item 001" / "a.txt"; }, ENOSPC,
            QuilletError::Code::insufficientSpace}),
    [](const auto& info) { return std::string(info.param.name); });

// What a transaction records of a file is what reached the file: the digest of the bytes the write
// call took, however it took them, and nothing for a file whose writing failed.
TEST_F(OutputTransactionTest, recordsDescribeTheBytesOnDisk)
{
    const std::string content(2 * 1'048'576 + 5, 'r');
    const std::vector<std::pair<const char*, OutputTransaction::WriteFunction>> writers = {
        {"plain", OutputTransaction::defaultWriteFunction()},
        {"shortWrites", writingAtMost(100'000)},
        {"interrupted", interruptedFirst(2)},
    };
    for (const auto durability : {OutputTransaction::Durability::durable, OutputTransaction::Durability::handedOn}) {
        for (const auto& [name, writer] : writers) {
            SCOPED_TRACE(name);
            auto transaction = open(writer, durability);
            transaction->writeStream("sub/out.bin", [&](const auto& writeChunk) {
                writeChunk(bytesOf(content.substr(0, 1000)));
                writeChunk(bytesOf(content.substr(1000)));
            });
            ASSERT_EQ(transaction->files().size(), 1u);
            const auto& record = transaction->files().front();
            struct stat status
            {
            };
            ASSERT_EQ(::stat((staging() / "sub/out.bin").c_str(), &status), 0);
            EXPECT_EQ(record.name, "sub/out.bin");
            EXPECT_EQ(record.bytes, static_cast<std::int64_t>(content.size()));
            EXPECT_EQ(std::pair(record.device, record.inode), std::pair(status.st_dev, status.st_ino));
            EXPECT_EQ(record.sha256, Quillet::SHA256::ofFile(staging() / "sub/out.bin", 10'000'000).hex);
            EXPECT_EQ(transaction->publish("Report", false).files, transaction->files());
            transaction.reset();
            fs::remove_all(destination() / (prefix + "Report"));
        }
    }
    {
        auto transaction = open(failingAfter(1'500'000, EIO));
        EXPECT_QUILLET_ERROR(outputFailed, transaction->write(bytesOf(content), "failed.bin"));
        EXPECT_TRUE(transaction->files().empty());
        auto scratch = std::move(transaction);
        scratch.reset();
        scratch = open(OutputTransaction::defaultWriteFunction(), OutputTransaction::Durability::scratch);
        scratch->write(bytesOf("x"), "x.txt");
        EXPECT_EQ(scratch->files().front().sha256, ""); // a scratch transaction takes no digests
    }
    expectUntouched();
}

// A large file's digest is taken beside the writing, from blocks of what each write call took: it must
// stay the digest of the bytes on disk across the first MiB hashed as written, blocks cut mid-chunk,
// more blocks than are in flight at once, short and interrupted writes, a writer far ahead of the
// hashing. A write that fails or a
// producer that throws after the hashing went on beside it leaves no record.
TEST_F(OutputTransactionTest, aDigestTakenBesideTheWritingIsThatOfTheFile)
{
    constexpr std::size_t mebibyte = 1'048'576;
    std::vector<std::byte> content(6 * mebibyte + 7);
    std::uint32_t state = 12345;
    for (auto& byte : content) {
        state = state * 1'103'515'245u + 12'345u;
        byte = static_cast<std::byte>(state >> 24);
    }
    const std::vector<std::pair<const char*, std::function<OutputTransaction::WriteFunction()>>> writers = {
        {"plain", [] { return OutputTransaction::defaultWriteFunction(); }},
        {"shortWrites", [] { return writingAtMost(333'333); }},
        {"interrupted", [] { return interruptedFirst(3); }},
    };
    const std::vector<std::size_t> sizes
        = {0, mebibyte - 1, mebibyte, mebibyte + 1, 4 * mebibyte, 4 * mebibyte + 3, 6 * mebibyte + 7};
    const std::vector<std::size_t> chunks = {content.size(), 65'537, 1'000};
    for (const auto& [name, writer] : writers) {
        for (const std::size_t size : sizes) {
            for (const std::size_t chunk : chunks) {
                SCOPED_TRACE(
                    std::string(name) + ", " + std::to_string(size) + " bytes in chunks of " + std::to_string(chunk));
                const std::span<const std::byte> file(content.data(), size);
                Quillet::SHA256::Hasher expected;
                expected.update(file);
                auto transaction = open(writer(), OutputTransaction::Durability::handedOn);
                transaction->writeStream("out.bin", [&](const auto& writeChunk) {
                    for (std::size_t at = 0; at < size; at += chunk)
                        writeChunk(file.subspan(at, std::min(chunk, size - at)));
                });
                ASSERT_EQ(transaction->files().size(), 1u);
                const auto& record = transaction->files().front();
                EXPECT_EQ(record.bytes, static_cast<std::int64_t>(size));
                EXPECT_EQ(record.sha256, expected.finish());
                EXPECT_EQ(record.sha256, Quillet::SHA256::ofFile(staging() / "out.bin", 10'000'000).hex);
            }
        }
    }
    {
        // A writer far ahead of the hashing (it stores nothing) waits for free blocks, never refills one
        // still being hashed.
        std::vector<std::byte> large;
        for (int copy = 0; copy < 6; ++copy)
            large.insert(large.end(), content.begin(), content.end());
        auto transaction = open(discarding(), OutputTransaction::Durability::handedOn);
        transaction->write(large, "fast.bin");
        Quillet::SHA256::Hasher expected;
        expected.update(large);
        EXPECT_EQ(transaction->files().front().sha256, expected.finish());
    }
    {
        auto transaction = open(failingAfter(3 * mebibyte + 5, EIO), OutputTransaction::Durability::handedOn);
        EXPECT_QUILLET_ERROR(outputFailed, transaction->write(content, "failed.bin"));
        EXPECT_TRUE(transaction->files().empty());
    }
    {
        auto transaction = open(OutputTransaction::defaultWriteFunction(), OutputTransaction::Durability::handedOn);
        const auto produce = [&](const auto& writeChunk) {
            writeChunk(std::span<const std::byte>(content).first(6 * mebibyte + 1));
            throw QuilletError(QuilletError::Code::invalidMedia, "damaged source");
        };
        EXPECT_QUILLET_ERROR(invalidMedia, transaction->writeStream("thrown.bin", produce));
        EXPECT_TRUE(transaction->files().empty());
    }
    expectUntouched();
}

// A file finished in a private folder is moved into a durable transaction: the same inode, bytes
// and digest, gone from the private folder. A move the file system refuses falls back to a copy,
// whose digest is taken from the bytes written.
class MoveInTest : public OutputTransactionTest
{
protected:
    void SetUp() override
    {
        OutputTransactionTest::SetUp();
        fs::create_directory(privateFolder());
        fs::permissions(privateFolder(), fs::perms::owner_all);
    }

    fs::path privateFolder() const { return m_temporary.path() / "private"; }

    // A handed-on transaction in the private folder, published with `content` as "Result/<name>".
    std::pair<fs::path, OutputTransaction::FileRecord> finished(const std::string& content,
        const std::string& name = "part.pdf")
    {
        OutputTransaction inner(privateFolder(), "6a1d0c4e-2b3f-4a5d-8e9f-0a1b2c3d4e5f",
            OutputTransaction::defaultWriteFunction(), nullptr, OutputTransaction::Durability::handedOn);
        inner.write(bytesOf(content), name);
        const auto publication = inner.publish("Result", false);
        return {publication.outputs.front(), publication.files.front()};
    }
};

TEST_F(MoveInTest, movesTheFinishedFileWithItsDigest)
{
    const auto part = finished("page one");
    const fs::path& source = part.first;
    const OutputTransaction::FileRecord& record = part.second;
    fs::path published;
    {
        auto transaction = open();
        const auto moved = transaction->moveIn(source, record, "Item 001/part.pdf", 1000);
        EXPECT_EQ(moved.name, "Item 001/part.pdf");
        EXPECT_EQ(moved.sha256, record.sha256);
        EXPECT_EQ(moved.sha256, Quillet::SHA256::ofFile(staging() / "Item 001/part.pdf", 1000).hex);
        EXPECT_FALSE(fs::exists(source));
        published = transaction->publish("Report", true).outputs.front();
    }
    struct stat status
    {
    };
    ASSERT_EQ(::stat(published.c_str(), &status), 0);
    EXPECT_EQ(std::pair(status.st_ino, status.st_nlink), std::pair(record.inode, nlink_t{1}));
    EXPECT_EQ(readFile(published), "page one");
}

TEST_F(MoveInTest, aRefusedMoveCopiesAndHashesTheBytes)
{
    const auto part = finished("page one");
    const fs::path& source = part.first;
    const OutputTransaction::FileRecord& record = part.second;
    const auto acrossFileSystems = [](int, const std::string&, int, const std::string&) {
        errno = EXDEV;
        return -1;
    };
    {
        auto transaction = open();
        const auto copied = transaction->moveIn(source, record, "part.pdf", 1000, {}, acrossFileSystems);
        EXPECT_NE(copied.inode, record.inode);
        EXPECT_EQ(copied.sha256, record.sha256);
        EXPECT_EQ(readFile(source), "page one"); // a copy leaves its source
        // Its bytes count once against the cap, as a copy's do.
        EXPECT_QUILLET_ERROR(
            workloadTooLarge, transaction->moveIn(source, record, "again.pdf", 7, {}, acrossFileSystems));
        const auto refused = [](int, const std::string&, int, const std::string&) {
            errno = EACCES;
            return -1;
        };
        EXPECT_QUILLET_ERROR(
            unavailableDestination, transaction->moveIn(source, record, "other.pdf", 1000, {}, refused));
    }
    expectUntouched();
}

// The moved entry must be the file as its transaction finished it: anything else fails the move and
// is removed with the unpublished work, while whatever it was stays where else it is named.
TEST_F(MoveInTest, refusesAFileChangedAfterItWasFinished)
{
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
        {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "!"; }},
        {"rewrittenSameSize",
            [](const fs::path& file) {
                std::ofstream(file, std::ios::in | std::ios::out) << "P";
                fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
            }},
        {"replaced",
            [](const fs::path& file) {
                fs::remove(file);
                writeFile(file, "page one");
            }},
        {"linkedElsewhere", [this](const fs::path& file) { fs::create_hard_link(file, outside() / "kept.pdf"); }},
        {"symbolicLink",
            [this](const fs::path& file) {
                fs::remove(file);
                fs::create_symlink(outside() / "canary.txt", file);
            }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const auto part = finished("page one", std::string(name) + ".pdf");
        const fs::path& source = part.first;
        const OutputTransaction::FileRecord& record = part.second;
        change(source);
        {
            auto transaction = open();
            EXPECT_QUILLET_ERROR(outputFailed, transaction->moveIn(source, record, "part.pdf", 1000));
        }
        if (fs::exists(outside() / "kept.pdf")) {
            EXPECT_EQ(readFile(outside() / "kept.pdf"), "page one");
            fs::remove(outside() / "kept.pdf");
        }
        expectUntouched();
    }
}

// A private folder on another file system than the destination: the file is copied, the same bytes
// and digest reach the result.
TEST_F(MoveInTest, aPrivateFolderOnAnotherFileSystemIsCopied)
{
    QUILLET_EXPECT_CHILD(runOnPrivateMount(privateFolder(), "tmpfs", "size=1m,mode=0700", [&]() -> std::string {
        const auto part = finished("page one");
        const fs::path& source = part.first;
        const OutputTransaction::FileRecord& record = part.second;
        std::string failure;
        {
            OutputTransaction transaction(destination(), stagingID);
            const auto copied = transaction.moveIn(source, record, "part.pdf", 1000);
            if (copied.sha256 != record.sha256 || copied.device == record.device)
                failure += "not copied with its digest; ";
            const auto published = transaction.publish("Report", true).outputs.front();
            if (readFile(published) != "page one" || readFile(source) != "page one")
                failure += "the bytes differ; ";
        }
        return failure;
    }));
}

TEST_F(OutputTransactionTest, publishingNeverReplacesAnExistingName)
{
    fs::create_directory(destination() / (prefix + "Report")); // an empty folder
    writeFile(destination() / (prefix + "Report (2)"), "a file"); // and a file
    {
        auto transaction = open();
        transaction->write(bytesOf("x"), "x.txt");
        EXPECT_QUILLET_ERROR(outputFailed, transaction->publish("Report", true));
        EXPECT_EQ(transaction->publish("Report", false).folder, destination() / (prefix + "Report (3)"));
    }
    EXPECT_TRUE(fs::is_empty(destination() / (prefix + "Report")));
    EXPECT_EQ(readFile(destination() / (prefix + "Report (2)")), "a file");
    EXPECT_EQ(readFile(destination() / (prefix + "Report (3)") / "x.txt"), "x");
}

TEST_F(OutputTransactionTest, unpublishedWorkIsRemovedOnRelease)
{
    {
        auto transaction = open();
        EXPECT_QUILLET_ERROR(outputVerificationFailed, transaction->publish("Empty", false));
    }
    expectUntouched();
    {
        auto transaction = open();
        transaction->write(bytesOf("x"), "Item 001/deep/x.txt");
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("a/b", false));
        EXPECT_TRUE(fs::exists(staging() / "Item 001" / "deep" / "x.txt")); // still hidden, still staged
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish(std::string("a\0b", 3), false));
    }
    expectUntouched();
    {
        auto transaction = open();
        EXPECT_QUILLET_ERROR(invalidText, transaction->writeStream("partial.txt", [](const auto& writeChunk) {
            writeChunk(bytesOf("half"));
            throw QuilletError(QuilletError::Code::invalidText);
        }));
        EXPECT_EQ(readFile(staging() / "partial.txt"), "half");
    }
    expectUntouched();
}

TEST_F(OutputTransactionTest, namesAreCheckedAndComparedByKey)
{
    auto transaction = open();
    transaction->write(bytesOf("1"), "a.txt");
    EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("2"), "A.TXT"));
    transaction->write(bytesOf("1"), "Caf\u00E9.txt");
    EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("2"), "Cafe\u0301.txt"));
    EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("2"), "../escape.txt"));
    EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("2"), "bad:name.txt"));

    // A folder in the staging area that the transaction did not create is never entered.
    fs::create_directory(staging() / "Foreign");
    EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("2"), "Foreign/x.txt"));
    // A file that appeared under a wanted name is not replaced.
    writeFile(staging() / "taken.txt", "someone else's");
    EXPECT_QUILLET_ERROR(outputFailed, transaction->write(bytesOf("2"), "taken.txt"));
    EXPECT_EQ(readFile(staging() / "taken.txt"), "someone else's");
}

TEST_F(OutputTransactionTest, creationFailures)
{
    auto first = open();
    EXPECT_QUILLET_ERROR(unavailableDestination, open());
    first.reset();
    expectUntouched();

    EXPECT_QUILLET_ERROR(unsafePath, OutputTransaction(destination(), "not-a-uuid"));
    EXPECT_QUILLET_ERROR(unreadableInput, OutputTransaction(m_temporary.path() / "missing", stagingID));
    EXPECT_QUILLET_ERROR(unavailableDestination, OutputTransaction(destination() / "keep.txt", stagingID));
    fs::create_directory_symlink(destination(), m_temporary.path() / "linked");
    EXPECT_QUILLET_ERROR(unsafePath, OutputTransaction(m_temporary.path() / "linked", stagingID));
    expectUntouched();
}

struct WriteFaultCase
{
    const char* name;
    std::function<OutputTransaction::WriteFunction()> writer;
    std::optional<QuilletError::Code> error;

    friend void PrintTo(const WriteFaultCase& row, std::ostream* out) { *out << row.name; }
};

class WriteFaultTest : public OutputTransactionTest, public ::testing::WithParamInterface<WriteFaultCase>
{
};

TEST_P(WriteFaultTest, mapsTheWriteError)
{
    const auto& row = GetParam();
    const std::string content(3 * 1'048'576 + 17, 'q');
    {
        auto transaction = open(row.writer());
        const auto write = [&] { transaction->write(bytesOf(content), "out.bin"); };
        if (row.error) {
            EXPECT_EQ(unlessThrows(*row.error, write), "");
        } else {
            write();
            EXPECT_EQ(readFile(staging() / "out.bin"), content);
        }
    }
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Rows,
    WriteFaultTest,
    ::testing::Values(WriteFaultCase{"interruptedThenWritten", [] { return interruptedFirst(3); }, std::nullopt},
        WriteFaultCase{
            "diskFull", [] { return failingAfter(1'500'000, ENOSPC); }, QuilletError::Code::insufficientSpace},
        WriteFaultCase{"quotaExhausted", [] { return failingAfter(0, EDQUOT); }, QuilletError::Code::insufficientSpace},
        WriteFaultCase{"ioError", [] { return failingAfter(2'000'000, EIO); }, QuilletError::Code::outputFailed},
        WriteFaultCase{"wroteNothing", [] { return writingNothing(); }, QuilletError::Code::outputFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputTransactionTest, totalWriteCapIsInclusive)
{
    auto transaction = open(discarding());
    const std::vector<std::byte> piece(1'000'000);
    transaction->writeStream("big.bin", [&](const auto& writeChunk) {
        for (int index = 0; index < 2000; ++index)
            writeChunk(piece);
    });
    EXPECT_QUILLET_ERROR(workloadTooLarge, transaction->write(bytesOf("x"), "one-more.bin"));
}

TEST_F(OutputTransactionTest, copyAppliesTheBoundedRead)
{
    writeFile(outside() / "source.bin", std::string(2'000'000, 's'));
    {
        auto transaction = open();
        transaction->copy(outside() / "source.bin", "copy.bin", 2'000'000);
        EXPECT_EQ(readFile(staging() / "copy.bin"), std::string(2'000'000, 's'));
        EXPECT_QUILLET_ERROR(workloadTooLarge, transaction->copy(outside() / "source.bin", "small.bin", 1'999'999));
        fs::create_symlink(outside() / "source.bin", m_temporary.path() / "alias.bin");
        EXPECT_QUILLET_ERROR(unsafePath, transaction->copy(m_temporary.path() / "alias.bin", "alias.bin", 2'000'000));
    }
    fs::remove(outside() / "source.bin");
    fs::remove(m_temporary.path() / "alias.bin");
    expectUntouched();
}

// A folder swapped for a link while a file is being written: later writes, publishing and release
// all refuse to follow it, and nothing outside the tree changes.
TEST_F(OutputTransactionTest, linkSwappedInWhileWritingIsNeverFollowed)
{
    {
        std::unique_ptr<OutputTransaction> transaction;
        transaction = open(hookBefore(2, [&] { swapForLink("sub"); }));
        transaction->write(bytesOf(std::string(1'500'000, 'x')), "sub/a.txt");
        EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("y"), "sub/b.txt"));
        EXPECT_QUILLET_ERROR(unsafePath, transaction->quarantine("sub/a.txt"));
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Report", false));
    }
    // The link is somebody else's entry: it stays, and with it the staging folder.
    EXPECT_EQ(entries(staging()), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(fs::is_symlink(staging() / "sub"));
    fs::remove(staging() / "sub");
    fs::remove(staging());
    expectUntouched();
}

TEST_F(OutputTransactionTest, folderReplacedBeforePublishingIsRefused)
{
    {
        auto transaction = open();
        transaction->write(bytesOf("x"), "sub/x.txt");
        // A real folder this time, not a link: only the device and inode give it away.
        fs::rename(staging() / "sub", m_temporary.path() / "aside");
        fs::create_directory(staging() / "sub", outside());
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Report", false));
        EXPECT_QUILLET_ERROR(unsafePath, transaction->write(bytesOf("y"), "sub/y.txt"));
    }
    // Release removed nothing it did not create: the impostor folder stays.
    EXPECT_TRUE(fs::is_directory(staging() / "sub"));
}

// A run of many items has more folders and files than a process may hold open at once: publishing
// flushes them all without holding them all.
TEST_F(OutputTransactionTest, publishesMoreFoldersThanDescriptorsMayBeOpen)
{
    struct rlimit before
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct Restore
    {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{before};
    rlimit lowered = before;
    lowered.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    auto transaction = open();
    for (int i = 1; i <= 300; ++i)
        transaction->write(bytesOf("x"), "Item " + std::to_string(i) + "/x.txt");
    const auto publication = transaction->publish("Report", true);
    EXPECT_EQ(publication.outputs.size(), 300u);
    EXPECT_EQ(readFile(publication.folder / "Item 300" / "x.txt"), "x");
}

// A file put in the place of one the transaction wrote is not flushed and published as its result.
TEST_F(OutputTransactionTest, fileReplacedBeforePublishingIsRefused)
{
    auto transaction = open();
    transaction->write(bytesOf("x"), "sub/x.txt");
    fs::rename(staging() / "sub" / "x.txt", m_temporary.path() / "aside.txt");
    writeFile(staging() / "sub" / "x.txt", "y");
    EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Report", false));
}

TEST_F(OutputTransactionTest, destinationOrStagingSwappedBeforePublishingIsRefused)
{
    {
        auto transaction = open();
        transaction->write(bytesOf("x"), "x.txt");
        fs::rename(staging(), m_temporary.path() / "aside");
        fs::create_directory_symlink(outside(), staging());
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Report", false));
    }
    EXPECT_TRUE(fs::is_symlink(staging()));
    fs::remove(staging());
    expectUntouched();
    {
        auto transaction = open();
        transaction->write(bytesOf("x"), "x.txt");
        fs::rename(destination(), m_temporary.path() / "old-dest");
        fs::create_directory_symlink(outside(), destination());
        EXPECT_QUILLET_ERROR(unsafePath, transaction->publish("Report", false));
    }
    EXPECT_EQ(entries(m_temporary.path() / "old-dest"), (std::vector<std::string>{"keep.txt"}));
    EXPECT_EQ(entries(outside()), (std::vector<std::string>{"a.txt", "canary.txt"}));
}

// Between making the staging folder and opening it by name, somebody puts another folder in its
// place (in a shared, writable destination anybody can): it must never receive the outputs.
void expectImpostorRefused(const fs::path& staging,
    const fs::path& aside,
    const fs::path& destination,
    const std::function<void(const fs::path&)>& makeImpostor)
{
    auto swap = [&] {
        fs::rename(staging, aside);
        fs::create_directory(staging);
        makeImpostor(staging);
    };
    EXPECT_QUILLET_ERROR(
        unsafePath, OutputTransaction(destination, stagingID, OutputTransaction::defaultWriteFunction(), swap));
    EXPECT_TRUE(fs::is_directory(staging));
    EXPECT_TRUE(entries(staging).empty());
}

TEST_F(OutputTransactionTest, stagingFolderSwappedForOneOpenToOthersIsRefused)
{
    expectImpostorRefused(staging(), m_temporary.path() / "aside", destination(),
        [](const fs::path& folder) { fs::permissions(folder, fs::perms::all); });
}

TEST_F(OutputTransactionTest, stagingFolderSwappedForAnotherUsersIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder owned by another user needs root";
    expectImpostorRefused(staging(), m_temporary.path() / "aside", destination(), [](const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_all);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    });
}

struct CancelCase
{
    const char* name;
    // Runs the transaction up to the check point, with `stop` requested at the right moment.
    std::function<void(OutputTransaction&, std::stop_source&, const fs::path& source)> run;
    bool interruptFirstWrite;

    friend void PrintTo(const CancelCase& row, std::ostream* out) { *out << row.name; }
};

class CancellationTest : public OutputTransactionTest, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(CancellationTest, leavesTheDestinationAsItWas)
{
    const auto& row = GetParam();
    std::stop_source stop;
    writeFile(m_temporary.path() / "source.bin", std::string(3'000'000, 's'));
    {
        // The hook requests the stop inside the first write call: the next check must see it.
        auto writer = row.interruptFirstWrite
            ? OutputTransaction::WriteFunction([&](int, const std::byte*, std::int64_t) -> std::int64_t {
                  stop.request_stop();
                  errno = EINTR;
                  return -1;
              })
            : hookBefore(1, [&] { stop.request_stop(); });
        auto transaction = open(writer);
        EXPECT_CANCELLED(row.run(*transaction, stop, m_temporary.path() / "source.bin"));
    }
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Rows,
    CancellationTest,
    ::testing::Values(CancelCase{"beforeAFile",
                          [](OutputTransaction& transaction, std::stop_source& stop, const fs::path&) {
                              stop.request_stop();
                              transaction.write(bytesOf("x"), "x.txt", stop.get_token());
                          },
                          false},
        CancelCase{"beforeTheNextPiece",
            [](OutputTransaction& transaction, std::stop_source& stop, const fs::path&) {
                transaction.write(bytesOf(std::string(3'000'000, 'x')), "sub/x.txt", stop.get_token());
            },
            false},
        CancelCase{"beforeARetriedWrite",
            [](OutputTransaction& transaction, std::stop_source& stop, const fs::path&) {
                transaction.write(bytesOf("x"), "x.txt", stop.get_token());
            },
            true},
        CancelCase{"whileCopying",
            [](OutputTransaction& transaction, std::stop_source& stop, const fs::path& source) {
                transaction.copy(source, "copy.bin", 3'000'000, stop.get_token());
            },
            false},
        CancelCase{"beforePublishing",
            [](OutputTransaction& transaction, std::stop_source& stop, const fs::path&) {
                transaction.write(bytesOf("x"), "x.txt");
                stop.request_stop();
                transaction.publish("Report", false, stop.get_token());
            },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuarantineCase
{
    const char* name;
    std::optional<std::string> existing;
    bool kept;

    friend void PrintTo(const QuarantineCase& row, std::ostream* out) { *out << row.name; }
};

class QuarantineTest : public OutputTransactionTest, public ::testing::WithParamInterface<QuarantineCase>
{
};

TEST_P(QuarantineTest, marksUnlessAlreadyFlagged)
{
    const auto& row = GetParam();
    auto transaction = open();
    transaction->write(bytesOf("x"), "Item 001/x.zip");
    const fs::path file = staging() / "Item 001" / "x.zip";
    if (row.existing) {
        ASSERT_EQ(::setxattr(file.c_str(), "user.quarantine", row.existing->data(), row.existing->size(), 0), 0);
    }

    transaction->quarantine(
        "Item 001/x.zip", std::chrono::system_clock::time_point(std::chrono::seconds(1'705'095'875)));
    std::string value(4096, '\0');
    const auto length = ::getxattr(file.c_str(), "user.quarantine", value.data(), value.size());
    ASSERT_GE(length, 0);
    value.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(value, row.kept ? *row.existing : std::string("0083;65a1b2c3;Quillet;"));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    QuarantineTest,
    ::testing::Values(QuarantineCase{"none", std::nullopt, false},
        QuarantineCase{"bitZero", "0081;5f000000;Browser;", true},
        QuarantineCase{"bitOne", "0002;5f000000;Browser;", true},
        QuarantineCase{"plusSign", "+0001;x;", true},
        QuarantineCase{"leadingEmptyField", ";;0083;x", true},
        QuarantineCase{"noFlags", "0000;5f000000;Browser;", false},
        QuarantineCase{"notHexadecimal", "zz;x;", false},
        QuarantineCase{"tooWide", "10001;x;", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputTransactionTest, quarantineOnlyOfOwnFiles)
{
    auto transaction = open();
    transaction->write(bytesOf("x"), "x.zip");
    writeFile(staging() / "foreign.zip", "x");
    EXPECT_QUILLET_ERROR(unsafePath, transaction->quarantine("foreign.zip"));
    EXPECT_QUILLET_ERROR(unsafePath, transaction->quarantine("X.ZIP"));
}

TEST_F(OutputTransactionTest, fileSystemWithoutUserAttributesGetsNoMark)
{
    const fs::path disk = m_temporary.path() / "disk";
    fs::create_directory(disk);
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "ramfs", "", [&]() -> std::string {
        OutputTransaction transaction(disk, stagingID);
        transaction.write(bytesOf("x"), "x.zip");
        transaction.quarantine("x.zip");
        char value[64];
        if (::getxattr((disk / stagingName / "x.zip").c_str(), "user.quarantine", value, sizeof value) >= 0
            || errno != ENOTSUP)
            return "expected a file system without user attributes";
        return {};
    }));
}

// A real full disk, not a fake: a small tmpfs in a private mount namespace.
TEST_F(OutputTransactionTest, realFullDiskIsInsufficientSpace)
{
    const fs::path disk = m_temporary.path() / "disk";
    fs::create_directory(disk);
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m", [&]() -> std::string {
        std::string failure;
        {
            OutputTransaction transaction(disk, stagingID);
            failure += unlessThrows(QuilletError::Code::insufficientSpace,
                [&] { transaction.write(bytesOf(std::string(2'000'000, 'x')), "big.bin"); });
        }
        if (!fs::is_empty(disk))
            failure += " the full disk kept staged work";
        return failure;
    }));
}

TEST_F(OutputTransactionTest, noInodeLeftIsInsufficientSpace)
{
    const fs::path disk = m_temporary.path() / "disk";
    fs::create_directory(disk);
    // The root folder takes one inode, the staging folder the next: nothing else fits.
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m,nr_inodes=2", [&]() -> std::string {
        std::string failure;
        {
            OutputTransaction transaction(disk, stagingID);
            failure += unlessThrows(
                QuilletError::Code::insufficientSpace, [&] { transaction.write(bytesOf("x"), "x.txt"); });
            failure += unlessThrows(
                QuilletError::Code::insufficientSpace, [&] { transaction.write(bytesOf("x"), "sub/x.txt"); });
        }
        failure += unlessThrows(QuilletError::Code::insufficientSpace, [&] {
            fs::create_directory(disk / "filler");
            OutputTransaction second(disk, stagingID);
        });
        return failure;
    }));
}

TEST_F(OutputTransactionTest, unwritableDestinationIsUnavailable)
{
    fs::permissions(m_temporary.path(), fs::perms::all);
    fs::permissions(destination(), fs::perms(0555));
    QUILLET_EXPECT_CHILD(runAsUnprivileged([&] {
        return unlessThrows(QuilletError::Code::unavailableDestination,
            [&] { OutputTransaction transaction(destination(), stagingID); });
    }));
    expectUntouched();
}

} // namespace
