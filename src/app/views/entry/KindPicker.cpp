#include "KindPicker.h"

#include "app/EntryDraft.h"
#include "app/views/Controls.h"

#include <QVBoxLayout>

namespace vemra::views {

QString KindPicker::helpLine(int kind)
{
    static const char* lines[] = {
        "A secret that belongs to a server: the sudo password, the login password, the passphrase of your SSH key, "
        "or a database password. Pick the server from your ssh config.",
        "A password for a website or a service, such as GitHub or a client portal.",
        "A key for an API or a cloud account: AWS access keys, an API token, a client secret. Import the CSV that AWS "
        "gives you, or type the values.",
        "The one-time codes a service gives you for two-factor recovery. One code per line.",
        "Any text that must stay secret: a licence key, a wifi password, instructions.",
        "A whole file, such as an OAuth client secret or a certificate. Vemra hands it to programs when they need it.",
    };
    return QString::fromUtf8(lines[kind]);
}

KindPicker::KindPicker(EntryDraft& draft, QWidget* parent) : QWidget(parent), draft_(draft)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    menu_ = new DropdownMenu(this);
    menu_->setObjectName("kindMenu");
    menu_->setFixedWidth(260);
    menu_->items = [this] {
        std::vector<MenuItem> items;
        for (EntryKind kind : entryKind::allCases)
            items.push_back({entryKind::label(kind), false, [this, kind] {
                                 draft_.setKind(kind);
                                 // Back to the generated name; the typed one stays in the draft.
                                 draft_.setCustomName(false);
                             }, false, entryKind::symbol(kind)});
        return items;
    };
    column->addWidget(menu_);
    help_ = plainLabel(QString(), theme::Font::secondary, "secondary", this);
    help_->setWordWrap(true);
    column->addWidget(help_);
    connect(&draft_, &EntryDraft::kindChanged, this, &KindPicker::sync);
    sync();
}

void KindPicker::sync()
{
    menu_->setValue(entryKind::label(draft_.kind()), entryKind::symbol(draft_.kind()));
    help_->setText(helpLine(int(draft_.kind())));
}

}  // namespace vemra::views
