#include "EntryViewsFixture.h"
#include "app/EntryDraft.h"
#include "app/views/entry/EntryFormFields.h"
#include "app/views/entry/KindPicker.h"
#include "app/views/entry/NamePreview.h"
#include "app/views/entry/NewEntryView.h"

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
        QTest::keyClicks(widget, text);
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
    type(server, "Web.Example.org");
    typeSecret("login pass");
    type(form->findChild<QLineEdit*>("descriptionField"), "front end");
    createWithReturn(form->secretInput(), "hosts/web.example.org/password");
    EXPECT_EQ(secretBytes("hosts/web.example.org/password"), "login pass");
    EXPECT_EQ(metadataOnDisk("hosts/web.example.org/password"),
              Pairs({{"description", "front end"}, {"host", "Web.Example.org"}}));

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
    EXPECT_EQ(form->fileLine()->text(), "client_secret.json");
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
    QTest::qWait(200);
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
        if (label == "Recovery codes") qobject_cast<QPlainTextEdit*>(form->secretInput())->setPlainText("aaaa-1111\nbbbb-2222");
        screenshot("new-entry-" + file);
    }
}

}  // namespace
}  // namespace vemra::test
