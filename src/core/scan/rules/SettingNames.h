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

// Whether a name speaks of something about its secret rather than naming
// it: parts after its last credential word say how long it lives or how
// often it is tried ("password_lockout_duration", "x_secret_ttl",
// "password_hash_rounds"), how it is made, kept or checked ("secret_backend",
// "password_encryption"), where it is found or what refers to it
// ("smtp_sasl_password_maps", "secretKeyRef", "GOOGLE_TOKEN_URI") or a state
// of it ("ssh_password_enabled"), or a bound stands before it ("MAX_TOKENS").
// Parts that say whose or which secret it is ("DB_PASSWORD_PROD",
// "api_key_v2", "smtp.password.old") name the secret as the bare word does.
bool speaksAboutItsSecret(std::string_view name);

// Whether `value`, the whole value of the setting named `label`, says
// something of the setting rather than holding its secret: the name speaks
// about its secret, and the value is plainly what such a setting holds
// (valueShapes::tellsOfSetting). Under any other name a value of any shape
// is the secret.
bool tellsOfItsSetting(std::string_view label, const QString& value);

}  // namespace vemra::settingNames
