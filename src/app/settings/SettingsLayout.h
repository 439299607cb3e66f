#pragma once

// Small layout helpers shared by the settings window's pages.

#include "DesignTokens.h"

#include <QFont>
#include <QList>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

namespace rovelin {

// `value` with `decimals` decimals as printf's "%.*f" writes it in the C
// locale: a tie of the exact binary value goes to the even digit (1.25 gives
// 1.2, 12.5 gives 12), where QString::number rounds it up.
QString fixedDecimals(double value, int decimals);

// Labels show their text as given, never as markup: names and identifiers
// come from files.
QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, const DesignColor& colour, bool wrapping);
QLabel* wrapAnywhere(const QString& text, int size, QFont::Weight weight, const DesignColor& colour);

// A row of views on their vertical centres. The view at `stretchIndex` (none
// when -1) takes all spare width; a text given it also pushes the next view to
// the trailing edge: the empty flexible view between them, folded into the
// text so that a wrapping label gets the width to stay on one line.
QWidget* horizontalStack(const QList<QWidget*>& views, int spacing, qsizetype stretchIndex);
QWidget* verticalStack(const QList<QWidget*>& views, int spacing);
QScrollArea* transparentScrollArea(int height);

// Tells every widget of a subtree to resolve its colours again: bound label
// colours are resolved when bound, before the widget joined the window.
void announceAppearance(QWidget* root);

// The text for a wrapping label: paths and names keep their pieces on one
// line ("/dev/uinput", "rovelin-inputd" never break after a slash or a hyphen).
QString unbreakablePaths(const QString& text);

} // namespace rovelin
