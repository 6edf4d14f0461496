#include "Common/UserDefaults.h"

#include "Support/TemporaryDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

mode_t modeOf(const fs::path& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

QJsonObject storedObject(const fs::path& file)
{
    const auto bytes = readBytes(file);
    return QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
}

// Sets a permissive umask for one test, so modes are seen to be set explicitly, not inherited.
class PermissiveUmask
{
public:
    PermissiveUmask() : m_previous(::umask(0)) { }
    ~PermissiveUmask() { ::umask(m_previous); }
    PermissiveUmask(const PermissiveUmask&) = delete;
    PermissiveUmask& operator=(const PermissiveUmask&) = delete;

private:
    mode_t m_previous;
};

class UserDefaultsTest : public testing::Test
{
protected:
    // Two levels that do not exist yet, as on a first start.
    fs::path folder() const { return m_temporary.path() / "config" / "Quillet"; }
    fs::path file() const { return folder() / "Settings.json"; }
    QString folderText() const { return QString::fromStdString(folder().string()); }

    QuilletTest::TemporaryDirectory m_temporary;
};

TEST_F(UserDefaultsTest, startsWithDefaultsAndWritesNothingWithoutAFile)
{
    UserDefaults defaults(folderText());
    EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::absent);
    EXPECT_EQ(defaults.languageChoice(), QStringLiteral("system"));
    EXPECT_EQ(defaults.appearanceChoice(), QStringLiteral("system"));
    EXPECT_TRUE(defaults.modelSuggestions());
    EXPECT_TRUE(defaults.value(UserDefaults::languageKey).isUndefined());
    EXPECT_FALSE(fs::exists(folder().parent_path()));
}

TEST_F(UserDefaultsTest, keepsJSONTypesAcrossARestart)
{
    writeBytes(file(), R"({"Other":3,"Nested":{"a":[1,"x"]}})");
    {
        UserDefaults defaults(folderText());
        ASSERT_EQ(defaults.loadState(), UserDefaults::LoadState::loaded);
        EXPECT_TRUE(defaults.setBool(UserDefaults::modelSuggestionsKey, false));
        EXPECT_TRUE(defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark")));
        EXPECT_TRUE(defaults.setString(QStringLiteral("Flag"), QStringLiteral("true")));
    }
    const auto stored = storedObject(file());
    EXPECT_TRUE(stored.value(QStringLiteral("QuilletModelSuggestions")).isBool());
    EXPECT_TRUE(stored.value(QStringLiteral("Flag")).isString());

    UserDefaults reopened(folderText());
    EXPECT_EQ(reopened.boolValue(UserDefaults::modelSuggestionsKey), false);
    EXPECT_EQ(reopened.stringValue(UserDefaults::modelSuggestionsKey), std::nullopt);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("Flag")), QStringLiteral("true"));
    EXPECT_EQ(reopened.boolValue(QStringLiteral("Flag")), std::nullopt);
    EXPECT_EQ(reopened.appearanceChoice(), QStringLiteral("dark"));
    EXPECT_FALSE(reopened.modelSuggestions());
    // Values this program never sets survive its writes unchanged.
    EXPECT_EQ(reopened.value(QStringLiteral("Other")), QJsonValue(3));
    EXPECT_EQ(reopened.value(QStringLiteral("Nested")).toObject().value(QStringLiteral("a")).toArray().size(), 2);
}

TEST_F(UserDefaultsTest, removesAKeySoItsDefaultReturns)
{
    UserDefaults defaults(folderText());
    defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_TRUE(defaults.remove(UserDefaults::languageKey));
    EXPECT_EQ(defaults.languageChoice(), QStringLiteral("system"));
    EXPECT_FALSE(storedObject(file()).contains(QStringLiteral("QuilletLanguage")));
    EXPECT_EQ(UserDefaults(folderText()).stringValue(UserDefaults::languageKey), std::nullopt);
}

TEST_F(UserDefaultsTest, createsAnOwnerOnlyFolderAndFile)
{
    PermissiveUmask umask;
    UserDefaults defaults(folderText());
    ASSERT_TRUE(defaults.setBool(UserDefaults::modelSuggestionsKey, true));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(UserDefaultsTest, narrowsTheModeOfAnExistingFile)
{
    writeBytes(file(), "{}");
    fs::permissions(file(), fs::perms(0644));
    UserDefaults defaults(folderText());
    ASSERT_TRUE(defaults.setString(UserDefaults::languageKey, QStringLiteral("en")));
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(UserDefaultsTest, announcesEverySetAndRemovalAfterTheValueChanged)
{
    UserDefaults defaults(folderText());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    QStringList seenLanguages;
    QObject::connect(&defaults, &UserDefaults::changed, &defaults,
        [&](const QString&) { seenLanguages << defaults.languageChoice(); });

    defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    defaults.setBool(UserDefaults::modelSuggestionsKey, false);
    defaults.remove(UserDefaults::languageKey);

    ASSERT_EQ(spy.count(), 4);
    const QStringList keys{
        spy.at(0).at(0).toString(), spy.at(1).at(0).toString(), spy.at(2).at(0).toString(), spy.at(3).at(0).toString()};
    EXPECT_EQ(keys,
        (QStringList{QStringLiteral("QuilletLanguage"), QStringLiteral("QuilletLanguage"),
            QStringLiteral("QuilletModelSuggestions"), QStringLiteral("QuilletLanguage")}));
    EXPECT_EQ(seenLanguages,
        (QStringList{QStringLiteral("es"), QStringLiteral("es"), QStringLiteral("es"), QStringLiteral("system")}));
}

struct StoredCase
{
    const char* name;
    const char* json;
    bool modelSuggestions;
    const char* language;
    const char* appearance;
};

class UserDefaultsReading : public testing::TestWithParam<StoredCase>
{
protected:
    QuilletTest::TemporaryDirectory m_temporary;
};

TEST_P(UserDefaultsReading, readsEachSettingWithItsRule)
{
    writeBytes(m_temporary.path() / "Settings.json", GetParam().json);
    UserDefaults defaults(QString::fromStdString(m_temporary.path().string()));
    ASSERT_EQ(defaults.loadState(), UserDefaults::LoadState::loaded);
    EXPECT_EQ(defaults.modelSuggestions(), GetParam().modelSuggestions);
    EXPECT_EQ(defaults.languageChoice(), QString::fromUtf8(GetParam().language));
    EXPECT_EQ(defaults.appearanceChoice(), QString::fromUtf8(GetParam().appearance));
}

INSTANTIATE_TEST_SUITE_P(Settings,
    UserDefaultsReading,
    testing::Values(StoredCase{"empty", "{}", true, "system", "system"},
        StoredCase{"suggestionsOff", R"({"QuilletModelSuggestions":false})", false, "system", "system"},
        StoredCase{"suggestionsOn", R"({"QuilletModelSuggestions":true})", true, "system", "system"},
        StoredCase{"suggestionsAsString", R"({"QuilletModelSuggestions":"false"})", true, "system", "system"},
        StoredCase{"suggestionsAsNumber", R"({"QuilletModelSuggestions":0})", true, "system", "system"},
        StoredCase{"suggestionsNull", R"({"QuilletModelSuggestions":null})", true, "system", "system"},
        StoredCase{"spanishDark", R"({"QuilletLanguage":"es","QuilletAppearance":"dark"})", true, "es", "dark"},
        StoredCase{"englishLight", R"({"QuilletLanguage":"en","QuilletAppearance":"light"})", true, "en", "light"},
        StoredCase{
            "explicitSystem", R"({"QuilletLanguage":"system","QuilletAppearance":"system"})", true, "system", "system"},
        StoredCase{
            "unknownChoices", R"({"QuilletLanguage":"fr","QuilletAppearance":"Dark"})", true, "system", "system"},
        StoredCase{
            "choicesOfWrongType", R"({"QuilletLanguage":true,"QuilletAppearance":1})", true, "system", "system"}),
    [](const testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// A JSON object of exactly `size` bytes that sets the language to "es".
std::string spanishObjectOfSize(std::size_t size)
{
    const std::string core = R"({"QuilletLanguage":"es")";
    return core + std::string(size - core.size() - 1, ' ') + "}";
}

TEST_F(UserDefaultsTest, readsAFileOfExactlyTheSizeLimit)
{
    writeBytes(file(), spanishObjectOfSize(UserDefaults::sizeLimit));
    UserDefaults defaults(folderText());
    EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::loaded);
    EXPECT_EQ(defaults.languageChoice(), QStringLiteral("es"));
}

struct UnreadableCase
{
    const char* name;
    std::string bytes;
};

class UserDefaultsUnreadable : public UserDefaultsTest, public testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(UserDefaultsUnreadable, treatsTheFileAsEmptyAndSetsItAsideOnlyOnTheNextChange)
{
    const auto& bytes = GetParam().bytes;
    writeBytes(file(), bytes);
    UserDefaults defaults(folderText());
    EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::unreadable);
    EXPECT_EQ(defaults.languageChoice(), QStringLiteral("system"));
    EXPECT_TRUE(defaults.modelSuggestions());
    EXPECT_EQ(readBytes(file()), bytes);

    ASSERT_TRUE(defaults.setString(UserDefaults::appearanceKey, QStringLiteral("light")));
    EXPECT_EQ(readBytes(folder() / "Settings.json.unreadable"), bytes);
    EXPECT_EQ(storedObject(file()), (QJsonObject{{QStringLiteral("QuilletAppearance"), QStringLiteral("light")}}));

    // Later changes replace the new file and keep the set-aside copy.
    ASSERT_TRUE(defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark")));
    EXPECT_EQ(readBytes(folder() / "Settings.json.unreadable"), bytes);
    EXPECT_EQ(UserDefaults(folderText()).appearanceChoice(), QStringLiteral("dark"));
}

INSTANTIATE_TEST_SUITE_P(Files,
    UserDefaultsUnreadable,
    testing::Values(UnreadableCase{"brokenJSON", R"({"QuilletLanguage":"es")"},
        UnreadableCase{"array", R"(["QuilletLanguage","es"])"},
        UnreadableCase{"string", R"("es")"},
        UnreadableCase{"emptyFile", ""},
        UnreadableCase{"invalidUTF8", "{\"QuilletLanguage\":\"\xC3\x28\"}"},
        UnreadableCase{"overSizeLimit", spanishObjectOfSize(UserDefaults::sizeLimit + 1)}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, treatsAFIFOInPlaceOfTheFileAsUnreadableWithoutBlocking)
{
    fs::create_directories(folder());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    UserDefaults defaults(folderText());
    EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::unreadable);
    EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(UserDefaultsTest, refusesToWriteAFileItCouldNotReadBack)
{
    UserDefaults defaults(folderText());
    ASSERT_TRUE(defaults.setString(UserDefaults::languageKey, QStringLiteral("es")));
    const auto before = readBytes(file());

    const QString huge(static_cast<qsizetype>(UserDefaults::sizeLimit), QLatin1Char('x'));
    EXPECT_FALSE(defaults.setString(QStringLiteral("Huge"), huge));
    EXPECT_EQ(readBytes(file()), before);
    // The value still holds for this run.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Huge")), huge);
}

TEST_F(UserDefaultsTest, keepsTheValueForThisRunWhenTheFolderCannotBeMade)
{
    writeBytes(m_temporary.path() / "config", "a file where the folder's parent should be");
    UserDefaults defaults(folderText());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    EXPECT_FALSE(defaults.setBool(UserDefaults::modelSuggestionsKey, false));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(defaults.modelSuggestions());
}

} // namespace
