/*
 * Builds the page where the user can try out scrolling on a long read-only text. The text view is
 * set up first, then filled and coloured for the current appearance, and a watcher recolours it
 * when that changes. The view is then pinned into a surface and stacked with heading, subtitle and
 * footnote. The view and the footnote are kept in members of the controller.
 */
#include "SettingsWindowController.h"

#include "DesignAppearance.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "PracticeText.h"
#include "SettingsLayout.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>

namespace rovelin {

// --- Playground page ---------------------------------------------------------

const QString SettingsWindowController::playgroundFootnoteText =
    QStringLiteral("Alt = original scrolling. Reverse direction to cancel the old movement.");
const QString SettingsWindowController::noBypassFootnoteText =
    QStringLiteral("Pause smoothing to compare with the original scrolling. Reverse direction to cancel the old movement.");

QWidget* SettingsWindowController::playgroundPage() {
    practice_ = new QTextEdit;
    practice_->setFrameShape(QFrame::NoFrame);
    practice_->setReadOnly(true);
    // Must follow setReadOnly, which resets these flags to selection by mouse alone; this adds
    // selection by keyboard.
    practice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    practice_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    practice_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    practice_->setLineWrapMode(QTextEdit::WidgetWidth);
    practice_->setAutoFillBackground(false);
    // The viewport is a widget of its own and paints its own background, so both need the fill
    // turned off for the surface to show.
    practice_->viewport()->setAutoFillBackground(false);
    // The fixed height keeps the view from growing with its text, so there is something to scroll.
    practice_->setFixedHeight(340);
    practice_->document()->setDocumentMargin(12);
    styleDesignScrollBar(practice_->verticalScrollBar());
    buildPracticeDocument(*practice_->document(), effectiveAppearance(practice_));
    // Building moved the view's cursor to the end; the text starts at its top.
    practice_->moveCursor(QTextCursor::Start);
    QTextEdit* text = practice_;
    new DesignAppearanceWatcher(practice_,
                                [text](DesignAppearance appearance) { colourPracticeDocument(*text->document(), appearance); });

    auto* surface = new DesignSurface;
    pin(practice_, surface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Get into the flow."), 32, QFont::Bold, DesignTokens::text(), true);
    QLabel* subtitle = makeLabel(QStringLiteral("Enable smoothing, then use this space to find your feel."), 15,
                                 QFont::Normal, DesignTokens::textMuted(), true);
    playgroundFootnote_ = makeLabel(playgroundFootnoteText, 12, QFont::Normal, DesignTokens::textMuted(), true);
    return page({heading, subtitle, surface, playgroundFootnote_}, 16);
}

} // namespace rovelin
