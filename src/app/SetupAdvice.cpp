/*
 * Turns the state of the input route, plus where the program runs from, into at most one piece of
 * advice: a blocker, a title, a summary and the shell commands that clear it. setupAdvice picks
 * the case and returns at the first obstacle it meets, so a later one shows only once the earlier
 * ones are gone. Fixed wording goes through made, while a sentence from the input code is taken
 * apart by separateCommands; both add the same pointers to the commands. Nothing is remembered
 * between calls, and the commands are only text here.
 */
#include "SetupAdvice.h"

#include <InputRoute.h>

#include <QRegularExpression>

namespace rovelin {

namespace {

// Commands in the words of the input code: a parenthesis or the rest of the
// sentence that starts with sudo; several are joined by "; ".
QStringList commandList(const QString& joined) {
    QStringList commands;
    // Trimming drops the blank after a semicolon, and parts of blanks alone are left out: "sudo a;
    // sudo b; " gives two commands. A semicolon always separates, so a command must not contain
    // one.
    for (const QString& part : joined.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString command = part.trimmed();
        if (!command.isEmpty()) commands << command;
    }
    return commands;
}

// Repairs a sentence from which commands were cut. Closing up the blank in "Load it: ." gives
// "Load it:.", which the second pattern turns into "Load it.". A colon left at the end goes before
// the full stop is added, so "Start it:" becomes "Start it.". Empty text stays empty.
QString tidy(QString text) {
    text.replace(QRegularExpression(QStringLiteral("\\s+([.,:])")), QStringLiteral("\\1"));
    text.replace(QRegularExpression(QStringLiteral(":\\s*\\.$")), QStringLiteral("."));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

} // namespace

// Parentheses are emptied before the trailing pattern runs, because that one reaches to the end of
// the text: in "(sudo a; sudo b)" it would match from the blank before the second sudo and leave
// half a parenthesis in the words. Blocker, title and installed are left for the caller to fill.
SetupAdvice separateCommands(const QString& sentence) {
    SetupAdvice advice;
    QString words = sentence;
    // "(sudo …)" anywhere.
    static const QRegularExpression inParentheses(QStringLiteral("\\s*\\((sudo [^)]*)\\)"));
    // Each removal shifts the offsets behind it, so the search starts again on the shortened text
    // until no match is left. The blanks before the parenthesis go too: "Load it (sudo modprobe
    // uinput)." leaves "Load it.".
    for (auto match = inParentheses.match(words); match.hasMatch(); match = inParentheses.match(words)) {
        advice.commands << commandList(match.captured(1));
        words.remove(match.capturedStart(0), match.capturedLength(0));
    }
    // "…: sudo …" to the end.
    static const QRegularExpression trailing(QStringLiteral("[:\\s]\\s*(sudo .*)$"));
    // The cut is made at the colon or blank before the first remaining sudo: "Start it: sudo
    // systemctl start x" keeps "Start it" and yields one command.
    if (const auto match = trailing.match(words); match.hasMatch()) {
        advice.commands << commandList(match.captured(1));
        words.truncate(match.capturedStart(0));
    }
    // A sentence of commands alone leaves the summary empty; the commands are still returned, but
    // no pointer to them is added.
    advice.summary = words.trimmed().isEmpty() ? QString() : tidy(words);
    if (!advice.summary.isEmpty() && !advice.commands.isEmpty()) {
        const bool one = advice.commands.size() == 1;
        // helpText has to be taken before the summary is extended below, or it would also send the
        // reader to Setup Help.
        advice.helpText = advice.summary + (one ? QStringLiteral(" The command is below.")
                                                : QStringLiteral(" The commands are below, in the order to run them."));
        advice.summary += one ? QStringLiteral(" Setup Help has the command.") : QStringLiteral(" Setup Help has the commands.");
    }
    return advice;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QString& permissionTitle() {
    static const QString title = QStringLiteral("One permission. Smoother scrolling.");
    return title;
}

// The commands after the cd use paths relative to the repository's top, and each step builds on
// the ones before it, so the order matters. With an empty sourceDir the cd is left out and the
// user must already be there.
QStringList packageRecipe(const QString& sourceDir) {
    QStringList commands;
    if (!sourceDir.isEmpty()) {
        const bool plain = QRegularExpression(QStringLiteral("^[A-Za-z0-9_./+-]+$")).match(sourceDir).hasMatch();
        QString quoted = sourceDir;
        // Within single quotes the shell takes everything literally except the quote itself, which
        // must close the string, add an escaped quote and open it again: /src/it's becomes
        // '/src/it'\''s'.
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        commands << QStringLiteral("cd ") + (plain ? sourceDir : QLatin1Char('\'') + quoted + QLatin1Char('\''));
    }
    commands << QStringLiteral("./scripts/install-deps.sh --run")
             << QStringLiteral("cmake -S . -B build -DROVELIN_BUILD_TESTS=OFF -DROVELIN_BUILD_BENCHMARKS=OFF")
             << QStringLiteral("cmake --build build")
             << QStringLiteral("cpack -G DEB --config build/CPackConfig.cmake -B build/package")
             << QStringLiteral("sudo apt-get install ./build/package/rovelin_*.deb");
    return commands;
}

namespace {

// Without commands helpText stays empty, which stands for the summary as it is. With them it is
// built from the summary parameter, so the pointer to Setup Help that advice.summary gets does not
// reach it.
SetupAdvice made(SetupBlocker blocker, const QString& title, const QString& summary, QStringList commands,
                 const SetupPlace& place) {
    SetupAdvice advice;
    advice.blocker = blocker;
    advice.title = title;
    advice.summary = summary;
    // The parameter is moved from here, so the checks below must read advice.commands instead.
    advice.commands = std::move(commands);
    advice.installed = place.installed;
    if (!advice.commands.isEmpty()) {
        const bool one = advice.commands.size() == 1;
        advice.helpText = summary + (one ? QStringLiteral(" The command is below.")
                                         : QStringLiteral(" The commands are below, in the order to run them."));
        advice.summary += one ? QStringLiteral(" Setup Help has the command.") : QStringLiteral(" Setup Help has the commands.");
    }
    return advice;
}

// For a service that cannot write to /dev/uinput. A missing node cannot be written either, so
// presence is asked first and decides between loading the module and restoring access.
SetupAdvice uinputAdvice(const SetupPlace& place) {
    if (!place.uinputPresent) {
        return made(SetupBlocker::uinputMissing, QStringLiteral("The uinput module is not loaded."),
                    QStringLiteral("/dev/uinput is missing, so Rovelin's input service cannot create its virtual "
                                   "mouse. Load the kernel's uinput module."),
                    {QStringLiteral("sudo modprobe uinput")}, place);
    }
    // For a build in the repository the reload must precede the trigger: the replayed device event
    // is handled with the rules udev has loaded by then.
    return made(SetupBlocker::uinputNotWritable, QStringLiteral("Rovelin's input service cannot create its virtual mouse."),
                place.installed
                    ? QStringLiteral("Rovelin's input service may not write to /dev/uinput. Installing the package "
                                     "again gives it that access.")
                    : QStringLiteral("Rovelin's input service may not write to /dev/uinput. Apply its udev rule again."),
                place.installed ? QStringList{QStringLiteral("sudo apt-get install --reinstall rovelin")}
                                : QStringList{QStringLiteral("sudo udevadm control --reload"),
                                              QStringLiteral("sudo udevadm trigger --subsystem-match=misc "
                                                             "--sysname-match=uinput")},
                place);
}

// Carries no commands, since switching sessions is the whole remedy; helpText therefore stays
// empty.
SetupAdvice otherSessionAdvice(const SetupPlace& place) {
    return made(SetupBlocker::otherSession, QStringLiteral("Another session is active."),
                QStringLiteral("Rovelin's input service serves only the session in front on its seat, and yours is "
                               "not that one now. Switch back to this session and smoothing can start."),
                {}, place);
}

} // namespace

SetupAdvice setupAdvice(const InputRouteFacts& facts, const SetupPlace& place) {
    const wire::Status& s = facts.status;
    switch (facts.mode) {
    case InputRoute::service:
        // The order ranks the obstacles: with uinput not writable and no mouse connected, the
        // advice is about uinput alone.
        if (!s.uinputWritable) return uinputAdvice(place);
        if (!s.sessionActive) return otherSessionAdvice(place);
        if (s.wheelMice == 0) {
            return made(SetupBlocker::noWheelMouse, QStringLiteral("No mouse with a wheel is connected."),
                        QStringLiteral("Rovelin smooths a mouse's wheel, and none is connected: nothing is smoothed "
                                       "until one is."),
                        {}, place);
        }
        return {};
    case InputRoute::serviceNotRunning:
        return made(SetupBlocker::notRunning, QStringLiteral("Rovelin's input service is not running."),
                    QStringLiteral("Rovelin's input service is installed but not running. Start it."),
                    {QStringLiteral("sudo systemctl enable --now rovelin-inputd")}, place);
    case InputRoute::serviceConnecting:
    case InputRoute::inProcessConnecting: {
        SetupAdvice advice = made(SetupBlocker::waiting, QStringLiteral("Waiting for Rovelin's input service."),
                                  QStringLiteral("Rovelin's input service has not answered yet: smoothing can start "
                                                 "once it does."),
                                  {}, place);
        return advice;
    }
    case InputRoute::serviceRefused:
    case InputRoute::serviceLost:
    case InputRoute::inProcessFailed: {
        // An inactive session is sorted out first, whichever of the three modes reports it,
        // because it has its own wording and needs no command.
        if (facts.refusal == wire::RefusalReason::notActiveSession) return otherSessionAdvice(place);
        SetupAdvice advice = separateCommands(QString::fromStdString(inputAccessAdvice(facts)));
        // separateCommands sees only the sentence, so the remaining fields are set here. A failed
        // in-process route counts as lost, like a lost service.
        advice.blocker = facts.mode == InputRoute::serviceRefused ? SetupBlocker::refused : SetupBlocker::lost;
        advice.title = facts.mode == InputRoute::serviceRefused ? QStringLiteral("Rovelin's input service turned Rovelin away.")
                                                               : QStringLiteral("Rovelin's input service is not working.");
        advice.installed = place.installed;
        return advice;
    }
    case InputRoute::inProcess: {
        // What every user without the package meets first: no service, and no
        // access of their own.
        const bool noUinput = !s.uinputWritable;
        // True only when there are mice and not one can be read: 2 of 2 unreadable counts, 1 of 2
        // does not. Without the first test, no mice at all would count as unreadable, since 0 >=
        // 0.
        const bool noMice = s.wheelMice > 0 && s.unreadableMice >= s.wheelMice;
        if (!noUinput && !noMice) {
            if (s.wheelMice == 0 && s.sessionActive) {
                return made(SetupBlocker::noWheelMouse, QStringLiteral("No mouse with a wheel is connected."),
                            QStringLiteral("Rovelin smooths a mouse's wheel, and none is connected: nothing is "
                                           "smoothed until one is."),
                            {}, place);
            }
            return {};
        }
        // What is missing besides the service, as --check says it.
        const QString cannot = QStringLiteral("Rovelin's input service is not installed, so Rovelin cannot reach your "
                                              "mouse wheel") +
                               (place.uinputPresent ? QStringLiteral(". ") : QStringLiteral(" (and /dev/uinput is missing). "));
        // An installed copy ignores sourceDir and gets a single reinstall command; the build
        // recipe is for a copy run from the repository.
        if (place.installed) {
            return made(SetupBlocker::notInstalled, permissionTitle(),
                        cannot + QStringLiteral("Install Rovelin's package again, which brings the service."),
                        {QStringLiteral("sudo apt-get install --reinstall rovelin")}, place);
        }
        return made(SetupBlocker::notInstalled, permissionTitle(),
                    cannot + QStringLiteral("Build Rovelin's package in its repository and install it, which brings "
                                            "the service and loads the uinput module."),
                    packageRecipe(place.sourceDir), place);
    }
    }
    // Every case returns, so only a mode that no case names gets here, and it yields empty advice.
    return {};
}

} // namespace rovelin
