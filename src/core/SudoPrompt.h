#pragma once

#include <QByteArrayView>
#include <QString>

namespace vemra::SudoPrompt {

// Whether terminal output ends in sudo's password prompt ("[sudo] password
// for <user>:"), colour codes and carriage returns aside.
bool matches(QByteArrayView output);

// The text without terminal control sequences and carriage returns.
QString stripped(const QString& text);

}  // namespace vemra::SudoPrompt
