#include "Clipboard.h"

#include "Bytes.h"
#include "Subprocess.h"
#include "Tool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vemra::Clipboard {

namespace {

// A copied secret with the hint that keeps it out of clipboard histories.
// It holds the clipboard's one copy of the text and wipes it when the
// clipboard lets it go.
class Concealed final : public QMimeData {
public:
    explicit Concealed(const QString& text) : text_(text.constData(), text.size()) {}
    ~Concealed() override { wipe(text_); }
    QStringList formats() const override { return {QStringLiteral("text/plain"), concealedType}; }
    bool hasFormat(const QString& type) const override { return type == u"text/plain" || type == concealedType; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type == u"text/plain") return text_;
        if (type == concealedType) return QByteArrayLiteral("secret");
        return {};
    }

private:
    QString text_;
};

}  // namespace

int copy(const QString& text)
{
    QGuiApplication::clipboard()->setMimeData(new Concealed(text));
    return ++detail::copies;
}

bool clear(int changeCount)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (changeCount != detail::copies.load() || !clipboard->ownsClipboard()) return false;
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        // An unfocused Wayland client's own clear is dropped by the compositor.
        const Environment env = processEnvironment();
        const auto wlCopy = Tool::find(QStringLiteral("wl-copy"), Tool::augmentedEnvironment(env));
        return wlCopy && Subprocess::run(*wlCopy, {QStringLiteral("--clear")}, Tool::augmentedEnvironment(env)).status == 0;
    }
    clipboard->clear();
    return true;
}

void clearOwnCopies()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto ours = [&](QClipboard::Mode mode) {
        const QMimeData* data = clipboard->mimeData(mode);
        return data && data->hasFormat(concealedType);
    };
    if (clipboard->ownsClipboard() && ours(QClipboard::Clipboard)) clear(detail::copies.load());
    if (clipboard->supportsSelection() && clipboard->ownsSelection() && ours(QClipboard::Selection))
        clipboard->clear(QClipboard::Selection);
}

}  // namespace vemra::Clipboard
