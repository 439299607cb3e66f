/*
 * Checks privateFolderProblem, which answers with an empty string when a path can serve as a
 * private folder and with a message otherwise, against real folders, links and owners on disk. One
 * table drives most of it: a row plants a layout in a new temporary folder, makes the call with or
 * without leave to create, and then compares the message, the mode and owner of the result, and a
 * path that must not have come into being. The fixture's set-up and clean-up are run by hand
 * between rows, so no row sees what another planted. Rows with a foreign owner run only as root.
 */
#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace rovelin {
namespace {

// Any uid other than the one running the tests will do; chown takes a number and needs no account
// behind it.
constexpr uid_t stranger = 4242;

// The members are public because the table's lambdas reach them through a PrivateFolderTest
// reference, and a derived test class may not use protected members that way.
class PrivateFolderTest : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/PrivateFolderTest-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        base = name;
    }
    void TearDown() override {
        // base stays empty if the first mkdtemp failed. remove_all deletes symbolic links
        // themselves and does not follow them, so planted links cost nothing outside this folder.
        if (!base.empty()) std::filesystem::remove_all(base);
    }

    std::string at(const std::string& name) const { return base + "/" + name; }
    void folder(const std::string& name, mode_t mode, uid_t owner = ::getuid()) {
        ASSERT_EQ(::mkdir(at(name).c_str(), 0700), 0) << name;
        // mkdir's mode is cut down by the umask: with 022, a folder asked for as 0777 would come
        // out as 0755 and no longer be writable by others. chmod sets the mode exactly, the sticky
        // bit of 01777 included.
        ASSERT_EQ(::chmod(at(name).c_str(), mode), 0) << name;
        if (owner != ::getuid()) {
            ASSERT_EQ(::chown(at(name).c_str(), owner, owner), 0) << name;
        }
    }
    // The target is stored as given, so a bare name such as "real" resolves beside the link.
    void link(const std::string& target, const std::string& name, uid_t owner = ::getuid()) {
        ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0) << name;
        if (owner != ::getuid()) {
            // lchown changes the owner of the link; chown would follow it and change the target
            // instead.
            ASSERT_EQ(::lchown(at(name).c_str(), owner, owner), 0) << name;
        }
    }
    bool exists(const std::string& name) const {
        struct stat info {};
        // lstat does not follow links, so a dangling link counts as existing.
        return ::lstat(at(name).c_str(), &info) == 0;
    }

    std::string base;
};

TEST_F(PrivateFolderTest, PlantedLinksWrongOwnersAndModesAreRefused) {
    const uid_t me = ::getuid();
    struct Row {
        const char* name;
        std::function<void(PrivateFolderTest&)> plant;
        std::string path; // below the test's folder, or absolute when it starts with '/'
        bool create;
        const char* problem;  // nullptr: usable
        const char* untouched; // a path below the test's folder that must still not exist
        bool asRoot;          // needs chown
    };
    const Row rows[] = {
        {"missing steps are made", [](PrivateFolderTest&) {}, "a/b/runtime", true, nullptr, nullptr, false},
        {"ours, 0700", [](PrivateFolderTest& t) { t.folder("runtime", 0700); }, "runtime", false, nullptr, nullptr, false},
        {"missing and not to be made", [](PrivateFolderTest&) {}, "runtime", false, "No such file", "runtime", false},
        {"a relative path", [](PrivateFolderTest&) {}, "/relative/x", false, nullptr, nullptr, false},
        {"our own link on the way is followed",
         [](PrivateFolderTest& t) {
             t.folder("real", 0700);
             t.link("real", "cache");
         },
         "cache/runtime", true, nullptr, nullptr, false},
        {"a link as the folder itself",
         [](PrivateFolderTest& t) {
             // The target is ours and 0700, so it is the link in the last place that is refused,
             // not where it leads.
             t.folder("private", 0700);
             t.link("private", "runtime");
         },
         "runtime", true, "is not a folder but a symbolic link", nullptr, false},
        {"a dangling link as the folder is not made through",
         [](PrivateFolderTest& t) { t.link("elsewhere", "runtime"); }, "runtime", true, "is not a folder but a symbolic link",
         "elsewhere", false},
        {"another user's link on the way",
         [](PrivateFolderTest& t) {
             t.folder("theirs", 0700);
             t.link("theirs", "cache", stranger);
         },
         "cache/runtime", true, "is a symbolic link of another user", "theirs/runtime", true},
        {"our link into a folder others can change",
         [](PrivateFolderTest& t) {
             // 0777 without the sticky bit lets any user rename or replace what is inside, so a
             // private folder below it could be swapped. With 01777 only an entry's owner, the
             // folder's owner or root can do that, which is why the sticky row passes.
             t.folder("shared", 0777);
             t.link("shared", "cache");
         },
         "cache/runtime", true, "shared can be changed by other users", "shared/runtime", false},
        {"a link loop", [](PrivateFolderTest& t) { t.link("loop", "loop"); }, "loop/runtime", true, "Too many levels", nullptr,
         false},
        {"below a folder open to other writers", [](PrivateFolderTest& t) { t.folder("shared", 0777); }, "shared/runtime", true,
         "can be changed by other users", "shared/runtime", false},
        {"below a folder the group can change", [](PrivateFolderTest& t) { t.folder("group", 0770); }, "group/runtime", true,
         "can be changed by other users", "group/runtime", false},
        {"below a sticky shared folder, like /tmp", [](PrivateFolderTest& t) { t.folder("sticky", 01777); }, "sticky/runtime", true,
         nullptr, nullptr, false},
        {"another user's folder in a sticky one",
         [](PrivateFolderTest& t) {
             t.folder("sticky", 01777);
             t.folder("sticky/runtime", 0700, stranger);
         },
         "sticky/runtime", true, "belongs to another user", nullptr, true},
        {"below another user's folder", [](PrivateFolderTest& t) { t.folder("theirs", 0755, stranger); }, "theirs/runtime", true,
         "theirs belongs to another user", "theirs/runtime", true},
        {"the folder open to all", [](PrivateFolderTest& t) { t.folder("runtime", 0755); }, "runtime", true,
         "open to other users (mode 0755", nullptr, false},
        {"the folder open to the group", [](PrivateFolderTest& t) { t.folder("runtime", 0750); }, "runtime", true,
         "open to other users (mode 0750", nullptr, false},
        {"a file", [](PrivateFolderTest& t) {
             // Mode 0600 and our own uid leave the file type as the only thing wrong.
             const int fd = ::open(t.at("runtime").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             ::close(fd);
         },
         "runtime", true, "is not a folder", nullptr, false},
        {"a step back up", [](PrivateFolderTest& t) { t.folder("a", 0700); t.folder("runtime", 0700); }, "a/../runtime", false,
         nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asRoot && ::geteuid() != 0) continue; // chown needs root
        // The framework has already run SetUp() once, and it runs TearDown() after the last row;
        // this pair gives each row an empty folder in between.
        TearDown();
        SetUp();
        row.plant(*this);
        // The leading slash is only a mark in the table. "/relative/x" is passed as "relative/x",
        // without the temporary folder in front, and must be turned down for not being absolute,
        // even though the row's problem is null.
        const bool absolute = row.path.front() == '/';
        const std::string path = absolute ? row.path.substr(1) : at(row.path);
        const std::string problem = privateFolderProblem(path, me, row.create);
        if (absolute) {
            EXPECT_NE(problem.find("is not an absolute path"), std::string::npos) << problem;
        } else if (!row.problem) {
            EXPECT_EQ(problem, "");
            struct stat info {};
            // stat follows links, so for "cache/runtime" this looks at the folder that was really
            // made, below "real".
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, me);
        } else {
            EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
        }
        // A refusal must come before anything is created: no folder may appear behind a rejected
        // link or inside a folder others can change.
        if (row.untouched) {
            EXPECT_FALSE(exists(row.untouched)) << row.untouched;
        }
    }
}

TEST_F(PrivateFolderTest, MissingStepsAreMadePrivate) {
    ASSERT_EQ(privateFolderProblem(at("cache/rovelin-runtime"), ::getuid(), true), "");
    struct stat info {};
    // Looks at the parent, not the folder asked for: intermediate steps have to be 0700 as well.
    ASSERT_EQ(::stat(at("cache").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the cache folder made on the way";
    // Made once; the second time it is only checked.
    EXPECT_EQ(privateFolderProblem(at("cache/rovelin-runtime"), ::getuid(), false), "");
}

} // namespace
} // namespace rovelin
