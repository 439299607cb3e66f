#include "HelpWindow.h"

#include <DesignAppearance.h>
#include <DesignButton.h>
#include <DesignSurface.h>
#include <DesignTokens.h>

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QMimeData>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace rovelin {
namespace {

// The command box's frame and document margins around its lines.
constexpr int commandsPaddingPixels = 14;
// How long Copy says "Copied".
constexpr int copiedShownMilliseconds = 2000;

// The guide's paths are not broken after a slash: a word joiner follows each
// slash inside <code>, and a copy from the guide leaves the joiners out.
class GuideBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* copied = new QMimeData;
        copied->setText(textCursor().selection().toPlainText().remove(QChar(0x2060)));
        return copied;
    }
};

QString unbrokenCode(const QString& html) {
    static const QRegularExpression code(QStringLiteral("<code>(.*?)</code>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = code.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        out += html.mid(from, match.capturedStart(1) - from);
        QString inside = match.captured(1);
        inside.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
        out += inside;
        from = match.capturedEnd(1);
    }
    out += html.mid(from);
    return out;
}

} // namespace

// Qt adds the application's name to a title that does not end with it.
const QString HelpWindow::title = QStringLiteral("Help \u2014 Rovelin");
const QString HelpWindow::copyText = QStringLiteral("Copy");
const QString HelpWindow::copiedText = QStringLiteral("Copied");

QString HelpWindow::guideFor(const QString& page, bool installed) {
    // The page's own colours are for a browser; here it takes the window's.
    QString html = page;
    html.remove(QRegularExpression(QStringLiteral("<style[^>]*>.*</style>"), QRegularExpression::DotMatchesEverythingOption));
    // An installed Rovelin has its service: building it and giving one's own
    // user access are for a build in the repository.
    if (installed) {
        html.remove(QRegularExpression(QStringLiteral("<!-- from the repository -->.*?<!-- /from the repository -->"),
                                       QRegularExpression::DotMatchesEverythingOption));
    }
    return unbrokenCode(html);
}
const QString HelpWindow::nothingMissing =
    QStringLiteral("Nothing is missing: Rovelin can take over your mouse wheel. Turn smoothing on in its window.");

HelpWindow::HelpWindow(QUrl guide, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("rovelin-help"));
    bindDesignPalette(this);
    // Wide enough for the udev rule on one line, within the screen (at scale 2
    // a small screen is narrower than that: then it scrolls sideways).
    QSize wanted(designScaled(780), designScaled(640));
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) wanted = wanted.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(wanted);

    auto* heading = new QLabel(QStringLiteral("Set up input access"));
    heading->setFont(designFont(20, QFont::Bold));
    bindTokenColor(heading, QPalette::WindowText, DesignTokens::text());

    summary_ = new QLabel;
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setFont(designFont(13, QFont::Normal));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    bindTokenColor(summary_, QPalette::WindowText, DesignTokens::text());

    commands_ = new QPlainTextEdit;
    commands_->setReadOnly(true);
    commands_->setAccessibleName(QStringLiteral("Commands"));
    commands_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A command is one line, never wrapped: a wide one scrolls sideways.
    commands_->setLineWrapMode(QPlainTextEdit::NoWrap);
    commands_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleDesignScrollBar(commands_->horizontalScrollBar());
    commands_->setTabChangesFocus(true);
    styleDesignScrollBar(commands_->verticalScrollBar());
    copy_ = new DesignButton(copyText);
    copy_->setAccessibleName(QStringLiteral("Copy the commands"));
    connect(copy_, &DesignButton::clicked, this, &HelpWindow::copyCommands);
    auto* commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->addWidget(commands_, 1);
    commandRow->addWidget(copy_, 0, Qt::AlignTop);

    guide_ = new GuideBrowser;
    guide_->setAccessibleName(QStringLiteral("Setup guide"));
    guide_->setOpenLinks(false);
    guide_->setTabChangesFocus(true);
    // The page's command lines are never wrapped: a wide one scrolls sideways.
    guide_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    guide_->document()->setDefaultStyleSheet(QStringLiteral("pre { white-space: pre; }"));
    styleDesignScrollBar(guide_->verticalScrollBar());
    styleDesignScrollBar(guide_->horizontalScrollBar());
    if (guide.isValid() && guide.isLocalFile()) {
        QFile file(guide.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) page_ = QString::fromUtf8(file.readAll());
    }
    guide_->setHtml(guideFor(page_, false));
    guide_->setVisible(!page_.isEmpty());

    auto* done = new DesignButton(QStringLiteral("Done"));
    done->setPrimary(true);
    connect(done, &DesignButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(summary_);
    layout->addLayout(commandRow);
    layout->addWidget(guide_, 1);
    // Without the guide the advice stays at the top.
    layout->addStretch(guide_->isHidden() ? 1 : 0);
    layout->addLayout(buttons);

    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    connect(copiedTimer_, &QTimer::timeout, this, [this] {
        copy_->setText(copyText);
        copy_->setAccessibleDescription({});
    });

    // Ctrl+W closes it like the settings window; Escape closes any dialog.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    setAdvice({});
}

void HelpWindow::setAdvice(const SetupAdvice& advice) {
    if (!page_.isEmpty() && advice.installed != installed_) {
        installed_ = advice.installed;
        guide_->setHtml(guideFor(page_, installed_));
    }
    summary_->setText(advice.empty() ? nothingMissing : advice.helpText.isEmpty() ? advice.summary : advice.helpText);
    commands_->setPlainText(advice.commands.join(QLatin1Char('\n')));
    const bool any = !advice.commands.isEmpty();
    // As tall as its commands, up to six lines (a recipe from a fresh clone);
    // more scroll.
    const auto lines = static_cast<int>(std::clamp<qsizetype>(advice.commands.size(), 1, 6));
    // Room for the sideways scroll bar a command wider than the box brings.
    int widest = 0;
    for (const QString& command : advice.commands) widest = std::max(widest, commands_->fontMetrics().horizontalAdvance(command));
    const int boxWidth = width() - 40 - copy_->sizeHint().width() - 12;
    const int scrollBar = widest + commandsPaddingPixels > boxWidth ? commands_->horizontalScrollBar()->sizeHint().height() : 0;
    commands_->setFixedHeight(commands_->fontMetrics().lineSpacing() * lines + commandsPaddingPixels + scrollBar);
    commands_->setVisible(any);
    copy_->setVisible(any);
}

void HelpWindow::copyCommands() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->setText(commands_->toPlainText() + QLatin1Char('\n'));
    // Said on the button, and to a screen reader.
    copy_->setText(copiedText);
    copy_->setAccessibleDescription(QStringLiteral("The commands are on the clipboard"));
    copiedTimer_->start(copiedShownMilliseconds);
}

} // namespace rovelin
