#pragma once

// What the setup card, the alert and the help window say when smoothing
// cannot start: the real blocker, with a title that fits it, one or two
// plain sentences, and the commands that fix it, which only the help window
// shows (with a Copy button). The commands are the ones that apply where
// this Rovelin runs from: a build in the repository gets the package's
// recipe from the repository's top, an installed Rovelin only what applies
// to an installation. One place for these words.

#include <QString>
#include <QStringList>

namespace rovelin {

struct InputRouteFacts;

enum class SetupBlocker {
    none,
    notInstalled,      // no input service, and no access of our own: the permission case
    notRunning,        // installed, not running
    uinputMissing,     // /dev/uinput is missing: the module is not loaded
    uinputNotWritable, // the service may not write to /dev/uinput
    noWheelMouse,      // nothing to smooth until one comes
    otherSession,      // our session is not the active one of a seat
    refused,           // the service said no, for another reason
    lost,              // the service went away or cannot be followed
    waiting,           // asked, no answer yet
};

struct SetupAdvice {
    SetupBlocker blocker = SetupBlocker::none;
    // The alert's title; empty when nothing keeps smoothing from starting.
    QString title;
    // Empty when nothing keeps smoothing from starting.
    QString summary;
    // Shell commands, one a line, in the order to run them; may be empty.
    QStringList commands;
    // The summary as the help window says it, where the commands stand just
    // below (the card and the alert point at Setup Help instead); empty:
    // the summary as it is.
    QString helpText;
    // Said for an installed Rovelin: the guide shows only what applies to one.
    bool installed = false;

    bool empty() const { return summary.isEmpty(); }
};

// Where this Rovelin runs from, read by the entry point.
struct SetupPlace {
    // From an installation (the package), not a build in the repository.
    bool installed = false;
    // The repository of a build in it, when it is there; empty: unknown.
    QString sourceDir;
    // Whether /dev/uinput exists.
    bool uinputPresent = true;
};

// The alert's title of the permission case.
const QString& permissionTitle();

SetupAdvice setupAdvice(const InputRouteFacts& facts, const SetupPlace& place = {});

// The commands that build the package in a fresh clone and install it, from
// the repository's top (after a `cd` into `sourceDir` when it is known).
QStringList packageRecipe(const QString& sourceDir);

// Splits a sentence that carries its commands ("… (sudo modprobe uinput).",
// "… Start it: sudo systemctl …") into the words and the commands.
SetupAdvice separateCommands(const QString& sentence);

} // namespace rovelin
