#include "Glob.h"

#include <QRegularExpression>

namespace vemra {

bool Glob::matches(const QString& pattern, const QString& text)
{
    QString expression;
    QString literal;
    auto flush = [&] {
        expression += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*' && i + 1 < pattern.size() && pattern.at(i + 1) == u'*') {
            flush();
            expression += QStringLiteral(".*");
            ++i;
        } else if (c == u'*') {
            flush();
            expression += QStringLiteral("[^/]*");
        } else if (c == u'?') {
            flush();
            expression += QStringLiteral("[^/]");
        } else {
            literal += c;
        }
    }
    flush();
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression));
    return re.isValid() && re.match(text).hasMatch();
}

}  // namespace vemra
