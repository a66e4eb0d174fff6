#pragma once

#include "ManualScheduler.h"
#include "PluginVault.h"
#include "app/AppModel.h"
#include "core/Audit.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace vemra::test {

using AuditLine = std::tuple<QString, QString, QString, QString>;  // verb, entry, command, result

// A model on a real vault with the plug-in's keys, a hand-moved clock and
// private settings.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() { QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).clear(); }
    ~ModelFixture() override
    {
        model.reset();
        QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).clear();
    }

    Environment environment() const
    {
        Environment e = vault.environment();
        e.insert("PASSAGE_DIR", vault.root());
        e.insert("HOME", home.path());
        return e;
    }

    AppModel::Options options(QStringList arguments = {}) const
    {
        AppModel::Options o;
        o.arguments = std::move(arguments);
        o.environment = environment();
        o.scheduler = scheduler;
        o.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        return o;
    }

    // Builds the model and waits for its first refresh, when it has a store.
    AppModel& start(AppModel::Options o)
    {
        model = std::make_unique<AppModel>(std::move(o));
        if (model->service()) {
            QSignalSpy finished(model.get(), &AppModel::refreshFinished);
            EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
        }
        return *model;
    }
    AppModel& start(QStringList arguments = {}) { return start(options(std::move(arguments))); }

    // Runs an operation that reports its end through a callback.
    template <class Operation>
    void await(Operation operation)
    {
        bool finished = false;
        operation([&] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    }

    // Waits until the store work queued so far has run, after what the events
    // already posted queue: whatever the user's last action was to write is
    // written by then, and the model has read it back.
    void awaitStoreWork()
    {
        QCoreApplication::processEvents();
        await([&](auto done) { model->refresh(done); });
    }

    bool awaitCreate(const QString& name, const QByteArray& secret, const std::vector<std::pair<QString, QString>>& fields)
    {
        std::optional<bool> written;
        model->create(name, toBytes(QByteArrayView(secret)), fields, [&](bool ok) { written = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 60000));
        return written.value_or(false);
    }

    void put(const QString& name, const QByteArray& secret, const Metadata& metadata = {})
    {
        vault.store(scheduler->clock()).write(EntryName(name), Secret(toBytes(QByteArrayView(secret))), metadata);
    }

    std::vector<AuditLine> auditLines() const
    {
        std::vector<AuditLine> lines;
        for (const AuditRecord& r : Audit(vault.paths()).records(1000)) {
            EXPECT_EQ(r.caller, "human");
            lines.emplace_back(r.verb, r.entry, r.command, r.result);
        }
        return lines;
    }

    QString toastText() const { return model->toast() ? model->toast()->text : QStringLiteral("<none>"); }

    static QStringList names(const AppModel::Entries& entries)
    {
        QStringList out;
        for (const EntryName& n : entries) out << n.value();
        return out;
    }

    TempDir home;
    PluginVault vault;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model;
};

}  // namespace vemra::test
