#pragma once

#include "ShapeParts.h"

#include <QStringView>

#include <vector>

// The kinds of token that are no secret by their shape: numbers, dates,
// times and versions, hosts and mail addresses, file names, access keys'
// ids, numbered names, lists of settings and the parts of web addresses.
namespace vemra::secretShapes::parts {

// A count, port or size: up to five digits, maybe a fraction and a unit.
bool isNumber(QStringView s);

// "1.2", "v2.31.0", "10.0.0.1", "2.36.1-8+deb12u1", "1.0.0-rc.1".
bool isVersion(QStringView s);

// "2024-05-01", "2024/05/01", "01.05.2024", "5/1/24".
bool isDate(QStringView s);

// The length of a time of day at `at` ("12:30", "12:30:45.123Z",
// "09:00+02:00"), or of a date and time ("2024-05-01T12:30:00Z"); 0 when
// none stands there.
qsizetype timeLength(QStringView s, qsizetype at);

// A host name in lower case, its labels of letters, digits and hyphens, the
// last a top-level domain ("db01.example.com", "ip-10-0-0-5.internal").
bool isHost(QStringView s);

// A mail address: a user's name that is short or made of words, at a host,
// a version or words ("ops@db01.example.com").
bool isMailAddress(QStringView s);

// A file name in lower case with a common extension ("backup-2.tar", "app1.log").
bool isFileName(QStringView s);

// "arg1", "db01", "md5": letters, then digits.
bool isNameWithNumber(QStringView s);

// An access key's id ("AKIA" and sixteen capitals or digits) names its key:
// it is no secret.
bool isAccessKeyID(QStringView s);

// A name of words in one case joined by "_" or "-", each maybe numbered
// ("WXK_F17", "ESXI2_HOSTNAME", "us-east-1"): a number of more than one
// digit stands only at a word's end, never as a word of its own
// ("Moss-Gate-31"). In lower case, where passwords are made of words and a
// number ("db_hpaz7"), only a digit of its own.
bool isNumberedName(QStringView s);

// The web addresses in token `t`, from their scheme to where quotes or
// markup end them, without a sentence's last mark or a closing bracket
// opened before them.
std::vector<Range> urlsIn(QStringView t);

// Where the authority of a web address that starts at `from` ends: at its
// path, query or fragment, or at white space; a label's address at a backslash too.
qsizetype authorityEnd(QStringView u, qsizetype from, qsizetype end, QStringView stops = u"/?#");

// The "@" that ends the user information of the authority [from, to) of a
// web address ending at `end`, or -1. A password may hold a "/", "?" or "#"
// written as it is: where what follows the host's ":" is no port, the user
// information runs to the last "@" of the address.
qsizetype userInfoEnd(QStringView u, qsizetype from, qsizetype to, qsizetype end);

// A list of settings ("Server=db01;Port=5432") has its values judged one by
// one. Settings are named by words or names made of them.
bool isSettingsList(QStringView s);

// A path, web or mail address, host and port, number, date, time, version,
// file name or list of settings: what a card shows as it is.
bool isPlainToken(QStringView s);

}  // namespace vemra::secretShapes::parts
