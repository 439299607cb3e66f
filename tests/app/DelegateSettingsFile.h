#pragma once

// The delegate's settings file as the tests write and read it.

#include "AppDelegate.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace rovelin::test {

inline void writeSettingsFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// What the delegate has stored, once its pending writes are done; empty
// when there is no file.
inline QJsonObject storedSettingsOf(AppDelegate& delegate, const QString& path) {
    delegate.defaults().sync();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace rovelin::test
