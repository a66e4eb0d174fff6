#pragma once

#include <QString>

namespace vemra {

// Why a secret is read; named in the confirmation prompt.
class Purpose {
public:
    enum class Kind { move, sudoFill, command, sshKey, password, copy, show, reveal, edit, localSudo };

    static Purpose move(const QString& to) { return {Kind::move, to}; }
    static Purpose sudoFill(const QString& alias) { return {Kind::sudoFill, alias}; }
    static Purpose command(const QString& commandLine) { return {Kind::command, commandLine}; }
    static Purpose sshKey(const QString& file) { return {Kind::sshKey, file}; }
    static Purpose password(const QString& host) { return {Kind::password, host}; }
    static Purpose copy() { return {Kind::copy, {}}; }
    static Purpose show() { return {Kind::show, {}}; }
    static Purpose reveal() { return {Kind::reveal, {}}; }
    static Purpose edit() { return {Kind::edit, {}}; }
    static Purpose localSudo() { return {Kind::localSudo, {}}; }

    Kind kind() const { return kind_; }
    // The new name, alias, command line, key file or host; empty for the rest.
    const QString& payload() const { return payload_; }

    bool operator==(const Purpose&) const = default;

private:
    Purpose(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    QString payload_;
};

}  // namespace vemra
