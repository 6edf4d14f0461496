#include "Files/FileSafety.h"
#include "Platform/UniqueFd.h"

#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>

using Quillet::QuilletError;
using Quillet::UniqueFd;
namespace FileSafety = Quillet::FileSafety;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

class FileSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(root() / "folder");
        writeFile(root() / "folder" / "file.txt", "hello");
        fs::create_directory_symlink(root() / "folder", root() / "link");
        fs::create_symlink("file.txt", root() / "folder" / "sibling");
    }
    fs::path root() const { return m_temporary.path(); }

    TemporaryDirectory m_temporary;
};

struct PathCase
{
    const char* name;
    std::string relative; // appended to the temporary folder; a leading "!" means "use as is"
    std::optional<QuilletError::Code> error;

    friend void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }
};

class ValidatePathTest : public FileSafetyTest, public ::testing::WithParamInterface<PathCase>
{
};

TEST_P(ValidatePathTest, checksEveryComponent)
{
    const auto& row = GetParam();
    const std::string path = row.relative.starts_with("!") ? row.relative.substr(1) : root().native() + row.relative;
    if (row.error)
        EXPECT_EQ(unlessThrows(*row.error, [&] { FileSafety::validatePath(path); }), "");
    else
        EXPECT_NO_THROW(FileSafety::validatePath(path));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    ValidatePathTest,
    ::testing::Values(PathCase{"root", "!/", std::nullopt},
        PathCase{"plainFile", "/folder/file.txt", std::nullopt},
        PathCase{"redundantSeparators", "//folder///file.txt/", std::nullopt},
        PathCase{"missingFile", "/folder/missing.txt", QuilletError::Code::unreadableInput},
        PathCase{"relative", "!folder/file.txt", QuilletError::Code::unsafePath},
        PathCase{"empty", "!", QuilletError::Code::unsafePath},
        PathCase{"nulByte", std::string("/folder\0/file.txt", 17), QuilletError::Code::unsafePath},
        PathCase{"dotComponent", "/folder/./file.txt", QuilletError::Code::unsafePath},
        PathCase{"dotDotComponent", "/link/../folder/file.txt", QuilletError::Code::unsafePath},
        PathCase{"notUTF8", "/folder/\xff\xfe.txt", QuilletError::Code::unsafePath},
        PathCase{"linkedFolderOnTheWay", "/link/file.txt", QuilletError::Code::unsafePath},
        PathCase{"linkIntoSameFolder", "/folder/sibling", QuilletError::Code::unsafePath},
        PathCase{"linkAsLastComponent", "/link", QuilletError::Code::unsafePath}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSafetyTest, refusesNonUTF8NameBeforeTouchingIt)
{
    // Linux names are bytes: a name that exists but is not UTF-8 is still refused.
    const fs::path odd = root().native() + "/caf\xe9.txt";
    writeFile(odd, "x");
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validatePath(odd));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::read(odd, 100));
}

TEST_F(FileSafetyTest, descriptorMustStillNameItsPath)
{
    const fs::path file = root() / "folder" / "file.txt";
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_NO_THROW(FileSafety::validateDescriptor(fd.get(), file));

    writeFile(root() / "other.txt", "other");
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validateDescriptor(fd.get(), root() / "other.txt"));

    // Moved away and replaced by another file: the descriptor names something else now.
    fs::rename(file, root() / "moved.txt");
    writeFile(file, "impostor");
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validateDescriptor(fd.get(), file));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validateDescriptor(-1, file));
}

TEST_F(FileSafetyTest, inputSizeOfRegularFilesOnly)
{
    EXPECT_EQ(FileSafety::inputSize(root() / "folder" / "file.txt"), 5);
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::inputSize(root() / "folder"));
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::inputSize(root() / "fifo"));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::inputSize(root() / "folder" / "sibling"));
}

TEST_F(FileSafetyTest, permissionFailuresAreUnreadableInput)
{
    // Root passes every permission check, so the checks run as an unprivileged user.
    fs::permissions(root(), fs::perms::all);
    fs::create_directory(root() / "open");
    writeFile(root() / "open" / "secret.txt", "secret");
    fs::permissions(root() / "open", fs::perms::all);
    fs::permissions(root() / "open" / "secret.txt", fs::perms::none);
    fs::create_directory(root() / "closed");
    writeFile(root() / "closed" / "inner.txt", "x");
    fs::permissions(root() / "closed", fs::perms::none);

    QUILLET_EXPECT_CHILD(runAsUnprivileged([&] {
        std::string failure;
        failure += unlessThrows(
            QuilletError::Code::unreadableInput, [&] { FileSafety::inputSize(root() / "open" / "secret.txt"); });
        failure += unlessThrows(
            QuilletError::Code::unreadableInput, [&] { FileSafety::read(root() / "open" / "secret.txt", 100); });
        failure += unlessThrows(
            QuilletError::Code::unreadableInput, [&] { FileSafety::validatePath(root() / "closed" / "inner.txt"); });
        return failure;
    }));
}

struct LimitCase
{
    const char* name;
    std::int64_t size;
    std::int64_t limit;
    bool accepted;

    friend void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }
};

class StreamLimitTest : public FileSafetyTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(StreamLimitTest, refusesTooLargeBeforeAnyByte)
{
    const auto& row = GetParam();
    const fs::path file = root() / "sized.bin";
    writeFile(file, std::string(static_cast<std::size_t>(row.size), 'a'));
    std::vector<std::size_t> pieces;
    const auto run = [&] {
        FileSafety::stream(file, row.limit, [&](std::span<const std::byte> piece) { pieces.push_back(piece.size()); });
    };
    if (row.accepted) {
        EXPECT_NO_THROW(run());
        std::vector<std::size_t> expected;
        for (std::int64_t left = row.size; left > 0; left -= static_cast<std::int64_t>(FileSafety::readPieceSize))
            expected.push_back(static_cast<std::size_t>(std::min<std::int64_t>(left, FileSafety::readPieceSize)));
        EXPECT_EQ(pieces, expected);
    } else {
        EXPECT_QUILLET_ERROR(workloadTooLarge, run());
        EXPECT_TRUE(pieces.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
    StreamLimitTest,
    ::testing::Values(LimitCase{"empty", 0, 10, true},
        LimitCase{"belowLimit", 9, 10, true},
        LimitCase{"atLimit", 10, 10, true},
        LimitCase{"oneByteOver", 11, 10, false},
        LimitCase{"threePieces", 2'621'440, 3'000'000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSafetyTest, readReturnsTheWholeContent)
{
    const auto bytes = FileSafety::read(root() / "folder" / "file.txt", 5);
    EXPECT_EQ(bytes, bytesOf("hello"));
}

TEST_F(FileSafetyTest, readsInARowAndNestedReadsKeepTheirOwnBytes)
{
    // More than one read piece, with no two pieces alike.
    std::string large(1'500'000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    const fs::path big = root() / "folder" / "big.bin";
    writeFile(big, large);
    const fs::path small = root() / "folder" / "file.txt";

    EXPECT_EQ(FileSafety::read(big, 2'000'000), bytesOf(large));
    EXPECT_EQ(FileSafety::read(small, 5), bytesOf("hello"));

    std::vector<std::byte> outer;
    FileSafety::stream(big, 2'000'000, [&](std::span<const std::byte> piece) {
        EXPECT_EQ(FileSafety::read(small, 5), bytesOf("hello"));
        outer.insert(outer.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(outer, bytesOf(large));
    EXPECT_EQ(FileSafety::read(small, 5), bytesOf("hello"));
}

TEST_F(FileSafetyTest, streamRefusesWhatIsNotARegularFile)
{
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::read(root() / "folder", 100));
    // Opened without blocking: no writer is waited for.
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::read(root() / "fifo", 100));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::read(root() / "link" / "file.txt", 100));
    EXPECT_QUILLET_ERROR(unreadableInput, FileSafety::read(root() / "missing", 100));
}

TEST_F(FileSafetyTest, readStartGivesTheFirstBytesUnderStreamsChecks)
{
    const fs::path file = root() / "folder" / "file.txt";
    EXPECT_EQ(FileSafety::readStart(file, 3), bytesOf("hel"));
    EXPECT_EQ(FileSafety::readStart(file, 5), bytesOf("hello"));
    EXPECT_EQ(FileSafety::readStart(file, 1'000'000), bytesOf("hello"));
    EXPECT_TRUE(FileSafety::readStart(file, 0).empty());

    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::readStart(root() / "folder", 100));
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::readStart(root() / "fifo", 100));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::readStart(root() / "link" / "file.txt", 100));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::readStart(root() / "folder" / "sibling", 100));
    EXPECT_QUILLET_ERROR(unreadableInput, FileSafety::readStart(root() / "missing", 100));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_CANCELLED(FileSafety::readStart(file, 3, stopped.get_token()));
}

TEST_F(FileSafetyTest, fileChangedDuringTheReadIsDetected)
{
    const fs::path file = root() / "growing.bin";
    writeFile(file, std::string(1'500'000, 'a'));
    const auto appendOnce = [&](std::int64_t limit) {
        bool appended = false;
        FileSafety::stream(file, limit, [&](std::span<const std::byte>) {
            if (!std::exchange(appended, true)) {
                std::ofstream out(file, std::ios::binary | std::ios::app);
                out << std::string(1'000'000, 'b');
            }
        });
    };
    EXPECT_QUILLET_ERROR(workloadTooLarge, appendOnce(2'000'000));
    writeFile(file, std::string(1'500'000, 'a'));
    EXPECT_QUILLET_ERROR(inputChanged, appendOnce(10'000'000));

    // Touched without a size change.
    writeFile(file, std::string(10, 'a'));
    EXPECT_QUILLET_ERROR(inputChanged, FileSafety::stream(file, 100, [&](std::span<const std::byte>) {
        const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }));
}

// A file of the process's own status reads longer than the size it reports, as a file growing
// after its size was taken does: the buffer reserved from that size must not let it through.
TEST_F(FileSafetyTest, readRefusesMoreBytesThanTheFileHadWhenOpened)
{
    const fs::path status = "/proc/" + std::to_string(::getpid()) + "/status";
    ASSERT_EQ(fs::file_size(status), 0U);
    EXPECT_QUILLET_ERROR(inputChanged, FileSafety::read(status, 1'000'000));
    EXPECT_QUILLET_ERROR(workloadTooLarge, FileSafety::read(status, 10));
}

TEST_F(FileSafetyTest, inPlaceInputReadsPiecesAtAnyOffset)
{
    const fs::path file = root() / "pieces.bin";
    writeFile(file, "0123456789");
    const FileSafety::InPlaceInput input = FileSafety::openInPlace(file, 10);
    EXPECT_EQ(input.size(), 10);
    std::vector<std::byte> piece(4);
    input.readAt(6, piece);
    EXPECT_EQ(piece, bytesOf("6789"));
    input.readAt(0, piece);
    EXPECT_EQ(piece, bytesOf("0123"));
    EXPECT_NO_THROW(input.requireUnchanged());
    // Past the size it was opened with.
    EXPECT_QUILLET_ERROR(inputChanged, input.readAt(7, piece));
    // More than its size says, as a stream would read.
    const FileSafety::InPlaceInput status
        = FileSafety::openInPlace("/proc/" + std::to_string(::getpid()) + "/status", 100);
    EXPECT_EQ(status.size(), 0);
    EXPECT_QUILLET_ERROR(inputChanged, status.requireUnchanged());

    // Opened and checked as a stream is.
    EXPECT_QUILLET_ERROR(workloadTooLarge, FileSafety::openInPlace(file, 9));
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::openInPlace(root() / "folder", 100));
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    EXPECT_QUILLET_ERROR(unsupportedInput, FileSafety::openInPlace(root() / "fifo", 100));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::openInPlace(root() / "link" / "file.txt", 100));
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::openInPlace(root() / "folder" / "sibling", 100));
    EXPECT_QUILLET_ERROR(unreadableInput, FileSafety::openInPlace(root() / "missing", 100));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_CANCELLED(FileSafety::openInPlace(file, 100, stopped.get_token()));
}

struct ChangeCase
{
    const char* name;
    std::function<void(const fs::path&)> change;
    bool failsRead; // the later read itself fails, not only the check after it

    friend void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }
};

class InPlaceChangeTest : public FileSafetyTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(InPlaceChangeTest, aChangeAfterOpeningIsRefused)
{
    const fs::path file = root() / "changing.bin";
    writeFile(file, std::string(100, 'a'));
    const FileSafety::InPlaceInput input = FileSafety::openInPlace(file, 1'000);
    GetParam().change(file);
    std::vector<std::byte> piece(100);
    if (GetParam().failsRead)
        EXPECT_QUILLET_ERROR(inputChanged, input.readAt(0, piece));
    else
        EXPECT_NO_THROW(input.readAt(0, piece));
    EXPECT_QUILLET_ERROR(inputChanged, input.requireUnchanged());
}

INSTANTIATE_TEST_SUITE_P(FileSafety,
    InPlaceChangeTest,
    ::testing::Values(ChangeCase{"grown",
                          [](const fs::path& file) {
                              std::ofstream out(file, std::ios::binary | std::ios::app);
                              out << "more";
                          },
                          false},
        ChangeCase{"truncated", [](const fs::path& file) { fs::resize_file(file, 50); }, true},
        ChangeCase{"touched",
            [](const fs::path& file) {
                const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
                ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            },
            false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FileSafetyTest, consumerFailureAndCancellationEndTheRead)
{
    const fs::path file = root() / "big.bin";
    writeFile(file, std::string(2'500'000, 'a'));
    EXPECT_QUILLET_ERROR(invalidText, FileSafety::stream(file, 10'000'000, [](std::span<const std::byte>) {
        throw QuilletError(QuilletError::Code::invalidText);
    }));

    std::stop_source stopped;
    stopped.request_stop();
    int calls = 0;
    EXPECT_CANCELLED(FileSafety::stream(
        file, 10'000'000, [&](std::span<const std::byte>) { ++calls; }, stopped.get_token()));
    EXPECT_EQ(calls, 0);

    std::stop_source midway;
    EXPECT_CANCELLED(FileSafety::stream(
        file, 10'000'000,
        [&](std::span<const std::byte>) {
            ++calls;
            midway.request_stop();
        },
        midway.get_token()));
    EXPECT_EQ(calls, 1);
    // Every descriptor was closed on the way out.
    EXPECT_NO_THROW(fs::remove(file));
}

} // namespace

// Some systems reach the home folder through a link only the administrator can change
// (/home -> /var/home). Such links need a folder owned by root whose every ancestor only root may
// write, so the test makes one at the top of the file system.
class AdministratorLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "links owned by root in root's folders can only be made by root";
        char name[] = "/quillet-links-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            GTEST_SKIP() << "cannot make a folder in /: " << std::strerror(errno);
        m_base = name;
        fs::permissions(m_base,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
        fs::create_directories(m_base / "var" / "home");
        writeFile(m_base / "var" / "home" / "file.txt", "hello");
        fs::create_directory_symlink("var/home", m_base / "home");
    }
    void TearDown() override
    {
        if (!m_base.empty())
            fs::remove_all(m_base);
    }

    fs::path m_base;
};

TEST_F(AdministratorLinkTest, isFollowedOnlyWhileNobodyElseCanChangeIt)
{
    const fs::path file = m_base / "home" / "file.txt";
    EXPECT_EQ(FileSafety::standardized(file), (m_base / "var" / "home" / "file.txt").string());
    FileSafety::validatePath(file);
    EXPECT_EQ(FileSafety::read(file, 100).size(), 5u);
    const UniqueFd fd(::open((m_base / "var" / "home" / "file.txt").c_str(), O_RDONLY | O_CLOEXEC));
    FileSafety::validateDescriptor(fd.get(), file);

    // The folder holding the link writable by its group: anybody in it could replace the link.
    fs::permissions(m_base, fs::perms::group_write, fs::perm_options::add);
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validatePath(file));
    fs::permissions(m_base, fs::perms::group_write, fs::perm_options::remove);

    // A link of another user, even in root's folder.
    ASSERT_EQ(::lchown((m_base / "home").c_str(), 65534, 65534), 0);
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validatePath(file));
    ASSERT_EQ(::lchown((m_base / "home").c_str(), 0, 0), 0);

    // A root link below a folder others may write (such as /tmp) is refused as before.
    TemporaryDirectory shared;
    fs::permissions(shared.path(), fs::perms::all);
    fs::create_directory(shared.path() / "system");
    fs::create_directory_symlink(m_base / "var", shared.path() / "system" / "link");
    EXPECT_QUILLET_ERROR(unsafePath, FileSafety::validatePath(shared.path() / "system" / "link" / "home"));
}
