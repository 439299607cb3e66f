/*
 * Runs tables of names through the two text helpers: nameCollator() gives the order for a locale,
 * and foldedForSearch() reduces texts to a form in which a plain substring test finds matches.
 * Each row is traced by its name, so a failure tells which rule broke.
 */
#include "NameCollation.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(NameCollation, NamesSortAsTheLanguageSortsThem) {
    struct Row {
        const char* name;
        const char* locale;
        QStringList given;
        QStringList sorted;
    };
    // Digits show the difference best: by characters "App 134" precedes "App 14", as 3 is less
    // than 4, but as numbers 14 precedes 134.
    const Row rows[] = {
        {"case aside", "C.UTF-8", {"Zeta", "aardvark", "Beta"}, {"aardvark", "Beta", "Zeta"}},
        {"digits as numbers", "en_US.UTF-8", {"App 134", "App 14", "App 2"}, {"App 2", "App 14", "App 134"}},
        {"accents among their letters", "en_US.UTF-8", {"Zoom", "\u00dcber Player", "Unity"},
         {"\u00dcber Player", "Unity", "Zoom"}},
        {"non-Latin names not all last", "C", {"\u00e9toile", "Zed", "echo"}, {"echo", "\u00e9toile", "Zed"}},
        {"no locale", "", {"b", "A", "c"}, {"A", "b", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QCollator collator = nameCollator(row.locale);
        QStringList names = row.given;
        // Stable, so names the collator finds equal would keep their given order.
        std::stable_sort(names.begin(), names.end(),
                         [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        EXPECT_EQ(names, row.sorted) << names.join(", ").toStdString();
    }
}

TEST(NameCollation, SearchIgnoresAccentsAndCase) {
    struct Row {
        const char* name;
        QString text;
        QString search;
        bool found;
    };
    const Row rows[] = {
        {"accent", QString::fromUtf8("\u00dcber Player"), "uber", true},
        {"case", "LibreOffice Writer", "writer", true},
        {"accent in the search", "Cafe Manager", QString::fromUtf8("caf\u00e9"), true},
        {"ligature", QString::fromUtf8("\ufb01le manager"), "file", true},
        {"other letters", "Terminal", "termx", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides are folded, so the accent may be in either one; the single ligature character
        // has to become two letters for "file" to match.
        EXPECT_EQ(foldedForSearch(row.text).contains(foldedForSearch(row.search)), row.found);
    }
}

} // namespace
} // namespace rovelin
