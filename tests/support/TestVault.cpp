#include "TestVault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vemra::test {

namespace {

const Environment toolEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

void append(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::Append)) throw std::runtime_error("cannot append to " + path.toStdString());
    f.write(data);
}

}  // namespace

QString keygen(const QString& path)
{
    const SubprocessResult made = Subprocess::run("/usr/bin/age-keygen", {"-o", path}, toolEnv);
    if (made.status != 0) throw std::runtime_error("age-keygen failed: " + made.stderrText().toStdString());
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, toolEnv).stdoutText().trimmed();
}

TestVault::TestVault() : paths_(dir_.file("vault"))
{
    QDir().mkpath(paths_.store());
    QFile::setPermissions(paths_.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    secretKey_ = dir_.file("secret-key");
    metadataKey_ = dir_.file("metadata-key");
    backupIdentity_ = dir_.file("backup-key");
    const QString secret = keygen(secretKey_);
    const QString metadata = keygen(metadataKey_);
    backupRecipient_ = keygen(backupIdentity_);
    writeFile(paths_.secretIdentity(), readFile(secretKey_));
    writeFile(paths_.metadataIdentity(), readFile(metadataKey_));
    writeFile(paths_.store() + "/.age-recipients", (secret + "\n" + backupRecipient_ + "\n").toUtf8(), 0644);
    writeFile(paths_.store() + "/.age-recipients.meta", (metadata + "\n" + backupRecipient_ + "\n").toUtf8(), 0644);
}

Environment TestVault::environment() const { return toolEnv; }

TestVault::FolderKeys TestVault::addFolderRecipients(const QString& folder, bool secret, bool metadata)
{
    const QString path = paths_.store() + "/" + folder;
    QDir().mkpath(path);
    static int serial = 0;
    FolderKeys keys;
    if (secret) {
        keys.secretKey = dir_.file(QStringLiteral("folder-secret-%1").arg(++serial));
        const QString r = keygen(keys.secretKey);
        writeFile(path + "/.age-recipients", (r + "\n" + backupRecipient_ + "\n").toUtf8(), 0644);
        append(paths_.secretIdentity(), readFile(keys.secretKey));
    }
    if (metadata) {
        keys.metadataKey = dir_.file(QStringLiteral("folder-meta-%1").arg(++serial));
        const QString r = keygen(keys.metadataKey);
        writeFile(path + "/.age-recipients.meta", (r + "\n" + backupRecipient_ + "\n").toUtf8(), 0644);
        append(paths_.metadataIdentity(), readFile(keys.metadataKey));
    }
    return keys;
}

SubprocessResult TestVault::plainDecrypt(const QString& file, const QString& identity) const
{
    return Subprocess::run("/usr/bin/age", {"-d", "-i", identity, file}, toolEnv);
}

QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray record = QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' ' +
                            QByteArray::number(int(info.permissions()), 16) + ' ';
        if (info.isFile()) record += readFile(path);
        files.insert(path.mid(root.size()), record);
    }
    return files;
}

QMap<QString, QByteArray> TestVault::snapshot() const { return test::snapshot(paths_.root()); }

}  // namespace vemra::test
