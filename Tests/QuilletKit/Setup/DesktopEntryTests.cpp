#include "Setup/DesktopEntry.h"

#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// The program reads no arguments: Exec names it alone, without a field code for files or addresses.
TEST(DesktopEntry, quotesAndEscapesTheProgramPath)
{
    EXPECT_EQ(DesktopEntry::text("/home/ana/Applications/Quillet.app/Contents/bin/quillet", {}),
        "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Quillet\n"
        "Exec=\"/home/ana/Applications/Quillet.app/Contents/bin/quillet\"\nTerminal=false\n"
        "Categories=Utility;Office;\n");
    // A path with a space, a dollar, a quotation mark, a backslash and a per cent sign stays one literal
    // argument: escaped inside the quotes, then the backslashes escaped again for the string value.
    const std::string entry = DesktopEntry::text("/home/a b/$x\"y\\z%f/quillet", "/icons/q.svg");
    EXPECT_NE(entry.find("Exec=\"/home/a b/\\\\$x\\\\\"y\\\\\\\\z%%f/quillet\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Icon=/icons/q.svg\n"), std::string::npos);
}

TEST(DesktopEntry, isWrittenUnderTheDataHomeAndRemoved)
{
    TemporaryDirectory folder;
    const auto dataHome = folder.path() / "share";
    const auto entry = dataHome / "applications/org.quillet.Quillet.desktop";
    DesktopEntry::write(dataHome, "org.quillet.Quillet", "/opt/Quillet.app/Contents/bin/quillet", {});
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    EXPECT_EQ(text.str(), DesktopEntry::text("/opt/Quillet.app/Contents/bin/quillet", {}));
    // The keyword is needed because stat also names the function.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(entry.c_str(), &status), 0);
    // The mask drops the file type bits.
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    // A second write under the same identifier replaces the entry: one file remains, with no
    // leftover beside it.
    DesktopEntry::write(dataHome, "org.quillet.Quillet", "/other/Quillet.app/Contents/bin/quillet", {});
    EXPECT_EQ(std::distance(fs::directory_iterator(dataHome / "applications"), fs::directory_iterator()), 1);
    DesktopEntry::remove(dataHome, "org.quillet.Quillet");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NO_THROW(DesktopEntry::remove(dataHome, "org.quillet.Quillet"));
}

// A temporary file an earlier version left under its fixed name, even one that cannot simply be
// unlinked, does not stand in the way; an existing entry is replaced as a whole file (a hard link to it
// keeps the old text), with exactly 0644 under any umask.
TEST(DesktopEntry, replacesAnEarlierEntryWhole)
{
    TemporaryDirectory folder;
    const auto dataHome = folder.path() / "share";
    const auto applications = dataHome / "applications";
    const auto entry = applications / "org.quillet.Quillet.desktop";
    fs::create_directories(applications / ".org.quillet.Quillet.desktop.new");
    const std::string earlier = DesktopEntry::text("/a/much/longer/earlier/path/Quillet.app/Contents/bin/quillet",
                                    "/an/icon/in/a/long/path/Quillet.svg")
        + "X-Earlier=kept only in the old file\n";
    writeFile(entry, earlier);
    fs::create_hard_link(entry, folder.path() / "earlier.desktop");

    const mode_t previous = ::umask(077);
    EXPECT_NO_THROW(DesktopEntry::write(dataHome, "org.quillet.Quillet", "/opt/Q.app/Contents/bin/quillet", {}));
    ::umask(previous);

    EXPECT_EQ(readFile(entry), DesktopEntry::text("/opt/Q.app/Contents/bin/quillet", {}));
    EXPECT_EQ(readFile(folder.path() / "earlier.desktop"), earlier);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(entry.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_nlink, 1u);
    // Nothing of the write is left beside the entry.
    EXPECT_EQ(entries(applications),
        (std::vector<std::string>{".org.quillet.Quillet.desktop.new", "org.quillet.Quillet.desktop"}));
}

} // namespace
