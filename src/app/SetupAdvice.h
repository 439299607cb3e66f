#pragma once

// What the setup card and the permission alert say when smoothing cannot
// start, in one or two plain sentences, and the commands that fix it, which
// only the help window shows (with a Copy button). One place for these words:
// the card, the alert and the help window all read them from here.

#include <QString>
#include <QStringList>

namespace rovelin {

struct InputModeFacts;

struct SetupAdvice {
    // Empty when nothing keeps smoothing from starting.
    QString summary;
    // Shell commands, one a line, in the order to run them; may be empty.
    QStringList commands;
    // The summary as the help window says it, where the commands stand just
    // below (the card and the alert point at Setup Help instead); empty:
    // the summary as it is.
    QString helpText;

    bool empty() const { return summary.isEmpty(); }
};

SetupAdvice setupAdvice(const InputModeFacts& facts);

// Splits a sentence that carries its commands ("… (sudo modprobe uinput).",
// "… Start it: sudo systemctl …") into the words and the commands.
SetupAdvice separateCommands(const QString& sentence);

} // namespace rovelin
