/*
 * Produces the numbered practice exercises as a list of lines and lays them out in a text
 * document. The plain text and the document both come from the same list, in which titles and
 * bodies alternate. Recolouring does not read the list again: it tells titles from bodies by block
 * position, so the order of the lines and the one-block-per-line layout must stay in step with it.
 */
#include "PracticeText.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace rovelin {

namespace {

QTextCharFormat characterFormat(PracticeLine::Kind kind, DesignAppearance appearance) {
    QTextCharFormat format;
    const bool title = kind == PracticeLine::Kind::title;
    format.setFont(title ? designFont(practiceTitleSize, QFont::DemiBold) : designFont(practiceBodySize, QFont::Normal));
    format.setForeground((title ? DesignTokens::text() : DesignTokens::textMuted()).resolve(appearance));
    return format;
}

QTextBlockFormat blockFormat(PracticeLine::Kind kind) {
    QTextBlockFormat format;
    if (kind == PracticeLine::Kind::title) {
        format.setBottomMargin(practiceTitleSpacingAfter);
    } else {
        format.setLineHeight(practiceBodyLineSpacing, QTextBlockFormat::LineDistanceHeight);
        format.setBottomMargin(practiceBodySpacingAfter);
    }
    return format;
}

} // namespace

std::vector<PracticeLine> practiceLines() {
    std::vector<PracticeLine> lines;
    lines.reserve(2 * practiceExerciseCount);
    for (int n = 1; n <= practiceExerciseCount; ++n) {
        // The four exercises repeat in turn: number 5 gives index 0, the same as number 1.
        const PracticeExercise& exercise = practiceExercises[static_cast<std::size_t>((n - 1) % 4)];
        // The number is padded to two digits, so 3 shows as "03". The title is filled in last, so
        // a percent sign in it is not taken for a placeholder.
        lines.push_back({PracticeLine::Kind::title, QStringLiteral("%1   %2\n")
                                                        .arg(n, 2, 10, QLatin1Char('0'))
                                                        .arg(QString::fromUtf8(exercise.title))});
        lines.push_back({PracticeLine::Kind::body, QString::fromUtf8(exercise.body) + u'\n'});
    }
    return lines;
}

QString practicePlainText() {
    QString text;
    for (const PracticeLine& line : practiceLines()) text += line.text;
    return text;
}

void buildPracticeDocument(QTextDocument& document, DesignAppearance appearance) {
    QTextCursor cursor(&document);
    bool first = true;
    for (const PracticeLine& line : practiceLines()) {
        const QTextCharFormat characters = characterFormat(line.kind, appearance);
        if (first) {
            // A new document already holds one empty block. The first line takes it over, since
            // inserting another would leave a blank paragraph on top. The document must therefore
            // be empty on entry.
            cursor.setBlockFormat(blockFormat(line.kind));
            cursor.setBlockCharFormat(characters);
            first = false;
        } else {
            cursor.insertBlock(blockFormat(line.kind), characters);
        }
        // The line feed ends the paragraph: it becomes the next block.
        cursor.insertText(line.text.chopped(1), characters);
    }
    // The line feed of the last body gets its block too, an empty one in body style.
    cursor.insertBlock(blockFormat(PracticeLine::Kind::body), characterFormat(PracticeLine::Kind::body, appearance));
}

void colourPracticeDocument(QTextDocument& document, DesignAppearance appearance) {
    int index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        // Even blocks are titles, odd ones bodies. The closing empty block has the even index 2 *
        // practiceExerciseCount, and the second test keeps it from counting as a title.
        const bool title = index % 2 == 0 && index < 2 * practiceExerciseCount;
        QTextCharFormat colour;
        colour.setForeground((title ? DesignTokens::text() : DesignTokens::textMuted()).resolve(appearance));
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Only the foreground is set in `colour`, so merging leaves fonts and sizes alone.
        cursor.mergeCharFormat(colour);
        // The block's own character format applies where it has no text, as in the closing block.
        cursor.mergeBlockCharFormat(colour);
    }
}

} // namespace rovelin
