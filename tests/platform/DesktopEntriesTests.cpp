/*
 * Checks how desktop entry files become application ids and names, and how windows are traced back
 * to them. The cases follow the data: entry text is parsed for a locale, file paths are turned
 * into ids and ids back into candidate paths, environment values become an ordered list of data
 * folders, and an index built from those folders is used to match windows. The order of that list
 * decides which of several files with one id counts. Tables are walked under SCOPED_TRACE so that
 * a failure names its row. File lookups run on a fixture tree or on a temporary folder that the
 * test fills itself.
 */
#include "DesktopEntries.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

namespace rovelin {
namespace {

using test::fixturePath;

// The order is part of the fixture: the data home stands before the system folder, so its nedit
// shadows the system copy and its hidden masked entry suppresses the valid one below it. Swapping
// the two would change the expected results of the index and display name tests.
std::vector<std::filesystem::path> fixtureDataDirs() { return {fixturePath("data-home"), fixturePath("data-system")}; }

TEST(DesktopEntries, ParsesTheEntryGroup) {
    // The members after expectedName have defaults, so a short row expects a visible application
    // without a window class. A row with expectedName nullopt expects the whole parse to fail, and
    // its later members are not looked at.
    struct Case {
        const char* name;
        const char* text;
        const char* locale;
        std::optional<std::string> expectedName;
        std::string wmClass = {};
        bool application = true;
        bool hidden = false;
        bool noDisplay = false;
    };
    // An entry is returned as soon as the first group is well formed and has a non-empty Name; a
    // missing or different Type only clears isApplication. Strict syntax checks reach up to the
    // end of that group, so "broken" after a later header is harmless. In the escapes row the C++
    // literal is unescaped first: the parser sees A\sB\tC\\D\nE and must give a space, a tab, one
    // backslash and a newline. The binary row splits its literal because the hex escape \x7f would
    // otherwise take in the E as another digit.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Editor\n", "", "Editor"},
        {"spaces around =", "[Desktop Entry]\nType = Application\nName = Editor  \n", "", "Editor"},
        {"comments and blank lines", "# about\n\n[Desktop Entry]\n# Name=No\nName=Yes\nType=Application\n", "", "Yes"},
        {"first key of a name wins", "[Desktop Entry]\nType=Application\nName=One\nName=Two\n", "", "One"},
        {"escapes", "[Desktop Entry]\nType=Application\nName=A\\sB\\tC\\\\D\\nE\n", "", "A B\tC\\D\nE"},
        {"StartupWMClass", "[Desktop Entry]\nType=Application\nName=X\nStartupWMClass=XTerm\n", "", "X", "XTerm"},
        {"keys of action groups ignored",
         "[Desktop Entry]\nType=Application\nName=Browser\n[Desktop Action new]\nName=New\nStartupWMClass=Nav\n", "",
         "Browser"},
        {"a second entry group is not the entry",
         "[Desktop Entry]\nType=Application\nName=First\n[Desktop Entry]\nStartupWMClass=Late\n", "", "First"},
        {"flags", "[Desktop Entry]\nType=Application\nName=X\nHidden=true\nNoDisplay=true\n", "", "X", "", true, true,
         true},
        {"not an application", "[Desktop Entry]\nType=Link\nName=Site\n", "", "Site", "", false},
        {"no type", "[Desktop Entry]\nName=Site\n", "", "Site", "", false},
        {"no entry group", "Name=Loose\nType=Application\n", "", std::nullopt},
        {"no name", "[Desktop Entry]\nType=Application\n", "", std::nullopt},
        {"empty name", "[Desktop Entry]\nType=Application\nName=\n", "", std::nullopt},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nName=Windows\r\n", "", "Windows"},
        {"a malformed line in a later group does not matter",
         "[Desktop Entry]\nType=Application\nName=Viewer\n[Desktop Action x]\nName=Other\nbroken", "", "Viewer"},
        // Files the desktops reject as a whole are no entry, even with a Name.
        {"key before any group", "Name=Loose\n[Desktop Entry]\nType=Application\nName=Viewer\n", "", std::nullopt},
        {"other first group", "[Settings]\nName=x\n[Desktop Entry]\nType=Application\nName=Viewer\n", "",
         std::nullopt},
        {"line without equals sign", "[Desktop Entry]\nType=Application\nName=Viewer\nbroken line\n", "",
         std::nullopt},
        {"bad key characters", "[Desktop Entry]\nType=Application\nName=Viewer\nNa_me=x\n", "", std::nullopt},
        {"empty locale brackets", "[Desktop Entry]\nType=Application\nName=Viewer\nName[]=x\n", "", std::nullopt},
        {"unclosed group header", "[Desktop Entry\nType=Application\nName=Viewer\n", "", std::nullopt},
        {"empty file", "", "", std::nullopt},
        {"binary junk", "\x7f" "ELF\x02\x01\x01", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DesktopEntry> entry = parseDesktopEntry(c.text, "some.id", c.locale);
        // Presence is compared with ASSERT because the checks below dereference both optionals; a
        // mismatch ends the whole test here and the remaining rows are not run.
        ASSERT_EQ(entry.has_value(), c.expectedName.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->id, "some.id");
        EXPECT_EQ(entry->name, *c.expectedName);
        EXPECT_EQ(entry->startupWMClass, c.wmClass);
        EXPECT_EQ(entry->isApplication, c.application);
        EXPECT_EQ(entry->hidden, c.hidden);
        EXPECT_EQ(entry->noDisplay, c.noDisplay);
    }
}

TEST(DesktopEntries, OnlyNamedVisibleApplicationsCount) {
    struct Case {
        const char* name;
        const char* text;
        const char* locale;
        bool application;
    };
    // Hidden=true disqualifies an entry, while NoDisplay=true does not, since such a program is
    // still installed. The Type value is compared with its case, so "application" is not
    // "Application". A translated name does not stand in for the missing plain Name, even when the
    // locale asks for that very translation.
    const Case cases[] = {
        {"application", "[Desktop Entry]\nType=Application\nName=Viewer\n", "", true},
        {"not hidden", "[Desktop Entry]\nType=Application\nName=Viewer\nHidden=false\n", "", true},
        {"not shown in menus, still installed", "[Desktop Entry]\nType=Application\nName=Viewer\nNoDisplay=true\n", "",
         true},
        {"hidden (deleted)", "[Desktop Entry]\nType=Application\nName=Viewer\nHidden=true\n", "", false},
        {"link", "[Desktop Entry]\nType=Link\nName=Site\n", "", false},
        {"type in another case", "[Desktop Entry]\nType=application\nName=Viewer\n", "", false},
        {"no type", "[Desktop Entry]\nName=Viewer\n", "", false},
        {"no name", "[Desktop Entry]\nType=Application\n", "", false},
        {"only a localised name, even in its locale", "[Desktop Entry]\nType=Application\nName[de]=Betrachter\n",
         "de_DE.UTF-8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DesktopEntry> entry = parseDesktopEntry(c.text, "x", c.locale);
        // The unnamed rows yield no entry at all, so the presence test must come first to keep
        // isApplicationEntry from being given an empty optional.
        EXPECT_EQ(entry && isApplicationEntry(*entry), c.application);
    }
}

TEST(DesktopEntries, NameFollowsTheLocale) {
    // Each non-empty translation has its own key suffix as value, so the resulting name tells
    // which key was picked.
    const char* text = "[Desktop Entry]\nType=Application\nName=Plain\nName[sr]=sr\nName[sr_YU]=sr_YU\n"
                       "Name[sr@Latn]=sr@Latn\nName[sr_YU@Latn]=sr_YU@Latn\nName[de]=de\nName[fr]=\n";
    struct Case {
        const char* locale;
        const char* expected;
    };
    // The encoding part is dropped, then keys are tried from the most specific to the plain Name.
    // For sr_CS@Latn there is no key with the country CS, so the language with the modifier,
    // sr@Latn, is taken ahead of bare sr; sr_CS without a modifier goes straight to sr. C and
    // POSIX have no matching key and end at the plain name.
    const Case cases[] = {
        {"sr_YU.UTF-8@Latn", "sr_YU@Latn"},
        {"sr_YU@Latn", "sr_YU@Latn"},
        {"sr_YU.UTF-8", "sr_YU"},
        {"sr_CS@Latn", "sr@Latn"},
        {"sr_CS", "sr"},
        {"sr", "sr"},
        {"de_AT.UTF-8", "de"},
        {"fr_FR.UTF-8", "Plain"}, // an empty translation counts as none
        {"C", "Plain"},
        {"C.UTF-8", "Plain"},
        {"POSIX", "Plain"},
        {"", "Plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::optional<DesktopEntry> entry = parseDesktopEntry(text, "x", c.locale);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, c.expected);
    }
}

TEST(DesktopEntries, IdsComeFromThePathBelowApplications) {
    // This is the applications folder itself, unlike the data folders that desktopEntryIdForFile
    // takes, which are one level higher.
    const std::filesystem::path dir = "/usr/share/applications";
    struct Case {
        const char* file;
        std::optional<std::string> id;
    };
    // The id is the path relative to the folder, without the .desktop suffix and with slashes
    // turned into dashes: a/b/c.desktop gives a-b-c. There is no id for a path outside the folder,
    // for the folder itself, for another suffix, or when nothing is left in front of the suffix.
    const Case cases[] = {
        {"/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"/usr/share/applications/kde/konsole.desktop", "kde-konsole"},
        {"/usr/share/applications/a/b/c.desktop", "a-b-c"},
        {"/usr/share/applications/readme.txt", std::nullopt},
        {"/usr/share/applications/.desktop", std::nullopt},
        {"/usr/share/other/x.desktop", std::nullopt},
        {"/usr/share/applications", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(desktopEntryId(dir, c.file), c.id);
    }
}

TEST(DesktopEntries, AChosenFileIsNamedByTheFirstApplicationsFolderHoldingIt) {
    // These are data folders; the function looks for files below the applications folder inside
    // each one.
    const std::vector<std::filesystem::path> dirs{"/home/u/.local/share", "/usr/share"};
    struct Case {
        const char* file;
        std::optional<std::string> id;
    };
    // The folder must match as whole path components. /usr/share/applicationsx merely begins with
    // the same characters, so its file counts as outside and is named by its file name alone. The
    // suffix rules hold outside the folders too: .desktop on its own gives no id there either.
    const Case cases[] = {
        {"/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"/usr/share/applications/kde4/kate.desktop", "kde4-kate"},
        {"/home/u/.local/share/applications/firefox.desktop", "firefox"},
        // Outside every applications folder: the file name.
        {"/home/u/Desktop/tool.desktop", "tool"},
        {"/usr/share/applicationsx/tool.desktop", "tool"},
        {"/usr/share/applications/notes.txt", std::nullopt},
        {"/usr/share/applications/.desktop", std::nullopt},
        {"/home/u/Desktop/.desktop", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(desktopEntryIdForFile(c.file, dirs), c.id);
    }
}

TEST(DesktopEntries, LookupCandidatesTryTheIdThenItsDashesAsFolders) {
    using Paths = std::vector<std::string>;
    struct Case {
        const char* id;
        int maxSplitDashes;
        Paths expected;
    };
    // The order of the candidates is the order of preference: the unsplit name first, then the
    // leftmost dash as a slash, then the next one, then both. The number of paths doubles with
    // each dash, two dashes giving four, which is why maxSplitDashes caps the work; a-b-c-d has
    // three dashes against a limit of 2 and is not split at all. In a--b, splitting at both dashes
    // would give a//b, and in a-..-x it would give a/../x, so those two are dropped, while a-.. is
    // an ordinary folder name and stays.
    const Case cases[] = {
        {"firefox", 6, {"firefox.desktop"}},
        {"kde4-kate", 6, {"kde4-kate.desktop", "kde4/kate.desktop"}},
        {"a-b-c", 6, {"a-b-c.desktop", "a/b-c.desktop", "a-b/c.desktop", "a/b/c.desktop"}},
        // Never an empty folder name, nor one that leads out of the folder.
        {"-x", 6, {"-x.desktop"}},
        {"a--b", 6, {"a--b.desktop", "a/-b.desktop", "a-/b.desktop"}},
        {"..-x", 6, {"..-x.desktop"}},
        {"a-..-x", 6, {"a-..-x.desktop", "a/..-x.desktop", "a-../x.desktop"}},
        // Too many dashes: only the id itself.
        {"a-b-c-d", 2, {"a-b-c-d.desktop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(entryPathCandidates(c.id, c.maxSplitDashes), c.expected);
    }
}

TEST(DesktopEntries, MessagesLocaleIsTheFirstSetVariable) {
    // The arguments are passed from the strongest to the weakest, and an empty string counts as
    // unset. With nothing set the result is empty, which the parser takes as a request for the
    // plain Name.
    EXPECT_EQ(messagesLocale("de_DE", "fr_FR", "en_US"), "de_DE");
    EXPECT_EQ(messagesLocale("", "fr_FR", "en_US"), "fr_FR");
    EXPECT_EQ(messagesLocale("", "", "en_US"), "en_US");
    EXPECT_EQ(messagesLocale("", "", ""), "");
}

TEST(DesktopEntries, DataDirsFollowTheBaseDirectoryRules) {
    using Dirs = std::vector<std::filesystem::path>;
    struct Case {
        const char* name;
        const char* home;
        const char* dataHome;
        const char* dataDirs;
        Dirs expected;
    };
    // The data home comes first and relative paths are dropped. If that leaves no data dirs, as
    // with "a:b", the two defaults step in just as for an empty value. Trailing slashes must go
    // before duplicates are removed, because /usr/share/ and /usr/share are different values as
    // filesystem paths; a repeated folder keeps its earliest place. With neither a home nor a data
    // home there is no home folder in the list.
    const Case cases[] = {
        {"defaults", "/home/u", "", "", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        {"data home set", "/home/u", "/data/u", "", {"/data/u", "/usr/local/share", "/usr/share"}},
        {"data dirs set", "/home/u", "", "/opt/share:/usr/share", {"/home/u/.local/share", "/opt/share", "/usr/share"}},
        {"relative entries ignored", "/home/u", "rel", "rel/share:/opt/share", {"/home/u/.local/share", "/opt/share"}},
        {"only relative data dirs: the defaults",
         "/home/u",
         "",
         "a:b",
         {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        {"both set, trailing slash dropped",
         "/home/u",
         "/data/home",
         "/opt/share:/usr/share/",
         {"/data/home", "/opt/share", "/usr/share"}},
        {"duplicates once", "/home/u", "/usr/share", "/usr/share/:/usr/share", {"/usr/share"}},
        {"duplicates once, in first place", "/home/u", "/usr/share", "/usr/share:/usr/local/share",
         {"/usr/share", "/usr/local/share"}},
        {"flatpak-style empty entries",
         "/home/u",
         "",
         ":/var/lib/flatpak/exports/share::/usr/share",
         {"/home/u/.local/share", "/var/lib/flatpak/exports/share", "/usr/share"}},
        {"no home", "", "", "", {"/usr/local/share", "/usr/share"}},
        {"no home, data dirs set", "", "", "/usr/share", {"/usr/share"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xdgDataDirs(c.home, c.dataHome, c.dataDirs), c.expected);
    }
}

TEST(DesktopEntries, IndexLetsTheFirstDataDirOwnAnId) {
    const DesktopEntryIndex index = DesktopEntryIndex::load(fixtureDataDirs(), "de_DE.UTF-8");
    std::vector<std::string> ids;
    for (const DesktopEntry& entry : index.entries())
        ids.push_back(entry.id);
    // Home first, then the system dir, each sorted; hidden, non-application,
    // broken and masked entries are left out.
    const std::vector<std::string> expected{"kde-konsole", "nedit", "org.example.Notes",       "a-first", "b-second",
                                            "firefox-esr", "gimp",  "org.mozilla.Thunderbird", "xterm"};
    // Comparing the whole list checks order as well as content: nedit exists in both folders but
    // may appear only once, among the entries of the data home.
    EXPECT_EQ(ids, expected);
    // The pointer has to be checked before the next two lines dereference it.
    ASSERT_TRUE(index.find("nedit"));
    EXPECT_EQ(index.find("nedit")->name, "NEdit Texteditor");
    // The name alone could come from either copy, so the path confirms that the entry was read
    // from the data home.
    EXPECT_EQ(index.find("nedit")->path, std::filesystem::path(fixturePath("data-home/applications/nedit.desktop")));
    // The hidden entry in the data home still claims its id, so the valid system entry of the same
    // id must not surface.
    EXPECT_EQ(index.find("masked"), nullptr);
    EXPECT_EQ(index.find("homepage"), nullptr);
}

TEST(DesktopEntries, WindowClassMatchesAnEntry) {
    const DesktopEntryIndex index = DesktopEntryIndex::load(fixtureDataDirs(), "");
    struct Case {
        const char* name;
        const char* instance;
        const char* windowClass;
        const char* expectedId; // nullptr: no entry
    };
    // StartupWMClass, the id, and the last part of a dotted id can all lead to an entry, and the
    // comparison may ignore case: Firefox-esr finds firefox-esr. When several entries fit equally,
    // index order decides, hence a-first and not b-second. An empty instance and class need their
    // own rule, because an entry without StartupWMClass holds an empty string there and plain
    // equality would match it.
    const Case cases[] = {
        {"StartupWMClass equals the class", "nedit", "NEdit", "nedit"},
        {"StartupWMClass equals the instance", "gimp-2.10", "Gimp-2.10", "gimp"},
        {"StartupWMClass in a subfolder's entry", "konsole", "Konsole", "kde-konsole"},
        {"id equals the instance", "xterm", "XTerm", "xterm"},
        {"id equals the class ignoring case", "Navigator", "Firefox-esr", "firefox-esr"},
        {"an action group's StartupWMClass does not count", "Navigator", "Other", nullptr},
        {"last part of a reverse-DNS id", "Mail", "thunderbird", "org.mozilla.Thunderbird"},
        {"tie: first in precedence order", "shared", "Shared", "a-first"},
        {"a masked entry is gone", "masked", "Masked", nullptr},
        {"a link entry is not an application", "homepage", "Homepage", nullptr},
        {"a broken entry is skipped", "broken", "Broken", nullptr},
        {"unknown", "frobnicate", "Frobnicate", nullptr},
        {"empty WM_CLASS matches nothing", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopEntry* entry = matchWindowClass(index.entries(), c.instance, c.windowClass);
        if (!c.expectedId) {
            // The message is evaluated only when the comparison fails, and entry is not null then,
            // so reading its id is fine.
            EXPECT_EQ(entry, nullptr) << entry->id;
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->id, c.expectedId);
        }
    }
}

TEST(DesktopEntries, ApplicationOfAWindow) {
    // The Canadian French locale reaches the names through the index: Notes has a translation for
    // it, while nedit shows the same name here as it does for en_US in the display name test.
    const DesktopEntryIndex index = DesktopEntryIndex::load(fixtureDataDirs(), "fr_CA.UTF-8");
    struct Case {
        const char* name;
        WindowIdentity window;
        RunningApplication expected;
    };
    // A GTK application id is kept as identifier even if no entry is found for it, and only the
    // name falls back: to the window class, then to the id itself. Without such an id the
    // identifier must come from a matched entry. If none matches it stays nullopt, so that a guess
    // is not passed off as an id, and the name is the class, else the instance, else empty.
    const Case cases[] = {
        {"GTK application id with an entry",
         {"org.example.Notes", "notes", "Notes"},
         {"org.example.Notes", "Notes (Canada)"}},
        {"GTK application id wins over WM_CLASS",
         {"org.example.Notes", "nedit", "NEdit"},
         {"org.example.Notes", "Notes (Canada)"}},
        {"GTK application id without an entry",
         {"org.example.Missing", "missing", "Missing"},
         {"org.example.Missing", "Missing"}},
        {"GTK application id alone", {"org.example.Bare", "", ""}, {"org.example.Bare", "org.example.Bare"}},
        {"WM_CLASS matched", {"", "nedit", "NEdit"}, {"nedit", "NEdit Text Editor"}},
        {"no entry: no identifier, the class as name", {"", "frob", "Frob"}, {std::nullopt, "Frob"}},
        {"no entry and no class: the instance", {"", "frob", ""}, {std::nullopt, "frob"}},
        {"nothing known", {"", "", ""}, {std::nullopt, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applicationForWindow(c.window, index), c.expected);
    }
}

TEST(DesktopEntries, AChosenFileGivesItsIdOnlyWhenItIsAnApplication) {
    struct Case {
        const char* file;
        std::optional<std::string> id;
    };
    // Both the path and the content have to qualify. The file chosen is judged itself, so masked
    // in the data home gives nothing although a valid system file has the same id. The path with
    // .. in it must be normalised before it is compared with the folders, or nedit would not get
    // its proper id. Loose lies outside the applications folders and is still accepted, under its
    // file name.
    const Case cases[] = {
        {"data-system/applications/gimp.desktop", "gimp"},
        {"data-home/applications/kde/konsole.desktop", "kde-konsole"},
        {"data-system/applications/xterm.desktop", "xterm"}, // NoDisplay
        {"data-home/applications/../applications/nedit.desktop", "nedit"},
        {"outside/Loose.desktop", "Loose"},
        {"data-system/applications/homepage.desktop", std::nullopt},
        {"data-system/applications/broken.desktop", std::nullopt},
        {"data-home/applications/masked.desktop", std::nullopt},
        {"data-system/applications/notes.txt", std::nullopt},
        {"outside/missing.desktop", std::nullopt},
        {"data-system/applications", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(applicationIdForFile(fixturePath(c.file), fixtureDataDirs()), c.id);
    }
    // The empty path is tried apart from the table because the loop sends its rows through
    // fixturePath.
    EXPECT_EQ(applicationIdForFile("", fixtureDataDirs()), std::nullopt);
}

TEST(DesktopEntries, DisplayNameIsTheFirstEntryFoundElseTheId) {
    struct Case {
        const char* id;
        const char* locale;
        const char* name;
    };
    // The first file found for the id settles the matter. If it turns out to be hidden, a link or
    // broken, the search does not go on to a later folder and the id itself is returned, as for
    // masked. The dashed rows go through the candidate paths: kde-konsole is found as
    // kde/konsole.desktop, firefox-esr without a split.
    const Case cases[] = {
        {"nedit", "en_US.UTF-8", "NEdit Text Editor"}, // the data home shadows the system copy
        {"nedit", "de_CH.UTF-8", "NEdit Texteditor"},
        {"kde-konsole", "en_US.UTF-8", "Konsole"},        // a dash as a subfolder
        {"firefox-esr", "en_US.UTF-8", "Firefox ESR"},    // a dash in the name
        {"xterm", "en_US.UTF-8", "XTerm"},                // NoDisplay
        {"masked", "en_US.UTF-8", "masked"},              // hidden in the data home, valid below it
        {"homepage", "en_US.UTF-8", "homepage"},          // a link
        {"broken", "en_US.UTF-8", "broken"},
        {"org.example.Gone", "en_US.UTF-8", "org.example.Gone"},
        {"", "en_US.UTF-8", ""},
        // Never out of the applications folder, though the file is there.
        {"../../outside/Loose", "en_US.UTF-8", "../../outside/Loose"},
        {"..-..-outside-Loose", "en_US.UTF-8", "..-..-outside-Loose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(applicationDisplayName(c.id, fixtureDataDirs(), c.locale), c.name);
    }
    // Makes sure the two escaping rows mean something: if this file were missing, they would pass
    // simply because nothing was found.
    ASSERT_TRUE(std::filesystem::is_regular_file(fixturePath("data-home/applications/../../outside/Loose.desktop")));
}

TEST(DesktopEntries, OnlyRegularFilesUpToOneMebibyteAreRead) {
    // mkdtemp writes the unique suffix over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/rovelin-entries-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::filesystem::path root = folder;
    const std::filesystem::path applications = root / "applications";
    std::filesystem::create_directories(applications);
    // Padded with comment lines to the given size in bytes.
    const auto write = [&](const std::string& file, const std::string& name, std::size_t bytes) {
        std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
        while (text.size() < bytes) {
            // Each piece is cut to the bytes still needed, so the text ends at exactly the
            // requested size and never beyond it.
            std::string comment(std::min<std::size_t>(bytes - text.size(), 80), 'x');
            comment.front() = '#';
            // The newline has to be set last. When a single byte is left, front and back are the
            // same character, and the result must be a blank line and not an open comment.
            comment.back() = '\n';
            text += comment;
        }
        // The stream is a temporary that is closed at the end of this statement, so the size read
        // next is that of the complete file.
        std::ofstream(applications / file, std::ios::binary) << text;
        ASSERT_EQ(std::filesystem::file_size(applications / file), bytes);
    };
    // The limit is inclusive: a file of exactly maxDesktopEntryBytes is read, and one byte more is
    // refused. Both files are otherwise valid, so size is the only difference.
    write("at-limit.desktop", "At limit", maxDesktopEntryBytes);
    write("too-large.desktop", "Too large", maxDesktopEntryBytes + 1);
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((applications / "fifo.desktop").c_str(), 0600), 0);
    // A folder may carry the suffix as well, and going by the name alone would take it for an
    // entry.
    std::filesystem::create_directories(applications / "folder.desktop");

    const std::vector<std::filesystem::path> dirs{root};
    EXPECT_EQ(applicationIdForFile(applications / "at-limit.desktop", dirs), "at-limit");
    EXPECT_EQ(applicationDisplayName("at-limit", dirs, ""), "At limit");
    // The lookup by file, the lookup by id and the reader beneath them must agree on refusing
    // these three. The display name then falls back to the id, so "Too large" must not show up.
    for (const char* id : {"too-large", "fifo", "folder"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(applicationIdForFile(applications / (std::string(id) + ".desktop"), dirs), std::nullopt);
        EXPECT_EQ(applicationDisplayName(id, dirs, ""), id);
        EXPECT_EQ(readDesktopEntryText(applications / (std::string(id) + ".desktop")), std::nullopt);
    }
    const DesktopEntryIndex index = DesktopEntryIndex::load(dirs, "");
    std::vector<std::string> ids;
    for (const DesktopEntry& entry : index.entries())
        ids.push_back(entry.id);
    // Building the index meets the same oversized file, FIFO and folder during its scan; it has to
    // skip them without blocking and keep the one good entry.
    EXPECT_EQ(ids, std::vector<std::string>{"at-limit"});
    std::filesystem::remove_all(root);
}

TEST(DesktopEntries, OneIdInTwoPlacesResolvesAsTheLookupTriesThem) {
    char folder[] = "/tmp/rovelin-entries-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::filesystem::path root = folder;
    const std::filesystem::path applications = root / "applications";
    std::filesystem::create_directories(applications / "a/b");
    std::filesystem::create_directories(applications / "a-b");
    // The parent folders are created beforehand because an output stream does not create them.
    const auto write = [&](const std::string& file, const std::string& name) {
        std::ofstream(applications / file) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
    };
    // "a-b-c" may lie at a-b-c, a/b-c, a-b/c or a/b/c: the index and the lookup agree on which counts.
    write("a/b/c.desktop", "Both split");
    // The files are written in the reverse of the lookup order, so a result that followed creation
    // order would show up as a wrong name.
    write("a-b/c.desktop", "Second split");
    write("a/b-c.desktop", "First split");
    const std::vector<std::filesystem::path> dirs{root};
    // The index is loaded anew on each call so that it sees files written in between. An absent id
    // gives an empty string, which fails the comparison without dereferencing a null pointer.
    const auto indexName = [&] {
        const DesktopEntryIndex index = DesktopEntryIndex::load(dirs, "");
        return index.find("a-b-c") ? index.find("a-b-c")->name : std::string();
    };
    EXPECT_EQ(applicationDisplayName("a-b-c", dirs, ""), "First split");
    EXPECT_EQ(indexName(), "First split");
    // The unsplit file is added only now, after a/b-c has been seen to win among the split ones,
    // and it must take over in both the lookup and a fresh index.
    write("a-b-c.desktop", "Not split");
    EXPECT_EQ(applicationDisplayName("a-b-c", dirs, ""), "Not split");
    EXPECT_EQ(indexName(), "Not split");
    std::filesystem::remove_all(root);
}

TEST(DesktopEntries, WmClassPropertySplitsAtNul) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view property;
        const char* instance;
        const char* windowClass;
    };
    // The sv suffix keeps the embedded NULs: the "both" row is 12 characters long, whereas a plain
    // C string would end after xterm. A missing part becomes an empty string, and anything after
    // the second string is dropped.
    const Case cases[] = {
        {"both", "xterm\0XTerm\0"sv, "xterm", "XTerm"},
        {"no final NUL", "xterm\0XTerm"sv, "xterm", "XTerm"},
        {"instance only", "xterm"sv, "xterm", ""},
        {"empty instance", "\0XTerm\0"sv, "", "XTerm"},
        {"empty", ""sv, "", ""},
        {"extra strings ignored", "a\0b\0c\0"sv, "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The identity starts with old values to show that parsing overwrites both WM_CLASS fields
        // even when the property is empty, and leaves the GTK id alone.
        WindowIdentity identity{"gtk", "old", "old"};
        parseWmClass(c.property, identity);
        EXPECT_EQ(identity.wmInstance, c.instance);
        EXPECT_EQ(identity.wmClass, c.windowClass);
        EXPECT_EQ(identity.gtkApplicationId, "gtk");
    }
}

TEST(DesktopEntries, MenusShowWhatTheCurrentDesktopShows) {
    const std::optional<DesktopEntry> entry = parseDesktopEntry(
        "[Desktop Entry]\nType=Application\nName=Tool\nIcon=org.example.Tool\nOnlyShowIn=KDE;GNOME;\nNotShowIn=Unity\n",
        "tool", "");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon, "org.example.Tool");
    // The semicolon after GNOME ends the list item and does not start an empty third one;
    // NotShowIn shows that the last semicolon may also be left out.
    EXPECT_EQ(entry->onlyShowIn, (std::vector<std::string>{"KDE", "GNOME"}));
    EXPECT_EQ(entry->notShowIn, std::vector<std::string>{"Unity"});
    struct Case {
        const char* name;
        const char* desktops;
        bool noDisplay;
        bool shown;
    };
    // The current desktops are a colon-separated list, and one listed name is enough, as in
    // ubuntu:GNOME. An entry with an OnlyShowIn list stays hidden when no desktop is known. For
    // Unity:GNOME the exclusion of Unity, which comes first, prevails over GNOME being listed, and
    // NoDisplay hides the entry whatever the lists say.
    const Case cases[] = {
        {"listed desktop", "GNOME", false, true},
        {"one of several listed", "ubuntu:GNOME", false, true},
        {"not listed", "XFCE", false, false},
        {"no desktop known", "", false, false},
        {"left out by NotShowIn", "Unity:GNOME", false, false},
        {"NoDisplay", "GNOME", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes its own copy, so the flag set for one does not carry over to the next.
        DesktopEntry tried = *entry;
        tried.noDisplay = c.noDisplay;
        EXPECT_EQ(shownInMenus(tried, currentDesktops(c.desktops)), c.shown);
    }
    EXPECT_TRUE(shownInMenus(DesktopEntry{}, {})) << "no lists: shown everywhere";
}

TEST(DesktopEntries, ApplicationDirsAddTheFlatpakExportsLast) {
    using Dirs = std::vector<std::filesystem::path>;
    // The user's Flatpak exports come before the system-wide ones, and both follow the ordinary
    // folders, so an entry there does not displace one with the same id from the session's own
    // list.
    EXPECT_EQ(applicationDataDirs("/home/u", "", "/usr/share"),
              (Dirs{"/home/u/.local/share", "/usr/share", "/home/u/.local/share/flatpak/exports/share",
                    "/var/lib/flatpak/exports/share"}));
    // Where the session lists them already, their place stands.
    EXPECT_EQ(applicationDataDirs("/home/u", "", "/home/u/.local/share/flatpak/exports/share:/var/lib/flatpak/exports/share:/usr/share"),
              (Dirs{"/home/u/.local/share", "/home/u/.local/share/flatpak/exports/share",
                    "/var/lib/flatpak/exports/share", "/usr/share"}));
    // Without a home there is no user export folder to add, but the system-wide one is still
    // appended.
    EXPECT_EQ(applicationDataDirs("", "", "/usr/share"), (Dirs{"/usr/share", "/var/lib/flatpak/exports/share"}));
}

} // namespace
} // namespace rovelin
