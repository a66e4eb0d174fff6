/*
 * Builds each VemraError through a named factory, renders its message by kind and maps the kind to
 * a process exit status. The message is rendered once, in the constructor, and kept as a
 * std::string, so what() returns a pointer that stays valid as long as the error does.
 */
#include "VemraError.h"

namespace vemra {

// what_ is declared after kind_, text_ and reason_, so it is initialised after them, and
// description() can read them here. Reordering the members would break this.
VemraError::VemraError(Kind kind, QString text, QString reason)
    : kind_(kind), text_(std::move(text)), reason_(std::move(reason)), what_(description().toStdString())
{
}

VemraError VemraError::invalidName(const QString& name, const QString& reason) { return {Kind::invalidName, name, reason}; }
VemraError VemraError::notFound(const QString& text) { return {Kind::notFound, text}; }
VemraError VemraError::alreadyExists(const QString& text) { return {Kind::alreadyExists, text}; }
VemraError VemraError::ageFailed(const QString& text) { return {Kind::ageFailed, text}; }
VemraError VemraError::missingTool(const QString& tool) { return {Kind::missingTool, tool}; }
VemraError VemraError::refused(const QString& text) { return {Kind::refused, text}; }
VemraError VemraError::noTTY(const QString& text) { return {Kind::noTTY, text}; }
VemraError VemraError::io(const QString& text) { return {Kind::io, text}; }
VemraError VemraError::ssh(const QString& text) { return {Kind::ssh, text}; }
VemraError VemraError::usage(const QString& text) { return {Kind::usage, text}; }

QString VemraError::description() const
{
    switch (kind_) {
    // Example: invalidName("a/b", "contains a slash") reads invalid entry name 'a/b': contains a
    // slash.
    case Kind::invalidName: return QStringLiteral("invalid entry name '") + text_ + QStringLiteral("': ") + reason_;
    case Kind::notFound: return text_ + QStringLiteral(" not found");
    case Kind::alreadyExists: return text_ + QStringLiteral(" already exists.");
    case Kind::ageFailed: return QStringLiteral("age failed: ") + text_;
    case Kind::missingTool: return QStringLiteral("required tool not found on PATH: ") + text_;
    case Kind::refused:
    case Kind::noTTY:
    case Kind::io:
    case Kind::ssh:
    case Kind::usage: return text_;
    }
    return text_;
}

std::int32_t VemraError::exitCode() const
{
    switch (kind_) {
    case Kind::invalidName:
    // A bad name or usage exits 2, a refusal 3 and a missing entry 4. alreadyExists, ageFailed,
    // missingTool, noTTY, io and ssh all fall to 1.
    case Kind::usage: return 2;
    case Kind::notFound: return 4;
    case Kind::refused: return 3;
    default: return 1;
    }
}

}  // namespace vemra
