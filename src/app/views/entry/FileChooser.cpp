#include "FileChooser.h"

#include "app/RehearsalRoot.h"
#include "app/views/FilePanels.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vemra::views::fileChooser {

namespace {
Answer& answer()
{
    static Answer a;
    return a;
}

std::optional<Bytes> readWhole(const QString& path)
{
    // Non-blocking, so opening a FIFO without a writer cannot hang; the type
    // is checked on the open descriptor, not on the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(size_t(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            std::fill(std::begin(chunk), std::end(chunk), 0);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fill(std::begin(chunk), std::end(chunk), 0);
    ::close(fd);
    return bytes;
}
}  // namespace

std::optional<QString> chooseFile(QWidget* parent, const Request& request)
{
    if (answer()) return answer()(request);
    QFileDialog dialog(parent, request.message, startingFolder(request.folder));
    // The desktop's own panel keeps its state (last folder, recent files)
    // where the desktop keeps it; Qt's keeps it in a rehearsal's root.
    if (RehearsalRoot::current()) dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.showHidden) dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void setAnswer(Answer a) { answer() = std::move(a); }

void readRegularFile(const QString& path, QObject* context, std::function<void(std::optional<Bytes>)> done)
{
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([path, target, done = std::move(done)]() mutable {
        auto bytes = std::make_shared<std::optional<Bytes>>(readWhole(path));
        // Handed back through the application object, which outlives the form.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target, bytes, done = std::move(done)] {
            if (target) done(std::move(*bytes));
        });
    });
}

}  // namespace vemra::views::fileChooser
