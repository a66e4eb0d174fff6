/*
 * Makes a person with a new random id and a trimmed name, and hashes both fields so equal people
 * hash alike.
 */
#include "TrustedPerson.h"

#include "../Text.h"

namespace vemra {

TrustedPerson TrustedPerson::make(const QString& name)
{
    return {QUuid::createUuid(), text::trimmedWhitespaceAndNewlines(name)};
}

size_t qHash(const TrustedPerson& person, size_t seed) noexcept { return qHashMulti(seed, person.id, person.name); }

}  // namespace vemra
