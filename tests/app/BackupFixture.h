#pragma once

#include "ModelFixture.h"
#include "core/Bootstrap.h"
#include "core/KnownKeyFiles.h"
#include "core/Subprocess.h"
#include "core/backup/BackupKeychain.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace vemra::test {

// A model whose vault has a mirror folder and a passphrase-protected backup
// key file, with the Trash and HOME in folders of the test.
class BackupFixture : public ModelFixture {
protected:
    // Generated, as the setup makes it: from the test's own word list where
    // VEMRA_WORD_LIST names one.
    const QString passphrase = Bootstrap::generatePassphrase(6);

    BackupFixture()
    {
        savedHome_ = qgetenv("HOME");
        savedData_ = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.file("data").toUtf8());
        QDir().mkpath(home.file("data"));
        QDir().mkpath(mirror());
    }
    ~BackupFixture() override
    {
        model.reset();
        qputenv("HOME", savedHome_);
        qputenv("XDG_DATA_HOME", savedData_);
        for (const BackupKeychain::Item& item : keyringItems()) BackupKeychain::remove(item.recipient);
    }

    QString mirror() const { return home.file("mirror"); }
    QString trash() const { return home.file("data/Trash/files"); }

    Bootstrap bootstrap() const { return Bootstrap(vault.paths(), vault.environment()); }
    Bytes oldIdentity() const { return toBytes(QByteArrayView(readFile(vault.backupIdentity()))); }

    // The backup key as the user keeps it: a passphrase file.
    QString writeKeyFile(const QString& path, const Bytes& identity) const
    {
        writeFile(path, toByteArray(bootstrap().encryptWithPassphrase(identity, passphrase)));
        return path;
    }

    // A key file of this vault as its setup leaves it: written, and known as
    // the vault's own.
    QString writeOwnKeyFile(const QString& path) const
    {
        writeKeyFile(path, oldIdentity());
        KnownKeyFiles::add(vault.paths(), KnownKeyFiles::digest(readFile(path)), vault.backupRecipient());
        return path;
    }
    // What else a stick beside the copy may hold under ".age": another
    // vault's key file, under its own passphrase, and an archive age
    // encrypted to someone's key.
    QString writeOtherVaultsKeyFile(const QString& path) const
    {
        writeFile(path, toByteArray(bootstrap().encryptWithPassphrase(bootstrap().createBackupIdentity().identity,
                                                                        "another vault's passphrase")));
        return path;
    }
    QString writeAgeArchive(const QString& path) const
    {
        const Bytes contents = toBytes(QByteArrayView("photos and letters, archived"));
        const SubprocessResult r = Subprocess::run(
            "/usr/bin/age", {"-r", bootstrap().createBackupIdentity().recipient, "-o", path}, vault.environment(), &contents);
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return path;
    }

    // Mirror on, into mirror(), before the model starts.
    void enableMirror() const
    {
        QSettings s(QStringLiteral("Vemra"), QStringLiteral("Vemra"));
        s.setValue("mirrorEnabled", true);
        s.setValue("mirrorDestination", mirror());
    }

    // The model's options with an age that fails every encryption from the
    // 12th on while `breakFlag()` exists: a rotation has begun rewriting
    // when it stops.
    AppModel::Options withFailingAge() const
    {
        const QString bin = home.file("bin"), count = home.file("count");
        QDir().mkpath(bin);
        writeFile(bin + "/age",
                  "#!/bin/sh\n"
                  "case \" $* \" in *\" -d \"*) exec /usr/bin/age \"$@\";; esac\n"
                  "if [ -e '" + breakFlag().toUtf8() + "' ]; then echo x >> '" + count.toUtf8() + "';"
                  " [ \"$(wc -l < '" + count.toUtf8() + "')\" -ge 12 ] && { echo 'disk full' >&2; exit 1; }; fi\n"
                  "exec /usr/bin/age \"$@\"\n",
                  0700);
        AppModel::Options o = options();
        o.environment.insert("PATH", bin + ":" + o.environment.value("PATH"));
        return o;
    }
    QString breakFlag() const { return home.file("fail-age"); }
    // The next rotation breaks off at its 12th encryption.
    void armFailingAge() const
    {
        QFile::remove(home.file("count"));
        writeFile(breakFlag(), "");
    }

    // The model's "Copy the key file here…" for `file` opened with `words`:
    // none once copied (or recorded), else why not.
    std::optional<QString> copyKeyFile(const QString& file, const QString& words)
    {
        std::optional<std::optional<QString>> outcome;
        model->copyKeyFileToMirror(
            file, words, [&] { outcome.emplace(); }, [&](std::exception_ptr e) { outcome.emplace(AppModel::describe(e)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 60000));
        return outcome.value_or(QStringLiteral("<no answer>"));
    }
    std::optional<QString> copyKeyFile(const QString& file) { return copyKeyFile(file, passphrase); }

    AppModel::KeySource fileSource(const QString& file, const QString& words) const
    {
        return {AppModel::KeySource::Kind::file, file, words};
    }
    AppModel::KeySource fileSource(const QString& file) const { return fileSource(file, passphrase); }

    static std::vector<BackupKeychain::Item> keyringItems()
    {
        return BackupKeychain::accessGroup() ? BackupKeychain::items() : std::vector<BackupKeychain::Item>{};
    }

    // What `file` holds, opened with `identity` by plain age; none when it
    // does not open.
    std::optional<QByteArray> opened(const Bytes& identity, const QString& file) const
    {
        const QString key = home.file("probe-identity");
        writeFile(key, toByteArray(identity));
        const SubprocessResult r = Subprocess::run("/usr/bin/age", {"-d", "-i", key, file}, vault.environment());
        QFile::remove(key);
        if (r.status != 0) return std::nullopt;
        return toByteArray(r.stdout);
    }
    bool opens(const Bytes& identity, const QString& file) const { return opened(identity, file).has_value(); }

    // Every .age file below `folder`.
    static QStringList ageFiles(const QString& folder)
    {
        QStringList out;
        QDirIterator it(folder, {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

    template <class T>
    T wait(std::optional<T>& value)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, 240000));
        return value ? *value : T{};
    }

private:
    QByteArray savedHome_, savedData_;
};

}  // namespace vemra::test
