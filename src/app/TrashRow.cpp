/*
 * Builds trash rows whose id joins the deletion time in seconds with the entry name, as in
 * "1765000000.5|name".
 */
#include "TrashRow.h"

#include <QLocale>

namespace vemra {

QString TrashRow::secondsText(double seconds)
{
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // Texts holding "n" or "i", such as "nan" and "inf", get no ".0".
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

TrashRow TrashRow::make(const EntryName& name, const QDateTime& deletedAt)
{
    const double seconds = double(deletedAt.toMSecsSinceEpoch()) / 1000.0;
    return {secondsText(seconds) + u'|' + name.value(), name, deletedAt};
}

}  // namespace vemra
