// The keyring probe waits up to seconds for a Secret Service that does not
// answer: it runs on the vault worker, never on the GUI thread.
#include "support/QtPrint.h"

#include "ModelFixture.h"

#include <QProcess>

using namespace vemra;
using namespace vemra::test;

using SilentKeyring = ModelFixture;

TEST_F(SilentKeyring, RefreshReachesReadyWhileTheProbeWaitsOffTheGuiThread)
{
    put("notes/wifi", "hunter2");
    QProcess service;
    QByteArray said;
    QObject::connect(&service, &QProcess::readyReadStandardOutput, [&] { said += service.readAllStandardOutput(); });
    service.start(QStringLiteral(VEMRA_SILENT_SECRETS), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.contains("owned\n"); }, 60000)) << service.readAllStandardError().toStdString();

    model = std::make_unique<AppModel>(options());
    QSignalSpy finished(model.get(), &AppModel::refreshFinished);
    QSignalSpy search(model.get(), &AppModel::searchTextChanged);

    // The probe's call has reached the silent service and waits for its
    // answer; meanwhile the GUI thread goes on with the user's input.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.contains("ping\n"); }, 60000));
    EXPECT_EQ(finished.count(), 0);
    model->setSearchText("wifi");
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(model->search("wifi", 10).size(), 1);

    // The probe gives up; the refresh ends without a keyring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
    EXPECT_EQ(model->state(), AppModel::State::ready());
    EXPECT_TRUE(model->keychainItems().isEmpty());
    EXPECT_EQ(names(model->entries()), QStringList{"notes/wifi"});

    // Keyring calls are the worker's only.
    EXPECT_THROW(model->service()->keychainAccessGroup(), std::logic_error);
    EXPECT_THROW(model->service()->keychainItems(), std::logic_error);
    EXPECT_THROW(model->service()->keychainRemove("age1x"), std::logic_error);

    service.closeWriteChannel();
    EXPECT_TRUE(service.waitForFinished(60000));
}
