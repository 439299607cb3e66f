#pragma once

// The user's persistent settings: four keys in a JSON file under the XDG
// config directory, read and written through QSettings with a JSON format of
// our own, so that a double stays a double, a boolean a boolean and a list of
// one string a list.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QIODevice;

namespace rovelin {

namespace keys {
inline const QString speed = QStringLiteral("speed");
inline const QString smoothing = QStringLiteral("smoothing");
inline const QString reversed = QStringLiteral("reversed");
inline const QString excluded = QStringLiteral("excluded");
} // namespace keys

using ExclusionSet = std::set<std::string, std::less<>>;

// The settings as the program runs with them.
struct ScrollSettings {
    double speed = 1.0;
    double smoothing = 0.45;
    bool reversed = false;
    ExclusionSet excluded;
    friend bool operator==(const ScrollSettings&, const ScrollSettings&) = default;
};

// --- Deciding: pure functions of stored values -----------------------------

// A stored value read as a double: numbers as they are, booleans as 1 or 0, a
// string that is a number in full as that number; anything else (missing
// included) as 0.
double storedDouble(const QVariant& value);
// A stored value read as a boolean: booleans as they are, numbers as non-zero,
// the strings "true"/"yes" (any case) or a non-zero number as true.
bool storedBool(const QVariant& value);
// A stored list of strings, or nothing when the value is missing or anything
// else, including a single string or a list holding a non-string.
std::optional<QStringList> storedStringArray(const QVariant& value);

// Speed within 0.3 … 3.0; a value that is not a number becomes 0.3.
double clampedSpeed(double speed);
// Smoothing within 0 … 1; a value that is not at least 0 becomes 0.
double clampedSmoothing(double smoothing);

// What the stored values (registered defaults already applied) load as.
ScrollSettings settingsFromStored(const QVariant& speed, const QVariant& smoothing, const QVariant& reversed,
                                  const QVariant& excluded);

// The exclusion list as it is written: ascending by code point, case-sensitive.
QStringList sortedExclusions(const ExclusionSet& excluded);

// The JSON file format: a top-level object of keys to values. Reading fails
// (and QSettings then holds nothing) for anything that is not such an object;
// JSON numbers read as doubles.
bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map);
bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map);

// --- Reading and writing ---------------------------------------------------

class SettingsStore {
public:
    // $XDG_CONFIG_HOME/rovelin/settings.json (~/.config when unset).
    static QString defaultPath();
    // The registered JSON format (registered once per process).
    static QSettings::Format jsonFormat();

    explicit SettingsStore(const QString& path);

    // Values a missing key reads as; "excluded" has none.
    void registerDefaults(const QVariantMap& defaults);
    static QVariantMap scrollDefaults();

    // The stored value, else the registered default, else an invalid value.
    QVariant value(const QString& key) const;
    ScrollSettings load() const;

    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringArray(const QString& key, const QStringList& value);

    QString path() const { return settings_.fileName(); }
    // Writes pending changes now. The program leaves this to QSettings, which
    // writes on its next pass through the event loop and at exit.
    void sync() { settings_.sync(); }
    QSettings::Status status() const { return settings_.status(); }

private:
    QSettings settings_;
    QVariantMap registered_;
};

} // namespace rovelin
