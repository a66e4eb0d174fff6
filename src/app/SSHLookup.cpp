/*
 * Caches the parsed ssh configuration and ssh's answer for each server, and drops both when a
 * stamp of the configuration files changes. resolve() answers from the cache, adds the caller to a
 * lookup already running for that server, or starts a new one on the global thread pool. Results
 * return to the GUI thread through the application object's event queue. A generation counter lets
 * results from before a reload reach their own callers without entering the new cache.
 */
#include "SSHLookup.h"

#include "core/SSH.h"
#include "core/Tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

namespace vemra {

std::shared_ptr<SSHLookup> SSHLookup::make(const QString& home, const std::optional<Environment>& environment)
{
    // The constructor is private, so make_shared cannot call it. Shared ownership is needed for
    // weak_from_this in resolve().
    return std::shared_ptr<SSHLookup>(new SSHLookup(home, environment));
}

SSHLookup::SSHLookup(const QString& home, const std::optional<Environment>& environment)
    : home_(home),
      configHome_(home.isEmpty() ? userHomeFolder() : home),
      configPath_(QDir::cleanPath(configHome_ + QStringLiteral("/.ssh/config"))),
      environment_(Tool::augmentedEnvironment(environment.value_or(processEnvironment())))
{
    // Overrides HOME for ssh, so it agrees with the home whose configuration is read here.
    if (!home_.isEmpty()) environment_.insert(QStringLiteral("HOME"), home_);
}

const SSHConfig& SSHLookup::config()
{
    reloadIfChanged();
    return config_;
}

QByteArray SSHLookup::stamp() const
{
    // Editors replace a file or write it in place: either changes one of these.
    QByteArray out;
    QStringList files = config_.files;
    // The main file is stamped even when it is absent or not among the loaded files, so creating
    // it later changes the stamp.
    if (!files.contains(configPath_)) files.prepend(configPath_);
    for (const QString& file : files) {
        const QByteArray path = QFile::encodeName(file);
        struct stat st {};
        out += path;
        // A missing file contributes only its path. Once the file appears its line gains numbers,
        // and the stamp differs.
        if (::stat(path.constData(), &st) == 0)
            for (qint64 n : {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec),
                             qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)})
                out += ' ' + QByteArray::number(n);
        out += '\n';
    }
    return out;
}

void SSHLookup::reloadIfChanged()
{
    if (loaded_ && stamp() == stamp_) return;
    config_ = SSHConfig::load(configHome_);
    stamp_ = stamp();
    loaded_ = true;
    // With an explicit home, ssh is handed this home's file, or /dev/null when there is none.
    // Without one, configFile_ stays empty.
    if (!home_.isEmpty()) configFile_ = QFileInfo::exists(configPath_) ? configPath_ : QStringLiteral("/dev/null");
    // The new generation keeps results of lookups started earlier out of answers_.
    ++generation_;
    answers_.clear();
    // Lookups still running answer those who asked them, and nobody else.
    waiting_.clear();
}

void SSHLookup::resolve(const QString& server, QObject* receiver, Answer answer)
{
    reloadIfChanged();
    if (const auto known = answers_.constFind(server); known != answers_.constEnd()) {
        // Later, as from ssh: callers clear their old answer first.
        QMetaObject::invokeMethod(receiver, [answer, target = *known] { answer(target); }, Qt::QueuedConnection);
        return;
    }
    QPointer<QObject> alive(receiver);
    // Guarded with QPointer because pool results arrive on the application object, not on
    // receiver.
    auto deliver = [alive, answer](const std::optional<SSHTarget>& target) {
        if (alive) answer(target);
    };
    if (const auto running = waiting_.constFind(server); running != waiting_.constEnd()) {
        (*running)->push_back(deliver);
        return;
    }
    // Shared with the worker, so callers who join later are in the very list the worker delivers
    // to.
    auto waiting = std::make_shared<std::vector<Answer>>(1, deliver);
    waiting_.insert(server, waiting);

    std::weak_ptr<SSHLookup> self = weak_from_this();
    QThreadPool::globalInstance()->start(
        [self, waiting, server, environment = environment_, configFile = configFile_, generation = generation_]() mutable {
            std::optional<SSHTarget> target;
            try {
                // Any exception from ssh counts as no answer.
                target = SSH::resolve(server, environment, configFile);
            } catch (...) {
            }
            // The waiting list is only touched on the GUI thread, and is let go there.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, waiting = std::move(waiting), server, target,
                                                                     generation] {
                // A result from an older generation, or one arriving after the lookup is gone,
                // still goes to its waiters but is not cached.
                if (const auto lookup = self.lock(); lookup && lookup->generation_ == generation) {
                    lookup->answers_.insert(server, target);
                    lookup->waiting_.remove(server);
                }
                for (const Answer& answer : *waiting) answer(target);
            });
        });
}

}  // namespace vemra
