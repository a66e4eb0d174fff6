#pragma once

#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "Monospace.h"
#include "app/views/Controls.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"
#include "app/views/ViewSettings.h"
#include "app/views/entry/FileChooser.h"
#include "core/Subprocess.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vemra::test {

// A model on a real vault, a home with an ssh configuration, the file panel
// answered by the test, and a themed window to hold one view.
class EntryViews : public ModelFixture {
protected:
    void SetUp() override
    {
        expectForcedMonospace();
        QDir().mkpath(home.file(".ssh"));
        writeFile(home.file(".ssh/id_box"), "key");
        writeFile(home.file(".ssh/config"), QStringLiteral("Host box\n  HostName box.example.org\n  User al\n"
                                                           "  IdentityFile %1/.ssh/id_box\n"
                                                           "Host web\n  HostName web.example.org\n")
                                                .arg(home.path())
                                                .toUtf8());
        views::fileChooser::setAnswer([this](const views::fileChooser::Request& r) {
            requests.push_back(r);
            return nextFile;
        });
    }
    void TearDown() override { views::fileChooser::setAnswer({}); }

    // A window in the light or dark theme holding `view`.
    QWidget& host(QWidget* view, bool dark = false, QSize size = QSize(820, 760))
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        theme(dark);
        window->resize(size);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
        QCoreApplication::processEvents();
        return *window;
    }
    void theme(bool dark)
    {
        window->setProperty(views::theme::darkProperty, dark);
        window->setPalette(views::theme::palette(dark));
        window->setStyleSheet(views::theme::styleSheet(dark));
    }
    void screenshot(const QString& name)
    {
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            theme(dark);
            QCoreApplication::processEvents();
            QTest::qWait(20);
            EXPECT_TRUE(window->grab().toImage().save(folder + "/" + name + (dark ? "-dark.png" : "-light.png")));
        }
        theme(false);
    }

    QByteArray secretBytes(const QString& name) const
    {
        const SubprocessResult r = Subprocess::run(
            "/usr/bin/age", {"-d", "-i", vault.backupIdentity(), vault.paths().store() + "/" + name + ".age"},
            vault.environment());
        EXPECT_EQ(r.status, 0);
        return toByteArray(r.stdout);
    }
    // The stored metadata's keys and values, in the file's order, without the stamps.
    std::vector<std::pair<QString, QString>> metadataOnDisk(const QString& name) const
    {
        std::vector<std::pair<QString, QString>> out;
        const Metadata m = Metadata::parsing(vault.decrypt(vault.paths().store() + "/" + name + ".meta.age"));
        for (const auto& f : m.fields)
            if (f.key != "created" && f.key != "modified") out.emplace_back(f.key, f.value);
        return out;
    }
    QStringList metadataKeys(const QString& name) const
    {
        QStringList keys;
        for (const auto& f : Metadata::parsing(vault.decrypt(vault.paths().store() + "/" + name + ".meta.age")).fields)
            keys << f.key;
        return keys;
    }

    static bool wait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

    // The detail column's size at the main window's first size and at the
    // smallest it allows, with the sidebar and the list at their usual widths.
    std::vector<std::pair<QString, QSize>> detailSizes()
    {
        const views::MainWindow probe(*model);
        const auto detail = [](QSize window) {
            const int width = views::MainSplitView::columns(window.width(), int(views::ViewSettings::sidebarRange.fallback),
                                                            int(views::ViewSettings::listRange.fallback), true)
                                  .detail;
            return QSize(width, window.height());
        };
        return {{"usual", detail(probe.size())}, {"smallest", detail(probe.minimumSize())}};
    }
    // Whether `widget` lies inside the visible width of `view`'s scroll area,
    // which shows no sideways scroll bar.
    static void expectFitsAcross(QWidget* view, QWidget* widget)
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // layouts settle in turns
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        const QRect at(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        EXPECT_GE(at.left(), 0) << widget->metaObject()->className();
        EXPECT_LE(at.right(), scroll->viewport()->width()) << widget->metaObject()->className();
    }

    std::optional<QString> nextFile;
    std::vector<views::fileChooser::Request> requests;
    std::unique_ptr<QWidget> window;
};

// Runs the menu item titled `title` of a drop-down or menu button.
inline void choose(const std::vector<views::MenuItem>& items, const QString& title)
{
    for (const views::MenuItem& item : items)
        if (!item.isDivider && item.title == title) {
            item.action();
            return;
        }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

}  // namespace vemra::test
