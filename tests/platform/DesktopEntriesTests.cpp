#include "DesktopEntries.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace rovelin {
namespace {

using test::fixturePath;

std::vector<std::filesystem::path> fixtureDataDirs() { return {fixturePath("data-home"), fixturePath("data-system")}; }

TEST(DesktopEntries, ParsesTheEntryGroup) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DesktopEntry> entry = parseDesktopEntry(c.text, "some.id", c.locale);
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

TEST(DesktopEntries, NameFollowsTheLocale) {
    const char* text = "[Desktop Entry]\nType=Application\nName=Plain\nName[sr]=sr\nName[sr_YU]=sr_YU\n"
                       "Name[sr@Latn]=sr@Latn\nName[sr_YU@Latn]=sr_YU@Latn\nName[de]=de\n";
    struct Case {
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"sr_YU.UTF-8@Latn", "sr_YU@Latn"},
        {"sr_YU@Latn", "sr_YU@Latn"},
        {"sr_YU.UTF-8", "sr_YU"},
        {"sr_CS@Latn", "sr@Latn"},
        {"sr_CS", "sr"},
        {"sr", "sr"},
        {"de_AT.UTF-8", "de"},
        {"fr_FR.UTF-8", "Plain"},
        {"C", "Plain"},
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
    const std::filesystem::path dir = "/usr/share/applications";
    struct Case {
        const char* file;
        std::optional<std::string> id;
    };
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

TEST(DesktopEntries, DataDirsFollowTheBaseDirectoryRules) {
    using Dirs = std::vector<std::filesystem::path>;
    struct Case {
        const char* name;
        const char* home;
        const char* dataHome;
        const char* dataDirs;
        Dirs expected;
    };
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
        {"duplicates once", "/home/u", "/usr/share", "/usr/share/:/usr/share", {"/usr/share"}},
        {"flatpak-style empty entries",
         "/home/u",
         "",
         ":/var/lib/flatpak/exports/share::/usr/share",
         {"/home/u/.local/share", "/var/lib/flatpak/exports/share", "/usr/share"}},
        {"no home", "", "", "", {"/usr/local/share", "/usr/share"}},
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
    EXPECT_EQ(ids, expected);
    ASSERT_TRUE(index.find("nedit"));
    EXPECT_EQ(index.find("nedit")->name, "NEdit Texteditor");
    EXPECT_EQ(index.find("nedit")->path, std::filesystem::path(fixturePath("data-home/applications/nedit.desktop")));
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
            EXPECT_EQ(entry, nullptr) << entry->id;
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->id, c.expectedId);
        }
    }
}

TEST(DesktopEntries, ApplicationOfAWindow) {
    const DesktopEntryIndex index = DesktopEntryIndex::load(fixtureDataDirs(), "fr_CA.UTF-8");
    struct Case {
        const char* name;
        WindowIdentity window;
        RunningApplication expected;
    };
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

TEST(DesktopEntries, WmClassPropertySplitsAtNul) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view property;
        const char* instance;
        const char* windowClass;
    };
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
        WindowIdentity identity{"gtk", "old", "old"};
        parseWmClass(c.property, identity);
        EXPECT_EQ(identity.wmInstance, c.instance);
        EXPECT_EQ(identity.wmClass, c.windowClass);
        EXPECT_EQ(identity.gtkApplicationId, "gtk");
    }
}

TEST(DesktopEntries, CatalogReadsAgainAfterAnInstall) {
    char folder[] = "/tmp/rovelin-catalog-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::filesystem::path root = folder;
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "system/applications/sub");
    const auto write = [](const std::filesystem::path& file, const std::string& name) {
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
    };
    write(root / "system/applications/one.desktop", "One");

    DesktopEntryCatalog catalog({root / "home", root / "system"}, "");
    EXPECT_EQ(catalog.current().entries().size(), 1u);
    EXPECT_EQ(catalog.current().find("two"), nullptr);

    write(root / "system/applications/sub/two.desktop", "Two");
    EXPECT_TRUE(catalog.current().find("sub-two")) << "a new file in a subfolder";

    // A user applications folder that did not exist before overrides an entry.
    std::filesystem::create_directories(root / "home/applications");
    write(root / "home/applications/one.desktop", "Mine");
    ASSERT_TRUE(catalog.current().find("one"));
    EXPECT_EQ(catalog.current().find("one")->name, "Mine");

    std::filesystem::remove(root / "home/applications/one.desktop");
    EXPECT_EQ(catalog.current().find("one")->name, "One");
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace rovelin
