#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "core/Subprocess.h"
#include "core/scan/Scanner.h"

#include <QFileInfo>
#include <QThread>

#include <mutex>
#include <set>
#include <thread>

using namespace vemra;
using namespace vemra::test;

using Service = ModelFixture;

TEST_F(Service, StoreCallsRunOnOneWorkerNeverOnTheGuiThread)
{
    put("notes/wifi", "hunter2");
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int calls = 0;
    AppModel::Options o = options();
    o.onWorkerCall = [&] {
        std::lock_guard lock(mutex);
        ++calls;
        threads.insert(std::this_thread::get_id());
        EXPECT_NE(QThread::currentThread(), QCoreApplication::instance()->thread());
    };
    AppModel& m = start(o);
    await([&](auto done) { m.reveal(EntryName("notes/wifi"), done); });
    EXPECT_TRUE(awaitCreate("notes/new", "x", {}));
    await([&](auto done) { m.trash(EntryName("notes/new"), done); });

    std::lock_guard lock(mutex);
    EXPECT_GE(calls, 10);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());

    // The operations refuse to run anywhere else.
    EXPECT_THROW(m.service()->list(), std::logic_error);
    EXPECT_THROW(m.service()->readSecret(EntryName("notes/wifi"), "r"), std::logic_error);
}

TEST_F(Service, JobsRunInOrderAndResultsComeBackOnTheGuiThread)
{
    put("notes/wifi", "hunter2");
    VaultService service(vault.store());
    QObject context;
    std::vector<int> order;
    std::vector<int> delivered;
    for (int i = 0; i < 20; ++i)
        service.submit(
            &context,
            [i, &order](VaultService& s) {
                order.push_back(i);
                return int(s.list().size()) * 100 + i;
            },
            [&delivered](int value) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                delivered.push_back(value);
            },
            [](std::exception_ptr) { ADD_FAILURE(); });
    std::optional<QString> error;
    service.submit(
        &context, [](VaultService& s) { return s.readSecret(EntryName("notes/none"), "r"); }, [](Secret) { ADD_FAILURE(); },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const VemraError& v) {
                error = v.description();
            }
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 60000));
    EXPECT_EQ(*error, "entry notes/none not found");
    ASSERT_EQ(delivered.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
        EXPECT_EQ(delivered[size_t(i)], 100 + i);
    }

    // A context that is gone gets nothing, and nothing breaks.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    service.submit(gone.get(), [](VaultService& s) { return s.exists(EntryName("notes/wifi")); }, [&](bool) { called = true; },
                   [&](std::exception_ptr) { called = true; });
    gone.reset();
    bool after = false;
    service.submit(&context, [](VaultService&) {}, [&] { after = true; }, [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, 60000));
    EXPECT_FALSE(called);
}

TEST(SystemScheduler, ActsOnceUnlessCancelledOrItsContextIsGone)
{
    auto scheduler = Scheduler::system();
    QObject context;
    int fired = 0, cancelledFired = 0, orphanFired = 0;
    scheduler->after(0.01, &context, [&] { ++fired; });
    scheduler->after(0.01, &context, [&] { ++cancelledFired; })->cancel();
    {
        QObject orphan;
        scheduler->after(0.01, &orphan, [&] { ++orphanFired; });
    }
    bool last = false;
    scheduler->after(0.05, &context, [&] { last = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return last; }, 60000));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_EQ(orphanFired, 0);
    EXPECT_LE(std::abs(scheduler->now().secsTo(QDateTime::currentDateTimeUtc())), 1);
}

namespace {

// Runs one job on the service and hands back its result, or throws its error.
template <class Job>
auto runOn(VaultService& service, Job job)
{
    using Result = std::invoke_result_t<Job&, VaultService&>;
    QObject context;
    std::optional<Result> result;
    std::exception_ptr error;
    bool finished = false;
    service.submit(
        &context, std::move(job),
        [&](Result r) {
            result = std::move(r);
            finished = true;
        },
        [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

}  // namespace

TEST_F(Service, ReplacesTheBackupKeyAndKeepsTheScanWithTheVault)
{
    put("notes/wifi", "hunter2");
    put("hosts/web1/sudo", "pw");
    VaultService service(vault.store());

    ScanResult scan;
    scan.roots = {"/home/u"};
    scan.startedAt = scan.finishedAt = QDateTime(QDate(2026, 12, 6), QTime(12, 0, 0), Qt::UTC);
    runOn(service, [&](VaultService& s) {
        s.saveScan(scan);
        return 0;
    });
    EXPECT_EQ(runOn(service, [](VaultService& s) { return s.loadScan(); }), scan);

    const Bytes oldIdentity = toBytes(QByteArrayView(test::readFile(vault.backupIdentity())));
    EXPECT_EQ(runOn(service, [](VaultService& s) { return s.trustedCircle(); }).has_value(), false);
    const auto shares = runOn(service, [&](VaultService& s) { return s.createTrusted({"Ann", "Bob"}, 2, oldIdentity); });
    EXPECT_EQ(shares.size(), 2u);
    auto circle = runOn(service, [](VaultService& s) { return s.trustedCircle(); });
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->circle.threshold, 2);
    EXPECT_TRUE(circle->current);

    TempDir keys;
    const QString newRecipient = test::keygen(keys.file("new-backup"));
    const Bytes newIdentity = toBytes(QByteArrayView(test::readFile(keys.file("new-backup"))));
    std::vector<std::pair<int, int>> progress;
    const RotationReport report = runOn(service, [&](VaultService& s) {
        return s.rotateBackupKey(oldIdentity, newIdentity, newRecipient,
                                 [&](int done, int total) { progress.emplace_back(done, total); });
    });
    EXPECT_EQ(report.newRecipient, newRecipient);
    EXPECT_EQ(report.oldRecipient, vault.backupRecipient());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_EQ(runOn(service, [](VaultService& s) { return s.backupRecipients(); }), QStringList({newRecipient}));
    circle = runOn(service, [](VaultService& s) { return s.trustedCircle(); });
    ASSERT_TRUE(circle);
    EXPECT_FALSE(circle->current);  // the pages belong to the replaced key
    const auto plain = Subprocess::run("/usr/bin/age", {"-d", "-i", keys.file("new-backup"), vault.paths().store() + "/notes/wifi.age"},
                                       vault.environment());
    EXPECT_EQ(plain.stdoutText(), "hunter2");
}

TEST_F(Service, SealsRestoresAndImportsThroughTheWorker)
{
    put("notes/wifi", "hunter2");
    TempDir files;
    const QString env = files.file("deploy.env");
    test::writeFile(env, "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\nAWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n");

    // Import: a real scan finds the key; the worker reads it again and stores it.
    Scanner scanner({files.path()}, files.path(), false);
    const QList<ScanCandidate> found = scanner.scan(env, std::nullopt);
    ASSERT_FALSE(found.isEmpty());
    VaultService service(vault.store());
    const Bytes value = runOn(service, [&](VaultService& s) { return s.candidateValue(found.first()); });
    EXPECT_FALSE(value.empty());
    const EntryName imported = runOn(service, [&](VaultService& s) {
        return s.importCandidate(found.first(), "access/aws/deploy", {}, QString("from the deploy file"), std::nullopt);
    });
    EXPECT_EQ(imported.value(), "access/aws/deploy");
    EXPECT_EQ(vault.decrypt(vault.paths().store() + "/access/aws/deploy.age").toUtf8(), toByteArray(value));

    // Seal the file; the model's refresh lists it; restore puts it back.
    const QuarantineItem item = runOn(service, [&](VaultService& s) { return s.seal(env, "found by the scan"); });
    EXPECT_FALSE(QFileInfo::exists(env));
    AppModel& m = start();
    ASSERT_EQ(m.quarantineItems().size(), 1);
    EXPECT_EQ(m.quarantineItems().first(), item);
    const QString back = runOn(service, [&](VaultService& s) { return s.restoreQuarantined(item, "restore it"); });
    EXPECT_EQ(back, env);
    EXPECT_TRUE(test::readFile(env).startsWith("AWS_ACCESS_KEY_ID="));
    await([&](auto done) { m.refresh(done); });
    EXPECT_TRUE(m.quarantineItems().isEmpty());

    const QuarantineItem again = runOn(service, [&](VaultService& s) { return s.seal(env, ""); });
    runOn(service, [&](VaultService& s) {
        s.deleteQuarantined(again);
        return 0;
    });
    EXPECT_TRUE(runOn(service, [](VaultService& s) { return s.quarantineItems(); }).empty());
}
