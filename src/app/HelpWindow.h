#pragma once

// Rovelin's own help window, opened by "Setup Help" (the setup card and the
// permission alert), by Help in the menus and by F1: what keeps smoothing
// from starting here, the commands that fix it with a Copy button, then the
// whole setup guide. In the app: no browser needed.

#include "SetupAdvice.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QTextBrowser;
class QTimer;

namespace rovelin {

class DesignButton;

class HelpWindow final : public QDialog {
public:
    // `guide`: the setup guide's HTML file; an invalid URL shows none.
    HelpWindow(QUrl guide, QWidget* parent = nullptr);

    // Shows what is missing now and its commands; nothing missing says so.
    void setAdvice(const SetupAdvice& advice);
    // Puts the commands on the clipboard (the Copy button).
    void copyCommands();

    static const QString title;
    static const QString copyText;
    static const QString copiedText;
    // The guide as the window shows it: no page style, paths kept whole,
    // and for an installed Rovelin only what applies to one.
    static QString guideFor(const QString& page, bool installed);
    static const QString nothingMissing;

    QLabel* summary() const { return summary_; }
    QPlainTextEdit* commands() const { return commands_; }
    DesignButton* copyButton() const { return copy_; }
    QTextBrowser* guide() const { return guide_; }

private:
    QLabel* summary_ = nullptr;
    QPlainTextEdit* commands_ = nullptr;
    DesignButton* copy_ = nullptr;
    QTextBrowser* guide_ = nullptr;
    QTimer* copiedTimer_ = nullptr;
    QString page_;
    bool installed_ = false;
};

} // namespace rovelin
