// The settings window, offscreen: keystroke-to-saved latency in a rule field
// with 200 agent rules (every save replaces "policy" whole, with fsync), and
// the time from opening the window to its first paint. Prints median and
// worst of each in milliseconds.
//
// The vault root is a temporary folder holding only the rules file: neither
// figure reads the store.
#include "app/AppModel.h"
#include "app/views/Theme.h"
#include "app/views/ViewSettings.h"
#include "app/views/settings/AgentSettings.h"
#include "app/views/settings/SettingsView.h"
#include "core/Paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vemra;

namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %7.2f ms   worst %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root, config, runtime;
    qputenv("PASSAGE_DIR", root.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);

    AppModel::Options options;
    options.environment.insert(QStringLiteral("PASSAGE_DIR"), root.path());
    AppModel model(options);
    std::vector<PolicyRule> rules;
    for (int i = 0; i < 200; ++i)
        rules.push_back({i % 3 ? PolicyRule::Kind::allow : PolicyRule::Kind::deny, QStringLiteral("hosts/h%1/*").arg(i),
                         i % 2 ? std::optional<QString>(QStringLiteral("ssh")) : std::nullopt});
    model.savePolicy(rules);
    views::ViewSettings settings;

    // Open to first paint, on the Agents section with its 200 rows and on General.
    for (const char* section : {"agents", "general"}) {
        QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).setValue("settingsSection", section);
        std::vector<double> open;
        for (int run = 0; run < 20; ++run) {
            FirstPaint probe;
            QElapsedTimer timer;
            timer.start();
            auto* window = new views::SettingsView(model, settings);
            window->setPalette(views::theme::palette(false));
            window->setStyleSheet(views::theme::styleSheet(false));
            window->installEventFilter(&probe);
            window->resize(760, 600);
            window->show();
            while (!probe.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            open.push_back(timer.nsecsElapsed() / 1e6);
            delete window;
            QCoreApplication::processEvents();
        }
        report(qPrintable(QStringLiteral("open to first paint (%1)").arg(section)), open);
    }

    // Keystrokes in the pattern field of the 100th of 200 rules.
    QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).setValue("settingsSection", "agents");
    views::SettingsView window(model, settings);
    window.resize(760, 600);
    window.show();
    QCoreApplication::processEvents();
    auto* pane = qobject_cast<views::AgentSettings*>(window.pane());
    QLineEdit* field = pane->rows()[100].pattern;
    field->setFocus();
    field->end(false);
    std::vector<double> keys;
    for (int i = 0; i < 200; ++i) {
        const bool typing = i % 2 == 0;
        QElapsedTimer timer;
        timer.start();
        if (typing)
            QTest::keyClick(field, 'x');
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        keys.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    if (model.policy().rules != rules || Policy::load(Paths(root.path()).policy()).rules != rules) {
        std::fprintf(stderr, "the rules did not come back to where they started\n");
        return 1;
    }
    report("keystroke to saved, 200 rules", keys);
    return 0;
}
