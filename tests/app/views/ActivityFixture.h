/*
 * Gives view tests a vault filled with entries from the hosts, accounts, keys, recovery, notes,
 * files and misc folders, and a real main window on the model that ModelFixture supplies. open
 * must run after SetUp has written the entries; it starts the model only if the test has not
 * already done so. settle pumps the event loop so deferred view updates land before assertions.
 * Other helpers find a visible button by its text and save light and dark screenshots of a widget.
 */
#pragma once

#include "ModelFixture.h"
#include "app/views/MainWindow.h"
#include "app/views/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

namespace vemra::test {

// A main window on a real vault of nine entries in six groups.
class ActivityFixture : public ModelFixture {
protected:
    void SetUp() override
    {
        // The sudo entry has two lines and a description, so views that show a first line or a
        // description have something to show.
        put("hosts/web1/sudo", "first line\nsecond", Metadata::parsing("description: the web box\n"));
        put("hosts/web1/password", "login");
        put("hosts/db1/db/postgres", "pg");
        put("accounts/github", "gh");
        put("keys/deploy", "key");
        put("recovery/github", "aaaa\nbbbb");
        put("notes/plan", "note");
        put("files/cert.pem", "file");
        put("misc/thing", "other");
    }

    views::MainWindow& open()
    {
        // A test that needs the model earlier can call start itself; open then reuses that model.
        if (!model) start();
        window = std::make_unique<views::MainWindow>(*model);
        // A fixed size gives every run the same layout for screenshots and for comparisons of row
        // geometry.
        window->resize(1100, 680);
        window->show();
        settle();
        return *window;
    }
    // Runs the deferred syncs of every view.
    static void settle()
    {
        // Several passes let events posted while handling earlier ones run too.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // The visible button of `widget` titled `title`.
    static QPushButton* button(QWidget* widget, const QString& title)
    {
        for (QPushButton* b : widget->findChildren<QPushButton*>())
            if (b->text() == title && b->isVisible()) return b;
        return nullptr;
    }

    // Writes `widget` as <name>-light.png and <name>-dark.png.
    void screenshots(const QString& name, QWidget* widget, const std::function<void()>& arrange = {})
    {
        // The output folder comes from the compile-time VEMRA_SCREENSHOTS macro and is created if
        // missing.
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            window->applyTheme(dark);
            // A widget in a separate top-level window is not covered by applyTheme, so its window
            // gets the dark property, palette and style sheet directly.
            if (widget->window() != window.get()) {
                widget->window()->setProperty(views::theme::darkProperty, dark);
                widget->window()->setPalette(views::theme::palette(dark));
                widget->window()->setStyleSheet(views::theme::styleSheet(dark));
            }
            // arrange runs after each theme switch, so state that a restyle would reset can be set
            // again before the grab.
            if (arrange) arrange();
            settle();
            QTest::qWait(20);
            const QImage image = widget->grab().toImage();
            EXPECT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(folder + u'/' + name + (dark ? "-dark.png" : "-light.png")));
        }
        // The window ends in the light theme, so later steps of the test start from the same look.
        window->applyTheme(false);
    }

    std::unique_ptr<views::MainWindow> window;
};

}  // namespace vemra::test
