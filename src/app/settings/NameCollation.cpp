/*
 * Builds the collator that sorts application names and the folded text that searches compare.
 */
#include "NameCollation.h"

#include <QLocale>

namespace rovelin {

QCollator nameCollator(const std::string& posixLocale) {
    // Encoding and modifier are cut off: "de_CH.UTF-8@euro" leaves "de_CH".
    const QString name = QString::fromStdString(posixLocale).section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    QLocale locale(name);
    // The C locale would compare code points: every accented and non-Latin
    // name after all others.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX") ||
        locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English);
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

QString foldedForSearch(const QString& text) {
    // Compatibility decomposition splits "Ü" into "U" and a combining mark, so dropping marks
    // leaves the plain letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!c.isMark()) folded += c;
    }
    return folded.toCaseFolded();
}

} // namespace rovelin
