/*
 * Checks when update support switches on and how the controller relays its updater, with a fake
 * updater in place of a real one. Settings go into the constructor together with a factory, and
 * the factory is expected to run once if feed and key pass, and not at all otherwise. From then on
 * the fake's reports should reach the controller's flag and signal, and check() should reach the
 * fake only while that flag is true. The parameterized cases cover the settings, and the later
 * tests cover the running controller.
 */
#include "Model/UpdateController.h"
#include "Model/Updater.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Standard base64 of `count` bytes, made by Qt's encoder so the key check is not tested against itself.
QString keyOfBytes(int count)
{
    QByteArray bytes;
    // The pattern is fixed, so a given count yields the same key in each run. Values past 255 wrap
    // in the cast: i = 7 gives 270, which is stored as 14.
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(i * 37 + 11));
    // 32 bytes are ten groups of three plus two left over, so the text ends in one "=". 31 bytes
    // end in two and 33 bytes in none.
    return QString::fromLatin1(bytes.toBase64());
}

const QString validFeed = QStringLiteral("https://updates.example/appcast.xml");

// Only the feed and the key vary between cases. The version fields stay the same, so a different
// outcome can come only from the two arguments.
BuildSettings settingsWith(const QString& feed, const QString& key)
{
    BuildSettings settings;
    settings.shortVersion = QStringLiteral("1.0.0");
    settings.buildNumber = QStringLiteral("1");
    settings.updateFeedAddress = feed;
    settings.updatePublicKey = key;
    return settings;
}

// Stands in for an update component; the test keeps a pointer while the controller owns it.
class FakeUpdater : public Updater
{
public:
    explicit FakeUpdater(bool canCheck) : m_canCheck(canCheck) { }

    bool canCheckForUpdates() const override { return m_canCheck; }
    // Counting leaves m_canCheck as it is. A test that wants the fake to look busy has to call
    // report(false) itself.
    void checkForUpdates() override { ++m_checks; }

    // The field is set before the signal goes out, so a slot that asks canCheckForUpdates() gets
    // the new answer. A repeated value is emitted again, which the count of three in
    // mirrorsEveryReportOfTheUpdater relies on.
    void report(bool canCheck)
    {
        m_canCheck = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    }
    int checks() const { return m_checks; }

private:
    bool m_canCheck;
    int m_checks = 0;
};

struct ConfigurationCase
{
    // Used as the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    QString feed;
    QString key;
    bool configured;
};

class UpdateConfiguration : public testing::TestWithParam<ConfigurationCase>
{
};

TEST_P(UpdateConfiguration, isConfiguredOnlyForASecureFeedAValidKeyAndAStartedUpdater)
{
    int updatersMade = 0;
    UpdateController controller(settingsWith(GetParam().feed, GetParam().key), [&]() -> std::unique_ptr<Updater> {
        ++updatersMade;
        // The fake reports false, so canCheck() is expected to be false in configured and
        // unconfigured cases alike.
        return std::make_unique<FakeUpdater>(false);
    });
    EXPECT_EQ(controller.configured(), GetParam().configured);
    // Reads the same value by its property name through Qt's meta-object system, which a renamed
    // or dropped property would break without a compile error.
    EXPECT_EQ(controller.property("configured").toBool(), GetParam().configured);
    // The updater is made only once the checks have passed.
    EXPECT_EQ(updatersMade, GetParam().configured ? 1 : 0);
    EXPECT_FALSE(controller.canCheck());
}

// A valid feed and key without an update component: no "Check for Updates…" that could never enable.
TEST(UpdateControllerUpdater, aBuildWithoutAnUpdaterIsNotConfigured)
{
    const BuildSettings settings = settingsWith(validFeed, keyOfBytes(32));
    // No factory is passed at all, unlike the second controller below, whose factory runs but
    // returns null. Both must end up unconfigured.
    UpdateController none(settings);
    EXPECT_FALSE(none.configured());
    // With no updater behind it, the call has to return without doing anything.
    none.check();
    EXPECT_FALSE(none.canCheck());
    int made = 0;
    UpdateController failing(settings, [&]() -> std::unique_ptr<Updater> {
        ++made;
        return nullptr;
    });
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(failing.configured());
}

// Takes the key by value because insert() changes the string in place.
QString withLineBreak(QString key, int at, const QString& lineBreak)
{
    return key.insert(at, lineBreak);
}

INSTANTIATE_TEST_SUITE_P(Settings,
    UpdateConfiguration,
    testing::Values(ConfigurationCase{"secureFeedAndKey", validFeed, keyOfBytes(32), true},
        ConfigurationCase{"feedWithPortAndQuery", QStringLiteral("https://updates.example:8443/feed?channel=beta"),
            keyOfBytes(32), true},
        ConfigurationCase{"nothingSet", QString(), QString(), false},
        ConfigurationCase{"noKey", validFeed, QString(), false},
        ConfigurationCase{"noFeed", QString(), keyOfBytes(32), false},
        ConfigurationCase{"plainHTTPFeed", QStringLiteral("http://updates.example/appcast.xml"), keyOfBytes(32), false},
        ConfigurationCase{
            "feedWithFragment", QStringLiteral("https://updates.example/appcast.xml#latest"), keyOfBytes(32), false},
        ConfigurationCase{
            "feedWithUser", QStringLiteral("https://admin@updates.example/appcast.xml"), keyOfBytes(32), false},
        ConfigurationCase{"feedWithoutHost", QStringLiteral("https:///appcast.xml"), keyOfBytes(32), false},
        ConfigurationCase{
            "unparseableFeed", QStringLiteral("https://updates.example/app cast.xml"), keyOfBytes(32), false},
        ConfigurationCase{"keyOf31Bytes", validFeed, keyOfBytes(31), false},
        ConfigurationCase{"keyOf33Bytes", validFeed, keyOfBytes(33), false},
        ConfigurationCase{
            "keyWithLineBreak", validFeed, withLineBreak(keyOfBytes(32), 20, QStringLiteral("\n")), false},
        ConfigurationCase{"keyWithCarriageReturnAndLineBreak", validFeed,
            withLineBreak(keyOfBytes(32), 20, QStringLiteral("\r\n")), false},
        ConfigurationCase{"keyWithTrailingLineBreak", validFeed, keyOfBytes(32) + QLatin1Char('\n'), false},
        ConfigurationCase{"keyWithoutPadding", validFeed, keyOfBytes(32).chopped(1), false},
        ConfigurationCase{
            "keyInURLSafeAlphabet", validFeed, QStringLiteral("-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_8="), false}),
    [](const testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

TEST(UpdateControllerKey, acceptsOnlyStandardBase64OfThirtyTwoBytes)
{
    // 31, 32 and 33 bytes all take 44 characters: the decoded length decides.
    for (int count : {31, 32, 33})
        ASSERT_EQ(keyOfBytes(count).size(), 44);
    // The argument is the base64 text, not the raw bytes. An empty string is rejected as well.
    EXPECT_TRUE(UpdateController::isValidSigningKey(keyOfBytes(32).toStdString()));
    EXPECT_FALSE(UpdateController::isValidSigningKey(keyOfBytes(31).toStdString()));
    EXPECT_FALSE(UpdateController::isValidSigningKey(keyOfBytes(33).toStdString()));
    EXPECT_FALSE(UpdateController::isValidSigningKey(""));
}

// Builds a controller whose factory hands over a fake and keeps a plain pointer to it. The factory
// captures this, so the object must stay where it was built.
struct ControllerWithFake
{
    explicit ControllerWithFake(bool initiallyCanCheck,
        const BuildSettings& settings = settingsWith(validFeed, keyOfBytes(32)))
        : controller(settings, [this, initiallyCanCheck] {
            auto made = std::make_unique<FakeUpdater>(initiallyCanCheck);
            // The pointer has to be taken before the return, which moves ownership out of made.
            updater = made.get();
            return made;
        })
    { }

    // Must be declared before controller. Members are initialized in declaration order and the
    // factory writes this pointer during the controller's construction, so a later declaration
    // would reset it to null afterwards. It stays null when the factory is not called.
    FakeUpdater* updater = nullptr;
    UpdateController controller;
};

TEST(UpdateController, readsTheUpdatersFlagAtOnce)
{
    // No report is sent here, so the value can come only from asking the updater during
    // construction.
    for (bool initial : {false, true}) {
        ControllerWithFake subject(initial);
        ASSERT_NE(subject.updater, nullptr);
        EXPECT_TRUE(subject.controller.configured());
        EXPECT_EQ(subject.controller.canCheck(), initial);
    }
}

TEST(UpdateController, mirrorsEveryReportOfTheUpdater)
{
    ControllerWithFake subject(false);
    QSignalSpy spy(&subject.controller, &UpdateController::canCheckChanged);

    subject.updater->report(true);
    EXPECT_TRUE(subject.controller.canCheck());
    EXPECT_TRUE(subject.controller.property("canCheck").toBool());
    subject.updater->report(true);
    subject.updater->report(false);
    EXPECT_FALSE(subject.controller.canCheck());
    // Three reports give three signals although the second repeats true: the controller does not
    // filter equal values.
    EXPECT_EQ(spy.count(), 3);
}

TEST(UpdateController, checksOnlyWhileTheUpdaterCanCheck)
{
    ControllerWithFake subject(false);
    subject.controller.check();
    // The refused request is dropped, not queued: after report(true) the count reaches 1 through
    // the second check() alone.
    EXPECT_EQ(subject.updater->checks(), 0);

    subject.updater->report(true);
    subject.controller.check();
    EXPECT_EQ(subject.updater->checks(), 1);

    // A check is running: the updater says no further check can start.
    subject.updater->report(false);
    subject.controller.check();
    EXPECT_EQ(subject.updater->checks(), 1);
}

TEST(UpdateController, neverMakesOrAsksAnUpdaterWhenUnconfigured)
{
    // The fake would answer true if it were made, so a false canCheck() shows that the plain HTTP
    // feed stopped it.
    ControllerWithFake subject(true, settingsWith(QStringLiteral("http://updates.example/feed"), keyOfBytes(32)));
    EXPECT_FALSE(subject.controller.configured());
    EXPECT_EQ(subject.updater, nullptr);
    EXPECT_FALSE(subject.controller.canCheck());
    subject.controller.check();
}

} // namespace
