#include "EntryViewsFixture.h"
#include "FocusOrder.h"
#include "support/TypeText.h"
#include "app/EntryDraft.h"
#include "app/views/entry/EntryFormFields.h"
#include "app/views/entry/KindPicker.h"
#include "app/views/entry/NamePreview.h"
#include "app/views/entry/NewEntryView.h"
#include "app/views/FilePanels.h"
#include "app/views/SwitchRow.h"

#include <QFileDialog>
#include <QMenu>
#include <QHBoxLayout>
#include <QThreadPool>
#include <QTimer>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <sys/stat.h>

namespace vemra::test {
namespace {

using views::NewEntryView;
using Pairs = std::vector<std::pair<QString, QString>>;

class NewEntry : public EntryViews {
protected:
    NewEntryView& open()
    {
        if (!model) start();
        model->setCreating(true);
        form = new NewEntryView(*model, home.path());
        host(form);
        return *form;
    }
    void kind(const QString& label) { choose(form->kindPicker()->menu()->items(), label); }
    views::DropdownMenu* menu(const char* name) const { return form->findChild<views::DropdownMenu*>(name); }
    QLineEdit* field(const QString& placeholder) const
    {
        QCoreApplication::processEvents();  // rows added to a shown form show on the next turn
        for (QLineEdit* f : form->findChildren<QLineEdit*>())
            if (f->isVisibleTo(form) && f->placeholderText() == placeholder) return f;
        ADD_FAILURE() << "no field " << placeholder.toStdString();
        return nullptr;
    }
    void type(QWidget* widget, const QString& text)
    {
        widget->setFocus();
        typeText(widget, text);
    }
    void typeSecret(const QString& text) { type(form->secretInput(), text); }
    // Presses Return in `widget` and waits for the entry `name`.
    void createWithReturn(QWidget* widget, const QString& name)
    {
        ASSERT_TRUE(form->createButton()->isEnabled()) << name.toStdString();
        QTest::keyClick(widget, Qt::Key_Return);
        ASSERT_TRUE(wait([&] { return names(model->entries()).contains(name); })) << name.toStdString();
        EXPECT_FALSE(model->creating());
    }

    NewEntryView* form = nullptr;
};

TEST_F(NewEntry, EveryKindIsStoredWithItsSecretMetadataAndAuditLine)
{
    // Server, sudo: a host of the ssh configuration, resolved through ssh.
    open();
    EXPECT_EQ(form->draft().sshConfig().hosts, QStringList({"box", "web"}));
    EXPECT_EQ(menu("serverMenu")->accessibleName(), "Choose a server…");
    choose(menu("serverMenu")->items(), "box");
    ASSERT_TRUE(wait([&] { return form->draft().resolved().has_value(); }));
    typeSecret("sudo pass");
    EXPECT_EQ(form->namePreview()->name()->text(), "hosts/box/sudo");
    createWithReturn(form->secretInput(), "hosts/box/sudo");
    EXPECT_EQ(secretBytes("hosts/box/sudo"), "sudo pass");
    EXPECT_EQ(metadataOnDisk("hosts/box/sudo"), Pairs({{"host", "box.example.org"}, {"username", "al"}}));
    EXPECT_EQ(metadataKeys("hosts/box/sudo"), QStringList({"host", "username", "created", "modified"}));

    // Login: a typed host after "Other…", looked up on Return.
    open();
    choose(menu("serverMenu")->items(), "Other…");
    QLineEdit* server = field("alias from ssh config, or a host name");
    ASSERT_TRUE(server);
    choose(menu("secretMenu")->items(), "Login password");
    server = field("alias from ssh config, or a host name");
    typeSecret("login pass");
    type(server, "Web.Example.org");
    // Return in the server field looks it up and creates nothing.
    QTest::keyClick(server, Qt::Key_Return);
    EXPECT_TRUE(model->creating());
    ASSERT_TRUE(wait([&] { return form->draft().resolved().has_value(); }));
    const QString hostname = form->draft().resolved()->hostname;
    EXPECT_EQ(hostname.toLower(), "web.example.org");
    type(form->findChild<QLineEdit*>("descriptionField"), "front end");
    createWithReturn(form->secretInput(), "hosts/web.example.org/password");
    EXPECT_EQ(secretBytes("hosts/web.example.org/password"), "login pass");
    EXPECT_EQ(metadataOnDisk("hosts/web.example.org/password"),
              Pairs({{"description", "front end"}, {"host", hostname}, {"username", *form->draft().resolved()->user}}));

    // Key passphrase: the key file from the panel, shown from the home folder.
    open();
    choose(menu("serverMenu")->items(), "web");
    ASSERT_TRUE(wait([&] { return form->draft().resolved().has_value(); }));
    choose(menu("secretMenu")->items(), "SSH key passphrase");
    nextFile = home.file(".ssh/id_box");
    choose(menu("keyMenu")->items(), "Other file…");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().message, "Choose the private key file");
    EXPECT_EQ(requests.back().folder, home.file(".ssh"));
    EXPECT_TRUE(requests.back().showHidden);
    EXPECT_EQ(form->draft().keyFile(), "~/.ssh/id_box");
    typeSecret("phrase");
    createWithReturn(form->secretInput(), "keys/id_box/passphrase");
    EXPECT_EQ(secretBytes("keys/id_box/passphrase"), "phrase");
    // ssh names the user it would log in as.
    const QString user = form->draft().resolved()->user.value_or(QString());
    EXPECT_FALSE(user.isEmpty());
    EXPECT_EQ(metadataOnDisk("keys/id_box/passphrase"),
              Pairs({{"host", "web.example.org"}, {"username", user}, {"keyfile", "~/.ssh/id_box"}}));

    // Database: the database user, never the ssh user.
    open();
    choose(menu("serverMenu")->items(), "box");
    choose(menu("secretMenu")->items(), "Database password");
    ASSERT_TRUE(wait([&] { return form->draft().resolved().has_value(); }));
    typeSecret("db pass");
    EXPECT_FALSE(form->createButton()->isEnabled());  // which database?
    type(field("name of the database"), "orders");
    type(field("optional"), "app");
    createWithReturn(form->secretInput(), "hosts/box/db/orders");
    EXPECT_EQ(secretBytes("hosts/box/db/orders"), "db pass");
    EXPECT_EQ(metadataOnDisk("hosts/box/db/orders"),
              Pairs({{"host", "box.example.org"}, {"database", "orders"}, {"username", "app"}}));

    // Account.
    open();
    kind("Account");
    type(form->formFields()->primaryField(), "GitHub");
    type(field("your login name"), "al");
    typeSecret("  spaced  ");
    createWithReturn(form->secretInput(), "accounts/github/al");
    EXPECT_EQ(secretBytes("accounts/github/al"), "  spaced  ");
    EXPECT_EQ(metadataOnDisk("accounts/github/al"), Pairs({{"username", "al"}, {"url", "https://GitHub"}}));

    // Access key from a CSV export with a byte order mark and CRLF lines.
    open();
    kind("Access key");
    writeFile(home.file("deploy_accessKeys.csv"),
              "\xEF\xBB\xBFUser name,Access key ID,Secret access key\r\ndeploy-user,AKIAEXAMPLE123,wJalr/EXAMPLEKEY\r\n");
    nextFile = home.file("deploy_accessKeys.csv");
    form->importCSV();
    ASSERT_TRUE(wait([&] { return form->importedLine()->isVisible(); }));
    EXPECT_EQ(form->importedLine()->text(), "Imported from deploy_accessKeys.csv");
    EXPECT_EQ(form->draft().service(), "aws");
    EXPECT_EQ(form->draft().title(), "deploy-user");
    EXPECT_EQ(form->draft().keyID(), "AKIAEXAMPLE123");
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->secretInput())->echoMode(), QLineEdit::Password);
    createWithReturn(form->formFields()->primaryField(), "access/aws/deploy-user");
    EXPECT_EQ(secretBytes("access/aws/deploy-user"), "wJalr/EXAMPLEKEY");
    EXPECT_EQ(metadataOnDisk("access/aws/deploy-user"), Pairs({{"service", "aws"}, {"key_id", "AKIAEXAMPLE123"}}));

    // Recovery codes: Return in the editor is a line break, not Create.
    open();
    kind("Recovery codes");
    type(form->formFields()->primaryField(), "slack");
    auto* codes = qobject_cast<QPlainTextEdit*>(form->secretInput());
    ASSERT_TRUE(codes);
    type(codes, "aaaa-1111");
    QTest::keyClick(codes, Qt::Key_Return);
    QTest::keyClicks(codes, "bbbb-2222");
    EXPECT_TRUE(model->creating());
    EXPECT_EQ(codes->toPlainText(), "aaaa-1111\nbbbb-2222");
    createWithReturn(form->formFields()->primaryField(), "recovery/slack");
    EXPECT_EQ(secretBytes("recovery/slack"), "aaaa-1111\nbbbb-2222");
    EXPECT_EQ(metadataOnDisk("recovery/slack"), Pairs({{"url", "https://slack"}}));

    // Note.
    open();
    kind("Secure note");
    type(form->formFields()->primaryField(), "Office wifi");
    type(form->secretInput(), "hunter2");
    form->create();
    ASSERT_TRUE(wait([&] { return names(model->entries()).contains("notes/office-wifi"); }));
    EXPECT_EQ(secretBytes("notes/office-wifi"), "hunter2");
    EXPECT_EQ(metadataKeys("notes/office-wifi"), QStringList({"created", "modified"}));

    // File: its bytes as they are, its name kept.
    open();
    kind("File");
    EXPECT_FALSE(form->createButton()->isEnabled());
    const QByteArray bytes("{\"client_secret\": \"x\"}\n\0\xff", 26);
    writeFile(home.file("client_secret.json"), bytes);
    nextFile = home.file("client_secret.json");
    form->chooseFile();
    EXPECT_EQ(requests.back().message, "Choose the file to store");
    EXPECT_EQ(form->draft().title(), "client_secret");
    EXPECT_EQ(form->fileLine()->fullText(), "client_secret.json");
    createWithReturn(form->formFields()->primaryField(), "files/client_secret");
    EXPECT_EQ(secretBytes("files/client_secret"), bytes);
    EXPECT_EQ(metadataOnDisk("files/client_secret"), Pairs({{"filename", "client_secret.json"}}));

    std::vector<AuditLine> inserts;
    for (const AuditLine& line : auditLines())
        if (std::get<0>(line) == "insert") inserts.push_back(line);
    EXPECT_EQ(inserts.size(), 9u);
}

TEST_F(NewEntry, CreateWaitsForAValidFreeNameAndASecret)
{
    put("notes/plan", "x");
    open();
    kind("Secure note");
    EXPECT_FALSE(form->createButton()->isEnabled());  // no title
    EXPECT_EQ(form->namePreview()->name()->text(), "…");
    EXPECT_FALSE(form->namePreview()->message()->isVisible());

    type(form->formFields()->primaryField(), "plan");
    type(form->secretInput(), "s");
    EXPECT_FALSE(form->createButton()->isEnabled());  // taken
    EXPECT_EQ(form->namePreview()->message()->text(), views::NamePreview::takenText);
    QTest::keyClick(form->secretInput(), Qt::Key_Return);
    EXPECT_TRUE(model->creating());

    // A typed name differing in case only is free; a tab or "!" is not a name.
    form->namePreview()->toggle()->click();
    EXPECT_EQ(form->namePreview()->field()->text(), "notes/plan");
    QLineEdit* name = form->namePreview()->field();
    name->selectAll();
    QTest::keyClicks(name, "notes/Plan");
    EXPECT_TRUE(form->createButton()->isEnabled());
    EXPECT_FALSE(form->namePreview()->message()->isVisible());
    QTest::keyClicks(name, "!");
    EXPECT_FALSE(form->createButton()->isEnabled());
    EXPECT_EQ(form->namePreview()->message()->text(),
              "invalid entry name 'notes/Plan!': allowed characters are letters, digits, space and -_.@+,=");
    form->draft().setCustomNameText("notes/a\tb");
    EXPECT_FALSE(form->createButton()->isEnabled());
    EXPECT_EQ(name->text(), "notes/a\tb");

    // Back to the suggestion, then editing starts from it again.
    form->namePreview()->toggle()->click();
    EXPECT_EQ(form->namePreview()->toggle()->text(), "Edit name");
    form->namePreview()->toggle()->click();
    EXPECT_EQ(form->namePreview()->field()->text(), "notes/plan");

    // A kind chosen again turns the typed name off; the secret stays for the next text kind.
    kind("Secure note");
    EXPECT_FALSE(form->draft().customName());
    kind("Recovery codes");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(form->secretInput())->toPlainText(), "s\n");  // Return was a line break
}

// A password typed behind the mask never shows in clear when the kind
// changes, and is never stored as codes or a note; what was typed under each
// sort of kind comes back when a kind of that sort is chosen again.
TEST_F(NewEntry, AKindChangeNeverShowsATypedPassword)
{
    open();
    kind("Account");
    type(form->formFields()->primaryField(), "github.com");
    typeSecret("hunter2-pass");
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "masked");
        kind(shown ? "Secure note" : "Recovery codes");
        auto* editor = qobject_cast<QPlainTextEdit*>(form->secretInput());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->toPlainText(), shown ? "aaaa-1111" : "");
        if (!shown) {
            EXPECT_FALSE(form->createButton()->isEnabled());
            type(editor, "aaaa-1111");
        }
        kind("File");
        kind(shown ? "Server" : "Access key");
        auto* field = qobject_cast<QLineEdit*>(form->secretInput());
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), "hunter2-pass");
        EXPECT_EQ(field->echoMode(), shown ? QLineEdit::Normal : QLineEdit::Password);
        QCoreApplication::processEvents();  // the new row shows on the next turn
        if (!shown)
            for (auto* eye : form->findChildren<views::IconButton*>())
                if (eye->toolTip() == "Show" && eye->isVisibleTo(form)) eye->click();
    }
    kind("Recovery codes");
    createWithReturn(form->formFields()->primaryField(), "recovery/github.com");
    EXPECT_EQ(secretBytes("recovery/github.com"), "aaaa-1111");
}

// The kind changes while an access key's CSV is still being read: its
// secret waits behind the mask for a masked kind, never filling the codes.
TEST_F(NewEntry, AnAccessKeyReadAfterAKindChangeStaysMasked)
{
    open();
    kind("Access key");
    writeFile(home.file("keys.csv"), "User name,Access key ID,Secret access key\ndeploy,AKIAEXAMPLE123,wJalr/EXAMPLEKEY\n");
    nextFile = home.file("keys.csv");
    form->importCSV();
    kind("Recovery codes");  // before the read comes back
    ASSERT_TRUE(wait([&] { return form->draft().keyID() == "AKIAEXAMPLE123"; }));
    EXPECT_FALSE(form->importedLine()->isVisible());
    EXPECT_FALSE(form->createButton()->isEnabled());
    kind("Secure note");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(form->secretInput())->toPlainText(), "");
    kind("Access key");
    auto* field = qobject_cast<QLineEdit*>(form->secretInput());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "wJalr/EXAMPLEKEY");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    createWithReturn(form->formFields()->primaryField(), "access/aws/deploy");
    EXPECT_EQ(secretBytes("access/aws/deploy"), "wJalr/EXAMPLEKEY");
}

// What a CSV filled, the access key and the line naming the file, belongs
// to the access-key kind alone: every other kind shows the secret typed for
// it (here, for the masked kinds, before the import), never the key, so
// Create there cannot store the key as a password; back at the access key,
// both are there again.
TEST_F(NewEntry, WhatACSVFilledStaysWithTheAccessKeyKind)
{
    open();
    kind("Server");
    typeSecret("typed before");
    kind("Access key");
    writeFile(home.file("keys.csv"), "User name,Access key ID,Secret access key\ndeploy,AKIAEXAMPLE123,wJalr/EXAMPLEKEY\n");
    nextFile = home.file("keys.csv");
    form->importCSV();
    ASSERT_TRUE(wait([&] { return form->importedLine()->isVisible(); }));
    for (const QString& other : {"Server", "Account", "Recovery codes", "Secure note", "File"}) {
        SCOPED_TRACE(other.toStdString());
        kind(other);
        EXPECT_FALSE(form->importedLine()->isVisibleTo(form));
        const bool masked = other == "Server" || other == "Account";
        if (auto* field = qobject_cast<QLineEdit*>(form->secretInput())) EXPECT_EQ(field->text(), masked ? "typed before" : "");
        if (auto* editor = qobject_cast<QPlainTextEdit*>(form->secretInput())) EXPECT_EQ(editor->toPlainText(), "");
        kind("Access key");
        EXPECT_TRUE(form->importedLine()->isVisibleTo(form));
        EXPECT_EQ(qobject_cast<QLineEdit*>(form->secretInput())->text(), "wJalr/EXAMPLEKEY");
    }
    kind("Account");
    form->draft().setService("github.com");
    createWithReturn(form->secretInput(), "accounts/github.com/login");
    EXPECT_EQ(secretBytes("accounts/github.com/login"), "typed before");
}

// Choosing a server secret rebuilds the rows under the menu; the focus stays
// on it, not on whatever follows them.
TEST_F(NewEntry, ChoosingAServerSecretKeepsTheFocusOnItsMenu)
{
    open();
    menu("secretMenu")->setFocus(Qt::TabFocusReason);
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        chooser.stop();
        for (int i = 0; i < 4; ++i) QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    chooser.start(20);
    QTest::keyClick(menu("secretMenu"), Qt::Key_Space);
    // Offscreen, a menu that closes before its own activation is handled
    // leaves no window active: what counts is where the window's focus is
    // once it is in front again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
    EXPECT_EQ(form->draft().serverSecret(), ServerSecret::database);
    EXPECT_EQ(describe(QApplication::focusWidget()), "secretMenu");
    EXPECT_TRUE(views::theme::showsFocusRing(QApplication::focusWidget()));
}

TEST_F(NewEntry, UnreadableFilesAndBadCSVsChangeNothing)
{
    open();
    kind("File");
    // A FIFO is no file to store: the window does not hang on it.
    const QString fifo = home.file("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    nextFile = fifo;
    form->chooseFile();
    ASSERT_TRUE(form->createButton()->isEnabled());
    form->create();
    ASSERT_TRUE(wait([&] { return model->toast().has_value(); }));
    EXPECT_EQ(toastText(), "cannot read the chosen file");
    EXPECT_TRUE(model->creating());
    EXPECT_TRUE(form->createButton()->isEnabled());
    EXPECT_EQ(form->draft().title(), "pipe");

    // A CSV without the columns: an error, and the form as it was.
    kind("Access key");
    model->dismissToast();
    writeFile(home.file("other.csv"), "notes\r\nnothing here\r\n");
    nextFile = home.file("other.csv");
    form->importCSV();
    ASSERT_TRUE(wait([&] { return model->toast().has_value(); }));
    EXPECT_EQ(toastText(), "the file has no access key id and secret columns");
    EXPECT_EQ(form->draft().keyID(), "");
    EXPECT_FALSE(form->importedLine()->isVisible());
    // A device is no CSV either; it changes nothing and says nothing.
    model->dismissToast();
    nextFile = QStringLiteral("/dev/zero");
    form->importCSV();
    // The file is read on the thread pool and its result handed back through the event loop.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->toast().has_value());
    EXPECT_EQ(form->draft().keyID(), "");

    // A cancelled panel changes nothing.
    nextFile.reset();
    form->importCSV();
    EXPECT_EQ(form->draft().keyID(), "");
}

TEST_F(NewEntry, TheSidebarGroupChoosesTheKindAndEscapeDiscardsTheForm)
{
    start();
    for (const FolderGroup& g : FolderGroup::known())
        if (g.title == "Notes") model->select(g, std::nullopt);
    open();
    EXPECT_EQ(form->draft().kind(), EntryKind::note);
    type(form->secretInput(), "typed");
    QTest::keyClick(form->secretInput(), Qt::Key_Escape);
    EXPECT_FALSE(model->creating());
}

TEST_F(NewEntry, TabFollowsTheRowsOfEveryKind)
{
    struct Case {
        const char* kind;
        std::function<void()> setup;
        QStringList order;
    };
    const QString server = "alias from ssh config, or a host name";
    const std::vector<Case> cases = {
        {"Server", {}, {"kindMenu", "serverMenu", "secretMenu", "secretField", "descriptionField", "Cancel"}},
        {"Server",
         [this] {
             choose(menu("serverMenu")->items(), "Other…");
             choose(menu("secretMenu")->items(), "Database password");
         },
         {"kindMenu", server, "Pick from list", "secretMenu", "name of the database", "optional", "secretField",
          "descriptionField", "Cancel"}},
        {"Server", [this] { choose(menu("secretMenu")->items(), "SSH key passphrase"); },
         {"kindMenu", "serverMenu", "secretMenu", "keyMenu", "secretField", "descriptionField", "Cancel"}},
        {"Account", {}, {"kindMenu", "github.com", "your login name", "https://… optional", "secretField", "descriptionField",
                         "Cancel"}},
        // A typed name and a complete form: the name field and Create join in.
        {"Access key",
         [this] {
             form->draft().setService("aws");
             type(form->secretInput(), "s");
             form->namePreview()->toggle()->click();
         },
         {"kindMenu", "aws", "deploy-user", "AKIA… optional for a single token", "Import CSV…", "secretField",
          "descriptionField", "folder/name", "Cancel", "Create"}},
        {"Recovery codes", {}, {"kindMenu", "github.com", "plainEditor", "descriptionField", "Cancel"}},
        {"Secure note", {}, {"kindMenu", "office wifi", "plainEditor", "descriptionField", "Cancel"}},
        {"File", {}, {"kindMenu", "client-secret", "Choose…", "descriptionField", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        open();
        kind(c.kind);
        QCoreApplication::processEvents();
        if (c.setup) c.setup();
        expectTabOrder(form->kindPicker()->menu(), c.order);
    }
}

TEST_F(NewEntry, FitsTheDetailColumnAndWrapsARefusedLongName)
{
    start();
    for (const auto& [which, size] : detailSizes()) {
        SCOPED_TRACE(which.toStdString());
        model->setCreating(true);
        form = new NewEntryView(*model, home.path());
        host(form, false, size);
        for (const char* label : {"Server", "Account", "Access key", "Recovery codes", "Secure note", "File"}) {
            kind(label);
            QCoreApplication::processEvents();
            for (QWidget* w : {static_cast<QWidget*>(form->formFields()), static_cast<QWidget*>(form->cancelButton()),
                               static_cast<QWidget*>(form->createButton())})
                expectFitsAcross(form, w);
            // Every field keeps room to show what is typed into it.
            for (QLineEdit* f : form->findChildren<QLineEdit*>())
                if (f->isVisibleTo(form))
                    EXPECT_GE(f->width(), 8 * f->fontMetrics().averageCharWidth()) << label << " " << f->placeholderText().toStdString();
            if (QString(label) == "Access key") screenshot("new-entry-access-key-" + which);
        }

        // The stored name follows the typing on one line, whole where it
        // fits, and nothing below it moves.
        kind("Account");
        QCoreApplication::processEvents();
        const int createAt = form->createButton()->mapTo(form, QPoint()).y();
        for (const auto& [placeholder, text] : {std::pair{"github.com", QStringLiteral("wifi-router")},
                                                {"your login name", QStringLiteral("jürgen.ølberg")}}) {
            QLineEdit* f = field(placeholder);
            ASSERT_TRUE(f);
            f->setFocus();
            for (const QChar c : text) {
                typeText(f, c);
                QCoreApplication::processEvents();
                EXPECT_EQ(form->createButton()->mapTo(form, QPoint()).y(), createAt) << f->text().toStdString();
            }
        }
        views::ElidedLabel* stored = form->namePreview()->name();
        EXPECT_EQ(stored->fullText(), "accounts/wifi-router/jürgen.ølberg");
        if (which == "usual") EXPECT_EQ(stored->text(), stored->fullText());
        // A name too long for a folder: the reason wraps under it, the buttons stay.
        const QString name = "notes/" + QString(300, u'x');
        form->namePreview()->toggle()->click();
        form->draft().setCustomNameText(name);
        QCoreApplication::processEvents();
        QLabel* message = form->namePreview()->message();
        ASSERT_TRUE(message->isVisible());
        EXPECT_EQ(message->text(), "invalid entry name '" + name + "': a component must be at most 246 bytes");
        EXPECT_TRUE(wait([&] { return message->height() > 3 * message->fontMetrics().lineSpacing(); }));
        for (QWidget* w : {static_cast<QWidget*>(message), static_cast<QWidget*>(form->cancelButton()),
                           static_cast<QWidget*>(form->createButton())})
            expectFitsAcross(form, w);
        screenshot("new-entry-long-name-" + which);
    }
}

// At the usual size every drop-down shows its whole value, whichever it is,
// and the file row its whole "No file chosen".
TEST_F(NewEntry, DropDownsAndTheFileRowShowTheirWholeText)
{
    start();
    model->setCreating(true);
    form = new NewEntryView(*model, home.path());
    host(form, false, detailSizes().front().second);
    const auto expectWhole = [&] {
        QCoreApplication::processEvents();
        for (auto* d : form->findChildren<views::DropdownMenu*>())
            if (d->isVisibleTo(form)) {
                EXPECT_GE(d->width(), d->sizeHint().width()) << d->accessibleName().toStdString();
            }
    };
    for (const char* secretType : {"Sudo password", "Login password", "Database password", "SSH key passphrase"}) {
        SCOPED_TRACE(secretType);
        choose(menu("secretMenu")->items(), secretType);
        expectWhole();
    }
    for (const char* label : {"Server", "Account", "Access key", "Recovery codes", "Secure note", "File"}) {
        SCOPED_TRACE(label);
        kind(label);
        expectWhole();
    }
    EXPECT_EQ(form->fileLine()->text(), "No file chosen");
    screenshot("new-entry-file-none");
}

TEST_F(NewEntry, KeyboardFocusShowsARingAClickDoesNot)
{
    open();
    kind("Secure note");
    type(form->formFields()->primaryField(), "wifi");
    type(form->secretInput(), "x");
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    auto* toggle = new views::SwitchRow("On", [] { return true; }, {}, buttons);
    QPushButton* link = views::linkButton("A link", buttons);
    row->addWidget(toggle);
    row->addWidget(link);
    form->layout()->addWidget(buttons);
    QCoreApplication::processEvents();
    auto look = [](QWidget* w, Qt::FocusReason reason) {
        w->clearFocus();
        if (reason != Qt::NoFocusReason) w->setFocus(reason);
        QCoreApplication::processEvents();
        return w->grab().toImage();
    };
    const std::vector<std::pair<const char*, QWidget*>> controls = {
        {"drop-down", form->kindPicker()->menu()}, {"flat button", form->cancelButton()},
        {"prominent button", form->createButton()}, {"switch", toggle->control()}, {"link", link}};
    const std::vector<std::pair<const char*, QWidget*>> fields = {
        {"field", form->findChild<QLineEdit*>("descriptionField")}, {"text editor", form->secretInput()}};
    for (bool dark : {false, true}) {
        theme(dark);
        for (const auto& [what, w] : controls) {
            SCOPED_TRACE(std::string(what) + (dark ? " dark" : " light"));
            const QImage plain = look(w, Qt::NoFocusReason);
            EXPECT_NE(look(w, Qt::TabFocusReason), plain);
            EXPECT_EQ(look(w, Qt::MouseFocusReason), plain);
            EXPECT_NE(look(w, Qt::BacktabFocusReason), plain);
        }
        // A text input shows its ring whenever it has the focus; its left edge, where no caret is, tells.
        for (const auto& [what, w] : fields) {
            SCOPED_TRACE(std::string(what) + (dark ? " dark" : " light"));
            const QImage plain = look(w, Qt::NoFocusReason).copy(0, 0, 1, w->height());
            EXPECT_NE(look(w, Qt::MouseFocusReason).copy(0, 0, 1, w->height()), plain);
        }
    }
    theme(false);
    look(form->kindPicker()->menu(), Qt::TabFocusReason);
    screenshot("focus-drop-down");
    look(form->createButton(), Qt::TabFocusReason);
    screenshot("focus-create");
    look(form->findChild<QLineEdit*>("descriptionField"), Qt::TabFocusReason);
    screenshot("focus-field");
    look(toggle->control(), Qt::TabFocusReason);
    screenshot("focus-switch");
}

TEST_F(NewEntry, PanelsOpenInTheHomeFolderNotTheWorkingFolder)
{
    open();
    // Started from some other folder, as a desktop launcher might.
    struct Restore {
        QString folder = QDir::currentPath();
        QByteArray home = qgetenv("HOME");
        ~Restore()
        {
            QDir::setCurrent(folder);
            qputenv("HOME", home);
        }
    } restore;
    TempDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    qputenv("HOME", home.path().toUtf8());
    views::fileChooser::setAnswer({});

    // Runs `open` against the real panel, notes the folder it shows and cancels it.
    auto folderShown = [](const std::function<void()>& open) {
        QString shown;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(w); panel && panel->isVisible()) {
                    shown = panel->directory().absolutePath();
                    panel->reject();
                }
        });
        poll.start();
        open();
        return shown;
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        QString folder;
    };
    const std::vector<Case> cases = {
        {"the file to store", [&] { form->chooseFile(); }, home.path()},
        {"the access key CSV", [&] { form->importCSV(); }, home.path()},
        {"the ssh key",
         [&] {
             choose(menu("secretMenu")->items(), "SSH key passphrase");
             QCoreApplication::processEvents();
             choose(menu("keyMenu")->items(), "Other file…");
         },
         home.file(".ssh")},
        {"a panel with no folder of its own", [] { views::runPanel(nullptr, {}); }, home.path()},
        {"a panel whose folder is gone",
         [&] {
             views::PanelRequest request;
             request.startFolder = home.file("gone");
             views::runPanel(nullptr, request);
         },
         home.path()},
        {"a save panel",
         [] {
             views::PanelRequest request;
             request.save = true;
             request.proposedName = "key.age";
             views::runPanel(nullptr, request);
         },
         home.path()},
    };
    for (const Case& c : cases) EXPECT_EQ(folderShown(c.open), QDir(c.folder).absolutePath()) << c.what;
}

TEST_F(NewEntry, Screenshots)
{
    open();
    const std::vector<std::pair<QString, QString>> kinds = {{"Server", "server"},           {"Account", "account"},
                                                            {"Access key", "access-key"}, {"Recovery codes", "recovery"},
                                                            {"Secure note", "note"},       {"File", "file"}};
    for (const auto& [label, file] : kinds) {
        kind(label);
        if (label == "Server") {
            choose(menu("serverMenu")->items(), "box");
            ASSERT_TRUE(wait([&] { return form->draft().resolved().has_value(); }));
            choose(menu("secretMenu")->items(), "SSH key passphrase");
        }
        if (label == "Access key") {
            type(form->formFields()->primaryField(), "aws");
            put("access/aws/default", "x");
            model->refresh();
            ASSERT_TRUE(wait([&] { return names(model->entries()).contains("access/aws/default"); }));
        }
        if (label == "File") {
            writeFile(home.file("client_secret.json"), "{\"installed\": {}}\n");
            nextFile = home.file("client_secret.json");
            form->chooseFile();
        }
        if (label == "Recovery codes") qobject_cast<QPlainTextEdit*>(form->secretInput())->setPlainText("aaaa-1111\nbbbb-2222");
        screenshot("new-entry-" + file);
    }
}

}  // namespace
}  // namespace vemra::test
