#include "SetupAdvice.h"

#include <InputMode.h>

#include <QRegularExpression>

namespace rovelin {

namespace {

// Commands in the words of the input code: a parenthesis or the rest of the
// sentence that starts with sudo; several are joined by "; ".
QStringList commandList(const QString& joined) {
    QStringList commands;
    for (const QString& part : joined.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString command = part.trimmed();
        if (!command.isEmpty()) commands << command;
    }
    return commands;
}

QString tidy(QString text) {
    text.replace(QRegularExpression(QStringLiteral("\\s+([.,:])")), QStringLiteral("\\1"));
    text.replace(QRegularExpression(QStringLiteral(":\\s*\\.$")), QStringLiteral("."));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

} // namespace

SetupAdvice separateCommands(const QString& sentence) {
    SetupAdvice advice;
    QString words = sentence;
    // "(sudo …)" anywhere.
    static const QRegularExpression inParentheses(QStringLiteral("\\s*\\((sudo [^)]*)\\)"));
    for (auto match = inParentheses.match(words); match.hasMatch(); match = inParentheses.match(words)) {
        advice.commands << commandList(match.captured(1));
        words.remove(match.capturedStart(0), match.capturedLength(0));
    }
    // "…: sudo …" to the end.
    static const QRegularExpression trailing(QStringLiteral("[:\\s]\\s*(sudo .*)$"));
    if (const auto match = trailing.match(words); match.hasMatch()) {
        advice.commands << commandList(match.captured(1));
        words.truncate(match.capturedStart(0));
    }
    advice.summary = words.trimmed().isEmpty() ? QString() : tidy(words);
    if (!advice.summary.isEmpty() && !advice.commands.isEmpty()) {
        const bool one = advice.commands.size() == 1;
        advice.helpText = advice.summary + (one ? QStringLiteral(" The command is below.")
                                                : QStringLiteral(" The commands are below, in the order to run them."));
        advice.summary += one ? QStringLiteral(" Setup Help has the command.") : QStringLiteral(" Setup Help has the commands.");
    }
    return advice;
}

SetupAdvice setupAdvice(const InputModeFacts& facts) {
    if (facts.mode == InputMode::inProcess) {
        // What every user without the package meets first: no service, and no
        // access of their own.
        const wire::Status& s = facts.status;
        const bool noUinput = !s.uinputWritable;
        const bool noMice = s.wheelMice > 0 && s.unreadableMice >= s.wheelMice;
        if (!noUinput && !noMice) return {};
        SetupAdvice advice;
        advice.summary = QStringLiteral(
            "Rovelin's input service is not installed, so Rovelin cannot take over your mouse wheel. "
            "Install Rovelin's package, or follow the steps in Setup Help.");
        advice.commands << QStringLiteral("sudo apt-get install ./rovelin_*.deb");
        advice.helpText = QStringLiteral(
            "Rovelin's input service is not installed, so Rovelin cannot take over your mouse wheel. "
            "Install Rovelin's package with the command below, or follow the steps further down.");
        return advice;
    }
    return separateCommands(QString::fromStdString(inputAccessAdvice(facts)));
}

} // namespace rovelin
