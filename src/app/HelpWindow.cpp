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
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace rovelin {
namespace {

// The command box's frame and document margins around its lines.
constexpr int commandsPaddingPixels = 14;

} // namespace

const QString HelpWindow::title = QStringLiteral("Rovelin Help");
const QString HelpWindow::nothingMissing =
    QStringLiteral("Nothing is missing: Rovelin can take over your mouse wheel. Turn smoothing on in its window.");

HelpWindow::HelpWindow(QUrl guide, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("rovelin-help"));
    bindDesignPalette(this);
    resize(640, 600);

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
    commands_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    commands_->setTabChangesFocus(true);
    styleDesignScrollBar(commands_->verticalScrollBar());
    copy_ = new DesignButton(QStringLiteral("Copy"));
    copy_->setAccessibleName(QStringLiteral("Copy the commands"));
    connect(copy_, &DesignButton::clicked, this, &HelpWindow::copyCommands);
    auto* commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->addWidget(commands_, 1);
    commandRow->addWidget(copy_, 0, Qt::AlignTop);

    guide_ = new QTextBrowser;
    guide_->setAccessibleName(QStringLiteral("Setup guide"));
    guide_->setOpenLinks(false);
    guide_->setTabChangesFocus(true);
    // The page's command lines wrap like its text: no sideways scrolling.
    guide_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    guide_->document()->setDefaultStyleSheet(QStringLiteral("pre { white-space: pre-wrap; }"));
    styleDesignScrollBar(guide_->verticalScrollBar());
    if (guide.isValid() && guide.isLocalFile()) {
        QFile file(guide.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            // The page's own colours are for a browser; here it takes the window's.
            QString html = QString::fromUtf8(file.readAll());
            html.remove(QRegularExpression(QStringLiteral("<style[^>]*>.*</style>"),
                                           QRegularExpression::DotMatchesEverythingOption));
            guide_->setHtml(html);
        }
    }
    guide_->setVisible(!guide_->document()->isEmpty());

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

    // Ctrl+W closes it like the settings window; Escape closes any dialog.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QDialog::reject);
    setAdvice({});
}

void HelpWindow::setAdvice(const SetupAdvice& advice) {
    summary_->setText(advice.empty() ? nothingMissing : advice.helpText.isEmpty() ? advice.summary : advice.helpText);
    commands_->setPlainText(advice.commands.join(QLatin1Char('\n')));
    const bool any = !advice.commands.isEmpty();
    // As tall as its commands, up to four lines; more scroll.
    const auto lines = static_cast<int>(std::clamp<qsizetype>(advice.commands.size(), 1, 4));
    commands_->setFixedHeight(commands_->fontMetrics().lineSpacing() * lines + commandsPaddingPixels);
    commands_->setVisible(any);
    copy_->setVisible(any);
}

void HelpWindow::copyCommands() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(commands_->toPlainText() + QLatin1Char('\n'));
}

} // namespace rovelin
