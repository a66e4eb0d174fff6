// Runs a backup key replacement through the model as the replace sheet does
// (the new key staged beside its place, then the replacement with its mirror
// run and Trash move), so tests can kill it anywhere; or starts the model
// again, as after such a kill, and finishes what it finds. The vault is
// PASSAGE_DIR's, the settings those of XDG_CONFIG_HOME. Passphrases come on
// standard input, one a line.
//
//   replace <old key file> <new identity file> <new key file>   (old, new)
//   start <old key file> <new key file>   (old, new): finishes an unfinished
//                                          replacement with the old key file
//
// Prints "done <new key file> keyring=<kind> trashed=<names>", "settled"
// when there was nothing to finish, or "failed <message>" (exit 1).

#include "ManualScheduler.h"
#include "app/AppModel.h"
#include "core/Bootstrap.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <iostream>

using namespace vemra;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void print(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

QString kindOf(AppModel::KeyringStep::Kind kind)
{
    switch (kind) {
    case AppModel::KeyringStep::Kind::stored:
        return QStringLiteral("stored");
    case AppModel::KeyringStep::Kind::refused:
        return QStringLiteral("refused");
    case AppModel::KeyringStep::Kind::notAsked:
        break;
    }
    return QStringLiteral("not-asked");
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
    const QString oldWords = QString::fromUtf8(in.readLine()).chopped(1);
    const QString newWords = QString::fromUtf8(in.readLine()).chopped(1);

    AppModel::Options options;
    options.scheduler = std::make_shared<test::ManualScheduler>();
    options.languages = [] { return QStringList{QStringLiteral("en-US")}; };
    AppModel model(options);
    int status = -1;
    const auto finished = [&](int code) {
        status = code;
        app.quit();
    };
    const auto done = [&](AppModel::Replacement r) {
        print(QStringLiteral("done %1 keyring=%2 trashed=%3")
                  .arg(r.keyFile, kindOf(r.keyring.kind), r.trashed.join(u',')));
        finished(0);
    };
    const auto failed = [&](AppModel::ReplaceFailure f) {
        print(QStringLiteral("failed ") + f.message);
        finished(1);
    };
    const AppModel::KeySource old{AppModel::KeySource::Kind::file, args.value(1), oldWords};

    QObject::connect(&model, &AppModel::refreshFinished, &app, [&] {
        static bool started = false;
        if (std::exchange(started, true)) return;
        try {
            if (args.value(0) == QLatin1String("replace")) {
                const Bytes identity = toBytes(QByteArrayView(readAll(args.value(2))));
                const Bootstrap bootstrap(model.paths(), processEnvironment());
                const QString recipient = bootstrap.recipient(args.value(2));
                const AppModel::NewKeyFile file = AppModel::stageKeyFile(
                    model.paths(), args.value(3), toByteArray(bootstrap.encryptWithPassphrase(identity, newWords)),
                    std::make_shared<const QString>(newWords));
                model.replaceBackupKey(old, identity, recipient, file, done, failed);
            } else if (model.unfinishedReplacement()) {
                model.finishBackupKeyReplacement(old, VaultService::NewKeyFile{args.value(2), newWords}, done, failed);
            } else {
                print(QStringLiteral("settled"));
                finished(0);
            }
        } catch (const std::exception& e) {
            print(QStringLiteral("failed ") + QString::fromUtf8(e.what()));
            finished(1);
        }
    });
    if (!model.service()) {
        print(QStringLiteral("failed the vault is not open"));
        return 1;
    }
    app.exec();
    return status;
}
