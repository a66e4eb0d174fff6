#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace vemra {

// The core's one error type. Platform file and write errors are not wrapped:
// they pass through as std::system_error.
class VemraError : public std::exception {
public:
    // The order fixes the exit-status table.
    enum class Kind { invalidName, notFound, alreadyExists, ageFailed, missingTool, refused, noTTY, io, ssh, usage };

    static VemraError invalidName(const QString& name, const QString& reason);
    static VemraError notFound(const QString& text);
    static VemraError alreadyExists(const QString& text);
    static VemraError ageFailed(const QString& text);
    static VemraError missingTool(const QString& tool);
    static VemraError refused(const QString& text);
    static VemraError noTTY(const QString& text);
    static VemraError io(const QString& text);
    static VemraError ssh(const QString& text);
    static VemraError usage(const QString& text);

    Kind kind() const { return kind_; }
    // The payload: the text of the case (for invalidName, the raw name).
    const QString& text() const { return text_; }
    // invalidName only: the reason.
    const QString& reason() const { return reason_; }

    QString description() const;
    std::int32_t exitCode() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const VemraError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && reason_ == other.reason_;
    }

private:
    VemraError(Kind kind, QString text, QString reason = {});

    Kind kind_;
    QString text_;
    QString reason_;
    std::string what_;
};

}  // namespace vemra
