/*
 * Drives the entry detail pane and the main window through Qt Test to check how a stored entry's
 * secret, fields, name and recovery codes behave when a user reveals, copies, edits, renames,
 * trashes or tabs through them. The Detail fixture builds on EntryViews: it opens a pane on one
 * entry, or a whole main window with that entry selected, and keeps the current pane in `pane` for
 * the helpers. The helpers reveal the secret and wait for the model to record it, poll the store
 * until the user fields match, list the row keys shown and filter audit lines by verb. Most steps
 * either click or type and then wait for asynchronous store work, or advance the fixture's
 * scheduler to move timed reveals and clipboard clears forward.
 */
#include "EntryViewsFixture.h"
#include "FocusOrder.h"
#include "SecretEditorRoads.h"
#include "app/views/EntryListView.h"
#include "app/views/settings/ElidedLabel.h"
#include "app/views/MainWindow.h"
#include "app/views/SelectableList.h"
#include "app/views/SecretText.h"
#include "app/views/TintedLabel.h"
#include "app/views/entry/EntryDetailView.h"
#include "app/views/entry/FieldsEditor.h"
#include "app/views/entry/KindPicker.h"
#include "app/views/entry/NewEntryView.h"
#include "app/views/entry/RecoveryCodesView.h"
#include "app/views/entry/SecretSection.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace vemra::test {
namespace {

using views::EntryDetailView;
using Pairs = std::vector<std::pair<QString, QString>>;

// Each call to open or showInWindow points `pane` at the newest detail pane, and every helper
// below acts on that pane, so a test that opens a second entry leaves the first pane out of reach.
class Detail : public EntryViews {
protected:
    // Starts the model lazily on first use, so entries put() before the first open are already in
    // the store when the pane reads them.
    EntryDetailView& open(const QString& name)
    {
        if (!model) start();
        pane = new EntryDetailView(*model, EntryName(name));
        host(pane);
        return *pane;
    }
    // The main window, active, with `name` selected; `pane` is its detail pane.
    std::unique_ptr<views::MainWindow> showInWindow(const QString& name)
    {
        // The selection is set before the window is built, so the split shows this entry's detail
        // pane from the start.
        if (!model) start();
        model->setSelection(EntryName(name));
        auto shown = std::make_unique<views::MainWindow>(*model);
        shown->show();
        shown->activateWindow();
        // Waits up to 60 seconds for the window to become active, since focus and Tab behaviour
        // need an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown.get(), 60000));
        // The window is synced before its split so the split's pane exists before it is read.
        shown->sync();
        shown->split()->sync();
        // The split's pane is cast and checked; if it is not a detail pane, `pane` ends up null
        // and the EXPECT reports it.
        pane = qobject_cast<EntryDetailView*>(shown->split()->pane());
        EXPECT_TRUE(pane);
        return shown;
    }
    // Needs an open pane; it dereferences `pane` and its secret section without checking.
    views::SecretSection& secret() const { return *pane->secret(); }
    void reveal()
    {
        secret().revealButton()->click();
        // The model's revealed set changes asynchronously; processEvents after the wait lets the
        // view apply the revealed state before the test inspects widgets.
        ASSERT_TRUE(wait([&] { return model->revealed().contains(pane->entry()); }));
        QCoreApplication::processEvents();
    }
    // Waits until the store's metadata of the pane's entry is `fields` (stamps left out).
    bool storedFieldsAre(const Pairs& fields)
    {
        return wait([&] {
            Pairs now;
            // Rebuilds the key/value list from the store on every poll, so the wait ends as soon
            // as a save lands in exactly this order.
            for (const auto& f : model->metadata().value(pane->entry()).userFields()) now.emplace_back(f.key, f.value);
            return now == fields;
        });
    }
    QStringList rowKeys() const
    {
        // Pending events are flushed first, so rows the editor rebuilds after a save or refresh
        // are in place before their keys are read.
        QCoreApplication::processEvents();
        QStringList keys;
        for (auto* row : pane->fields()->rows()) keys << row->key()->text();
        return keys;
    }
    std::vector<AuditLine> auditOf(const QString& verb) const
    {
        std::vector<AuditLine> out;
        // Keeps the fixture's audit lines whose first element, the verb, matches, in their
        // recorded order.
        for (const AuditLine& l : auditLines())
            if (std::get<0>(l) == verb) out.push_back(l);
        return out;
    }

    // Owned by whatever host() attaches it to; replaced on each open.
    EntryDetailView* pane = nullptr;
};

TEST_F(Detail, RevealCountsDownAndHidesCopyEditAndSave)
{
    put("hosts/web1/sudo", "\n first line \nsecond\n");
    open("hosts/web1/sudo");
    // While masked, the mask label shows a row of 18 mask characters instead of the secret.
    EXPECT_EQ(secret().mask()->text(), QString(18, QChar(0x2022)));
    EXPECT_EQ(secret().revealButton()->toolTip(), "Reveal (Ctrl+Shift+R)");
    EXPECT_EQ(secret().copyButton()->toolTip(), "Copy (Ctrl+Shift+C)");
    reveal();
    EXPECT_TRUE(secret().text()->isVisible());
    EXPECT_FALSE(secret().mask()->isVisible());
    // The shown text drops the leading and trailing newline of the stored secret but keeps the
    // spaces inside its first line.
    EXPECT_EQ(secret().text()->text(), " first line \nsecond");
    EXPECT_TRUE(secret().hideButton()->isVisible());

    // The countdown rounds up and never shows 0.
    scheduler->advance(0.8);
    // The numbers fit a 30 s reveal: 0.8 s gone leaves 29.2 s, rounded up to 30; after 28.9 s
    // more, 0.3 s is left and shows as 1, not 0; the final 0.3 s ends the reveal.
    secret().statusLine()->tick();
    EXPECT_EQ(secret().statusLine()->hides()->text(), "Hides in 30 s");
    scheduler->advance(28.9);
    secret().statusLine()->tick();
    EXPECT_EQ(secret().statusLine()->hides()->text(), "Hides in 1 s");
    scheduler->advance(0.3);
    QCoreApplication::processEvents();
    // Once time is up the model drops the reveal, the mask returns, the clear text is emptied and
    // the countdown is hidden.
    EXPECT_FALSE(model->revealed().contains(pane->entry()));
    EXPECT_TRUE(secret().mask()->isVisible());
    EXPECT_TRUE(secret().text()->text().isEmpty());
    EXPECT_FALSE(secret().statusLine()->hides()->isVisibleTo(pane));

    // Hide at once.
    reveal();
    // The Hide button ends the reveal without waiting for the countdown.
    secret().hideButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(secret().mask()->isVisible());

    // Copy: a countdown of its own, restarted by the next copy.
    secret().copyButton()->click();
    // Copy goes through the model, which records a clipboard deadline for the entry; the status
    // line then counts down from the model's clipboard time.
    ASSERT_TRUE(wait([&] { return model->copiedUntil().contains(pane->entry()); }));
    secret().statusLine()->tick();
    EXPECT_EQ(secret().statusLine()->copied()->text(), QStringLiteral("Copied. Clears in %1 s").arg(model->clipboardSeconds()));

    // Edit with the whole text, save it as typed.
    reveal();
    // Editing needs a revealed secret; the editor gets the stored text as it is, leading and
    // trailing newlines included, unlike the trimmed view above.
    secret().editButton()->click();
    ASSERT_TRUE(secret().editing());
    EXPECT_EQ(secret().editor()->toPlainText(), "\n first line \nsecond\n");
    // While the editor is open the reveal countdown is not shown.
    EXPECT_FALSE(secret().statusLine()->hides()->isVisibleTo(pane));
    // Escape closes the editor and empties it, undo history and all.
    QTest::keyClick(secret().editor(), Qt::Key_Escape);
    // After Escape the editor holds no text and no undo steps, so the discarded secret cannot be
    // brought back with undo.
    EXPECT_FALSE(secret().editing());
    EXPECT_EQ(secret().editor()->toPlainText(), "");
    EXPECT_FALSE(secret().editor()->document()->isUndoAvailable());
    secret().editButton()->click();
    secret().editor()->setPlainText("new secret\nnote");
    // Ctrl+S saves and closes the editor; the save is asynchronous and is confirmed by the toast.
    QTest::keyClick(secret().editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(secret().editing());
    ASSERT_TRUE(wait([&] { return toastText() == "Saved hosts/web1/sudo"; }));
    // The bytes are exactly as typed, with no newline added at the end.
    EXPECT_EQ(secretBytes("hosts/web1/sudo"), "new secret\nnote");
    // Saving also ends the reveal.
    EXPECT_FALSE(model->revealed().contains(pane->entry()));
    EXPECT_EQ(auditOf("edit"), std::vector<AuditLine>({{"edit", "hosts/web1/sudo", "", "app"}}));
    // Three reveals were made above: the timed one, the one hidden at once and the one before
    // editing.
    EXPECT_EQ(auditOf("reveal").size(), 3u);
    EXPECT_EQ(auditOf("copy").size(), 1u);
}

TEST_F(Detail, ABinarySecretIsNeverWrittenBackFromItsText)
{
    // The explicit length of 8 keeps the embedded zero byte, which a plain C string would cut
    // short.
    put("files/blob", QByteArray("\xff\xfe\x00 data", 8));
    // Two lines, the second of which is not text, so the codes view shows two rows.
    put("recovery/bin", QByteArray("code1\n\xff\n", 8));
    open("files/blob");
    reveal();
    secret().editButton()->click();
    // Edit is refused with a toast, and the editor never opens.
    EXPECT_FALSE(secret().editing());
    EXPECT_EQ(toastText(), "this secret is not text, so it cannot be edited here");

    open("recovery/bin");
    reveal();
    ASSERT_EQ(secret().codes()->rows().size(), 2);
    secret().codes()->rows()[0]->toggle()->click();
    EXPECT_EQ(toastText(), "this secret is not text, so its codes cannot be marked here");
    // After the store settles the bytes are unchanged and no edit was audited, so the refused mark
    // wrote nothing back.
    awaitStoreWork();
    EXPECT_EQ(secretBytes("recovery/bin"), QByteArray("code1\n\xff\n", 8));
    EXPECT_TRUE(auditOf("edit").empty());
}

TEST_F(Detail, RenameMenuAndTrash)
{
    // The created stamp cannot be parsed and the modified one can, so only the modified line is
    // shown.
    put("notes/plan", "x", Metadata::parsing("description: the plan\ncreated: nonsense\nmodified: 2026-01-02T03:04:05Z\n"));
    open("notes/plan");
    EXPECT_EQ(pane->title()->text(), "plan");
    EXPECT_EQ(pane->storedName()->text(), "notes/plan");
    EXPECT_FALSE(pane->created()->isVisibleTo(pane));
    EXPECT_TRUE(pane->modified()->isVisibleTo(pane));
    EXPECT_TRUE(pane->modified()->text().startsWith("Modified "));

    // Escape keeps the name; choosing the item again starts from the stored name.
    choose(pane->menu()->items(), "Change stored name");
    // Escape in the rename field drops the typed "x"; choosing the menu item again refills the
    // field from the stored name, not from the last typing.
    ASSERT_TRUE(pane->renaming());
    QLineEdit* field = pane->renameField();
    EXPECT_EQ(field->text(), "notes/plan");
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(pane->renaming());
    choose(pane->menu()->items(), "Change stored name");
    EXPECT_EQ(field->text(), "notes/plan");

    // A refused name stays typed, the reason under it; typing on hides the reason.
    field->setText("notes/bad!");
    // A name with a character outside the allowed set is refused on the spot: the field stays
    // open, the reason shows under it and no toast is raised.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(pane->renaming());
    EXPECT_EQ(field->text(), "notes/bad!");
    EXPECT_TRUE(pane->renameProblem()->isVisible());
    EXPECT_EQ(pane->renameProblem()->text(),
              "invalid entry name 'notes/bad!': allowed characters are letters, digits, space and -_.@+,=");
    EXPECT_FALSE(model->toast().has_value());
    put("notes/other", "y");
    field->setText("notes/other");
    QTest::keyClick(field, Qt::Key_Return);
    // A clash with an existing entry is found by the store, so the test waits for the reason to
    // appear.
    ASSERT_TRUE(wait([&] { return pane->renameProblem()->isVisible(); }));
    EXPECT_EQ(pane->renameProblem()->text(), "entry notes/other already exists.");
    EXPECT_EQ(field->text(), "notes/other");
    EXPECT_TRUE(pane->renaming());
    QTest::keyClicks(field, "s");
    // Any further typing hides the reason.
    EXPECT_FALSE(pane->renameProblem()->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(pane->renaming());
    // Cancelling after the refusals leaves the entry as it was.
    EXPECT_EQ(pane->title()->text(), "plan");

    choose(pane->menu()->items(), "Change stored name");
    field->setText("notes/plan-b");
    QTest::keyClick(field, Qt::Key_Return);
    // A successful rename moves the model's selection to the new name; the single mv audit line
    // carries the old and the new name.
    ASSERT_TRUE(wait([&] { return model->selection() == EntryName("notes/plan-b"); }));
    EXPECT_EQ(auditOf("mv"), std::vector<AuditLine>({{"mv", "notes/plan", "notes/plan-b", "app"}}));

    open("notes/plan-b");
    choose(pane->menu()->items(), "Move to Trash");
    ASSERT_TRUE(wait([&] { return toastText() == "Moved notes/plan-b to the trash"; }));
    // notes/plan was renamed away and notes/plan-b trashed, so only notes/other is listed.
    EXPECT_EQ(names(model->entries()), QStringList({"notes/other"}));
    EXPECT_EQ(auditOf("rm").size(), 1u);
}

TEST_F(Detail, FieldsAreEditedAddedAndRemoved)
{
    put("hosts/web1/sudo", "x", Metadata::parsing("host: web1\ndescription: box\ncreated: 2026-01-01T00:00:00Z\n"));
    open("hosts/web1/sudo");
    // Rows show description first, even though host comes first in the stored metadata.
    EXPECT_EQ(rowKeys(), QStringList({"description", "host"}));

    // Return in a key moves on, Return in a value saves (description first now).
    auto rows = pane->fields()->rows();
    rows[1]->value()->setFocus();
    rows[1]->value()->selectAll();
    // Select-all and typing replace the value; Return in a value saves it, and the trailing space
    // is trimmed in the store.
    QTest::keyClicks(rows[1]->value(), "web1.example.org ");
    QTest::keyClick(rows[1]->value(), Qt::Key_Return);
    ASSERT_TRUE(storedFieldsAre({{"description", "box"}, {"host", "web1.example.org"}}));
    // Writing user fields keeps the created stamp as it was.
    EXPECT_EQ(model->metadata().value(pane->entry())["created"], "2026-01-01T00:00:00Z");

    // Two blank rows survive a refresh that changes nothing here.
    pane->fields()->addField();
    // Blank rows are drafts that are not stored, and a refresh with nothing new for this entry
    // must not wipe them.
    pane->fields()->addField();
    EXPECT_EQ(rowKeys(), QStringList({"description", "host", "", ""}));
    bool refreshed = false;
    model->refresh([&] { refreshed = true; });
    ASSERT_TRUE(wait([&] { return refreshed; }));
    EXPECT_EQ(rowKeys(), QStringList({"description", "host", "", ""}));

    // A key typed with capitals and spaces, committed by focus leaving the row.
    rows = pane->fields()->rows();
    rows[2]->key()->setFocus();
    // The key " Owner " is stored as "owner": trimmed and lowercased.
    QTest::keyClicks(rows[2]->key(), " Owner ");
    QTest::keyClick(rows[2]->key(), Qt::Key_Return);
    EXPECT_TRUE(rows[2]->value()->hasFocus());
    QTest::keyClicks(rows[2]->value(), "al");
    rows[0]->key()->setFocus();  // focus leaves the row
    // Moving the focus out of the row commits it; once saved, the blank draft row disappears.
    ASSERT_TRUE(storedFieldsAre({{"description", "box"}, {"host", "web1.example.org"}, {"owner", "al"}}));
    ASSERT_TRUE(wait([&] { return rowKeys() == QStringList({"description", "host", "owner"}); }));

    // A key the metadata text cannot carry: refused, the row keeps it.
    pane->fields()->addField();
    rows = pane->fields()->rows();
    rows[3]->key()->setFocus();
    // A key containing ":" is refused with a toast; the row keeps the typed key so it can be
    // corrected.
    QTest::keyClicks(rows[3]->key(), "a:b");
    QTest::keyClick(rows[3]->key(), Qt::Key_Return);
    QTest::keyClicks(rows[3]->value(), "v");
    QTest::keyClick(rows[3]->value(), Qt::Key_Return);
    ASSERT_TRUE(wait([&] { return model->toast().has_value(); }));
    EXPECT_EQ(toastText(), "field name \"a:b\" contains \":\"");
    EXPECT_EQ(rowKeys(), QStringList({"description", "host", "owner", "a:b"}));

    // Removing a row saves the rest ("created" is never written from a row).
    rows[3]->key()->selectAll();
    // Renaming the refused row to "created" and then removing host: the store keeps only
    // description and owner, the created stamp is untouched, and no row writes "created".
    QTest::keyClicks(rows[3]->key(), "created");
    pane->fields()->removeField(rows[1]->id());
    ASSERT_TRUE(storedFieldsAre({{"description", "box"}, {"owner", "al"}}));
    EXPECT_EQ(model->metadata().value(pane->entry())["created"], "2026-01-01T00:00:00Z");
    // Three metadata writes: the host change, the new owner field and the removal; the refused
    // save counts for none.
    EXPECT_EQ(auditOf("meta").size(), 3u);
}

TEST_F(Detail, TabFollowsThePaneWithFieldsAddedLater)
{
    put("hosts/web1/sudo", "x", Metadata::parsing("description: box\nhost: web1\n"));
    open("hosts/web1/sudo");
    auto rows = pane->fields()->rows();
    ASSERT_EQ(rows.size(), 2);
    // Every field row takes three Tab stops, key, value and Remove, followed by the controls
    // around the rows.
    const QStringList row{"fieldKey", "value", "Remove field"};
    const QStringList around{"Add field", "More", "Reveal (Ctrl+Shift+R)", "Copy (Ctrl+Shift+C)"};
    expectTabOrder(rows[0]->key(), row + row + around);

    // A row added after the pane was built comes before "Add field", as it shows.
    pane->fields()->addField();
    // The new row's three stops come right after the old rows, not at the end of the pane's Tab
    // chain.
    expectTabOrder(rows[0]->key(), row + row + row + around);

    // From the rename field on into the pane.
    choose(pane->menu()->items(), "Change stored name");
    // From the rename field, Tab goes on to More and then Reveal; backwards from More it returns
    // to the rename field.
    EXPECT_EQ(tabbing(pane->renameField(), 2), QStringList({"More", "Reveal (Ctrl+Shift+R)"}));
    EXPECT_EQ(tabbing(pane->menu(), 1, false), QStringList({"renameField"}));
}

TEST_F(Detail, FitsTheDetailColumnWithLongNamesAndFields)
{
    // A 128-character stored name whose last part, the title, is 60 characters long.
    const QString name = "notes/" + QString(30, u'a') + "/" + QString(30, u'b') + "/" + QString(60, u't');
    // A 241-character description, far wider than the value field, and a short host.
    put(name, "x", Metadata::parsing("description: " + QString(40, u'w').toUtf8() + " " + QString(200, u'v').toUtf8() +
                                     "\nhost: web1\n"));
    start();
    // Each size from the fixture gets a fresh pane, so no layout state carries over between sizes.
    for (const auto& [which, size] : detailSizes()) {
        SCOPED_TRACE(which.toStdString());
        pane = new EntryDetailView(*model, EntryName(name));
        host(pane, false, size);
        for (auto* row : pane->fields()->rows()) {
            // Every row must fit across the pane at this size.
            expectFitsAcross(pane, row);
            // A value wider than its field shows its start.
            QLineEdit* value = row->value();
            // Grabbing the field makes it lay out and paint, so the caret rectangle read next
            // matches what is shown.
            value->grab();
            const QRect caret = value->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // A caret in the left half means the field shows the value's start, not its end.
            EXPECT_LT(caret.center().x(), value->width() / 2) << value->text().toStdString();
        }
        // A value cut by the field ends in "…" until it is edited; one that fits shows whole.
        const auto rows = pane->fields()->rows();
        ASSERT_EQ(rows.size(), 2);
        views::ElidedField* description = rows[0]->value();
        // Unfocused, the long description shows its start and ends in an ellipsis; with focus it
        // shows the full text for editing, while the short host shows whole.
        EXPECT_TRUE(description->shownText().startsWith(QString(3, u'w')));
        EXPECT_TRUE(description->shownText().endsWith(u'…')) << description->shownText().toStdString();
        EXPECT_EQ(rows[1]->value()->shownText(), "web1");
        description->setFocus();
        EXPECT_EQ(description->shownText(), description->text());
        description->clearFocus();
        expectFitsAcross(pane, pane->fields()->addButton());
        expectFitsAcross(pane, pane->modified());
        // A title cut by the column ends in "…"; the stored name loses its
        // middle on one line, as the new-entry form shows it, and a cut one
        // is not offered for copying.
        EXPECT_EQ(pane->title()->fullText(), QString(60, u't'));
        EXPECT_TRUE(pane->title()->text().endsWith(u'…')) << pane->title()->text().toStdString();
        // The title's right edge stays left of the menu button.
        EXPECT_LE(pane->title()->mapTo(pane, QPoint(pane->title()->width(), 0)).x(), pane->menu()->mapTo(pane, QPoint()).x());
        views::ElidedLabel* stored = pane->storedName();
        expectFitsAcross(pane, stored);
        // The stored name keeps to a single line, cut in the middle so its start and end both
        // remain.
        EXPECT_EQ(stored->height(), stored->fontMetrics().height());
        EXPECT_TRUE(stored->text().startsWith("notes/aaa")) << stored->text().toStdString();
        EXPECT_TRUE(stored->text().endsWith("ttt")) << stored->text().toStdString();
        EXPECT_TRUE(stored->text().contains(u'…'));
        // A cut stored name takes no text interaction, so the shortened text cannot be selected or
        // copied.
        EXPECT_EQ(stored->textInteractionFlags(), Qt::NoTextInteraction);
        screenshot("detail-long-title-" + which);
        // The menu button's right edge stays within the pane.
        EXPECT_LE(pane->menu()->mapTo(pane, QPoint(pane->menu()->width(), 0)).x(), pane->width());
        // A refused long name: the reason wraps under the field, the menu stays.
        choose(pane->menu()->items(), "Change stored name");
        // The long name with "!" is refused; the reason must wrap to more than two lines, stay
        // inside the pane and leave the menu in place.
        pane->renameField()->setText(name + "!");
        QTest::keyClick(pane->renameField(), Qt::Key_Return);
        ASSERT_TRUE(pane->renameProblem()->isVisible());
        EXPECT_TRUE(wait([&] { return pane->renameProblem()->height() > 2 * pane->renameProblem()->fontMetrics().lineSpacing(); }));
        EXPECT_LE(pane->renameProblem()->geometry().right(), pane->width());
        EXPECT_LE(pane->menu()->mapTo(pane, QPoint(pane->menu()->width(), 0)).x(), pane->width());
        screenshot("detail-long-name-" + which);
    }
}

TEST_F(Detail, RecoveryCodesToggleCopyAndCRLF)
{
    // Lines end in CRLF, one line is blank, one carries the used mark and one has spaces around
    // its code.
    put("recovery/github", "aaaa-1111\r\n[used] bbbb-2222\r\n\r\n  cccc-3333  \r\n");
    open("recovery/github");
    EXPECT_EQ(secret().copyButton()->toolTip(), "Copy the next unused code (Ctrl+Shift+C)");
    reveal();
    views::RecoveryCodesView& codes = *secret().codes();
    auto rows = codes.rows();
    // The blank line makes no row, so four lines give three codes.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->code()->text(), "aaaa-1111");
    EXPECT_FALSE(rows[0]->used());
    EXPECT_EQ(rows[0]->toggle()->toolTip(), "Mark as used");
    EXPECT_EQ(rows[1]->code()->text(), "bbbb-2222");
    EXPECT_TRUE(rows[1]->used());
    EXPECT_EQ(rows[1]->toggle()->toolTip(), "Mark as unused");
    // Spaces around a code are kept as they are.
    EXPECT_EQ(rows[2]->code()->text(), "  cccc-3333  ");

    // Copy a used code: without its mark or CR, and it stays used.
    rows[1]->copy()->click();
    // Copying a single code puts only the code on the clipboard, without the mark or the CR, and
    // audits it as "app line".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bbbb-2222");
    EXPECT_EQ(auditOf("copy"), std::vector<AuditLine>({{"copy", "recovery/github", "", "app line"}}));

    // Two quick toggles: both marks reach the store, the CRs stay.
    rows[0]->toggle()->click();
    // Two toggles sent at once must both reach the store, each as its own edit.
    rows[2]->toggle()->click();
    ASSERT_TRUE(wait([&] { return auditOf("edit").size() == 2; }));
    ASSERT_TRUE(wait([&] {
        return model->revealed().value(pane->entry()).text() ==
               "[used] aaaa-1111\r\n[used] bbbb-2222\r\n\r\n[used]   cccc-3333  \r\n";
    }));
    EXPECT_EQ(secretBytes("recovery/github"), "[used] aaaa-1111\r\n[used] bbbb-2222\r\n\r\n[used]   cccc-3333  \r\n");
    EXPECT_EQ(auditOf("edit")[0], AuditLine("edit", "recovery/github", "", "app recovery toggle"));
    QCoreApplication::processEvents();
    // The rows are rebuilt after the edits, so they are read afresh.
    rows = codes.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->used() && rows[1]->used() && rows[2]->used());
}

TEST_F(Detail, ScreenshotsMaskedRevealedEditingAndCodes)
{
    put("hosts/web1/sudo", "correct horse battery staple\nsecond line",
        Metadata::parsing("description: the web box\nhost: web1.example.org\nusername: deploy\n"));
    put("recovery/github", "aaaa-1111\n[used] bbbb-2222\ncccc-3333\ndddd-4444\n",
        Metadata::parsing("url: https://github.com\n"));
    open("hosts/web1/sudo");
    screenshot("detail-masked");
    // A Tab focus reason makes the button show its focus ring in the screenshot.
    pane->fields()->rows()[1]->remove()->setFocus(Qt::TabFocusReason);
    screenshot("detail-remove-focused");
    reveal();
    secret().copyButton()->click();
    // Waiting for the clipboard deadline means the copied status is on screen when the shot is
    // taken.
    ASSERT_TRUE(wait([&] { return model->copiedUntil().contains(pane->entry()); }));
    screenshot("detail-revealed");
    secret().text()->setFocus(Qt::TabFocusReason);
    screenshot("detail-revealed-focused");
    secret().editButton()->click();
    screenshot("detail-editing");
    open("recovery/github");
    reveal();
    screenshot("detail-recovery");
    secret().codes()->rows()[2]->toggle()->setFocus(Qt::TabFocusReason);
    screenshot("detail-recovery-toggle-focused");
    secret().codes()->rows()[2]->copy()->setFocus(Qt::TabFocusReason);
    screenshot("detail-recovery-copy-focused");
}

// On X11 a selectable text feeds PRIMARY and its own Ctrl+C the clipboard,
// unhinted, uncleared and unaudited: the secret and its codes offer neither;
// their copy keys go through the model as the copy buttons do.
TEST_F(Detail, CopyKeysNotTheMouseTakeRevealedSecretsAndCodes)
{
    // Skips when there is no real X display.
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    put("hosts/web1/sudo", "first line\nsecond line");
    put("recovery/github", "aaaa-1111\n[used] bbbb-2222\n");
    // Both selections start as "before", so any write to either one shows up.
    xclipIn("primary", "before");
    xclipIn("clipboard", "before");
    // True when the clipboard offers the KDE password manager hint target.
    const auto hinted = [] {
        return xclipOut("clipboard", "TARGETS").value_or("").contains("x-kde-passwordManagerHint");
    };

    open("hosts/web1/sudo");
    reveal();
    views::SecretText* text = secret().text();
    // selectByMouse returns true when a context menu opened; it must not, and the drag must leave
    // both selections untouched.
    EXPECT_FALSE(selectByMouse(text)) << "a context menu opened";
    EXPECT_EQ(xclipOut("primary"), "before");
    EXPECT_EQ(xclipOut("clipboard"), "before");
    EXPECT_TRUE(auditOf("copy").empty());
    text->setFocus();
    // Both Ctrl+C and Ctrl+Shift+C copy through the model: each adds an audit line and puts the
    // hinted first line on the clipboard.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        xclipIn("clipboard", "before");
        // The count is taken before the key press, so the wait checks for exactly one new copy.
        const size_t copies = auditOf("copy").size();
        QTest::keyClick(text, Qt::Key_C, modifiers);
        ASSERT_TRUE(wait([&] { return auditOf("copy").size() == copies + 1; }));
        EXPECT_EQ(xclipOut("clipboard"), "first line");
        EXPECT_TRUE(hinted());
    }
    xclipIn("clipboard", "before");
    secret().copyButton()->click();
    // Two key copies and the button make three audit lines; the button's copy is the third one.
    ASSERT_TRUE(wait([&] { return auditOf("copy").size() == 3; }));
    EXPECT_EQ(xclipOut("clipboard"), "first line");
    EXPECT_TRUE(hinted());
    EXPECT_EQ(auditOf("copy")[2], AuditLine("copy", "hosts/web1/sudo", "", "app"));

    open("recovery/github");
    reveal();
    const auto rows = secret().codes()->rows();
    ASSERT_EQ(rows.size(), 2);
    xclipIn("clipboard", "before");
    // A code must not be selectable by the mouse either; its Ctrl+C copies that one code, audited
    // as a line copy, and PRIMARY stays untouched throughout.
    EXPECT_FALSE(selectByMouse(rows[1]->code())) << "a context menu opened";
    EXPECT_EQ(xclipOut("clipboard"), "before");
    rows[1]->code()->setFocus();
    QTest::keyClick(rows[1]->code(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(xclipOut("clipboard"), "bbbb-2222");
    EXPECT_TRUE(hinted());
    EXPECT_EQ(auditOf("copy").back(), AuditLine("copy", "recovery/github", "", "app line"));
    EXPECT_EQ(xclipOut("primary"), "before");
}

// Every editor that holds a secret in clear, taken every way a user takes
// text: only its copy keys and its menu's Copy reach the clipboard, through
// the model; copies from a stored entry leave an audit line, those of a
// secret still being typed none.
TEST_F(Detail, SecretEditorsCopyOnlyThroughTheModel)
{
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    put("hosts/web1/sudo", "stored secret\nsecond line");
    start();
    // Opens a hosted new-entry form of the given kind, types into its secret input and clicks
    // every visible Show button, so the typed secret is in clear when it is tested.
    const auto newEntry = [&](const char* kind, const QString& typed) -> QWidget* {
        model->setCreating(true);
        auto* form = new views::NewEntryView(*model, home.path());
        host(form);
        choose(form->kindPicker()->menu()->items(), kind);
        QCoreApplication::processEvents();
        QWidget* input = form->secretInput();
        input->setFocus();
        typeLines(input, typed);
        for (auto* eye : form->findChildren<views::IconButton*>())
            if (eye->toolTip() == "Show" && eye->isVisibleTo(form)) eye->click();
        return input;
    };
    // `stored` marks the case whose copies come from a stored entry and so must each leave an
    // audit line.
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
        QByteArray secret;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"the entry's secret editor",
         [&]() -> QWidget* {
             open("hosts/web1/sudo");
             reveal();
             secret().editButton()->click();
             return secret().editor();
         },
         "stored secret\nsecond line", true},
        {"a new password, shown", [&] { return newEntry("Account", "typed pass"); }, "typed pass", false},
        {"a new note", [&] { return newEntry("Secure note", "note line\nmore"); }, "note line\nmore", false},
        {"new recovery codes", [&] { return newEntry("Recovery codes", "aaaa-1111\nbbbb-2222"); }, "aaaa-1111\nbbbb-2222",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* editor = c.open();
        ASSERT_TRUE(editor && editor->isVisible());
        // The counter starts from the lines already present; for a stored secret each model copy
        // must add one, and for a typed one the count must stay as it is.
        size_t copies = auditOf("copy").size();
        expectCopiesOnlyThroughTheModel(editor, c.secret, [&] {
            if (c.stored) ++copies;
            EXPECT_TRUE(wait([&] { return auditOf("copy").size() == copies; }));
            if (c.stored) {
                EXPECT_EQ(auditOf("copy").back(), AuditLine("copy", "hosts/web1/sudo", "", "app line"));
            }
        });
    }
}

// When a reveal hides, or the editor closes, the focus goes to a button, not
// into a field where a stray key would type. A field the focus fell into by
// itself gives back what was typed there when the focus leaves; Escape gives
// a field its name back. Nothing of it is saved.
TEST_F(Detail, AStrayKeyAfterTheHideChangesNoField)
{
    // The untouched metadata that every case must leave in place.
    const Pairs fields{{"description", "box"}, {"host", "web1"}};
    put("hosts/web1/sudo", "s3cret", Metadata::parsing("description: box\nhost: web1\n"));
    put("recovery/github", "aaaa-1111\nbbbb-2222\n", Metadata::parsing("description: box\nhost: web1\n"));
    struct Case {
        const char* what;
        const char* entry;
        std::function<QWidget*()> focus;
        Qt::FocusReason reason;
        std::function<void()> hide;
        std::function<QWidget*()> lands;
    };
    // Moves time one second past the reveal period, so the reveal expires.
    const auto expire = [&] {
        scheduler->advance(model->revealSeconds() + 1);
        QCoreApplication::processEvents();
    };
    const auto escape = [&] { QTest::keyClick(secret().editor(), Qt::Key_Escape); };
    const auto revealButton = [&] { return secret().revealButton(); };
    // Each case gives the widget to focus, how the reveal or editor ends and the widget where
    // focus must land; all but the last two end the reveal.
    const std::vector<Case> cases = {
        {"the revealed secret, clicked", "hosts/web1/sudo", [&] { return secret().text(); }, Qt::MouseFocusReason, expire,
         revealButton},
        {"a code, clicked", "recovery/github", [&] { return secret().codes()->rows()[1]->code(); }, Qt::MouseFocusReason,
         expire, revealButton},
        {"a code, tabbed to", "recovery/github", [&] { return secret().codes()->rows()[1]->code(); }, Qt::TabFocusReason,
         expire, revealButton},
        {"a code's mark, tabbed to", "recovery/github", [&] { return secret().codes()->rows()[1]->toggle(); },
         Qt::TabFocusReason, expire, revealButton},
        {"a code's copy button, tabbed to", "recovery/github", [&] { return secret().codes()->rows()[1]->copy(); },
         Qt::TabFocusReason, expire, revealButton},
        {"the Hide button, tabbed to", "hosts/web1/sudo", [&] { return secret().hideButton(); }, Qt::TabFocusReason,
         [&] { QTest::keyClick(secret().hideButton(), Qt::Key_Space); }, revealButton},
        {"a code's mark, toggled from the keyboard", "recovery/github",
         [&] { return secret().codes()->rows()[1]->toggle(); }, Qt::TabFocusReason,
         [&] {
             // Space on the focused mark toggles the code; the wait confirms the mark reached the
             // revealed text, and the focus must stay on the toggle.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             EXPECT_TRUE(wait([&] { return model->revealed().value(pane->entry()).text().contains("[used] bbbb"); }));
             QCoreApplication::processEvents();
         },
         [&] { return secret().codes()->rows()[1]->toggle(); }},
        {"the secret editor, closed by Escape", "hosts/web1/sudo",
         [&] {
             secret().editButton()->click();
             return secret().editor();
         },
         Qt::MouseFocusReason, escape, [&] { return secret().editButton(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.entry);
        reveal();
        // Focus is set with the case's reason, so both mouse and keyboard paths are covered.
        c.focus()->setFocus(c.reason);
        c.hide();
        // After the hide the focus is on a button, and a keyboard-reached one also shows its ring.
        EXPECT_EQ(QApplication::focusWidget(), c.lands());
        if (c.reason == Qt::TabFocusReason) {
            EXPECT_TRUE(views::theme::showsFocusRing(c.lands()));
        }
        // The stray "qq" goes into whatever holds focus; moving focus to the menu must leave the
        // field keys and the host value unchanged.
        QTest::keyClicks(QApplication::focusWidget(), "qq");
        pane->menu()->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(rowKeys(), QStringList({"description", "host"}));
        EXPECT_EQ(pane->fields()->rows()[1]->value()->text(), "web1");
    }

    // The focus falls into the next row when a row goes by the keyboard.
    open("hosts/web1/sudo");
    // Space on a Remove button removes that row and saves; the focus falls into the next row, and
    // "qq" typed there is given back once focus leaves, so the draft key is still "host".
    auto rows = pane->fields()->rows();
    rows[0]->remove()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0]->remove(), Qt::Key_Space);
    ASSERT_TRUE(storedFieldsAre({{"host", "web1"}}));
    QTest::keyClicks(QApplication::focusWidget(), "qq");
    pane->menu()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rowKeys(), QStringList({"host"}));
    EXPECT_EQ(pane->fields()->drafts()[0].key, "host");

    // Escape in a name or a value the user clicked into.
    rows = pane->fields()->rows();
    // Clicking into a key or a value, typing and pressing Escape restores the text it had before.
    for (QLineEdit* field : {rows[0]->key(), rows[0]->value()}) {
        const QString before = field->text();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, "zz");
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(field->text(), before);
    }
    pane->menu()->setFocus(Qt::TabFocusReason);
    // After the store settles only the removal was written, and recovery/github's metadata on disk
    // is untouched by all of the cases.
    awaitStoreWork();
    EXPECT_TRUE(storedFieldsAre({{"host", "web1"}}));
    EXPECT_EQ(auditOf("meta").size(), 1u);
    EXPECT_EQ(metadataOnDisk("recovery/github"), fields);
}

// Tab from the entry list goes through every control of the pane as it
// reads, each with a visible mark, and on out of it.
TEST_F(Detail, TabFromTheListReachesEveryControlWithAMark)
{
    put("hosts/web1/sudo", "s3cret", Metadata::parsing("description: box\nhost: web1\n"));
    const auto mainWindow = showInWindow("hosts/web1/sudo");
    ASSERT_TRUE(pane);
    EntryDetailView* detail = pane;
    // Tab starts from the entry list, the widget just before the pane.
    QWidget* list = mainWindow->split()->entryList()->list();
    // The masked pane's Tab stops in reading order: the menu, the secret buttons, two rows of
    // three and Add field.
    const QStringList masked{"More",  "Reveal (Ctrl+Shift+R)", "Copy (Ctrl+Shift+C)", "fieldKey",
                             "value", "Remove field",          "fieldKey",            "value",
                             "Remove field", "Add field"};
    // Starts each pass from the list and stops as soon as focus leaves the pane, so the last name
    // seen is the widget after it.
    const auto tabThrough = [&](int presses) {
        list->setFocus(Qt::TabFocusReason);
        QStringList seen;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            seen << describe(w);
            if (!detail->isAncestorOf(w)) break;
            // A mark: the control looks other than without the focus.
            const QImage focused = w->grab().toImage();
            w->clearFocus();
            EXPECT_NE(w->grab().toImage(), focused) << describe(w).toStdString();
            w->setFocus(Qt::TabFocusReason);
        }
        return seen;
    };
    // One press more than the pane's controls, so the step out of the pane is seen too.
    QStringList seen = tabThrough(int(masked.size()) + 1);
    EXPECT_EQ(seen.mid(0, masked.size()), masked);
    EXPECT_FALSE(detail->isAncestorOf(QApplication::focusWidget())) << "Tab stays in the pane";

    // Saves a light and a dark capture of the whole window with the given widget focused, then
    // returns to the light theme.
    const auto shoot = [&](QWidget* focused, const QString& name) {
        focused->setFocus(Qt::TabFocusReason);
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            mainWindow->applyTheme(dark);
            QCoreApplication::processEvents();
            EXPECT_TRUE(mainWindow->grab().toImage().save(folder + "/" + name + (dark ? "-dark.png" : "-light.png")));
        }
        mainWindow->applyTheme(false);
    };
    shoot(detail->secret()->revealButton(), "detail-focus-masked");

    reveal();
    // Revealed, the mask buttons give way to the clear text, Hide and Edit, and the chain then
    // goes on into the first field row.
    const QStringList revealed{"More", "vemra::views::SecretText", "Hide", "Edit", "Copy (Ctrl+Shift+C)", "fieldKey"};
    seen = tabThrough(int(revealed.size()));
    EXPECT_EQ(seen, revealed);
    shoot(detail->secret()->editButton(), "detail-focus-revealed");
}

// A huge note shows its start at once, says how much more there is, keeps
// out of the editor and still copies whole; a cut never splits a character.
TEST_F(Detail, ALargeSecretShowsItsStartAndCopiesWhole)
{
    // A first line of 211 characters, followed by repeated lines until the note reaches 5 MiB.
    QByteArray note = "first line " + QByteArray(200, 'x') + "\n";
    while (note.size() < 5 * 1024 * 1024) note += "0123456789 abcdefghijklmnopqrstuvwxyz 0123456789\n";
    put("notes/huge", note);
    // Each é takes two bytes in UTF-8, so this note holds 80001 bytes.
    put("notes/accents", "a" + QString(40000, QChar(0xE9)).toUtf8());
    open("notes/huge");
    reveal();
    const QString shown = secret().text()->text();
    EXPECT_TRUE(shown.startsWith("first line xxx"));
    // Only the start is shown: a prefix of the stored bytes, no longer than the section's cap.
    EXPECT_LE(shown.size(), views::SecretSection::shownBytes);
    EXPECT_TRUE(note.startsWith(shown.toUtf8()));
    // The notice gives the unshown size, and copy still takes the whole first line, which is
    // longer than any single screen line.
    EXPECT_EQ(secret().more()->text(), "4.9 MB more not shown. Copy still copies the whole first line.");
    EXPECT_TRUE(secret().more()->isVisible());
    screenshot("detail-revealed-large");
    secret().editButton()->click();
    EXPECT_FALSE(secret().editing());
    // Edit is refused with a toast that gives the note's size.
    EXPECT_EQ(toastText(), "this secret is too large to edit here (5.0 MB)");
    secret().copyButton()->click();
    ASSERT_TRUE(wait([&] { return model->copiedUntil().contains(pane->entry()); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line " + QString(200, 'x'));
    secret().hideButton()->click();
    // After Hide the notice about the rest is gone too.
    EXPECT_FALSE(secret().more()->isVisibleTo(pane));

    open("notes/accents");
    reveal();
    // The shown part is 1 + 2 × 32767 = 65535 bytes and ends on a whole é; the 14466 bytes left
    // read as 14.1 kB in units of 1024.
    EXPECT_EQ(secret().text()->text(), "a" + QString(32767, QChar(0xE9)));
    EXPECT_EQ(secret().more()->text(), "14.1 kB more not shown. Copy still copies the whole first line.");
}

// At the window's default and smallest sizes the open editor, its help and
// its buttons fit the detail column: nothing cut off, nothing that would make
// the column scroll sideways.
TEST_F(Detail, TheSecretEditorFitsTheColumnAtDefaultAndSmallestSize)
{
    put("hosts/web1/sudo", "correct horse battery staple\nsecond line",
        Metadata::parsing("description: the web box\n"));
    start();
    model->setSelection(EntryName("hosts/web1/sudo"));
    views::MainWindow window(*model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    // The default size first, then the window's minimum size.
    for (const QSize size : {QSize(1100, 680), window.minimumSize()}) {
        window.resize(size);
        window.sync();
        window.split()->sync();
        auto* detail = qobject_cast<EntryDetailView*>(window.split()->pane());
        ASSERT_TRUE(detail);
        views::SecretSection& section = *detail->secret();
        // The reveal can still be on from the previous size, so Reveal is clicked only when it is
        // not.
        if (!model->revealed().contains(detail->entry())) {
            section.revealButton()->click();
            ASSERT_TRUE(wait([&] { return model->revealed().contains(detail->entry()); }));
        }
        section.editButton()->click();
        ASSERT_TRUE(section.editing());
        QCoreApplication::processEvents();
        // A short wait lets the editor and its help finish laying out before sizes are measured.
        QTest::qWait(50);
        auto* scroll = detail->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // The column's width without its side margins.
        const int column = scroll->viewport()->width() - 48;
        EXPECT_LE(section.minimumSizeHint().width(), column) << size.width();
        // Save and the editor must both end within the section's width.
        for (QWidget* w : {static_cast<QWidget*>(section.saveButton()), static_cast<QWidget*>(section.editor())}) {
            const QRect inSection(w->mapTo(&section, QPoint(0, 0)), w->size());
            EXPECT_LE(inSection.right(), section.width()) << size.width();
        }
        const QString name = QStringLiteral("detail-editing-%1").arg(size.width());
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            window.applyTheme(dark);
            QCoreApplication::processEvents();
            QTest::qWait(20);
            EXPECT_TRUE(window.grab().toImage().save(folder + "/" + name + (dark ? "-dark.png" : "-light.png")));
        }
        window.applyTheme(false);
        // Cancel closes the editor, so the next size opens it again from a closed state.
        section.cancelButton()->click();
    }
}

// Tab inside the section goes as the eye reads it: the codes top to bottom,
// then the buttons beside them; in the editor, on to Cancel and Save.
TEST_F(Detail, TabFollowsTheSectionTopToBottomThenAcross)
{
    put("recovery/github", "aaaa-1111\n[used] bbbb-2222\ncccc-3333\n");
    open("recovery/github");
    reveal();
    const auto rows = secret().codes()->rows();
    ASSERT_EQ(rows.size(), 3);
    std::vector<QWidget*> expected;
    for (auto* row : rows)
        for (QWidget* w : {static_cast<QWidget*>(row->toggle()), static_cast<QWidget*>(row->code()),
                           static_cast<QWidget*>(row->copy())})
            expected.push_back(w);
    // Starting on the first code skips that row's toggle, which comes before it.
    expected.erase(expected.begin());  // from the first code on
    // After the codes, Tab goes to Hide, Edit and Copy.
    for (QWidget* w : {secret().hideButton(), secret().editButton(), secret().copyButton()}) expected.push_back(w);
    // Records the focused widget after each Tab, starting with the widget given, until the list
    // has `count` entries.
    const auto tabThrough = [](QWidget* first, size_t count) {
        first->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> order{QApplication::focusWidget()};
        while (order.size() < count) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.push_back(QApplication::focusWidget());
        }
        return order;
    };
    EXPECT_EQ(tabThrough(rows[0]->code(), expected.size()), expected);

    secret().editButton()->click();
    ASSERT_TRUE(secret().editing());
    // In the editor, Tab goes from the text to Cancel and then to Save.
    expected = {secret().editor(), secret().cancelButton(), secret().saveButton()};
    EXPECT_EQ(tabThrough(secret().editor(), expected.size()), expected);
}

// Ctrl+Backspace in a field of the pane deletes a word; it never trashes the
// entry, whatever the platform's key scheme.
TEST_F(Detail, KeysCtrlBackspaceInAFieldDeletesAWord)
{
    put("notes/plan", "x", Metadata::parsing("description: two words\n"));
    const auto mainWindow = showInWindow("notes/plan");
    ASSERT_TRUE(pane);
    QLineEdit* value = pane->fields()->rows()[0]->value();
    value->setFocus();
    // The cursor is put at the end of "two words", so Ctrl+Backspace removes "words" and leaves
    // "two ".
    value->end(false);
    QTest::keyClick(value, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(value->text(), "two ");
    awaitStoreWork();
    // After the store settles the entry is still there and no rm was audited.
    EXPECT_EQ(names(model->entries()), QStringList({"notes/plan"}));
    EXPECT_TRUE(auditOf("rm").empty());

    // And in the new-entry form's fields.
    model->setCreating(true);
    // Syncing the split after setCreating replaces the detail pane with the new-entry form.
    mainWindow->split()->sync();
    QWidget* form = mainWindow->split()->pane();
    ASSERT_TRUE(form);
    auto* description = form->findChild<QLineEdit*>("descriptionField");
    ASSERT_TRUE(description);
    description->setFocus();
    QTest::keyClicks(description, "one two");
    QTest::keyClick(description, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(description->text(), "one ");
    // Escape leaves creation mode; the entry list is unchanged afterwards.
    QTest::keyClick(description, Qt::Key_Escape);
    EXPECT_FALSE(model->creating());
    awaitStoreWork();
    EXPECT_EQ(names(model->entries()), QStringList({"notes/plan"}));
}

}  // namespace
}  // namespace vemra::test
