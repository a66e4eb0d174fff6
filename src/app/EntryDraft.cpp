/*
 * Keeps the fields of an entry that is being added to the vault, suggests a stored name from them
 * and turns them into the entry's labelled fields. Each setter goes through assign, which emits
 * that field's own signal and then changed, but only when the value really differs. A scan finding
 * comes in through prefill or fill, which choose the kind and the fields from the finding's
 * labels, its file path and the host aliases of the loaded ssh configuration; apply then adds a
 * further suggestion only where a field is still empty or the kind is still doubtful. For a
 * server, resolveServer asks an SSHLookup for the host's target, and applyLookup takes the reply
 * but ignores it when the draft names another server by then.
 */
#include "EntryDraft.h"

#include "SSHLookup.h"
#include "core/EntryName.h"
#include "core/VemraError.h"
#include "core/scan/Detectors.h"
#include "core/scan/results/ScanCandidate.h"

#include <cstring>

namespace vemra {

namespace {

// Unlike QString::trimmed, strips only spaces and tabs, so other whitespace such as a newline
// stays; for example "  a b\t" gives "a b".
QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype start = 0, end = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(s[start])) ++start;
    while (end > start && blank(s[end - 1])) --end;
    return s.mid(start, end - start);
}

// True for the three Unicode mark categories: non-spacing, spacing combining and enclosing.
bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// What of a typed text a stored name can hold: the characters a name allows,
// and "/" for folders. Emoji, symbols and controls go, and so does a mark
// (a variation selector, a skin tone) that belonged to one of them.
QString nameable(const QString& s)
{
    QString out;
    bool keptBase = false;
    // toUcs4 yields whole code points, so a character outside the basic plane (an emoji in a
    // surrogate pair) is judged as one character.
    for (const char32_t c : s.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        bool keep = c == U'/' || EntryName::allowedCharacters(one);
        // A mark takes the fate of the last base character: keptBase changes only on non-marks, so
        // every mark after a dropped emoji goes too, while an accent on a kept letter stays if
        // allowedCharacters accepts it.
        if (isMark(c)) keep = keep && keptBase;
        else keptBase = keep;
        if (keep) out += one;
    }
    return out;
}

// Each folder of a part as a name takes it: not empty, not starting with a
// dot, at most as long as a component may be.
QString fitted(const QString& part)
{
    QStringList components;
    // Leading dots are stripped, then characters are cut from the end until the UTF-8 size fits
    // maxComponentBytes, two code units at a time when the last one is a low surrogate, so a pair
    // is never split. Empty components are dropped, so "a//b" gives "a/b" and "/x/" gives "x".
    for (QString c : part.split(u'/')) {
        while (c.startsWith(u'.')) c.remove(0, 1);
        while (c.toUtf8().size() > EntryName::maxComponentBytes) c.chop(c.back().isLowSurrogate() ? 2 : 1);
        if (!c.isEmpty()) components << c;
    }
    return components.join(u'/');
}

// One part of a stored name: lower case, trimmed, each space a hyphen, and
// without what a name cannot hold.
QString part(const QString& s) { return fitted(trimmedSpacesAndTabs(nameable(s).toLower()).replace(u' ', u'-')); }

// Used for parts that may be left blank, such as an account's username.
QString orElse(const QString& part, const QString& fallback) { return part.isEmpty() ? fallback : part; }

// The stored name made of `parts`, or empty when one of them is empty. The
// parts hold only what a name can, so a suggestion is a valid name or none.
QString joined(const QStringList& parts)
{
    // An empty part means there is no suggestion at all; QString() also matches an empty string
    // that is not null.
    if (parts.contains(QString())) return {};
    // A trailing ".meta" is chopped, as often as it repeats, before the check, so
    // "notes/x.meta.meta" becomes "notes/x".
    QString name = parts.join(u'/');
    while (name.endsWith(QLatin1String(".meta"))) name.chop(5);
    // Constructing an EntryName is the validity check; only VemraError is caught here, so any
    // other exception passes to the caller.
    try {
        (void)EntryName(name);
    } catch (const VemraError&) {
        return {};
    }
    return name;
}

// Trailing slashes go first, but a lone "/" stays as it is: "/home/a/key/" gives "key", "/" gives
// "/", and a path with no slash comes back whole.
QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// A file name without its last extension; a leading dot starts no extension.
QString withoutExtension(const QString& name)
{
    // dot > 0 keeps a leading dot: ".ssh" stays ".ssh", "id.pub" gives "id" and "a.tar.gz" gives
    // "a.tar".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Matches exact lower-case words only; apply lowercases the suggestion first, and an unknown word
// gives none.
std::optional<EntryKind> kindNamed(const QString& word)
{
    static const std::pair<const char*, EntryKind> table[] = {
        {"server", EntryKind::server}, {"account", EntryKind::account}, {"accesskey", EntryKind::accessKey},
        {"recovery", EntryKind::recovery}, {"note", EntryKind::note},     {"file", EntryKind::file}};
    for (const auto& [name, kind] : table)
        if (word == QLatin1String(name)) return kind;
    return std::nullopt;
}

// Same exact-match lookup as kindNamed, for the kind of server secret.
std::optional<ServerSecret> secretNamed(const QString& word)
{
    static const std::pair<const char*, ServerSecret> table[] = {{"sudo", ServerSecret::sudo},
                                                                 {"login", ServerSecret::login},
                                                                 {"keypassphrase", ServerSecret::keyPassphrase},
                                                                 {"database", ServerSecret::database}};
    for (const auto& [name, secret] : table)
        if (word == QLatin1String(name)) return secret;
    return std::nullopt;
}

bool startsWithNumber(const QString& s) { return !s.isEmpty() && QChar::isNumber(s.toUcs4().first()); }

}  // namespace

EntryDraft::EntryDraft(QObject* parent) : QObject(parent) {}

// Setting an equal value emits nothing, so setters are cheap to call repeatedly; when a value
// differs, the field's own signal comes before changed. T needs operator==, which includes
// optional<SSHTarget> and SSHConfig.
template <class T, class Signal>
void EntryDraft::assign(T& field, const T& value, Signal signal)
{
    if (field == value) return;
    field = value;
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void EntryDraft::setKind(EntryKind v) { assign(kind_, v, &EntryDraft::kindChanged); }
void EntryDraft::setServerSecret(ServerSecret v) { assign(serverSecret_, v, &EntryDraft::serverSecretChanged); }
void EntryDraft::setServer(const QString& v) { assign(server_, v, &EntryDraft::serverChanged); }
void EntryDraft::setCustomServer(bool v) { assign(customServer_, v, &EntryDraft::customServerChanged); }
void EntryDraft::setKeyFile(const QString& v) { assign(keyFile_, v, &EntryDraft::keyFileChanged); }
void EntryDraft::setService(const QString& v) { assign(service_, v, &EntryDraft::serviceChanged); }
void EntryDraft::setUsername(const QString& v) { assign(username_, v, &EntryDraft::usernameChanged); }
void EntryDraft::setWebsite(const QString& v) { assign(website_, v, &EntryDraft::websiteChanged); }
void EntryDraft::setTitle(const QString& v) { assign(title_, v, &EntryDraft::titleChanged); }
void EntryDraft::setKeyID(const QString& v) { assign(keyID_, v, &EntryDraft::keyIDChanged); }
void EntryDraft::setDatabase(const QString& v) { assign(database_, v, &EntryDraft::databaseChanged); }
void EntryDraft::setDatabaseUser(const QString& v) { assign(databaseUser_, v, &EntryDraft::databaseUserChanged); }
void EntryDraft::setDescription(const QString& v) { assign(description_, v, &EntryDraft::descriptionChanged); }
void EntryDraft::setCustomName(bool v) { assign(customName_, v, &EntryDraft::customNameChanged); }
void EntryDraft::setCustomNameText(const QString& v) { assign(customNameText_, v, &EntryDraft::customNameTextChanged); }
void EntryDraft::setResolved(const std::optional<SSHTarget>& v) { assign(resolved_, v, &EntryDraft::resolvedChanged); }
void EntryDraft::setSshConfig(const SSHConfig& v) { assign(sshConfig_, v, &EntryDraft::sshConfigChanged); }

// Builds a fresh lookup for home with the current environment and takes its config, going through
// the same path as useSSHLookup.
void EntryDraft::loadSSHConfig(const QString& home) { useSSHLookup(SSHLookup::make(home, lookupEnvironment_)); }

// lookup is dereferenced at once, so it must not be null. home_ is taken from it and is used later
// by resolveServer and applyLookup.
void EntryDraft::useSSHLookup(std::shared_ptr<SSHLookup> lookup)
{
    lookup_ = std::move(lookup);
    home_ = lookup_->home();
    setSshConfig(lookup_->config());
}

// Drops the lookup so that the next resolveServer makes one with this environment; the ssh config
// that was already loaded stays.
void EntryDraft::setLookupEnvironment(Environment environment)
{
    lookupEnvironment_ = std::move(environment);
    lookup_.reset();
}

// --- derived ------------------------------------------------------------------

QString EntryDraft::suggestedName() const
{
    // Each case joins fixed words with part() of the fields: a sudo secret for server "Web 1"
    // gives "hosts/web-1/sudo", and an account at "GitHub" with no username gives
    // "accounts/github/login". A database secret whose database is still empty gives no
    // suggestion, since joined refuses an empty part.
    const QString host = QStringLiteral("hosts");
    switch (kind_) {
    case EntryKind::server:
        switch (serverSecret_) {
        case ServerSecret::sudo: return joined({host, part(server_), QStringLiteral("sudo")});
        case ServerSecret::login: return joined({host, part(server_), QStringLiteral("password")});
        case ServerSecret::keyPassphrase:
            // The key file's stem keeps its case and spaces.
            return joined({QStringLiteral("keys"),
                           fitted(trimmedSpacesAndTabs(nameable(withoutExtension(lastComponent(keyFile_))))),
                           QStringLiteral("passphrase")});
        case ServerSecret::database:
            return joined({host, part(server_), QStringLiteral("db"), part(database_)});
        }
        // Reached only for a ServerSecret value outside the listed cases.
        return {};
    case EntryKind::account:
        return joined({QStringLiteral("accounts"), part(service_), orElse(part(username_), QStringLiteral("login"))});
    case EntryKind::accessKey:
        return joined({QStringLiteral("access"), part(service_), orElse(part(title_), QStringLiteral("default"))});
    case EntryKind::recovery: return joined({QStringLiteral("recovery"), part(service_)});
    case EntryKind::note: return joined({QStringLiteral("notes"), part(title_)});
    case EntryKind::file: return joined({QStringLiteral("files"), part(title_)});
    }
    return {};
}

// The custom text is returned unchanged, without going through part().
QString EntryDraft::nameInUse() const { return customName_ ? customNameText_ : suggestedName(); }

std::optional<QString> EntryDraft::nameProblem() const
{
    const QString name = nameInUse();
    // An empty name is not reported as a problem here; missing() asks for the field that the name
    // is built from.
    if (name.isEmpty()) return std::nullopt;
    try {
        EntryName{name};
        return std::nullopt;
    } catch (const VemraError& e) {
        return e.description();
    } catch (const std::exception& e) {
        // Any other std::exception is turned into its what() text, read as UTF-8.
        return QString::fromUtf8(e.what());
    }
}

// Questions come in a fixed order, one for each empty required field of the current kind; an empty
// list means the draft is complete.
QStringList EntryDraft::missing() const
{
    QStringList questions;
    switch (kind_) {
    case EntryKind::server:
        if (server_.isEmpty()) questions << QStringLiteral("Which server is this for?");
        if (serverSecret_ == ServerSecret::keyPassphrase && keyFile_.isEmpty())
            questions << QStringLiteral("Which key file does the passphrase belong to?");
        if (serverSecret_ == ServerSecret::database && database_.isEmpty())
            questions << QStringLiteral("Which database?");
        break;
    case EntryKind::account:
    case EntryKind::recovery:
        if (service_.isEmpty()) questions << QStringLiteral("Which service or website is this for?");
        break;
    case EntryKind::accessKey:
        if (service_.isEmpty()) questions << QStringLiteral("Which service issued this key?");
        break;
    case EntryKind::note:
    case EntryKind::file:
        if (title_.isEmpty()) questions << QStringLiteral("What should this be called?");
        break;
    }
    return questions;
}

EntryDraft::Fields EntryDraft::fields() const
{
    // The description always comes first, even when it is empty.
    Fields out{{QStringLiteral("description"), description_}};
    switch (kind_) {
    case EntryKind::server:
        // A resolved target's hostname takes the place of the typed server, so an alias is stored
        // under its real host.
        out.emplace_back(QStringLiteral("host"), resolved_ ? resolved_->hostname : server_);
        if (const auto user = serverUser()) out.emplace_back(QStringLiteral("username"), *user);
        if (serverSecret_ == ServerSecret::keyPassphrase) out.emplace_back(QStringLiteral("keyfile"), keyFile_);
        if (serverSecret_ == ServerSecret::database) {
            // A database password carries the database's user, never the ssh user.
            out.emplace_back(QStringLiteral("database"), database_);
            // Any ssh username is removed and the database user is added, even when it is empty,
            // so the entry has exactly one username.
            std::erase_if(out, [](const auto& f) { return f.first == QLatin1String("username"); });
            out.emplace_back(QStringLiteral("username"), databaseUser_);
        }
        break;
    case EntryKind::account:
        out.emplace_back(QStringLiteral("username"), username_);
        out.emplace_back(QStringLiteral("url"), website_.isEmpty() ? QStringLiteral("https://") + service_ : website_);
        break;
    case EntryKind::accessKey:
        out.emplace_back(QStringLiteral("service"), service_);
        out.emplace_back(QStringLiteral("key_id"), keyID_);
        break;
    case EntryKind::recovery:
        // A recovery entry's URL always comes from the service; website_ is not used here.
        out.emplace_back(QStringLiteral("url"), QStringLiteral("https://") + service_);
        break;
    case EntryKind::note:
    case EntryKind::file:
        break;
    }
    return out;
}

// The user named by the finding comes before the user that ssh's configuration resolves to; with
// neither, no username field is added.
std::optional<QString> EntryDraft::serverUser() const
{
    if (!foundUser_.isEmpty()) return foundUser_;
    if (resolved_ && resolved_->user) return *resolved_->user;
    return std::nullopt;
}

QString EntryDraft::factualDescription() const
{
    // Stands in for an empty server in the server texts, for example "Sudo password for a server".
    const QString who = server_.isEmpty() ? QStringLiteral("a server") : server_;
    switch (kind_) {
    case EntryKind::server:
        switch (serverSecret_) {
        case ServerSecret::sudo: return QStringLiteral("Sudo password for ") + who;
        case ServerSecret::login: return QStringLiteral("Login password for ") + who;
        case ServerSecret::keyPassphrase:
            return QStringLiteral("Passphrase of ") +
                   (keyFile_.isEmpty() ? QStringLiteral("an ssh key") : lastComponent(keyFile_));
        case ServerSecret::database:
            return QStringLiteral("Password of database ") + (database_.isEmpty() ? QStringLiteral("?") : database_) +
                   QStringLiteral(" on ") + who;
        }
        return {};
    case EntryKind::account:
        if (service_.isEmpty()) return {};
        return QStringLiteral("Account at ") + service_ +
               (username_.isEmpty() ? QString() : QStringLiteral(" as ") + username_);
    case EntryKind::accessKey:
        if (service_.isEmpty()) return {};
        return QStringLiteral("Access key for ") + service_ + (title_.isEmpty() ? QString() : QStringLiteral(", ") + title_);
    case EntryKind::recovery:
        return service_.isEmpty() ? QString() : QStringLiteral("Recovery codes for ") + service_;
    case EntryKind::note:
    case EntryKind::file:
        return {};
    }
    return {};
}

// --- filling ------------------------------------------------------------------

void EntryDraft::prefill(const ScanCandidate& candidate)
{
    // Only a server kind with a server named starts a lookup.
    fill(candidate);
    if (kind_ == EntryKind::server && !server_.isEmpty()) resolveServer();
}

// A throwaway draft with no parent and no lookup: sshConfig_ is set directly, so no signal fires
// and no resolve runs, and only the suggested name comes back.
QString EntryDraft::prefilledName(const ScanCandidate& candidate, const SSHConfig& sshConfig)
{
    EntryDraft draft;
    draft.sshConfig_ = sshConfig;
    draft.fill(candidate);
    return draft.suggestedName();
}

void EntryDraft::fill(const ScanCandidate& candidate)
{
    const Labels& labels = candidate.labels();
    const QString hostLabel = labels.value(QStringLiteral("host"));
    const QString fromURL = Detectors::urlHost(labels.value(QStringLiteral("url")));
    const QString fileName = lastComponent(candidate.path());
    const QString stem = withoutExtension(fileName);
    const QString path = candidate.path();
    // The path up to its last slash: "/srv/app/.env" gives the folder "app", and a path with no
    // slash gives an empty parent and folder.
    const QString parent = path.left(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
    const QString folder = lastComponent(parent);
    // The description and found user are cleared on each fill so that an earlier finding's values
    // do not carry over.
    setDescription(QString());
    foundUser_.clear();

    switch (candidate.kind()) {
    case CandidateKind::awsAccessKey:
        setKind(EntryKind::accessKey);
        setService(QStringLiteral("aws"));
        setKeyID(labels.value(QStringLiteral("key_id")));
        // The username label, when there is one, names the key; otherwise the file's stem does.
        setTitle(labels.contains(QStringLiteral("username")) ? labels.value(QStringLiteral("username")) : stem);
        return;
    case CandidateKind::apiToken:
        setKind(EntryKind::accessKey);
        setService(fromURL.isEmpty() ? hostLabel : fromURL);
        // Spaces in the key label become hyphens; the stem is the fallback.
        setTitle(labels.contains(QStringLiteral("key")) ? QString(labels.value(QStringLiteral("key"))).replace(u' ', u'-')
                                                        : stem);
        return;
    case CandidateKind::recoveryCodes:
        setKind(EntryKind::recovery);
        // With no URL, the service comes from the file's stem through guessService.
        setService(fromURL.isEmpty() ? guessService(stem) : fromURL);
        return;
    case CandidateKind::envPair:
        setKind(EntryKind::accessKey);
        // An environment pair takes its service from the folder that holds the file, and its title
        // from the key, lowercased, or "secret".
        setService(folder);
        setTitle(labels.value(QStringLiteral("key"), QStringLiteral("secret")).toLower());
        return;
    case CandidateKind::privateKey:
        setKind(EntryKind::file);
        setTitle(stem);
        // A private key gets a custom name made from its stem, so nameInUse returns it instead of
        // the suggestion.
        setCustomName(true);
        setCustomNameText(QStringLiteral("keys/") + stem.toLower() + QStringLiteral("/private"));
        setDescription(QStringLiteral("Private key file"));
        return;
    case CandidateKind::keepassDatabase:
    case CandidateKind::oauthClient:
    case CandidateKind::certificateBundle:
        setKind(EntryKind::file);
        setTitle(stem);
        setDescription(candidate.kind() == CandidateKind::keepassDatabase ? QStringLiteral("KeePass database")
                       : candidate.kind() == CandidateKind::oauthClient   ? QStringLiteral("OAuth client secret")
                                                                          : QStringLiteral("Certificate bundle"));
        return;
    case CandidateKind::password:
        // Only a password goes on past the switch; every other kind has returned.
        break;
    }

    // A password: a server's secret or an account's.
    const QString word = labels.value(QStringLiteral("key")).toLower();
    // Noise such as "-passwords" is removed from the base below: "prod-passwords" gives "prod".
    const QString folderName = folder.toLower();
    QString base = stem.toLower();
    for (const char* noise : {"-passwords", "_passwords", "-creds"}) base.remove(QLatin1String(noise));

    // A database's own line or URL: its host, database and user are the
    // database's, and the file's name says nothing of which database.
    const bool fromDatabase = Detectors::isDatabaseScheme(word);
    // The order of the tests decides: "sudo" wins over the database words, and those win over the
    // login words, so "sudo for db" guesses sudo.
    std::optional<ServerSecret> guess;
    auto has = [&word](const char* s) { return word.contains(QLatin1String(s)); };
    if (has("sudo")) guess = ServerSecret::sudo;
    else if (fromDatabase || has("database") || has(" db") || word.startsWith(QLatin1String("db")) || has("mysql") ||
             has("postgres") || has("mongo"))
        guess = ServerSecret::database;
    else if (has("root") || has("ssh") || has("login") || has("server"))
        guess = ServerSecret::login;

    std::optional<QString> alias;
    // The first ssh host whose lowercased name equals the folder or the base is taken, keeping
    // that host's own case.
    for (const QString& host : sshConfig_.hosts) {
        const QString lower = host.toLower();
        if (lower == folderName || lower == base) {
            alias = host;
            break;
        }
    }
    // An alias has to match the host label exactly, case included; otherwise a dot or a leading
    // number makes the label look like a server.
    const bool hostIsAlias = !hostLabel.isEmpty() && sshConfig_.hosts.contains(hostLabel);
    const bool looksLikeServer =
        !hostLabel.isEmpty() && (hostIsAlias || hostLabel.contains(u'.') || startsWithNumber(hostLabel));

    // With no server sign, secret guess or alias, the password becomes an account whose service is
    // the URL's host.
    if (!looksLikeServer && !guess && !alias) {
        setKind(EntryKind::account);
        setService(fromURL);
        setUsername(labels.value(QStringLiteral("username")));
        setWebsite(labels.value(QStringLiteral("url")));
        return;
    }
    setKind(EntryKind::server);
    // Login is the default secret when none of the keywords matched.
    setServerSecret(guess.value_or(ServerSecret::login));
    // The server comes first from an alias in the host label, then from an alias matched by folder
    // or file name, then from the label itself as a custom server.
    if (hostIsAlias) {
        setServer(hostLabel);
    } else if (alias) {
        setServer(*alias);
    } else if (looksLikeServer || (fromDatabase && !hostLabel.isEmpty())) {
        // A database line's host is also taken as a custom server when it does not look like one,
        // for example "localhost".
        setCustomServer(true);
        setServer(hostLabel);
    }
    // Whom the finding names is who logs in, whatever ssh would log in as.
    foundUser_ = labels.value(QStringLiteral("username"));
    // The database comes from its label; otherwise, unless the line was a database URL, it is
    // guessed from the server or the base, so "shop-prod" gives "shop".
    if (serverSecret_ == ServerSecret::database) {
        if (labels.contains(QStringLiteral("database"))) setDatabase(labels.value(QStringLiteral("database")));
        else if (!fromDatabase) setDatabase(databaseGuess(server_.isEmpty() ? base : server_));
        // The database user is the one named by the finding, even when it is empty.
        setDatabaseUser(foundUser_);
    }
}

// The seven fields whose change apply reports; title, website, key ID and the flags are not part
// of it.
std::array<QString, 7> EntryDraft::snapshot() const
{
    return {entryKind::rawValue(kind_), serverSecret::rawValue(serverSecret_), server_, service_, username_, database_,
            description_};
}

bool EntryDraft::apply(const Suggestion& suggestion, CandidateKind candidateKind)
{
    const auto before = snapshot();
    // The kind is switched only for a password finding, only to server or account, and only when
    // the current kind still has questions open or is an account.
    if (candidateKind == CandidateKind::password) {
        const auto kind = kindNamed(suggestion.kind.toLower());
        if (kind && (*kind == EntryKind::server || *kind == EntryKind::account) && *kind != kind_ &&
            (!missing().isEmpty() || kind_ == EntryKind::account))
            setKind(*kind);
    }
    // The secret is refined only from login, the default that fill falls back on.
    if (kind_ == EntryKind::server && serverSecret_ == ServerSecret::login)
        if (const auto secret = secretNamed(suggestion.serverSecret.toLower())) setServerSecret(*secret);
    // A server is taken only when none is set: an ssh alias is set and resolved, an address with a
    // dot or a leading number becomes a custom server, and any other word is ignored.
    if (kind_ == EntryKind::server && server_.isEmpty() && !suggestion.server.isEmpty()) {
        if (sshConfig_.hosts.contains(suggestion.server)) {
            setServer(suggestion.server);
            resolveServer();
        } else if (suggestion.server.contains(u'.') || startsWithNumber(suggestion.server)) {
            setCustomServer(true);
            setServer(suggestion.server);
        }
    }
    if ((kind_ == EntryKind::account || kind_ == EntryKind::recovery || kind_ == EntryKind::accessKey) &&
        service_.isEmpty() && !suggestion.service.isEmpty())
        setService(suggestion.service.toLower());
    // A description that holds a bullet (U+2022) is dropped, so the suggestion's description can
    // fill it at the end of apply.
    if (description_.contains(u'\u2022')) setDescription(QString());
    if (username_.isEmpty() && !suggestion.username.isEmpty() && kind_ == EntryKind::account)
        setUsername(suggestion.username);
    if (kind_ == EntryKind::server && serverSecret_ == ServerSecret::database && database_.isEmpty() &&
        !suggestion.database.isEmpty())
        setDatabase(suggestion.database);
    if (description_.isEmpty() && !suggestion.description.isEmpty()) setDescription(suggestion.description);
    // True when any of the seven snapshot fields differs from before.
    return snapshot() != before;
}

void EntryDraft::resolveServer()
{
    // The old target is cleared first, so a reply still pending for an earlier server is never
    // shown; an empty server leaves it at none.
    setResolved(std::nullopt);
    if (server_.isEmpty()) return;
    // The lookup is made lazily with home_, which may be empty, and the current environment.
    if (!lookup_) lookup_ = SSHLookup::make(home_, lookupEnvironment_);
    // The server is captured by value at request time, so applyLookup can tell whether the reply
    // is still current.
    lookup_->resolve(server_, this, [this, server = server_](const std::optional<SSHTarget>& target) {
        applyLookup(server, target);
    });
}

void EntryDraft::applyLookup(const QString& server, const std::optional<SSHTarget>& target)
{
    // A reply for a server the draft no longer names is ignored, but lookupFinished is emitted
    // either way.
    if (server == server_) {
        setResolved(target);
        // A key file the user has already set is kept; otherwise the first identity file is taken,
        // written with "~".
        if (target && keyFile_.isEmpty() && !target->identityFiles.isEmpty())
            setKeyFile(tildePath(target->identityFiles.first(), home_.isEmpty() ? userHomeFolder() : home_));
    }
    Q_EMIT lookupFinished();
}

QString EntryDraft::guessService(const QString& name)
{
    QString s = name.toLower();
    // The words are removed wherever they appear, the longer ones first, so
    // "github-recovery-codes" becomes "github-" and then "github" once the edges are trimmed.
    for (const char* word : {"recovery-codes", "recovery_codes", "recovery", "2fa", "codes"}) s.remove(QLatin1String(word));
    qsizetype start = 0, end = s.size();
    // Hyphens, underscores, spaces and dots are trimmed only at the two ends, so "my-bank" keeps
    // its inner hyphen.
    auto edge = [](QChar c) { return c == u'-' || c == u'_' || c == u' ' || c == u'.'; };
    while (start < end && edge(s[start])) ++start;
    while (end > start && edge(s[end - 1])) --end;
    return s.mid(start, end - start);
}

// Each suffix in the list is tried once, in order, and the result takes hyphens as underscores:
// "x-api-prod" loses "-prod", then "-api", giving "x", while "x-prod-api" loses only "-api" and
// gives "x_prod".
QString EntryDraft::databaseGuess(const QString& name)
{
    QString s = name.toLower();
    for (const char* suffix :
         {"-production", "-prod", "-staging", "-stage", "-dev", "-development", "-app", "-api", "-web", "-server"})
        if (s.endsWith(QLatin1String(suffix))) s.chop(qsizetype(strlen(suffix)));
    return s.replace(u'-', u'_');
}

QString EntryDraft::tildePath(const QString& path, const QString& home)
{
    QString h = home;
    while (h.size() > 1 && h.endsWith(u'/')) h.chop(1);
    // An empty home or root gives no shortening.
    if (h.isEmpty() || h == QLatin1String("/")) return path;
    // The home is followed by a slash, so with home "/home/u" the path "/home/u/.ssh/id" gives
    // "~/.ssh/id" while "/home/user2/x" stays as it is.
    if (path.startsWith(h + u'/')) return u'~' + path.mid(h.size());
    return path;
}

}  // namespace vemra
