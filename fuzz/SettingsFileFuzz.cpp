// The settings file reader on arbitrary bytes, as a damaged or hand-edited
// settings.json could hold them: it reads or refuses, the settings it loads
// are within their ranges, and what it read survives a save and a re-read.

#include "FuzzCheck.h"

#include <SettingsStore.h>

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

rovelin::ScrollSettings loaded(const QSettings::SettingsMap& map) {
    // The registered defaults, as the store applies them to missing keys.
    const QVariantMap defaults = rovelin::SettingsStore::scrollDefaults();
    auto value = [&](const QString& key) { return map.contains(key) ? map.value(key) : defaults.value(key); };
    return rovelin::settingsFromStored(value(rovelin::keys::speed), value(rovelin::keys::smoothing),
                                       value(rovelin::keys::reversed), value(rovelin::keys::excluded));
}

bool read(const QByteArray& bytes, QSettings::SettingsMap& map) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return rovelin::readJsonSettings(buffer, map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QSettings::SettingsMap map;
    if (!read(bytes, map)) return 0;

    const rovelin::ScrollSettings settings = loaded(map);
    ROVELIN_FUZZ_CHECK(settings.speed >= 0.3 && settings.speed <= 3.0);
    ROVELIN_FUZZ_CHECK(settings.smoothing >= 0 && settings.smoothing <= 1.0);

    // Saved and read back, the file loads as the same settings.
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    ROVELIN_FUZZ_CHECK(rovelin::writeJsonSettings(saved, map));
    QSettings::SettingsMap again;
    ROVELIN_FUZZ_CHECK(read(saved.data(), again));
    ROVELIN_FUZZ_CHECK(loaded(again) == settings);
    return 0;
}
