#pragma once

// The Playground page's practice text: 18 numbered scrolling exercises, each a
// title line and a body line, built from four exercises that repeat in order.

#include "DesignTokens.h"

#include <QString>

#include <array>
#include <vector>

class QTextDocument;

namespace rovelin {

inline constexpr int practiceExerciseCount = 18;

struct PracticeExercise {
    const char* title;
    const char* body;
};
inline constexpr std::array<PracticeExercise, 4> practiceExercises{{
    {"One small turn.", "Try one notch. A small movement should stay controlled."},
    {"A little more momentum.", "Turn the wheel several times. Find a steady rhythm."},
    {"Change direction.", "Scroll down, then up. The old direction should stop promptly."},
    {"Compare the original feel.", "Hold Alt while scrolling to bypass Rovelin."},
}};

struct PracticeLine {
    enum class Kind { title, body };
    Kind kind;
    QString text; // ends in a line feed
};

// Title "NN   <title>\n" then body "<body>\n", for n = 01 to 18.
std::vector<PracticeLine> practiceLines();
QString practicePlainText();

// Text styles, in points: title 21 semibold in `text` with 12 after it; body
// 15 regular in `textMuted` with 5 between lines and 36 after it.
inline constexpr int practiceTitleSize = 21;
inline constexpr int practiceTitleSpacingAfter = 12;
inline constexpr int practiceBodySize = 15;
inline constexpr int practiceBodyLineSpacing = 5;
inline constexpr int practiceBodySpacingAfter = 36;

// Fills an empty document with the practice text in its two styles; the
// document ends with an empty paragraph after the last line feed.
void buildPracticeDocument(QTextDocument& document, DesignAppearance appearance);
// Sets the colours of an already built document for another appearance,
// keeping its layout, selection and scroll position.
void colourPracticeDocument(QTextDocument& document, DesignAppearance appearance);

} // namespace rovelin
