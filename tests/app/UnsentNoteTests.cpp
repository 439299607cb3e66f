// What the running app could not send to the input service, as --check finds it.

#include "UnsentNote.h"

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(UnsentNote, TheRunningAppsCountReachesCheckAndNothingElseDoes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QLockFile lock(folder.path() + QStringLiteral("/rovelin.lock"));

    // No note, or a note without a running app, says nothing.
    EXPECT_FALSE(readUnsentNote(folder.path()));
    ASSERT_TRUE(writeUnsentNote(folder.path(), 3));
    EXPECT_FALSE(readUnsentNote(folder.path())) << "no app holds the lock";

    ASSERT_TRUE(lock.tryLock(0));
    EXPECT_EQ(readUnsentNote(folder.path()), 3u);
    EXPECT_EQ(QFile::permissions(unsentNotePath(folder.path())) & 0x0077, 0) << "the user's own";
    ASSERT_TRUE(writeUnsentNote(folder.path(), 41));
    EXPECT_EQ(readUnsentNote(folder.path()), 41u);

    // Back to none: the note goes.
    ASSERT_TRUE(writeUnsentNote(folder.path(), 0));
    EXPECT_FALSE(QFile::exists(unsentNotePath(folder.path())));
    EXPECT_FALSE(readUnsentNote(folder.path()));
    EXPECT_TRUE(writeUnsentNote(folder.path(), 0)) << "removing what is not there";

    // Whatever else stands in the file is no count.
    QFile junk(unsentNotePath(folder.path()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("lots\n");
    junk.close();
    EXPECT_FALSE(readUnsentNote(folder.path()));
}

TEST(UnsentNote, CheckSaysTheCountOnceInPlainWords) {
    EXPECT_TRUE(unsentLine(0).isEmpty());
    const QString line = unsentLine(7);
    EXPECT_TRUE(line.startsWith(QStringLiteral("messages to the input service: 7 could not be sent"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("passed unsmoothed"))) << line.toStdString();
}

} // namespace
} // namespace rovelin
