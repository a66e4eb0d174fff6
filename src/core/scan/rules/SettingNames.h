#pragma once

#include <QString>

#include <string_view>

// What a setting's name tells of the value it holds, as its parts go: a
// name of parts joined by "_", ".", "-", blanks or humps.
namespace vemra::settingNames {

// A name that says something of a key ("DH_KEY_SIZE", "TOKEN_LENGTH",
// "secret_type", "auth_password_format", "passwordPrompt") or describes
// what holds one ("KPASSWDD_DESC") names no secret, however its words are
// joined.
bool namesAboutASecret(std::string_view label);

// What the parts of a name after its last credential word say: none stand
// there ("db_password", "secretKey"); they say whose or which it is
// ("password_db", "api_key_v2"); or they speak of something about it: how
// long it lives or how often it is tried ("password_lockout_duration",
// "x_secret_ttl", "password_hash_rounds"), how it is made, kept or checked
// ("secret_backend", "password_encryption"), where it is found or what
// refers to it ("smtp_sasl_password_maps", "secretKeyRef",
// "GOOGLE_TOKEN_URI"), or a state of it ("ssh_password_enabled").
enum class PartsAfter { none, whose, about };
PartsAfter partsAfterCredential(std::string_view name);

// Whether `value`, the whole value of the setting named `label`, says
// something of the setting rather than holding its secret: parts stand
// after the name's credential word, and the value is of a kind such a
// setting holds (valueShapes::tellsOfSetting). A value shaped like a secret
// under the same name is one.
bool tellsOfItsSetting(std::string_view label, const QString& value);

}  // namespace vemra::settingNames
