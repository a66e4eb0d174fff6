#include "Clipboard.h"

#include "Subprocess.h"
#include "Tool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vemra::Clipboard {

namespace {

QMimeData* concealed(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(concealedType, QByteArrayLiteral("secret"));
    return data;
}

}  // namespace

int copy(const QString& text)
{
    QGuiApplication::clipboard()->setMimeData(concealed(text));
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

}  // namespace vemra::Clipboard
