/*
 * Covers the path from the text of a desktop entry to the id and name shown for it. Parsing and
 * the locale rules are tested on strings in memory, and the directory and id rules on plain paths.
 * The last two tests put these steps together on fixture files: one goes from a file to its id,
 * the other from an id back to a name. Ids and paths must agree in both directions, or an excluded
 * application could not be found again.
 */
#include "DesktopEntry.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace rovelin::desktop {
namespace {

using test::fixture;
using test::fixtureDataDirs;

// For rows with parses set to false, type and entryName are not compared and stay empty.
struct ParseCase {
    const char* name;
    const char* text;
    bool parses;
    const char* type;
    const char* entryName;
};

TEST(DesktopEntryParse, KeepsTheKeysOfTheFirstGroupOrRejectsTheFile) {
    // A line without an equals sign rejects the file inside the first group but is harmless in a
    // later one, as "broken" shows. In the escapes row the file text is A\sB\\C\tD, which becomes
    // a space, one backslash and a tab. The junk literal is split after \x7f because the E that
    // follows is a hex digit and would be read as part of the escape.
    const ParseCase cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Viewer\n", true, "Application", "Viewer"},
        {"comments and blank lines first", "# made by hand\n\n[Desktop Entry]\nName=Viewer\nType=Application", true,
         "Application", "Viewer"},
        {"spaces around the equals sign", "[Desktop Entry]\nType = Application\nName =  Viewer\n", true, "Application",
         "Viewer"},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nName=Viewer\r\n", true, "Application", "Viewer"},
        {"escapes", "[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\\tD\n", true, "Application", "A B\\C\tD"},
        {"first of a repeated key", "[Desktop Entry]\nType=Application\nName=First\nName=Second\n", true, "Application",
         "First"},
        {"later groups ignored", "[Desktop Entry]\nType=Application\nName=Viewer\n[Desktop Action x]\nName=Other\nbroken",
         true, "Application", "Viewer"},
        {"key before any group", "Name=Viewer\n[Desktop Entry]\nType=Application\n", false, "", ""},
        {"other first group", "[Settings]\nName=x\n[Desktop Entry]\nType=Application\nName=Viewer\n", false, "", ""},
        {"line without equals sign", "[Desktop Entry]\nType=Application\nName Viewer\n", false, "", ""},
        {"bad key characters", "[Desktop Entry]\nType=Application\nNa_me=Viewer\n", false, "", ""},
        {"unclosed group header", "[Desktop Entry\nType=Application\n", false, "", ""},
        {"empty file", "", false, "", ""},
        {"binary junk", "\x7f" "ELF\x02\x01\x01", false, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = parseDesktopEntry(QByteArray(c.text));
        // Stops at a mismatch, so the continue below is reached only by rows that are meant to be
        // rejected.
        ASSERT_EQ(entry.has_value(), c.parses);
        if (!entry) continue;
        EXPECT_EQ(entry->type, QString::fromUtf8(c.type));
        EXPECT_EQ(entry->name, QString::fromUtf8(c.entryName));
    }
}

TEST(DesktopEntryParse, OnlyNamedVisibleApplicationsCanBeExcluded) {
    struct Case {
        const char* name;
        const char* text;
        bool application;
    };
    // All these texts parse; being an application is a separate question. It takes
    // Type=Application, a plain Name and no Hidden=true. A translated name alone is not enough,
    // because there would be nothing to show in other languages.
    const Case cases[] = {
        {"application", "[Desktop Entry]\nType=Application\nName=Viewer\n", true},
        {"link", "[Desktop Entry]\nType=Link\nName=Site\n", false},
        {"no type", "[Desktop Entry]\nName=Viewer\n", false},
        {"no name", "[Desktop Entry]\nType=Application\n", false},
        {"only a localised name", "[Desktop Entry]\nType=Application\nName[de]=Betrachter\n", false},
        {"hidden (deleted)", "[Desktop Entry]\nType=Application\nName=Viewer\nHidden=true\n", false},
        {"not hidden", "[Desktop Entry]\nType=Application\nName=Viewer\nHidden=false\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = parseDesktopEntry(QByteArray(c.text));
        ASSERT_TRUE(entry);
        EXPECT_EQ(isApplicationEntry(*entry), c.application);
    }
}

TEST(DesktopEntryLocale, NameFollowsTheMessagesLocale) {
    const auto entry = parseDesktopEntry(QByteArray("[Desktop Entry]\nType=Application\nName=Viewer\n"
                                                    "Name[de]=Betrachter\nName[de_CH]=Fotobetrachter\n"
                                                    "Name[sr@latin]=Pregledac\nName[sr]=Pregledach\n"
                                                    "Name[pt_BR@x]=Visualizador X\nName[fr]=\n"));
    ASSERT_TRUE(entry);
    struct Case {
        const char* locale;
        const char* expected;
    };
    // The encoding is ignored and the closest match wins: de_CH has its own name, while de_AT
    // falls back to de. sr_RS with @latin takes sr@latin before sr. pt_PT does not borrow the
    // pt_BR@x name, and the empty French name counts as absent, so both end at the plain Name.
    const Case cases[] = {
        {"de_CH.UTF-8", "Fotobetrachter"},     {"de_AT.UTF-8", "Betrachter"},      {"de", "Betrachter"},
        {"sr_RS.UTF-8@latin", "Pregledac"},   {"sr_RS", "Pregledach"},            {"pt_BR.UTF-8@x", "Visualizador X"},
        {"pt_PT", "Viewer"},                   {"fr_FR.UTF-8", "Viewer"},          {"C.UTF-8", "Viewer"},
        {"POSIX", "Viewer"},                   {"", "Viewer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(localizedName(*entry, parseLocale(QString::fromUtf8(c.locale))), QString::fromUtf8(c.expected));
    }
}

TEST(DesktopEntryLocale, TheFirstSetVariableChoosesTheLocale) {
    // An empty string counts as unset, and the arguments are tried from left to right.
    EXPECT_EQ(messagesLocale("de_DE", "fr_FR", "en_US"), "de_DE");
    EXPECT_EQ(messagesLocale("", "fr_FR", "en_US"), "fr_FR");
    EXPECT_EQ(messagesLocale("", "", "en_US"), "en_US");
    EXPECT_EQ(messagesLocale("", "", ""), "");
}

TEST(DesktopEntryDirectories, DataHomeComesFirstThenTheSystemDirectories) {
    struct Case {
        const char* name;
        const char* home;
        const char* dataHome;
        const char* dataDirs;
        QStringList expected;
    };
    // An empty or relative data home falls back to .local/share below the home, and is dropped if
    // there is no home either. An empty list of system directories gives the two defaults.
    // Trailing slashes are removed, and a repeated directory keeps its first place: /usr/share as
    // data home is not listed again after it.
    const Case cases[] = {
        {"defaults", "/home/u", "", "", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        {"set", "/home/u", "/data/home", "/opt/share:/usr/share/",
         {"/data/home", "/opt/share", "/usr/share"}},
        {"relative entries ignored", "/home/u", "rel", "rel/share::/usr/share",
         {"/home/u/.local/share", "/usr/share"}},
        {"duplicates once", "/home/u", "/usr/share", "/usr/share:/usr/local/share",
         {"/usr/share", "/usr/local/share"}},
        {"no home", "", "", "/usr/share", {"/usr/share"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataDirectories(c.home, c.dataHome, c.dataDirs), c.expected);
    }
}

TEST(DesktopEntryId, IsThePathBelowTheApplicationsFolderWithDashes) {
    const QStringList dirs{"/home/u/.local/share", "/usr/share"};
    struct Case {
        const char* path;
        const char* id;
    };
    // A path below none of the data directories gives its bare file name, as for tool. The folder
    // must match as a whole, so applicationsx does not count as applications. The id is empty if
    // the suffix is not .desktop or nothing stands before it.
    const Case cases[] = {
        {"/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"/usr/share/applications/kde4/kate.desktop", "kde4-kate"},
        {"/usr/share/applications/a/b/c.desktop", "a-b-c"},
        {"/home/u/.local/share/applications/firefox.desktop", "firefox"},
        {"/home/u/Desktop/tool.desktop", "tool"},
        {"/usr/share/applicationsx/tool.desktop", "tool"},
        {"/usr/share/applications/notes.txt", ""},
        {"/usr/share/applications/.desktop", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktopEntryId(c.path, dirs), QString::fromUtf8(c.id));
    }
}

// An id does not tell whether a dash was a folder separator, so the possible paths are listed with
// the id itself first. Two dashes give 2 x 2 = 4 candidates, as for a-b-c.
TEST(DesktopEntryId, CandidatesTryTheIdThenItsDashesAsFolders) {
    EXPECT_EQ(entryPathCandidates("firefox"), QStringList{"firefox.desktop"});
    EXPECT_EQ(entryPathCandidates("kde4-kate"), (QStringList{"kde4-kate.desktop", "kde4/kate.desktop"}));
    EXPECT_EQ(entryPathCandidates("a-b-c"),
              (QStringList{"a-b-c.desktop", "a/b-c.desktop", "a-b/c.desktop", "a/b/c.desktop"}));
    // Never an empty folder name.
    EXPECT_EQ(entryPathCandidates("-x"), QStringList{"-x.desktop"});
    // Two dashes would give four paths, but a//b has an empty folder name, which leaves three.
    EXPECT_EQ(entryPathCandidates("a--b"), (QStringList{"a--b.desktop", "a/-b.desktop", "a-/b.desktop"}));
    // Turning this dash into a separator would give ../x.desktop, a path that leaves the
    // applications folder.
    EXPECT_EQ(entryPathCandidates("..-x"), QStringList{"..-x.desktop"});
    // Too many dashes: only the id itself.
    EXPECT_EQ(entryPathCandidates("a-b-c-d", 2), QStringList{"a-b-c-d.desktop"});
}

TEST(DesktopEntryFiles, AChosenFileGivesItsIdOnlyWhenItIsAnApplication) {
    const QStringList dirs = fixtureDataDirs();
    struct Case {
        const char* file;
        std::optional<QString> id;
    };
    // A file outside the data directories is still accepted, with its base name as id. An empty
    // optional covers the rest alike: entries that are not usable applications, a file of another
    // kind, a missing file and a directory.
    const Case cases[] = {
        {"data/applications/org.example.Viewer.desktop", QStringLiteral("org.example.Viewer")},
        {"data/applications/kde/org.example.Editor.desktop", QStringLiteral("kde-org.example.Editor")},
        {"outside/Loose.desktop", QStringLiteral("Loose")},
        {"data/applications/web-link.desktop", std::nullopt},
        {"data/applications/no-group.desktop", std::nullopt},
        {"data/applications/hidden-app.desktop", std::nullopt},
        {"outside/readme.txt", std::nullopt},
        {"outside/missing.desktop", std::nullopt},
        {"data/applications", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(applicationIdForFile(fixture(c.file), dirs), c.id);
    }
}

TEST(DesktopEntryFiles, DisplayNameIsTheFirstEntryFoundElseTheId) {
    const QStringList dirs = fixtureDataDirs();
    const LocaleName english{"en", "US", {}};
    struct Case {
        const char* id;
        LocaleName locale;
        const char* name;
    };
    // The Editor's file lies in the folder kde, so it is found only by trying the dash as a
    // separator. An id with no usable application behind it is shown as it is, so an exclusion
    // keeps a label after its application is gone. The same holds for an id containing "../".
    const Case cases[] = {
        {"org.example.Viewer", english, "Photo Viewer"},  // shadows the system copy
        {"org.example.Viewer", LocaleName{"de", "CH", {}}, "Fotobetrachter"},
        {"org.example.Player", english, "Player (user copy)"},  // the data home wins
        {"kde-org.example.Editor", english, "Text Editor"},
        {"hidden-app", english, "hidden-app"},
        {"web-link", english, "web-link"},
        {"com.example.Gone", english, "com.example.Gone"},
        {"../outside/Loose", english, "../outside/Loose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(displayName(QString::fromUtf8(c.id), dirs, c.locale), QString::fromUtf8(c.name));
    }
}

} // namespace
} // namespace rovelin::desktop
