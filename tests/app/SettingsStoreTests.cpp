#include "SettingsStore.h"

#include "QtTestApplication.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rovelin {
namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("rovelin/settings.json"));
    }

    void write(const QByteArray& text) {
        QDir().mkpath(dir.filePath(QStringLiteral("rovelin")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray read() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ScrollSettings load() {
        SettingsStore store(path);
        store.registerDefaults(SettingsStore::scrollDefaults());
        return store.load();
    }

    QTemporaryDir dir;
    QString path;
};

ExclusionSet ids(std::initializer_list<const char*> list) {
    ExclusionSet set;
    for (const char* id : list) set.insert(id);
    return set;
}

TEST_F(SettingsFile, NoFileLoadsTheBalancedDefaults) {
    const ScrollSettings loaded = load();
    EXPECT_EQ(loaded, (ScrollSettings{1.0, 0.45, false, {}}));
    EXPECT_FALSE(QFile::exists(path)) << "loading writes nothing";
}

struct StoredCase {
    const char* name;
    const char* json;
    ScrollSettings expected;
};

// What files written by hand, by older versions or by mistake load as.
const StoredCase storedCases[] = {
    {"InRange", R"({"speed": 2.5, "smoothing": 0.8, "reversed": true, "excluded": ["a.app"]})",
     {2.5, 0.8, true, ids({"a.app"})}},
    {"SpeedAboveRange", R"({"speed": 5.0})", {3.0, 0.45, false, {}}},
    {"SpeedBelowRange", R"({"speed": 0.1})", {0.3, 0.45, false, {}}},
    {"SpeedZero", R"({"speed": 0})", {0.3, 0.45, false, {}}},
    {"SpeedNotANumber", R"({"speed": "fast"})", {0.3, 0.45, false, {}}},
    {"SpeedNull", R"({"speed": null})", {0.3, 0.45, false, {}}},
    {"SpeedAList", R"({"speed": [2]})", {0.3, 0.45, false, {}}},
    {"SpeedNumericString", R"({"speed": "2"})", {2.0, 0.45, false, {}}},
    {"SpeedBoolean", R"({"speed": true})", {1.0, 0.45, false, {}}},
    {"SmoothingNegative", R"({"smoothing": -0.2})", {1.0, 0.0, false, {}}},
    {"SmoothingAboveRange", R"({"smoothing": 1.5})", {1.0, 1.0, false, {}}},
    {"SmoothingNotANumber", R"({"smoothing": {}})", {1.0, 0.0, false, {}}},
    {"ReversedAsNumber", R"({"reversed": 1})", {1.0, 0.45, true, {}}},
    {"ReversedAsString", R"({"reversed": "yes"})", {1.0, 0.45, true, {}}},
    {"ReversedFalseString", R"({"reversed": "no"})", {1.0, 0.45, false, {}}},
    {"ExcludedDuplicatesCollapse", R"({"excluded": ["b.app", "a.app", "a.app"]})",
     {1.0, 0.45, false, ids({"a.app", "b.app"})}},
    {"ExcludedSingleString", R"({"excluded": "a.app"})", {1.0, 0.45, false, {}}},
    {"ExcludedWithANumber", R"({"excluded": ["a.app", 3]})", {1.0, 0.45, false, {}}},
    {"ExcludedEmptyList", R"({"excluded": []})", {1.0, 0.45, false, {}}},
    {"UnknownKeysIgnored", R"({"window": {"x": 3}, "speed": 1.5})", {1.5, 0.45, false, {}}},
};

TEST_F(SettingsFile, StoredValuesLoadAsTheyShould) {
    for (const StoredCase& row : storedCases) {
        SCOPED_TRACE(row.name);
        // A file of its own per row: QSettings caches files by path, size and
        // modification time, which two rows written within a second can share.
        path = dir.filePath(QStringLiteral("rovelin/%1.json").arg(row.name));
        write(row.json);
        EXPECT_EQ(load(), row.expected);
    }
}

TEST_F(SettingsFile, LoadingLeavesOutOfRangeValuesStored) {
    const QByteArray text = R"({"speed": 5.0, "smoothing": -0.2})";
    write(text);
    {
        SettingsStore store(path);
        store.registerDefaults(SettingsStore::scrollDefaults());
        EXPECT_EQ(store.load().speed, 3.0);
        store.sync();
    }
    EXPECT_EQ(read(), text);
}

struct CorruptCase {
    const char* name;
    QByteArray text;
};

TEST_F(SettingsFile, CorruptFileLoadsDefaults) {
    const CorruptCase rows[] = {
        {"Truncated", R"({"speed": 2.0, "excl)"},
        {"NotAnObject", "[1, 2, 3]"},
        {"BareString", R"("speed")"},
        {"Binary", QByteArray("\x00\xff\xfe{\x01", 5)},
        {"Empty", ""},
        {"TrailingGarbage", R"({"speed": 2.0} x)"},
    };
    for (const CorruptCase& row : rows) {
        SCOPED_TRACE(row.name);
        path = dir.filePath(QStringLiteral("rovelin/%1.json").arg(row.name));
        write(row.text);
        EXPECT_EQ(load(), (ScrollSettings{1.0, 0.45, false, {}}));
    }
}

TEST_F(SettingsFile, CorruptFileIsKeptBesideTheNewOne) {
    const QByteArray text = R"({"speed": 2.0, "excl)";
    write(text);
    {
        SettingsStore store(path);
        store.setDouble(keys::speed, 1.5);
    }
    QFile kept(path + ".corrupt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the unreadable file is kept before it is replaced";
    EXPECT_EQ(kept.readAll(), text);
    EXPECT_EQ(QJsonDocument::fromJson(read()).object().value("speed").toDouble(), 1.5);
}

TEST_F(SettingsFile, TypesSurviveTheRoundTrip) {
    {
        SettingsStore store(path);
        store.setDouble(keys::speed, 1.0);
        store.setDouble(keys::smoothing, 0.25);
        store.setBool(keys::reversed, true);
        store.setStringArray(keys::excluded, {QStringLiteral("org.gnome.Nautilus")});
    }
    const QJsonObject object = QJsonDocument::fromJson(read()).object();
    EXPECT_TRUE(object.value("speed").isDouble());
    EXPECT_TRUE(object.value("smoothing").isDouble());
    EXPECT_TRUE(object.value("reversed").isBool());
    ASSERT_TRUE(object.value("excluded").isArray()) << "a list of one string stays a list";
    EXPECT_EQ(object.value("excluded").toArray(), QJsonArray({"org.gnome.Nautilus"}));

    SettingsStore again(path);
    EXPECT_EQ(again.value(keys::speed).typeId(), QMetaType::Double);
    EXPECT_EQ(again.value(keys::reversed).typeId(), QMetaType::Bool);
    EXPECT_EQ(again.load(), (ScrollSettings{1.0, 0.25, true, ids({"org.gnome.Nautilus"})}));
}

TEST(SettingsValues, ExclusionsAreWrittenInCodePointOrder) {
    const ExclusionSet excluded = ids({"b.app", "a.app", "Z.app", "A.app", "\xc3\xa9.app", "z.app", "_x"});
    const QStringList expected = {"A.app", "Z.app", "_x", "a.app", "b.app", "z.app", QString::fromUtf8("\xc3\xa9.app")};
    EXPECT_EQ(sortedExclusions(excluded), expected);
}

TEST(SettingsValues, ClampsTreatNaNAsOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(clampedSpeed(nan), 0.3);
    EXPECT_EQ(clampedSpeed(inf), 3.0);
    EXPECT_EQ(clampedSpeed(-inf), 0.3);
    EXPECT_EQ(clampedSmoothing(nan), 0.0);
    EXPECT_EQ(clampedSmoothing(inf), 1.0);
}

} // namespace
} // namespace rovelin
