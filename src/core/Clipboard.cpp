#include "Clipboard.h"

#include "Bytes.h"
#include "Subprocess.h"
#include "Tool.h"
#include "platform/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

namespace vemra::Clipboard {

namespace {

// A copied secret with the hint that keeps it out of clipboard histories.
// It holds the clipboard's one copy of the text and wipes it when the
// clipboard lets it go.
class Concealed final : public QMimeData {
public:
    explicit Concealed(const QString& text) : text_(text.constData(), text.size()) {}
    ~Concealed() override { wipe(text_); }
    // For a copy the display refused: Qt keeps the object until the next copy.
    void forget() { wipe(text_); }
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

// Asks the display, not Qt's bookkeeping, which after a refused copy still
// says the clipboard is ours.
bool holdsOurCopy(QClipboard* clipboard, QClipboard::Mode mode)
{
    return dynamic_cast<const Concealed*>(clipboard->mimeData(mode)) != nullptr;
}

// X11 refuses an owner change stamped earlier than the selection's last one.
// Qt stamps it with the newest event time it has handled, which lags behind
// another program's copy whenever no event reached this program since (a copy
// confirmed in another window, a key sent by a program, an owner change Qt
// has not read yet). A time fresh from the server is never older. Qt's own
// reading of it can return the time of its previous reading while that event
// still waits in its queue, so the time is read on a connection of our own.
void stampWithServerTime()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!x11 || !native || !screen) return;
    const auto now = quint32(X11Selection::timeNow(x11->display()));
    using SetAppTime = void (*)(QScreen*, quint32);
    // Qt hands every resource function out as one type; through void (*)() it
    // goes back to its own.
    const auto setAppTime = reinterpret_cast<SetAppTime>(
        reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(QByteArrayLiteral("setapptime"))));
    if (now != 0 && setAppTime) setAppTime(screen, now);
}

}  // namespace

std::optional<int> copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    stampWithServerTime();
    auto* data = new Concealed(text);
    // Counted first: the clipboard says it changed while taking the copy,
    // and the copy before it is then no longer the one it holds.
    const int count = ++detail::copies;
    clipboard->setMimeData(data);
    if (clipboard->mimeData() == data) return count;
    data->forget();
    return std::nullopt;
}

bool holds(int changeCount)
{
    return changeCount == detail::copies.load() && holdsOurCopy(QGuiApplication::clipboard(), QClipboard::Clipboard);
}

bool clear(int changeCount)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!holds(changeCount)) return false;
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
    if (holdsOurCopy(clipboard, QClipboard::Clipboard)) clear(detail::copies.load());
    if (clipboard->supportsSelection() && clipboard->ownsSelection()) {
        const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
        if (data && data->hasFormat(concealedType)) clipboard->clear(QClipboard::Selection);
    }
}

}  // namespace vemra::Clipboard
