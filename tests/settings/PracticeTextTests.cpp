/*
 * Checks the practice text as the list from practiceLines() and as the QTextDocument built from
 * it, whose plain text must equal practicePlainText(). Titles and bodies alternate, and the style
 * checks rely on that: even blocks are titles, odd ones bodies. Changing the look afterwards must
 * alter the colours and leave the text alone.
 */
#include "PracticeText.h"
#include "SettingsTestSupport.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(PracticeText, HoldsEighteenNumberedExercisesAsThirtySixParagraphs) {
    const std::vector<PracticeLine> lines = practiceLines();
    ASSERT_EQ(lines.size(), 36u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].kind, i % 2 == 0 ? PracticeLine::Kind::title : PracticeLine::Kind::body);
        EXPECT_TRUE(lines[i].text.endsWith(u'\n'));
        // One line feed, at the end, so that each line makes exactly one paragraph.
        EXPECT_EQ(lines[i].text.count(u'\n'), 1);
        if (i % 2 == 0) {
            const int n = static_cast<int>(i / 2) + 1;
            EXPECT_TRUE(lines[i].text.startsWith(QStringLiteral("%1   ").arg(n, 2, 10, QLatin1Char('0'))));
        }
    }
    struct Case {
        std::size_t line;
        const char* text;
    };
    const Case cases[] = {
        {0, "01   One small turn.\n"},
        {1, "Try one notch. A small movement should stay controlled.\n"},
        {7, "Hold Alt while scrolling to bypass Rovelin.\n"},
        {8, "05   One small turn.\n"},
        {34, "18   A little more momentum.\n"},
        {35, "Turn the wheel several times. Find a steady rhythm.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(lines[c.line].text, QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(practicePlainText().endsWith(QStringLiteral("steady rhythm.\n")));
}

TEST(PracticeText, TheDocumentCarriesTheTwoStyles) {
    test::application();
    QTextDocument document;
    buildPracticeDocument(document, DesignAppearance::light);
    EXPECT_EQ(document.toPlainText(), practicePlainText());
    // 36 paragraphs and the empty one after the last line feed.
    ASSERT_EQ(document.blockCount(), 37);

    const QTextBlock title = document.findBlockByNumber(0);
    // 21 * 0.75 is 15.75 points; the body's 15 * 0.75 below is 11.25.
    EXPECT_DOUBLE_EQ(title.charFormat().font().pointSizeF(), 21 * 0.75);
    EXPECT_EQ(title.charFormat().font().weight(), QFont::DemiBold);
    EXPECT_EQ(title.charFormat().foreground().color(), DesignTokens::text().resolve(DesignAppearance::light));
    EXPECT_EQ(title.blockFormat().bottomMargin(), 12);

    const QTextBlock body = document.findBlockByNumber(1);
    EXPECT_DOUBLE_EQ(body.charFormat().font().pointSizeF(), 15 * 0.75);
    EXPECT_EQ(body.charFormat().font().weight(), QFont::Normal);
    EXPECT_EQ(body.charFormat().foreground().color(), DesignTokens::textMuted().resolve(DesignAppearance::light));
    EXPECT_EQ(body.blockFormat().bottomMargin(), 36);
    // With LineDistanceHeight the 5 is space added between lines, not the height of a line.
    EXPECT_EQ(body.blockFormat().lineHeight(), 5);
    EXPECT_EQ(body.blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight);

    colourPracticeDocument(document, DesignAppearance::dark);
    // Taken from the text fragment, which carries the colour the characters are drawn in. Blocks
    // 34 and 35 are the last title and body, so the recolouring has to reach the end of the
    // document.
    EXPECT_EQ(document.findBlockByNumber(34).begin().fragment().charFormat().foreground().color(),
              DesignTokens::text().resolve(DesignAppearance::dark));
    EXPECT_EQ(document.findBlockByNumber(35).begin().fragment().charFormat().foreground().color(),
              DesignTokens::textMuted().resolve(DesignAppearance::dark));
    EXPECT_EQ(document.toPlainText(), practicePlainText());
}

} // namespace
} // namespace rovelin
